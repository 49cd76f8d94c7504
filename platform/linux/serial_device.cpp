#include "platform/linux/serial_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace linux_platform {
namespace {

struct Rate {
    unsigned baud;
    speed_t speed;
};

constexpr Rate rates[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

const Rate* find_rate(unsigned baud) {
    for (const Rate& r : rates) {
        if (r.baud == baud) return &r;
    }
    return nullptr;
}

tcflag_t size_flag(int data_bits) {
    switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

tcflag_t parity_flags(char parity) {
    switch (parity) {
    case 'O': return PARENB | PARODD;
    case 'E': return PARENB;
    case 'M': return PARENB | CMSPAR | PARODD;
    case 'S': return PARENB | CMSPAR;
    default: return 0;
    }
}

} // namespace

bool serial_baud_supported(unsigned baud) { return find_rate(baud) != nullptr; }

unsigned serial_nearest_baud(unsigned baud) {
    unsigned best = rates[0].baud;
    for (const Rate& r : rates) {
        unsigned distance = r.baud > baud ? r.baud - baud : baud - r.baud;
        unsigned best_distance = best > baud ? best - baud : baud - best;
        if (distance < best_distance) best = r.baud;
    }
    return best;
}

bool serial_set_format(int fd, const SerialFormat& format, std::string* error) {
    const Rate* rate = find_rate(format.baud);
    if (!rate) {
        *error = "unsupported baud rate " + std::to_string(format.baud);
        return false;
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    cfmakeraw(&t);
    t.c_iflag &= ~(IXOFF | IXANY | INPCK);
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    t.c_cflag |= CREAD | CLOCAL | size_flag(format.data_bits) | parity_flags(format.parity);
    if (format.stop_bits == 2) t.c_cflag |= CSTOPB;
    // One byte minimum with O_NONBLOCK: an empty read is EAGAIN, so that a
    // read of 0 bytes can only mean the line was hung up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, rate->speed);
    cfsetospeed(&t, rate->speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

int serial_open(const std::string& path, const SerialFormat& format, std::string* error) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return -1;
    }
    if (!isatty(fd)) {
        *error = path + ": not a serial device";
        close(fd);
        return -1;
    }
    std::string why;
    if (!serial_set_format(fd, format, &why)) {
        *error = path + ": " + why;
        close(fd);
        return -1;
    }
    return fd;
}

bool serial_set_modem_lines(int fd, bool dtr, bool rts) {
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0) return false;
    lines = dtr ? lines | TIOCM_DTR : lines & ~TIOCM_DTR;
    lines = rts ? lines | TIOCM_RTS : lines & ~TIOCM_RTS;
    return ioctl(fd, TIOCMSET, &lines) == 0;
}

} // namespace linux_platform

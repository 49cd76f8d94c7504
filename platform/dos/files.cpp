#include "platform/dos/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/dos/attributes.h"
#include "platform/dos/datetime.h"
#include "platform/dos/path.h"

namespace dos {

namespace {

constexpr uint8_t ctrl_z = 0x1A;
constexpr size_t buffer_size = 4096;

struct Handle {
    int fd = -1;
    bool text = false;
    bool writing = false;
    bool at_end = false; // a read met the end (or Ctrl-Z)
    bool failed = false; // a read or write error
    bool stamp_set = false;
    struct timespec stamp {};
    int lookahead = -1; // text read: the byte behind a CR
    size_t pos = 0, len = 0;
    std::array<uint8_t, buffer_size> buf{};
};

std::array<Handle, max_open_files> handles;

Handle* handle_of(int h) {
    if (h < 0 || h >= max_open_files || handles[h].fd < 0) return nullptr;
    return &handles[h];
}

bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool flush(Handle& f) {
    if (!f.writing || f.len == 0) return !f.failed;
    if (!write_all(f.fd, f.buf.data(), f.len)) f.failed = true;
    f.len = 0;
    return !f.failed;
}

bool apply_stamp(Handle& f) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, f.stamp};
    return futimens(f.fd, times) == 0;
}

// Next byte from the host file, -1 at its end or on an error.
int next_byte(Handle& f) {
    if (f.pos == f.len) {
        ssize_t r;
        do r = ::read(f.fd, f.buf.data(), f.buf.size());
        while (r < 0 && errno == EINTR);
        if (r < 0) f.failed = true;
        if (r <= 0) return -1;
        f.pos = 0;
        f.len = static_cast<size_t>(r);
    }
    return f.buf[f.pos++];
}

// Next byte as the station reads it: in text mode CR LF becomes LF and
// Ctrl-Z ends the file.
int next_char(Handle& f) {
    if (f.at_end) return -1;
    int c;
    if (f.lookahead >= 0) {
        c = f.lookahead;
        f.lookahead = -1;
    } else {
        c = next_byte(f);
    }
    if (f.text && c == ctrl_z) c = -1;
    if (f.text && c == '\r') {
        const int after = next_byte(f);
        if (after == '\n')
            c = '\n';
        else
            f.lookahead = after;
    }
    if (c < 0) f.at_end = true;
    return c;
}

bool put_byte(Handle& f, uint8_t c) {
    if (f.len == f.buf.size() && !flush(f)) return false;
    f.buf[f.len++] = c;
    return true;
}

bool writing_mode(PfOpenMode mode) { return mode != PfOpenMode::read_text && mode != PfOpenMode::read_binary; }

int open_flags(PfOpenMode mode) {
    const int common = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    switch (mode) {
    case PfOpenMode::read_text:
    case PfOpenMode::read_binary: return common | O_RDONLY;
    case PfOpenMode::append_text: return common | O_WRONLY | O_CREAT | O_APPEND;
    case PfOpenMode::write_text:
    case PfOpenMode::write_binary: break;
    }
    return common | O_WRONLY | O_CREAT | O_TRUNC;
}

int free_slot() {
    for (int i = 0; i < max_open_files; ++i)
        if (handles[i].fd < 0) return i;
    return -1;
}

// A regular file that may be written, or a new name in an existing directory.
bool writable_target(const HostPath& p) { return !p.exists || (S_ISREG(p.st.st_mode) && !is_read_only(p.path, p.st)); }

} // namespace

int file_open(const char* dos_path, PfOpenMode mode) {
    const bool writing = writing_mode(mode);
    const int slot = free_slot();
    HostPath p;
    if (slot < 0 || !resolve(dos_path, writing ? Lookup::existing_or_new : Lookup::existing, &p)) return -1;
    if (writing ? !writable_target(p) : !S_ISREG(p.st.st_mode)) return -1;
    // The resolved path holds no links (they were checked and replaced by
    // their targets); O_NOFOLLOW keeps one put there since from being
    // followed, O_NONBLOCK keeps a FIFO from blocking until fstat rejects it.
    const int fd = ::open(p.path.c_str(), open_flags(mode), 0666);
    if (fd < 0) return -1;
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    if (writing) mark_written(p.path);
    Handle& f = handles[slot];
    f = Handle{};
    f.fd = fd;
    f.text = mode == PfOpenMode::read_text || mode == PfOpenMode::write_text || mode == PfOpenMode::append_text;
    f.writing = writing;
    return slot;
}

int file_getc(int handle) {
    Handle* f = handle_of(handle);
    return f && !f->writing ? next_char(*f) : -1;
}

bool file_eof(int handle) {
    const Handle* f = handle_of(handle);
    return f && f->at_end;
}

long file_read(int handle, void* buf, size_t n) {
    Handle* f = handle_of(handle);
    if (!f || f->writing) return -1;
    auto* out = static_cast<uint8_t*>(buf);
    size_t got = 0;
    for (int c; got < n && (c = next_char(*f)) >= 0;) out[got++] = static_cast<uint8_t>(c);
    return got == 0 && f->failed ? -1 : static_cast<long>(got);
}

long file_write(int handle, const void* buf, size_t n) {
    Handle* f = handle_of(handle);
    if (!f || !f->writing || f->failed) return -1;
    const auto* in = static_cast<const uint8_t*>(buf);
    for (size_t i = 0; i < n; ++i) {
        if (f->text && in[i] == '\n' && !put_byte(*f, '\r')) return -1;
        if (!put_byte(*f, in[i])) return -1;
    }
    return static_cast<long>(n);
}

bool file_commit(int handle) {
    Handle* f = handle_of(handle);
    return f && flush(*f) && fsync(f->fd) == 0;
}

bool file_close(int handle) {
    Handle* f = handle_of(handle);
    if (!f) return false;
    bool ok = flush(*f);
    if (f->stamp_set && !apply_stamp(*f)) ok = false;
    if (::close(f->fd) != 0) ok = false;
    *f = Handle{};
    return ok;
}

bool file_get_ftime(int handle, uint16_t* dos_date, uint16_t* dos_time) {
    Handle* f = handle_of(handle);
    struct stat st;
    if (!f || !flush(*f) || fstat(f->fd, &st) != 0) return false;
    const Stamp s = stamp_of(st.st_mtime);
    *dos_date = s.date;
    *dos_time = s.time;
    return true;
}

bool file_set_ftime(int handle, uint16_t dos_date, uint16_t dos_time) {
    Handle* f = handle_of(handle);
    time_t moment;
    if (!f || !moment_of({dos_date, dos_time}, &moment) || !flush(*f)) return false;
    f->stamp = {moment, 0};
    f->stamp_set = true;
    return apply_stamp(*f);
}

bool file_delete(const char* dos_path) {
    HostPath p;
    return resolve(dos_path, Lookup::existing, &p) && S_ISREG(p.st.st_mode) && !is_read_only(p.path, p.st) &&
           unlink(p.path.c_str()) == 0;
}

bool file_rename(const char* dos_from, const char* dos_to) {
    HostPath from, to;
    if (!resolve(dos_from, Lookup::existing, &from) || !resolve(dos_to, Lookup::existing_or_new, &to)) return false;
    if (from.drive != to.drive || from.mapped) return false;
    if (to.exists) {
        const bool same = to.st.st_dev == from.st.st_dev && to.st.st_ino == from.st.st_ino;
        if (!same && (S_ISDIR(from.st.st_mode) || !writable_target(to))) return false;
    }
    return ::rename(from.path.c_str(), to.path.c_str()) == 0;
}

bool make_directory(const char* dos_path) {
    HostPath p;
    return resolve(dos_path, Lookup::existing_or_new, &p) && !p.exists && ::mkdir(p.path.c_str(), 0777) == 0;
}

void close_all_files() {
    for (Handle& f : handles) {
        if (f.fd >= 0) ::close(f.fd);
        f = Handle{};
    }
}

} // namespace dos

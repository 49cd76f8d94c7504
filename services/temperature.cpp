#include "services/temperature.h"

#include <cstdio>

#include "base/config.h"
#include "base/console.h"
#include "base/data_file.h"
#include "platform/platform.h"

TempReading temp_last;
TempReading temp_max;
TempReading temp_min;

void sensor_port_setup() {
    const uint16_t base = static_cast<uint16_t>(CidloCOM);
    console_printf("\xdb\xdb Inicializace COM (port %Xh) pro teplotni cidlo\n", base);
    pf_port_write(base + 3, 0x80);
    pf_port_write(base, 0x06);
    pf_port_write(base + 1, 0x00);
    pf_port_write(base + 3, 0x03);
    pf_port_write(base + 1, 0x00);
    pf_port_write(base + 4, 0x00);
}

void temperature_header_write() {
    data_write_formatted("%u %u:%u %u %u:%u", unsigned{temp_max.count}, unsigned{temp_max.hour},
                         unsigned{temp_max.minute}, unsigned{temp_min.count}, unsigned{temp_min.hour},
                         unsigned{temp_min.minute});
}

// A value that does not read keeps its value; the times take the low 8 bits.
bool temperature_header_read(const char* text, int* used) {
    uint16_t v[6] = {temp_max.count, temp_max.hour, temp_max.minute,
                     temp_min.count, temp_min.hour, temp_min.minute};
    *used = 0;
    const int n = std::sscanf(text, "%hu %hu:%hu %hu %hu:%hu%n", &v[0], &v[1], &v[2], &v[3], &v[4],
                              &v[5], used);
    temp_max.count = v[0];
    temp_max.hour = static_cast<uint8_t>(v[1]);
    temp_max.minute = static_cast<uint8_t>(v[2]);
    temp_min.count = v[3];
    temp_min.hour = static_cast<uint8_t>(v[4]);
    temp_min.minute = static_cast<uint8_t>(v[5]);
    return n == 6;
}

// The empty extremes lie one step outside the convertible range, so that the
// first reading replaces both; the count 61234 marks "no reading yet".
void temperature_reset() {
    temp_last = {0, 0, 0, 61234};
    temp_max = {0, 0, -352, 0};
    temp_min = {0, 0, 402, 0};
}

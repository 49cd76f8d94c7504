// The test's I/O ports: the simulated temperature sensor behind the UART at
// the base a test gives it, and an empty PC bus everywhere else (0xFF, so a
// station polling a dead port's line status sees it at once instead of
// waiting on a clock that stands still).
#include <deque>

#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_units.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t empty_bus = 0xFF;
constexpr uint16_t reg_data = 0, reg_ier = 1, reg_lcr = 3, reg_lsr = 5, register_count = 8;
constexpr uint8_t lcr_dlab = 0x80, lcr_8n1 = 0x03;
constexpr uint16_t divisor_19200 = 6;
constexpr uint8_t lsr_data_ready = 0x01, lsr_transmitter_empty = 0x60;
constexpr long poll_us = 1000;
constexpr uint8_t request = 's', wrong_first = 0x55;

struct Sensor {
    bool attached;
    uint16_t base;
    uint16_t count;
    fake::SensorAnswer answer;
    unsigned long requests;
    uint8_t lcr;
    uint16_t divisor;
    std::deque<uint8_t> rx;
};
Sensor sensor;

bool at_sensor(uint16_t port) { return sensor.attached && port >= sensor.base && port - sensor.base < register_count; }

// A UART set to another rate or format turns the answer into noise, which
// a test has no use for: the sensor then does not answer at all.
bool line_matches() { return sensor.divisor == divisor_19200 && sensor.lcr == lcr_8n1; }

void receive_request() {
    ++sensor.requests;
    if (!line_matches() || sensor.answer == fake::SensorAnswer::silent) return;
    sensor.rx.push_back(sensor.answer == fake::SensorAnswer::wrong_first_byte ? wrong_first : 0);
    sensor.rx.push_back(static_cast<uint8_t>(sensor.count >> 8));
    sensor.rx.push_back(static_cast<uint8_t>(sensor.count & 0xFF));
}

void write_register(uint16_t reg, uint8_t value) {
    const bool dlab = sensor.lcr & lcr_dlab;
    if (reg == reg_data && dlab)
        sensor.divisor = static_cast<uint16_t>((sensor.divisor & 0xFF00) | value);
    else if (reg == reg_ier && dlab)
        sensor.divisor = static_cast<uint16_t>((sensor.divisor & 0x00FF) | value << 8);
    else if (reg == reg_data && value == request)
        receive_request();
    else if (reg == reg_lcr)
        sensor.lcr = value;
}

uint8_t read_register(uint16_t reg) {
    if (reg == reg_lsr) {
        fake::detail::advance_us(poll_us);
        return static_cast<uint8_t>(lsr_transmitter_empty | (sensor.rx.empty() ? 0 : lsr_data_ready));
    }
    if (reg == reg_data && !(sensor.lcr & lcr_dlab) && !sensor.rx.empty()) {
        const uint8_t byte = sensor.rx.front();
        sensor.rx.pop_front();
        return byte;
    }
    return 0;
}

} // namespace

namespace fake {

void attach_sensor(uint16_t base) {
    sensor.attached = true;
    sensor.base = base;
}
void set_sensor_count(uint16_t count) { sensor.count = count; }
void set_sensor_answer(SensorAnswer answer) { sensor.answer = answer; }
unsigned long sensor_requests() { return sensor.requests; }

void detail::reset_sensor() { sensor = Sensor{false, 0, 10818, SensorAnswer::count, 0, 0, 0, {}}; }

} // namespace fake

void pf_port_write(uint16_t port, uint8_t value) {
    if (at_sensor(port)) write_register(static_cast<uint16_t>(port - sensor.base), value);
}

uint8_t pf_port_read(uint16_t port) {
    return at_sensor(port) ? read_register(static_cast<uint16_t>(port - sensor.base)) : empty_bus;
}

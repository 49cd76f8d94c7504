// The TNC driver of the test back end, wired straight to an in-process
// emulated TNC, with the hang guard: a station that keeps asking for input
// the TNC will never give, while it writes nothing and the clock stands
// still, would wait for ever; past the limit the driver throws instead.
#include <optional>
#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_units.h"
#include "platform/platform.h"

namespace {

constexpr unsigned long default_hang_limit = 100000;

// One object for the whole run, given a fresh state at reset, so that a test
// may bind stations to it before it calls reset().
std::optional<tncemu::Tnc> emulated;
bool driver_present = true;
unsigned long hang_limit = default_hang_limit;
unsigned long empty_polls = 0; // "nothing waiting" answers since the last progress
long poll_time_us = 0;
void (*empty_poll_hook)() = nullptr;

} // namespace

namespace fake {

tncemu::Tnc& tnc() {
    if (!emulated) emulated.emplace();
    return *emulated;
}

void set_driver_present(bool present) { driver_present = present; }
void set_hang_limit(unsigned long polls) { hang_limit = polls; }
void set_poll_time_ms(unsigned ms) { poll_time_us = static_cast<long>(ms) * 1000; }
void on_empty_poll(void (*hook)()) { empty_poll_hook = hook; }

void detail::note_progress() { empty_polls = 0; }

void detail::reset_tnc() {
    emulated.emplace();
    driver_present = true;
    hang_limit = default_hang_limit;
    empty_polls = 0;
    poll_time_us = 0;
    empty_poll_hook = nullptr;
}

} // namespace fake

bool pf_tnc_present() { return driver_present; }

bool pf_tnc_rx_waiting() {
    if (fake::tnc().host_readable()) {
        empty_polls = 0;
        return true;
    }
    if (empty_poll_hook != nullptr) empty_poll_hook();
    if (poll_time_us > 0) {
        fake::detail::advance_us(poll_time_us);
        return false;
    }
    if (++empty_polls > hang_limit) {
        empty_polls = 0;
        throw fake::TncHang("the station waits for TNC input that never comes (" + std::to_string(hang_limit) +
                            " polls without a write or a clock change)");
    }
    return false;
}

uint8_t pf_tnc_read() { return fake::tnc().host_read(); }
bool pf_tnc_tx_ready() { return true; }

void pf_tnc_write(uint8_t c) {
    fake::detail::note_progress();
    fake::tnc().host_write(c);
}

// The test's keyboard: a stream of key bytes the test injects.
#include <deque>
#include <stdexcept>

#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_units.h"
#include "platform/platform.h"

namespace {

std::deque<uint8_t> keys;

} // namespace

namespace fake {

void press_key(int code) {
    if (code < 0 || code > 0xFF) throw std::invalid_argument("fake::press_key: a key byte is 0 to 255");
    keys.push_back(static_cast<uint8_t>(code));
}

void press_alt_x() {
    press_key(0);
    press_key(PF_SCAN_ALT_X);
}

void detail::reset_keyboard() { keys.clear(); }

} // namespace fake

bool pf_key_waiting() { return !keys.empty(); }

int pf_read_key() {
    // The BIOS would wait for a key for ever; a test must not.
    if (keys.empty()) throw std::logic_error("pf_read_key with no key waiting");
    const int code = keys.front();
    keys.pop_front();
    return code;
}

// The test's console: everything written is kept for the test to read.
// Clearing the screen leaves the text alone (so that a test sees all that
// was shown) and is only counted.
#include <string>

#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_units.h"
#include "platform/platform.h"

namespace {

std::string screen;
unsigned long clears = 0;

} // namespace

namespace fake {

std::string console() { return screen; }

std::string take_console() {
    std::string taken;
    taken.swap(screen);
    return taken;
}

unsigned long console_clears() { return clears; }

void detail::reset_console() {
    screen.clear();
    clears = 0;
}

} // namespace fake

void pf_console_clear() { ++clears; }
void pf_console_write(const char* bytes, size_t n) { screen.append(bytes, n); }

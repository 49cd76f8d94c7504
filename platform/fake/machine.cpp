// The test's machine: restart, idle and the stop request.
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_units.h"
#include "platform/platform.h"

namespace {

bool stop_requested = false;
unsigned long idles = 0;

} // namespace

namespace fake {

void request_stop() { stop_requested = true; }
unsigned long idle_calls() { return idles; }

void detail::reset_machine() {
    stop_requested = false;
    idles = 0;
}

} // namespace fake

void pf_restart() { throw fake::Restart(); }

// A pass of the main loop has ended, so the station is not stuck in a wait.
void pf_idle() {
    ++idles;
    fake::detail::note_progress();
}

bool pf_stop_requested() { return stop_requested; }

// The TNC link behind the driver services (pf_tnc_*): what the machine's
// idle wait and shutdown need of it, and what tests observe.
#pragma once

#include <poll.h>

#include <chrono>
#include <vector>

#include "platform/linux/tnc/driver_clock.h"

namespace tncemu {
class Tnc;
}

namespace linux_platform {

// Received bytes are already waiting in the link's buffer.
bool tnc_link_input_buffered();
// A main-loop pass has ended: the empty answer that ended its drain is no
// sign of a wait for a silent TNC (only a run of them within one wait is).
void tnc_link_pass_ended();

// For the idle wait: the link's descriptors, and serving them after poll().
void tnc_link_add_poll_fds(std::vector<pollfd>& fds);
void tnc_link_serve_poll(const std::vector<pollfd>& fds);
// How soon the link must be served even if none of its descriptors becomes
// ready (a poll of the TNC falls due); duration::max() for never.
std::chrono::steady_clock::duration tnc_link_service_due_in();
// The link can be served within the idle wait, without a pass of the station
// between its wake-ups (a poll of the TNC that finds nothing needs none).
bool tnc_link_served_while_idle();

// Passes on what the station has written, without waiting.
void tnc_link_flush();
// Passes on what is still buffered (waiting a short, bounded time) and
// closes the link; the driver is missing afterwards.
void tnc_link_close();

// The link is open and usable (false while a dropped link is being reopened).
bool tnc_link_up();
// The clock the drivers opened from now on read (a test's); the steady
// clock unless told. It must outlive them.
void tnc_link_use_clock(const DriverClock& clock);

// The built-in emulator, when that is the link: its TNC and its telnet port.
tncemu::Tnc* tnc_link_emulator();
int tnc_link_emulator_port(); // -1 when the link is not the emulator

} // namespace linux_platform

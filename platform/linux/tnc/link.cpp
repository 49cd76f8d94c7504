// The TNC driver services (pf_tnc_*) and what the machine asks of the link
// (tnc_link_*), forwarded to the driver of the kind the link's form names.
#include "platform/linux/tnc/link.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/linux/linux_platform.h"
#include "platform/linux/tnc/driver.h"
#include "platform/linux/tnc/kiss_settings.h"
#include "platform/linux/tnc/link_form.h"
#include "platform/linux/tnc/stream_port.h"
#include "platform/platform.h"

namespace linux_platform {
namespace {

// Each driver takes its clock from here as it is made, so pointing this elsewhere affects only
// drivers made later.
const DriverClock* driver_clock = &DriverClock::steady();
KissSettings kiss_settings;

// Turns a parsed form into a driver that still has to be opened. "kiss:tcp:HOST:8001", for
// example, arrives as kind tcp with framing kiss and gets the KISS driver over a TCP StreamPort.
// Terminal framing breaks out of the inner switch to the return below it. The agw and emulator
// kinds don't look at the framing, which the parser leaves at terminal for them.
std::unique_ptr<TncDriver> make_driver(const LinkForm& form) {
    const DriverClock& clock = *driver_clock;
    using Framing = LinkForm::Framing;
    switch (form.kind) {
    case LinkForm::Kind::tcp:
        switch (form.framing) {
        case Framing::host_mode: return make_hostmode_tcp_driver(form.host, form.port, clock);
        case Framing::kiss: return make_kiss_driver(StreamPort::tcp(form.host, form.port, clock), kiss_settings, clock);
        case Framing::terminal: break;
        }
        return make_terminal_tcp_driver(form.host, form.port, clock);
    case LinkForm::Kind::serial:
        switch (form.framing) {
        case Framing::host_mode: return make_hostmode_serial_driver(form.device, form.baud, clock);
        case Framing::kiss:
            return make_kiss_driver(StreamPort::serial(form.device, form.baud, clock), kiss_settings, clock);
        case Framing::terminal: break;
        }
        return make_terminal_serial_driver(form.device, form.baud, clock);
    case LinkForm::Kind::agw: return make_agw_driver(form.host, form.port, clock);
    case LinkForm::Kind::emulator: break;
    }
    return make_emulator_driver(form.port, clock);
}

LinkForm link_form;
std::string link_form_text = "emulator"; // as given, for messages
// Set by the first pf_tnc_present() after an init, whatever its result, so a failed open is
// neither retried nor reported again. Only tnc_link_init() clears it.
bool presence_tested = false;
// Null before the first successful open, after a failed one and after closing, so the forwarding
// functions test it before they call through.
std::unique_ptr<TncDriver> current_link;
void (*emulator_opened)(const std::string& address) = nullptr;

} // namespace

// Parses into a local first, so a wrong form leaves the open link and its settings as they were.
// On success the old link is closed, but the new one isn't opened here: that waits for the first
// pf_tnc_present().
bool tnc_link_init(const std::string& link_text, std::string* error) {
    LinkForm parsed;
    std::string why;
    if (!parse_link_form(link_text, &parsed, &why)) {
        *error = "TNC link \"" + link_text + "\": " + why;
        return false;
    }
    tnc_link_close();
    link_form_text = link_text;
    link_form = parsed;
    presence_tested = false;
    return true;
}

void tnc_link_on_emulator_open(void (*opened)(const std::string& address)) { emulator_opened = opened; }

bool tnc_kiss_option_known(const std::string& name) { return is_kiss_option(name); }

bool tnc_kiss_option(const std::string& name, const std::string& value, std::string* error) {
    return set_kiss_option(name, value, &kiss_settings, error);
}

void tnc_kiss_options_reset() { kiss_settings = KissSettings{}; }

bool tnc_link_input_buffered() { return current_link && current_link->input_buffered(); }

void tnc_link_pass_ended() {
    if (current_link) current_link->pass_ended();
}

void tnc_link_add_poll_fds(std::vector<pollfd>& fds) {
    if (current_link) current_link->add_poll_fds(fds);
}

void tnc_link_serve_poll(const std::vector<pollfd>& fds) {
    if (current_link) current_link->serve_poll(fds);
}

void tnc_link_flush() {
    if (current_link) current_link->flush();
}

// Leaves presence_tested alone, so once a link has been opened and closed, pf_tnc_present()
// answers false until tnc_link_init() is called again.
void tnc_link_close() {
    if (current_link) current_link->close_link();
    current_link.reset();
}

bool tnc_link_up() { return current_link && current_link->up(); }

tncemu::Tnc* tnc_link_emulator() { return emulator_tnc(current_link.get()); }

int tnc_link_emulator_port() { return emulator_port(current_link.get()); }

// The longest duration stands for "never", so a missing link doesn't shorten the idle wait.
std::chrono::steady_clock::duration tnc_link_service_due_in() {
    return current_link ? current_link->service_due_in() : std::chrono::steady_clock::duration::max();
}

void tnc_link_use_clock(const DriverClock& clock) { driver_clock = &clock; }

bool tnc_link_served_while_idle() { return current_link && current_link->served_while_idle(); }

} // namespace linux_platform

using linux_platform::current_link;

bool pf_tnc_present() {
    using namespace linux_platform;
    if (presence_tested) return current_link != nullptr;
    presence_tested = true;
    auto opened = make_driver(link_form);
    std::string why;
    // On failure the driver is destroyed on return and current_link stays null, which later calls
    // report as a missing TNC.
    if (!opened->open(&why)) {
        std::fprintf(stderr, "TNC link %s: %s\n", link_form_text.c_str(), why.c_str());
        return false;
    }
    current_link = std::move(opened);
    // Must come after current_link is set, because the port is asked of that link. A negative port
    // means the link is not the emulator, and then nobody is notified.
    const int users_port = tnc_link_emulator_port();
    if (users_port >= 0 && emulator_opened != nullptr) emulator_opened("127.0.0.1:" + std::to_string(users_port));
    return true;
}

bool pf_tnc_rx_waiting() { return current_link && current_link->rx_waiting(); }

// The 0 returned without a link looks just like a received zero byte, so pf_tnc_rx_waiting() has
// to be asked first.
uint8_t pf_tnc_read() { return current_link ? current_link->read() : 0; }

// Without a link nothing is sent, and nothing is waited for either.
bool pf_tnc_tx_ready() { return !current_link || current_link->tx_ready(); }

void pf_tnc_write(uint8_t c) {
    if (current_link) current_link->write(c);
}

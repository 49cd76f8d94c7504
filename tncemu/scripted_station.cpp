// A radio station that a test drives step by step.
#include "tncemu/tnc.h"

namespace tncemu {

ScriptedStation::ScriptedStation(Tnc& tnc, const std::string& link_text) : tnc_(tnc) {
    parse_address(link_text, &address_);
}

ScriptedStation::~ScriptedStation() {
    disconnect();
    if (listening_) tnc_.remove_reachable(address_.call);
}

bool ScriptedStation::connect() {
    if (is_connected()) return true;
    channel_ = tnc_.connect_in(this, address_);
    return is_connected();
}

void ScriptedStation::send_line(std::string_view text) {
    std::string packet(text);
    packet += "\r\n";
    send(packet);
}

void ScriptedStation::send(std::string_view bytes) {
    if (is_connected()) tnc_.peer_send(channel_, bytes);
}

std::string ScriptedStation::take_output() {
    std::string out;
    out.swap(output_);
    return out;
}

void ScriptedStation::disconnect() {
    if (!is_connected()) return;
    const int ch = channel_;
    channel_ = -1;
    tnc_.peer_disconnect(ch);
}

bool ScriptedStation::is_connected() const { return channel_ >= 0; }

int ScriptedStation::channel() const { return channel_; }

void ScriptedStation::listen() {
    if (address_.call.empty()) return;
    tnc_.add_reachable(address_.call, this);
    listening_ = true;
}

void ScriptedStation::received(std::string_view bytes) { output_.append(bytes); }

void ScriptedStation::disconnected() { channel_ = -1; }

// One link at a time: a station already on a channel refuses a second one.
Peer* ScriptedStation::accept_connect(Tnc& tnc, int channel) {
    if (&tnc != &tnc_ || is_connected()) return nullptr;
    channel_ = channel;
    return this;
}

} // namespace tncemu

// Channel selection and the record of the station on each channel.
#include "tnc/channels.h"

#include <cstdio>
#include <cstring>

#include "base/builtin_texts.h"
#include "base/config.h"
#include "base/console.h"
#include "base/text.h"
#include "tnc/tnc_io.h"

// Start values: channels_reset.
ChannelInfo channel_info[channel_count];
uint16_t current_channel;

const char not_connected_prefix[] = "* CHANNEL NO";

namespace {

// Copies the characters of at least '0' (0x30 to 0x7F) into a field of
// size bytes; characters beyond the field are skipped, not stored.
const char* copy_field(const char* p, char* field, size_t size) {
    size_t n = 0;
    while (static_cast<signed char>(*p) >= '0') {
        if (n + 1 < size) field[n++] = *p;
        ++p;
    }
    field[n] = '\0';
    return p;
}

// Sends the node calls of the broadcast path: " NODE1[ NODE2]".
void send_node_calls(const char* separator) {
    if (Node1Call == nullptr) return;
    tnc_send_string(separator);
    tnc_send_string(Node1Call);
    if (Node2Call != nullptr) {
        tnc_send_string(" ");
        tnc_send_string(Node2Call);
    }
}

} // namespace

void channel_parse_status(uint16_t n, const char* line) {
    ChannelInfo& info = channel_info[n];
    char old_call[sizeof info.call];
    char old_ssid[sizeof info.ssid];
    std::memcpy(old_call, info.call, sizeof old_call);
    std::memcpy(old_ssid, info.ssid, sizeof old_ssid);
    info.call[0] = info.ssid[0] = info.path[0] = '\0';

    if (starts_with(line, not_connected_prefix)) {
        info.privilege = Privilege::user;
        return;
    }
    const char* p = line;
    for (int skip = 0; skip < 2 && *p != '\0'; ++skip) ++p;
    p = copy_field(p, info.call, sizeof info.call);
    if (*p == '-') p = copy_field(p + 1, info.ssid, sizeof info.ssid);
    while (*p == ' ') ++p;
    while (static_cast<signed char>(*p) >= 'a') ++p;
    while (*p == ' ') ++p;
    if (*p != '*' && *p != '\0') {
        const size_t rest = std::strlen(p);
        if (rest >= 3) {
            size_t n_path = rest - 2;
            if (n_path > sizeof info.path - 1) n_path = sizeof info.path - 1;
            std::memcpy(info.path, p, n_path);
            info.path[n_path] = '\0';
        }
    }
    if (std::strcmp(info.call, old_call) != 0 || std::strcmp(info.ssid, old_ssid) != 0)
        info.privilege = Privilege::user;
}

void tnc_select_channel(uint16_t n) {
    if (n > box_channel) return;
    current_channel = n;
    tnc_send_esc();
    tnc_send_char('S');
    if (n == box_channel) {
        tnc_send_char('1');
        tnc_send_char('0');
    } else {
        tnc_send_char(static_cast<char>('0' + n));
    }
    tnc_send_cr();

    bool answered = false;
    {
        const TncHold unechoed(TncHold::hold_echo_off);
        answered = tnc_wait_line() && tnc_wait_line();
    }
    // An end requested while the TNC stayed silent: the record is left as it was.
    if (!answered) return;
    channel_parse_status(n, line_buffer);
}

void tnc_set_privilege(uint16_t n, Privilege privilege) {
    if (n <= box_channel) channel_info[n].privilege = privilege;
}

void tnc_set_my_call(const char* call) {
    tnc_send_esc();
    tnc_send_string("I ");
    tnc_send_string(call);
    tnc_send_cr();
    tnc_wait_line();
}

uint8_t tnc_init() {
    if (tnc_check_driver() != 0) return 0xFF;
    console_print("\xdb\xdb Inicializace TNC\n");
    tnc_drain();
    tnc_select_channel(broadcast_channel);
    tnc_set_my_call(MyCall);
    tnc_send_command("Y 32\r");
    tnc_send_command("O 7\r");
    tnc_send_command("M N\r");
    tnc_send_command("C INFO");
    send_node_calls(" ");
    tnc_send_cr();
    tnc_send_command("U 1 ");
    tnc_send_string(station_title);
    tnc_send_string(", \"Help\" pomoc, \"Quit\" konec\r");
    tnc_send_command("V\r");
    for (uint16_t ch = service_channel; ch <= box_channel; ++ch) {
        tnc_drain();
        tnc_select_channel(ch);
        tnc_set_my_call(SecretCall);
    }
    tnc_drain();
    tnc_select_channel(broadcast_channel);
    return 0;
}

void send_identification() {
    tnc_send_string(MyCall);
    send_node_calls(" via ");
    tnc_send_string(" - ");
    tnc_send_string(station_title);
    tnc_send_cr();
    tnc_drain();
}

void for_each_station_channel(void (*send)()) {
    const uint16_t saved = current_channel;
    for (uint16_t ch = broadcast_channel; ch <= last_user_channel; ++ch) {
        if (channel_info[ch].call[0] == '\0') continue;
        tnc_select_channel(ch);
        send();
    }
    tnc_select_channel(saved);
}

void identify_all_channels() { for_each_station_channel(send_identification); }

void tnc_send_command(const char* text) {
    tnc_send_esc();
    tnc_send_string(text);
}

void channels_reset() {
    std::memset(channel_info, 0, sizeof channel_info);
    channel_info[broadcast_channel].privilege = Privilege::sysop;
    current_channel = 0;
}

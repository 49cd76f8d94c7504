// Channel selection, the record of the station on each channel, own calls,
// TNC set-up and identification.
#pragma once

#include <cstdint>

// A channel's rights; the sysop login raises them.
enum class Privilege : uint8_t { user = 0, challenged = 1, sysop = 2 };
constexpr int privilege_count = 3;

struct ChannelInfo {
    char call[10];       // call sign of the connected station, empty when none
    char ssid[4];        // SSID digits without "-"
    char path[80];       // node path as the TNC shows it, empty when direct
    Privilege privilege; // back to user when the station on the channel changes
};

// The channels' roles.
constexpr uint16_t broadcast_channel = 0;
constexpr uint16_t first_user_channel = 1;
constexpr uint16_t last_user_channel = 8;
constexpr uint16_t service_channel = 9; // holds SecretCall only
constexpr uint16_t box_channel = 10;
constexpr int channel_count = box_channel + 1;
extern ChannelInfo channel_info[channel_count];
extern uint16_t current_channel;

void tnc_select_channel(uint16_t n);
// The sysop login's change of channel n's rights.
void tnc_set_privilege(uint16_t n, Privilege privilege);
void tnc_set_my_call(const char* call);
uint8_t tnc_init();
void send_identification();
void identify_all_channels();
// Selects each channel 0 to 8 that has a station and calls send there; the
// selected channel is restored afterwards.
void for_each_station_channel(void (*send)());
// ESC and the command's text (which brings its own CR).
void tnc_send_command(const char* text);

// Parses a status line into the record of channel n (privilege kept unless
// the station changed). Exposed for tests of the parser.
void channel_parse_status(uint16_t n, const char* status_line);

extern const char not_connected_prefix[]; // the status line of a free channel

void channels_reset();

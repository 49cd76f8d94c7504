// Channel selection, the record of the station on each channel, own calls,
// TNC set-up, identification and the box channel's teardown.
#pragma once

#include <cstdint>

struct ChannelInfo {
    char call[10];  // call sign of the connected station, empty when none
    char ssid[4];   // SSID digits without "-"
    char path[80];  // node path as the TNC shows it, empty when direct
    uint8_t privilege; // 0 user, 1 sysop challenge issued, 2 sysop
};

constexpr int channel_count = 11; // 0 broadcast, 1..8 users, 9 SecretCall, 10 box
extern ChannelInfo channel_info[channel_count];
extern uint16_t current_channel;

void tnc_select_channel(uint16_t n);
void tnc_set_my_call(const char* call);
uint8_t tnc_init();
void send_identification();
void identify_all_channels();
// Selects each channel 0 to 8 that has a station and calls send there; the
// selected channel is restored afterwards.
void for_each_station_channel(void (*send)());
void box_disconnect();
void box_quit();

// Parses a status line into the record of channel n (privilege kept unless
// the station changed). Exposed for tests of the parser.
void channel_parse_status(uint16_t n, const char* status_line);

void channels_reset();

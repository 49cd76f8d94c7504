// Station information and the sysop login by challenge and response.
#include "commands/info_sysop.h"

#include <cstring>

#include "base/config.h"
#include "base/data_file.h"
#include "base/memory.h"
#include "base/random.h"
#include "base/text.h"
#include "commands/dispatcher.h"
#include "commands/replies.h"
#include "tnc/channels.h"
#include "tnc/tnc_io.h"

// Start values: info_sysop_reset.
uint8_t sysop_positions[5];
char sysop_expected[6];
int16_t sysop_channel;

namespace {

constexpr int challenge_length = 5;
// Positions are kept in 8 bits: a longer password is challenged on its
// first 256 characters.
constexpr size_t challenge_span_max = 256;

bool position_taken(uint8_t p, int count) {
    for (int i = 0; i < count; ++i) {
        if (sysop_positions[i] == p) return true;
    }
    return false;
}

void issue_challenge() {
    tnc_set_privilege(current_channel, Privilege::challenged);
    sysop_channel = static_cast<int16_t>(current_channel);
    tnc_send_string(MyCall);
    const size_t length = std::strlen(MyPwd);
    const auto span = static_cast<uint16_t>(length < challenge_span_max ? length : challenge_span_max);
    for (int k = 0; k < challenge_length; ++k) {
        uint8_t p;
        do {
            p = static_cast<uint8_t>(random_below(span));
        } while (position_taken(p, k));
        sysop_positions[k] = p;
        tnc_printf(" %i", p + 1);
        sysop_expected[k] = MyPwd[p];
    }
    sysop_expected[challenge_length] = '\0';
    tnc_send_cr();
    tnc_drain();
    data_save();
}

// The expected characters are password characters: they do not outlive
// the answer.
void spend_challenge() {
    sysop_channel = -1;
    std::memset(sysop_expected, 0, sizeof sysop_expected);
}

void answer_challenge(const char* a, Privilege privilege) {
    char text[sizeof command_line];
    std::strncpy(text, a, sizeof text - 1);
    text[sizeof text - 1] = '\0';
    upper_case(text);

    tnc_send_string("Rezim sysop ");
    const bool own_challenge = sysop_channel == static_cast<int16_t>(current_channel);
    const bool granted =
        privilege == Privilege::challenged && own_challenge && std::strstr(text, sysop_expected) != nullptr;
    if (own_challenge) spend_challenge();
    tnc_set_privilege(current_channel, granted ? Privilege::sysop : Privilege::user);
    tnc_send_string(granted ? "povolen\r" : "zablokovan\r");
    tnc_drain();
}

} // namespace

void users_command(const char*) {
    tnc_send_string("Uzivatele, Benutzer, users ");
    tnc_send_string(MyCall);
    tnc_send_string(":");
    tnc_send_cr();
    tnc_drain();
    for (uint16_t ch = first_user_channel; ch <= last_user_channel; ++ch) {
        const ChannelInfo& info = channel_info[ch];
        if (info.call[0] == '\0') continue;
        tnc_printf("%i) ", ch);
        tnc_send_string(info.call);
        if (info.ssid[0] != '\0') {
            tnc_send_string("-");
            tnc_send_string(info.ssid);
        }
        if (info.path[0] != '\0') {
            tnc_send_string(" via ");
            tnc_send_string(info.path);
        }
        if (info.privilege == Privilege::sysop) tnc_send_string(" sysop");
        if (ch == current_channel) tnc_send_string(" (ty, du, you)");
        tnc_send_cr();
        tnc_drain();
    }
}

void memory_command(const char*) {
    if (memory_short()) {
        reply_no_memory();
        return;
    }
    tnc_printf("%s zbyva %ub rezervovane pameti\r", MyCall,
               unsigned{static_cast<uint16_t>(free_memory() - memory_reserve)});
    tnc_drain();
}

void save_data_command(const char*) {
    if (!caller_is_sysop()) {
        reply_sysop_only();
        return;
    }
    tnc_printf("Ulozeni dat: %i\r", data_save());
    tnc_drain();
}

void sysop_command(const char* a) {
    const Privilege privilege = channel_info[current_channel].privilege;
    if (no_argument(a) && privilege == Privilege::user) {
        issue_challenge();
    } else {
        answer_challenge(a, privilege);
    }
}

void info_sysop_reset() {
    std::memset(sysop_positions, 0, sizeof sysop_positions);
    spend_challenge();
}

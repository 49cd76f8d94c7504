#include "mail/greetings.h"

#include <cctype>
#include <cstdio>

#include "base/clock.h"
#include "base/data_file.h"
#include "base/text.h"
#include "commands/replies.h"
#include "commands/sub_commands.h"
#include "mail/address_book.h"
#include "mail/mail_queue.h"
#include "tnc/tnc_io.h"

int16_t greeting_hour;
int16_t greeting_minute;

const char nameday_greeting[] = "Echo K Tvemu svatku preji vsechno nejlepsi, hodne zdravi a stesti";
const char birthday_greeting[] = "Echo K Tvym narozeninam preji vsechno nejlepsi, hodne zdravi a stesti";

namespace {

long limited(long v, long low, long high) { return v < low ? low : v > high ? high : v; }

// The next run of characters other than white space, cut in place; nullptr
// when there is none or it is longer than a recipient may be.
char* next_word(char** text) {
    char* p = *text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    char* start = p;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (p == start || p - start > address_max_length) return nullptr;
    if (*p != '\0') *p++ = '\0';
    *text = p;
    return start;
}

// "nova WORD d.m. d.m.": the name day and the birthday, 0.0. for none.
// Each number goes into 8 bits, as signed or unsigned (so -1 is 255, which
// leaves its date as it was).
void new_entry(char* text) {
    char* word = next_word(&text);
    constexpr NumberField byte_field{-128, 255};
    constexpr NumberField fields[] = {byte_field, byte_field, byte_field, byte_field};
    long d[4];
    const NumberScan scan = word != nullptr ? scan_numbers(text, "%i.%i. %i.%i.", fields, d) : NumberScan{0, true};
    if (scan.read != 4 || !scan.fit) {
        reply_bad_parameters();
        return;
    }
    if (address_find_or_add(word, static_cast<uint8_t>(d[0]), static_cast<uint8_t>(d[1]), static_cast<uint8_t>(d[2]),
                            static_cast<uint8_t>(d[3])) == nullptr)
        reply_no_memory();
}

void rename_entry(char* text) {
    char* o = next_word(&text);
    char* n = o != nullptr ? next_word(&text) : nullptr;
    if (n == nullptr)
        reply_bad_parameters();
    else
        address_rename(o, n);
}

void set_greeting_time(const char* text) {
    // 16-bit values, which the setting limits further.
    constexpr NumberField fields[] = {int16_field, int16_field};
    long v[2];
    const NumberScan scan = scan_numbers(text, "%i:%i", fields, v);
    if (scan.read != 2 || !scan.fit) {
        reply_bad_parameters();
        return;
    }
    greeting_time_set(v[0], v[1]);
    greeting_time_show();
}

constexpr SubCommand sub_words[] = {
    {"nova", "no", new_entry},
    {"jina", "ji", rename_entry},
    {"nastav", "nas", [](char* text) { set_greeting_time(text); }},
};

void queue_greeting(const AddressEntry* e, const char* greeting) {
    char recipient[data_string_size];
    std::snprintf(recipient, sizeof recipient, "%s", e->call);
    mail_add(recipient, greeting);
}

} // namespace

void greeting_time_show() {
    tnc_send_string("Automaticka gratulace:\r");
    tnc_drain();
    tnc_printf("%i:%02i\r", greeting_hour, greeting_minute);
    tnc_drain();
}

void greeting_time_set(long h, long m) {
    greeting_hour = static_cast<int16_t>(limited(h, 0, 99));
    greeting_minute = static_cast<int16_t>(limited(m, 0, 59));
}

void address_command(const char* a) {
    if (!caller_is_sysop()) {
        reply_sysop_only();
        return;
    }
    mail_warn_unconfigured(false);
    if (no_argument(a)) {
        address_list();
        greeting_time_show();
        return;
    }
    SubCommandText text;
    if (!run_sub_command(sub_words, a + 1, text)) reply_bad_parameters();
}

void greetings_send() {
    read_date_now();
    run_with_output_muted([] {
        for (const AddressEntry* e = address_book; e != nullptr; e = e->next) {
            if (e->nameday_day == date_now.day && e->nameday_month == date_now.month)
                queue_greeting(e, nameday_greeting);
            if (e->birthday_day == date_now.day && e->birthday_month == date_now.month)
                queue_greeting(e, birthday_greeting);
        }
    });
}

void greetings_minute() {
    if (last_minute == greeting_minute && last_hour == greeting_hour) greetings_send();
}

void greeting_header_write() { data_write_formatted("%i:%i", greeting_hour, greeting_minute); }

bool greeting_header_read(const char* text, int* used) {
    *used = 0;
    return std::sscanf(text, "%hi:%hi%n", &greeting_hour, &greeting_minute, used) == 2;
}

void greetings_reset() {
    greeting_hour = 6;
    greeting_minute = 30;
}

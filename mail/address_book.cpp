#include "mail/address_book.h"

#include <cstdio>
#include <cstring>

#include "base/data_file.h"
#include "base/memory.h"
#include "base/text.h"
#include "commands/replies.h"
#include "platform/platform.h"
#include "services/name_days.h"
#include "tnc/tnc_io.h"

AddressEntry* address_book;

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && lower(*a) == lower(*b); ++a, ++b) {
    }
    return lower(*a) == lower(*b);
}

void address_case(char* t) {
    if (t[0] == '@') {
        lower_case(t);
    } else {
        upper_case(t);
    }
}

// The link that leads to the first entry whose call is not less than t.
AddressEntry** sorted_place(const char* t) {
    AddressEntry** link = &address_book;
    while (*link != nullptr && std::strcmp((*link)->call, t) < 0) link = &(*link)->next;
    return link;
}

AddressEntry** link_ignoring_case(const char* t) {
    AddressEntry** link = &address_book;
    while (*link != nullptr && !same_ignoring_case((*link)->call, t)) link = &(*link)->next;
    return link;
}

void set_unless_unchanged(uint8_t* field, uint8_t value) {
    if (value != address_unchanged) *field = value;
}

bool has_name_day_name(const AddressEntry* e) {
    return e->nameday_month >= 1 && e->nameday_month <= 12 && e->nameday_day >= 1 &&
           e->nameday_day <= days_in_month[e->nameday_month];
}

} // namespace

void address_print(const AddressEntry* e) {
    if (e->use_count > 0)
        tnc_printf("%2d ", e->use_count);
    else
        tnc_send_string("   ");
    tnc_send_string(e->call);
    if (e->nameday_day != 0) tnc_printf(" sv=%d.%d.", e->nameday_day, e->nameday_month);
    if (has_name_day_name(e)) {
        tnc_send_string("=");
        tnc_send_string(name_days[e->nameday_month - 1][e->nameday_day - 1]);
    }
    if (e->birthday_day != 0) tnc_printf(" nar=%d.%d.", e->birthday_day, e->birthday_month);
    tnc_send_cr();
    tnc_drain();
}

void address_hold(AddressEntry* e) { ++e->use_count; }

void address_release(AddressEntry* e) { --e->use_count; }

AddressEntry* address_find_or_add(char* t, uint8_t nameday_day, uint8_t nameday_month, uint8_t birthday_day,
                                  uint8_t birthday_month) {
    address_case(t);
    AddressEntry** link = sorted_place(t);
    AddressEntry* e = *link;
    if (e == nullptr || std::strcmp(e->call, t) != 0) {
        char* call = heap_strdup(t);
        e = call != nullptr ? static_cast<AddressEntry*>(pf_alloc(sizeof(AddressEntry))) : nullptr;
        if (e == nullptr) {
            heap_free(call);
            return nullptr;
        }
        *e = {call, 0, 0, 0, 0, 0, *link};
        *link = e;
    }
    set_unless_unchanged(&e->nameday_day, nameday_day);
    set_unless_unchanged(&e->nameday_month, nameday_month);
    set_unless_unchanged(&e->birthday_day, birthday_day);
    set_unless_unchanged(&e->birthday_month, birthday_month);
    address_print(e);
    return e;
}

void address_rename(const char* o, char* n) {
    const char* refusal = nullptr;
    AddressEntry** link = link_ignoring_case(o);
    if (same_ignoring_case(o, n))
        refusal = "Neni co zmenit\r";
    else if (*link_ignoring_case(n) != nullptr)
        refusal = "Jiz existuje\r";
    else if (*link == nullptr)
        refusal = "Nenalezeno\r";
    if (refusal != nullptr) {
        tnc_send_string(refusal);
        tnc_drain();
        return;
    }
    address_case(n);
    char* call = heap_strdup(n);
    if (call == nullptr) {
        reply_no_memory();
        return;
    }
    AddressEntry* e = *link;
    *link = e->next;
    heap_free(e->call);
    e->call = call;
    AddressEntry** place = sorted_place(call);
    e->next = *place;
    *place = e;
    address_print(e);
}

void address_list() {
    tnc_send_string(address_book == nullptr ? "Zadne pouzite adresy\r" : "Pouzite adresy:\r");
    tnc_drain();
    for (const AddressEntry* e = address_book; e != nullptr; e = e->next) address_print(e);
}

void address_record_load(const DataRecord& record) {
    char call[data_string_size];
    std::memcpy(call, record.strings[0], sizeof call);
    address_find_or_add(call, static_cast<uint8_t>(record.numbers[0]), static_cast<uint8_t>(record.numbers[1]),
                        static_cast<uint8_t>(record.numbers[2]), static_cast<uint8_t>(record.numbers[3]));
}

void address_record_save(const RecordKind& kind) {
    for (const AddressEntry* e = address_book; e != nullptr; e = e->next) {
        if (e->nameday_day == 0 && e->birthday_day == 0) continue;
        const int16_t numbers[] = {e->nameday_day, e->nameday_month, e->birthday_day, e->birthday_month};
        const char* const strings[] = {e->call};
        data_write_record(kind, numbers, strings);
    }
}

void address_book_reset() {
    while (address_book != nullptr) {
        AddressEntry* e = address_book;
        address_book = e->next;
        heap_free(e->call);
        heap_free(e);
    }
}

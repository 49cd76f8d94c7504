// The mail queue: a recipient and a command line per mail, whose reply the
// box delivery mails; the "posli_mail" command.
#pragma once

#include <cstdint>

struct AddressEntry;
struct RecordKind;
struct DataRecord;

struct QueuedMail {
    uint16_t id;
    AddressEntry* address; // not owned; counted in its use_count
    char* command;         // owned
    QueuedMail* next;
};

// Start values: mail_queue_reset.
extern QueuedMail* mail_queue; // in order of entry: new mails at the tail
// The mail the box is delivering, nullptr when none. Its record stays valid
// until mail_delivery_end, also when a user cancels it meanwhile.
extern QueuedMail* mail_in_delivery;

// Queues a mail (recipient converted in place, command copied) and grants
// connection attempts when none are pending.
void mail_add(char* recipient, const char* command);
void mail_add_to_all(const char* text);
void mail_list();
void mail_cancel(uint16_t id);
void mail_show_connection();
void mail_set_attempts(long attempts, long wait);
void mail_command(const char* a);
// Starts the delivery of the queue's head: it becomes mail_in_delivery.
QueuedMail* mail_delivery_begin();
// Ends the delivery of mail_in_delivery: a delivered mail leaves the queue
// without a word on the radio; a mail that a user cancelled during its
// delivery is freed now.
void mail_delivery_end(bool delivered);

// Shared by the commands that name a recipient and a command text.
// The warnings when the box cannot be reached or "@" recipients have no
// gateway (gateway_too); the command goes on after them.
void mail_warn_unconfigured(bool gateway_too);
// Splits p, which starts with the recipient, into the recipient (at most
// address_max_length bytes from 0x21 to 0x7F, followed by a space) and the
// command text behind the spaces (bytes from 0x20 to 0x7F); both are cut
// in place. False when either is missing.
bool mail_parse_target(char* p, char** recipient, char** command);

// Record 214: the queue in its order.
void mail_record_load(const DataRecord& record);
void mail_record_save(const RecordKind& kind);

void mail_queue_reset();

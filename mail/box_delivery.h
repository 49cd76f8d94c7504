// Mail delivery through the box: the login on channel 10 and the sending of
// the queued mails. Every wait runs serve while no TNC character waits, so
// that the station goes on serving its users and its minute duties, and
// ends by its bound on the station clock (mail/box_wait.h); a stop request
// or the planned end ends it as its bound would.
#pragma once

#include <cstddef>
#include <cstdint>

// Start values: box_delivery_reset.
extern char box_prompt[20];   // BoxUserCall without SSID, "@", the box call
extern char login_answer[80]; // 79 characters and the NUL

enum class BoxLogin : uint8_t {
    logged_in = 0,
    link_report = 1,  // the TNC reported something else than the connect, or anything after the answer
    no_challenge = 2, // none within box_attempt_seconds
    no_prompt = 4,    // none within 5 minutes
};

// Connects over the path box_path_index and logs in.
BoxLogin box_connect(void (*serve)());

struct QueuedMail;

enum class MailSend : uint8_t {
    delivered = 0,
    prompt_instead = 1, // the box showed its prompt instead of asking for the text
    link_report = 2,    // the TNC reported something on channel 10
    no_progress = 4,    // nothing within 5 minutes
};

// Sends the mail m.
MailSend mail_deliver(QueuedMail* m, void (*serve)());
// Delivers the queue's head until the queue is empty (true) or a mail fails
// (false); delivered mails leave the queue.
bool mail_deliver_all(void (*serve)());

// One attempt of the main loop: login, the queue, logout, disconnect, and
// the counters for the next attempt.
void box_attempt(void (*serve)());

// The address of the "smtp: " line for the recipient r ("@" texts, lower
// case): an "@%0..." mobile number becomes the SMS prefix ("+42"), the
// number, "@" and its operator's SMS gateway (nothing behind the "@" when no
// operator has the number), all in lower case; any other text loses its
// "@". Cut to fit out.
void mail_internet_address(const char* r, char* out, size_t size);

void box_delivery_reset();

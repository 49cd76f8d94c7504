// Mail delivery through the box: the login on channel 10 and the sending of
// the queued mails. Every wait runs serve while no TNC character waits, so
// that the station goes on serving its users and its minute duties.
#pragma once

#include <cstdint>

// Start values: box_delivery_reset.
extern char box_prompt[20];    // BoxUserCall without SSID, "@", the box call
extern char login_answer[80];  // 79 characters and the NUL

// Connects over the path box_path_index and logs in: 0 logged in; 1 the TNC
// reported something else than the connect, or anything after the answer;
// 2 no challenge within box_attempt_seconds; 4 no prompt within 5 minutes.
uint8_t box_connect(void (*serve)());

void box_delivery_reset();

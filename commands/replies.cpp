#include "commands/replies.h"

#include <cstring>

#include "tnc/channels.h"
#include "tnc/tnc_io.h"

void reply_no_memory() {
    tnc_send_string("Neni volna pamet, kein Freispeicher, memory full\r");
    tnc_drain();
}

void reply_sysop_only() {
    tnc_send_string("Prikaz pouze pro sysopa, Befehl nur fur Sysop, command sysop only\r");
    tnc_drain();
}

void reply_bad_parameters() {
    tnc_send_string("Chybne parametry prikazu\r");
    tnc_drain();
}

void reply_no_such_command(char* line) {
    if (std::strlen(line) > 20) line[20] = '\0';
    tnc_send_string("Neznamy prikaz, unbekannter Befehl, unknown command \"");
    tnc_send_string(line);
    tnc_send_string("\"\rviz, benutze, try \"Help\"\r");
    tnc_drain();
}

bool caller_is_sysop() { return channel_info[current_channel].privilege == Privilege::sysop; }

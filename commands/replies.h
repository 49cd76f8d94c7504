// Replies and rights shared by the command routines.
#pragma once

void reply_no_memory();
void reply_sysop_only();
// Wrong or missing parameters of a command.
void reply_bad_parameters();
void reply_no_such_command(char* line);
// The station on the current channel is logged in as sysop.
bool caller_is_sysop();

// Box connection settings kept across restarts.
#pragma once

#include <cstdint>

extern uint16_t gate_index;
extern uint16_t box_attempt_seconds;

void box_reset();

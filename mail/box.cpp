#include "mail/box.h"

uint16_t gate_index = 0;
uint16_t box_attempt_seconds = 54;

void box_reset() {
    gate_index = 0;
    box_attempt_seconds = 54;
}

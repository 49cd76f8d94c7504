// The "calculator" command: the angle unit, the variables, and one line
// handed to the expression evaluator.
#pragma once

void calculator_command(const char* a);
// The angle-unit line, then a drain.
void show_angle_mode();

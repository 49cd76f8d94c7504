#include "services/temperature.h"

// The empty extremes lie one step outside the convertible range, so that the
// first reading replaces both; the count 61234 marks "no reading yet".
TempReading temp_last{0, 0, 0, 61234};
TempReading temp_max{0, 0, -352, 0};
TempReading temp_min{0, 0, 402, 0};

void temperature_reset() {
    temp_last = {0, 0, 0, 61234};
    temp_max = {0, 0, -352, 0};
    temp_min = {0, 0, 402, 0};
}

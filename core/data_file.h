// The data file \FLEXNET\meridan.dat: the station's state across restarts.
#pragma once

#include <cstdint>

uint8_t data_save(); // 0 success, 255 the file cannot be written
void data_load();

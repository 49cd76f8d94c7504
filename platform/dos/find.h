// DOS find first / find next over host directories. Entries are returned in
// the order the host directory lists them, under their 8.3 names (host
// names without an 8.3 form are not seen, nor are "." and ".."). Hidden,
// system and directory entries are found only when their bits are in the
// search attributes; read-only and archive entries always are.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace dos {

// Searches open at once; starting one more reuses the oldest one's slot (DOS
// keeps no state for a search a program abandons, so neither may we).
constexpr int max_open_searches = 8;

bool find_first(const char* dos_mask, uint8_t search_attributes, PfFindData* found);
bool find_next(PfFindData* found);

void close_all_searches();

} // namespace dos

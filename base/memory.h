// The station's heap: records and copied texts.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t memory_reserve = 1000;

uint32_t free_memory();
// Less than memory_reserve is free: a new record or value is refused.
bool memory_short();
char* heap_strdup(const char* text); // nullptr when the heap is spent
void heap_free(void* p);

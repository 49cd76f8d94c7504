#include "base/memory.h"

#include <cstring>

#include "platform/platform.h"

uint32_t free_memory() { return pf_free_memory(); }

bool memory_short() { return free_memory() < memory_reserve; }

char* heap_strdup(const char* text) {
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(pf_alloc(n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

void heap_free(void* p) { pf_free(p); }

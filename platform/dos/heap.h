// The station's heap, measured against a budget as the free space of the DOS
// heap was. Each block counts its requested size plus `block_overhead`
// bytes, the size of a DOS heap block's header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

class Heap {
public:
    static constexpr uint32_t block_overhead = 8;
    static constexpr uint32_t default_budget = 64000;

    constexpr Heap() = default;
    constexpr explicit Heap(uint32_t budget) : budget_(budget) {}

    void set_budget(uint32_t bytes) { budget_ = bytes; }
    void* alloc(size_t n);       // nullptr when the block would exceed the budget
    void free(void* p);          // nullptr is fine
    uint32_t free_bytes() const; // budget less what is held, never below 0
    uint32_t held() const { return static_cast<uint32_t>(held_); }
    // Blocks given out so far stop counting (a fresh start for tests); they
    // can still be freed.
    void forget_all();

private:
    uint32_t budget_ = default_budget;
    uint64_t held_ = 0;
    uint32_t generation_ = 0;
};

} // namespace dos

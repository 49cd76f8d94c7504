#include "platform/dos/heap.h"

#include <cstdio>
#include <cstdlib>

namespace dos {

namespace {

constexpr uint32_t block_magic = 0x4D454D42; // "MEMB"

// In front of every block: what it counts and which accounting it belongs to.
struct alignas(std::max_align_t) BlockHeader {
    uint64_t counted;
    uint32_t magic;
    uint32_t generation;
};

BlockHeader* header_of(void* p) { return static_cast<BlockHeader*>(p) - 1; }

} // namespace

void* Heap::alloc(size_t n) {
    if (n > budget_) return nullptr;
    const uint64_t counted = n + block_overhead;
    if (held_ + counted > budget_) return nullptr;
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + n));
    if (!h) return nullptr;
    *h = {counted, block_magic, generation_};
    held_ += counted;
    return h + 1;
}

void Heap::free(void* p) {
    if (!p) return;
    BlockHeader* h = header_of(p);
    if (h->magic != block_magic) {
        // Not a block of this heap, or freed twice: the accounting cannot go on.
        std::fprintf(stderr, "pf_free: %p is not a live heap block\n", p);
        std::abort();
    }
    if (h->generation == generation_) held_ -= h->counted;
    h->magic = 0;
    std::free(h);
}

uint32_t Heap::free_bytes() const { return held_ >= budget_ ? 0 : static_cast<uint32_t>(budget_ - held_); }

void Heap::forget_all() {
    held_ = 0;
    ++generation_;
}

} // namespace dos

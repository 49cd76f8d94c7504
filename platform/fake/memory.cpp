// The test's heap: the same accounting as on the real machine, with a budget
// the test sets (free = budget - held).
#include "platform/dos/heap.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_units.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t start_budget = 60000;

dos::Heap heap{start_budget};

} // namespace

namespace fake {

void set_free_memory(uint32_t bytes) { heap.set_budget(bytes); }
uint32_t held_memory() { return heap.held(); }

// Blocks of earlier tests no longer count; freeing them later stays safe.
void detail::reset_memory() {
    heap.forget_all();
    heap.set_budget(start_budget);
}

} // namespace fake

void* pf_alloc(size_t n) { return heap.alloc(n); }
void pf_free(void* p) { heap.free(p); }
uint32_t pf_free_memory() { return heap.free_bytes(); }

// The memory group of the seam on the real machine: the station's heap
// measured against the budget given by memory_init.
#include "platform/linux/dos_heap.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"

namespace {

dos::Heap heap;

// Free memory less the station's 1000-byte reserve must fit its 16-bit figure.
constexpr uint32_t max_budget = 66535;

} // namespace

namespace linux_platform {

bool memory_init(uint32_t budget, std::string* error) {
    if (budget == 0 || budget > max_budget) {
        *error = "memory budget must be 1 to 66535 bytes";
        return false;
    }
    heap.set_budget(budget);
    return true;
}

} // namespace linux_platform

void* pf_alloc(size_t n) { return heap.alloc(n); }
void pf_free(void* p) { heap.free(p); }
uint32_t pf_free_memory() { return heap.free_bytes(); }

// The memory group of the seam on the real machine: the station's heap
// measured against the budget given by memory_init.
#include <string>

#include "platform/dos/heap.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"

namespace {

dos::Heap heap;

// The station keeps 1000 bytes in reserve, so a smaller budget leaves it
// nothing; free memory less that reserve must fit its 16-bit figure.
constexpr uint32_t min_budget = 1000, max_budget = 66535;

} // namespace

namespace linux_platform {

bool memory_init(uint32_t budget, std::string* error) {
    if (budget < min_budget || budget > max_budget) {
        *error = "memory budget must be " + std::to_string(min_budget) + " to " + std::to_string(max_budget) + " bytes";
        return false;
    }
    heap.set_budget(budget);
    return true;
}

} // namespace linux_platform

void* pf_alloc(size_t n) { return heap.alloc(n); }
void pf_free(void* p) { heap.free(p); }
uint32_t pf_free_memory() { return heap.free_bytes(); }

// The station's heap against its budget.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos/heap.h"
#include "platform/linux/linux_platform.h"
#include "platform/platform.h"

namespace {

TEST(Heap, BlocksCountTheirSizeAndAHeaderAgainstTheBudget) {
    dos::Heap heap;
    heap.set_budget(100);
    void* a = heap.alloc(42); // 50 with its header
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(heap.free_bytes(), 50u);
    EXPECT_EQ(heap.alloc(43), nullptr);
    void* b = heap.alloc(42);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(heap.free_bytes(), 0u);
    EXPECT_EQ(heap.alloc(0), nullptr);
    heap.free(a);
    heap.free(nullptr);
    EXPECT_EQ(heap.free_bytes(), 50u);
    EXPECT_EQ(heap.alloc(static_cast<size_t>(-1)), nullptr);

    // A smaller budget than what is held shows nothing free, never a wrap.
    heap.set_budget(20);
    EXPECT_EQ(heap.free_bytes(), 0u);
    heap.free(b);
    EXPECT_EQ(heap.free_bytes(), 20u);
}

TEST(Heap, ForgottenBlocksCanStillBeFreed) {
    dos::Heap heap;
    heap.set_budget(1000);
    void* old = heap.alloc(92);
    heap.forget_all();
    EXPECT_EQ(heap.free_bytes(), 1000u);
    void* fresh = heap.alloc(92);
    heap.free(old);
    EXPECT_EQ(heap.free_bytes(), 900u);
    heap.free(fresh);
    EXPECT_EQ(heap.free_bytes(), 1000u);
}

TEST(MemoryInit, TakesBudgetsFromTheReserveToTheStationsLimit) {
    struct Case {
        uint32_t budget;
        bool taken;
    } cases[] = {{0, false}, {999, false}, {1000, true}, {64000, true}, {66535, true}, {66536, false}};
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(linux_platform::memory_init(c.budget, &error), c.taken) << c.budget;
        EXPECT_EQ(error.empty(), c.taken) << c.budget << ": " << error;
    }
}

TEST(MemoryInit, SetsTheBudgetUpToTheStationsLimit) {
    std::string error;
    ASSERT_TRUE(linux_platform::memory_init(66535, &error)) << error;
    const uint32_t before = pf_free_memory();
    void* p = pf_alloc(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pf_free_memory(), before - 108);
    // The memory is the caller's to use in full.
    static_cast<char*>(p)[99] = 'x';
    pf_free(p);
    EXPECT_EQ(pf_free_memory(), before);
    EXPECT_EQ(pf_alloc(66536), nullptr);
}

} // namespace

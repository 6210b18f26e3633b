// Global memory: the handle table, lock counts, freeing, failure injection and the call log.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/win.h"
#include "platform/win/call_log.h"
#include "platform/win/kernel/kernel.h"

namespace {

// Checks the 16-bit handle table behind the Global memory calls through its results alone: what
// each call returns, whether bytes survive, and what the call log holds. Armed failures, handles
// and lock counts outlive a single call, so the fixture resets them on both sides of each test.
// TearDown also switches logging off and empties the log, because CallsAreLogged turns it on.
class Memory : public ::testing::Test {
  protected:
    void SetUp() override { win::kernel::reset_memory(); }
    void TearDown() override {
        win::log::enabled = false;
        win::log::clear();
        win::kernel::reset_memory();
    }
};

TEST_F(Memory, LockCountsAndHandsOutTheSameWritableAddress) {
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 16384);
    HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 256);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_NE(a, b);

    auto* p = static_cast<char*>(GlobalLock(a));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'x', 16384);
    EXPECT_EQ(GlobalLock(a), p);
    EXPECT_NE(GlobalLock(b), p);

    EXPECT_EQ(GlobalUnlock(a), TRUE);   // one lock left
    EXPECT_EQ(GlobalUnlock(a), FALSE);  // now unlocked
    EXPECT_EQ(GlobalUnlock(a), FALSE);  // not locked at all: no wrap below zero
    // Reads the last byte of the filled range, 16384 - 1, after the count reached zero: unlocking
    // leaves the block's contents in place.
    EXPECT_EQ(p[16383], 'x');
}

TEST_F(Memory, FreeRefusesLockedBlocksAndStaleHandles) {
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 64);
    auto* p = static_cast<char*>(GlobalLock(a));
    std::strcpy(p, "kept");

    EXPECT_EQ(GlobalFree(a), a);  // locked: refused
    // This lock raises the count to two, which is why two unlocks come before the free that
    // succeeds. GlobalFree returns 0 on success and the handle itself on refusal.
    EXPECT_STREQ(static_cast<char*>(GlobalLock(a)), "kept");
    GlobalUnlock(a);
    GlobalUnlock(a);
    EXPECT_EQ(GlobalFree(a), 0);

    EXPECT_EQ(GlobalLock(a), nullptr);
    EXPECT_EQ(GlobalUnlock(a), FALSE);
    // A handle that names no block is refused the same way as a locked one: it comes back
    // unchanged.
    EXPECT_EQ(GlobalFree(a), a);
    EXPECT_EQ(GlobalLock(0), nullptr);
    EXPECT_EQ(GlobalFree(0xFFFF), 0xFFFF);

    // A stale handle does not at once name the next block.
    HGLOBAL next = GlobalAlloc(GMEM_MOVEABLE, 64);
    EXPECT_NE(next, 0);
    EXPECT_NE(next, a);
}

TEST_F(Memory, ZeroInitFillsWithZeros) {
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4096);
    auto* p = static_cast<unsigned char*>(GlobalLock(a));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(p, p + 4096), std::vector<unsigned char>(4096, 0));
}

TEST_F(Memory, InjectedFailuresAndResetFreeingEverything) {
    // The argument counts how many of the next allocations fail: two return 0 and the third
    // succeeds.
    win::kernel::fail_global_alloc(2);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 16), 0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 16), 0);
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 16);
    EXPECT_NE(a, 0);
    ASSERT_NE(GlobalLock(a), nullptr);

    // Arms a failure while the block is still locked, so that one reset has to clear both.
    win::kernel::fail_global_alloc(1);
    win::kernel::reset_memory();
    EXPECT_EQ(GlobalLock(a), nullptr);             // the block is gone, locked or not
    EXPECT_NE(GlobalAlloc(GMEM_MOVEABLE, 16), 0);  // and so is the injected failure
}

// Handles are 16 bits and 0 is none: the 65536th block has no handle to take.
TEST_F(Memory, RunsOutOfHandlesWithoutWrappingToZeroOrReusingOne) {
    std::set<HGLOBAL> seen;
    for (int i = 0; i < 0xFFFF; ++i) {
        HGLOBAL h = GlobalAlloc(GMEM_FIXED, 1);
        ASSERT_NE(h, 0) << "allocation " << i;
        seen.insert(h);
    }
    // The set drops duplicates, so a size of 65535 proves that the handles were all different.
    EXPECT_EQ(seen.size(), 0xFFFFu);
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 1), 0);
    // With the table full, the freed handle is the sole one available, so the next allocation has
    // to take it.
    HGLOBAL some = *seen.begin();
    EXPECT_EQ(GlobalFree(some), 0);
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, 1), some);
}

TEST_F(Memory, CallsAreLogged) {
    win::log::clear();
    win::log::enabled = true;
    // The allocation made to fail still appears in the expected log, as the entry with 16384
    // bytes.
    win::kernel::fail_global_alloc(1);
    GlobalAlloc(GMEM_MOVEABLE, 16384);
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 256);
    GlobalLock(a);
    GlobalUnlock(a);
    GlobalFree(a);
    // The handle's value is not assumed; the expected entries are built from the one handed out.
    std::string h = std::to_string(a);
    EXPECT_EQ(win::log::all(),
              (std::vector<std::string>{"GlobalAlloc(2, 16384)", "GlobalAlloc(2, 256)",
                                        "GlobalLock(" + h + ")", "GlobalUnlock(" + h + ")",
                                        "GlobalFree(" + h + ")"}));
}

}  // namespace

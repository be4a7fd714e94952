/*
 * Tests the recursive mutex and its bookkeeping: lock count, owner, held time and name. The lock
 * count is a running total of successful locks, not the current depth, so it still reads 2 after
 * both locks are released. An unlock takes effect only from the owning thread, and the mutex is
 * free once the outermost hold ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "qvSys/qvSysMutex.h"

TEST(qvSysMutex, RecursiveLockCountsAndFrees) {
    qvSysMutex m("StackInst");
    m.Lock();
    m.Lock();
    m.Unlock();
    m.Unlock();
    EXPECT_EQ(m.GetLockCount(), 2);
    EXPECT_FALSE(m.IsLocked());
    EXPECT_TRUE(m.TryLock());
    m.Unlock();
}

TEST(qvSysMutex, NamesKeepThirtyOneCharacters) {
    qvSysMutex longName("0123456789012345678901234567890123456789");
    EXPECT_EQ(strlen(longName.GetName()), 31u);
    qvSysMutex unnamed;
    EXPECT_STREQ(unnamed.GetName(), "UNAMED MUTEX");
}

TEST(qvSysMutex, NestedLockTimesOnlyTheOutermostHold) {
    qvSysMutex m("PhysicsLock");
    m.Lock();
    m.Lock();
    m.Unlock();
    EXPECT_TRUE(m.IsLocked());  // still held by the outer lock
    EXPECT_NE(m.GetOwner(), 0u);
    m.Unlock();
    EXPECT_FALSE(m.IsLocked());
    EXPECT_EQ(m.GetOwner(), 0u);
    // A nested unlock used to zero the start time, so the outer one added the whole clock value.
    EXPECT_GE(m.GetTotalHeldTime(), 0.0f);
    EXPECT_LT(m.GetTotalHeldTime(), 1.0f);
}

TEST(qvSysMutex, UnlockFromAnotherThreadIsIgnored) {
    qvSysMutex m("Flash");
    m.Lock();
    std::thread other([&] { m.Unlock(); });
    other.join();
    EXPECT_TRUE(m.IsLocked());
    bool taken = true;
    // The probe needs its own thread, because the owner could lock the recursive mutex again. As
    // the flag starts true, false shows that TryLock ran and failed; the failed try is not counted
    // below.
    std::thread probe([&] { taken = m.TryLock(); });
    probe.join();
    EXPECT_FALSE(taken);
    m.Unlock();
    m.Unlock();  // not held any more: ignored
    EXPECT_FALSE(m.IsLocked());
    EXPECT_EQ(m.GetLockCount(), 1);
}

TEST(qvSysMutex, InitOnlyOnceSetNameRenames) {
    qvSysMutex m("First");
    m.Init("Second");
    EXPECT_STREQ(m.GetName(), "First");
    m.SetName(nullptr);
    EXPECT_STREQ(m.GetName(), "UNAMED MUTEX");
    m.SetName("GSAudio");
    EXPECT_STREQ(m.GetName(), "GSAudio");
}

#include <gtest/gtest.h>

#include <cstring>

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

/*
 * Checks an arena that hands out consecutive pieces of a caller's buffer by moving a cursor. The
 * tests cover the capacity limit, an arena with no buffer, and giving pieces back, which works
 * only from the last piece towards the first. Throughout, cursor and used must agree, and a
 * refused call must change neither.
 */
#include <gtest/gtest.h>

#include "../support/TestLog.h"
#include "qvMemMaster/qvMemArena.h"
#include "qvMemMaster/qvMemMaster.h"

TEST(qvMemArena, AllocStopsAtTheCapacity) {
    struct Case {
        size_t capacity;
        size_t first;
        size_t second;
        bool secondFits;
    };
    const Case cases[] = {
        {64, 40, 24, true},   // exact fit
        {64, 40, 25, false},  // one over
        {64, 0, 64, true},
        {64, 65, 0, true},    // the first is refused and takes nothing
        {0, 0, 1, false},
    };
    for (const Case& c : cases) {
        // The buffer is larger than each capacity in the table, so the limit under test is the
        // arena's and not the end of the memory.
        uint8_t block[128];
        qvMemArena arena;
        qvMemArenaInit(arena, block, c.capacity);
        void* first = qvMemArenaAlloc(arena, c.first);
        // A size of 0 counts as a success and yields a non-null pointer, even with capacity 0.
        EXPECT_EQ(first != nullptr, c.first <= c.capacity);
        // Read after the first call so that it also suits a refused one: 65 of 64 leaves used at
        // 0, and the second piece starts at the block.
        const size_t usedBefore = arena.used;
        void* second = qvMemArenaAlloc(arena, c.second);
        EXPECT_EQ(second != nullptr, c.secondFits) << c.first << "+" << c.second;
        if (second) {
            EXPECT_EQ(second, block + usedBefore);  // no alignment: right after the first
            EXPECT_EQ(arena.used, usedBefore + c.second);
        } else {
            EXPECT_EQ(arena.used, usedBefore);
        }
        EXPECT_EQ(arena.cursor, block + arena.used);
    }
}

TEST(qvMemArena, NoStartGivesNothing) {
    qvMemArena arena;
    // Without a buffer even size 0 gives null, unlike in an initialised arena.
    EXPECT_EQ(qvMemArenaAlloc(arena, 0), nullptr);
    qvMemArenaInit(arena, nullptr, 100);
    EXPECT_EQ(qvMemArenaAlloc(arena, 1), nullptr);
    // The 100 passed with the null start is not kept.
    EXPECT_EQ(arena.capacity, 0u);
}

TEST(qvMemArena, GiveBackOnlyInReverseOrder) {
    ScopedLogCapture capture(qvMemLogLibrary());
    capture.channel.breakMask = 0;
    uint8_t block[100];
    qvMemArena arena;
    qvMemArenaInit(arena, block, sizeof block);
    void* a = qvMemArenaAlloc(arena, 10);
    void* b = qvMemArenaAlloc(arena, 30);
    // The arena has used 10 + 30 = 40 bytes. Here a ends at 10, and b with size 20 would end at
    // 30, so neither reaches the cursor.
    EXPECT_FALSE(qvMemArenaGiveBack(arena, a, 10));   // not the last piece
    EXPECT_FALSE(qvMemArenaGiveBack(arena, b, 20));   // not the whole last piece
    EXPECT_FALSE(qvMemArenaGiveBack(arena, b, 500));  // more than was handed out
    EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_ERROR), 3);
    EXPECT_EQ(arena.used, 40u);
    EXPECT_TRUE(qvMemArenaGiveBack(arena, b, 30));
    EXPECT_TRUE(qvMemArenaGiveBack(arena, a, 10));
    EXPECT_EQ(arena.used, 0u);
    EXPECT_EQ(arena.cursor, block);
    // The full 100 bytes fit again only because both pieces came back.
    EXPECT_EQ(qvMemArenaAlloc(arena, 100), block);
    qvMemArenaRewind(arena);
    EXPECT_EQ(arena.used, 0u);
    EXPECT_EQ(arena.cursor, block);
}

/*
 * Tests how the global master lends block descriptors from a caller's table and how a heap uses
 * them to carve up an arena. Heap Init takes one descriptor for the block with the header and, if
 * enough space is left, another for the free rest; Reset, a second Init or destruction gives them
 * back. All tests share g_qvMemMaster, so the fixture installs a callback and table and later
 * restores the unconfigured state. That works only once no descriptor is taken.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvMemMaster/qvMemMaster.h"

namespace {

// Kept at namespace scope so that the captureless lambda in SetUp can reach it.
std::vector<uint32_t> g_outOfDescriptors;

// Gives the master a small table for one test and puts the unconfigured state back afterwards.
class MasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_outOfDescriptors.clear();
        g_qvMemMaster.outOfDescriptors = [](uint32_t size) { g_outOfDescriptors.push_back(size); };
    }
    // SetTable refuses while a descriptor is taken, so a test must have returned its descriptors
    // by now. The peak is cleared separately, or it would show up in the dump test that expects 0
    // max used blocks.
    void TearDown() override {
        g_qvMemMaster.outOfDescriptors = &qvMemMaster::NoCallback;
        g_qvMemMaster.SetTable(nullptr, 0);
        g_qvMemMaster.maxUsedCount = 0;
    }
    // The master hands out pointers into this vector, so it must not be resized while descriptors
    // are taken.
    void UseTable(uint32_t count) {
        table.assign(count, qvMemBlockDesc{});
        ASSERT_TRUE(g_qvMemMaster.SetTable(table.data(), count));
    }
    std::vector<qvMemBlockDesc> table;
};

// Records every line with its source mark, to check the dump's exact lines.
class DumpChannel : public qvLogChannel {
public:
    void Write(int level, const char*, const char* sourceFile, int line, const char* text) override {
        lines.push_back({level, sourceFile, line, text});
    }
    struct Line {
        int level;
        std::string source;
        int line;
        std::string text;
    };
    std::vector<Line> lines;
};

// Replaces the block listing with a counter, so a dump logs just the lines the master writes
// itself.
class CountingHeap : public qvMemHeap {
public:
    void DumpBlocks(uint32_t word) override {
        ++dumps;
        lastWord = word;
    }
    int dumps = 0;
    // Starts at a value the dump does not pass, so the 0 checked later must come from the call.
    uint32_t lastWord = 99;
};

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble.
uint32_t Word(const uint8_t* at) {
    uint32_t value;
    memcpy(&value, at, 4);
    return value;
}

}  // namespace

TEST_F(MasterTest, UnconfiguredTableFailsEveryArenaInit) {
    alignas(16) uint8_t arena[256];
    qvMemHeap heap;
    EXPECT_FALSE(heap.Init(arena, sizeof arena));
    // The callback receives the size of the table, which is 0 with none set.
    EXPECT_EQ(g_outOfDescriptors, std::vector<uint32_t>{0});
    EXPECT_EQ(heap.lastDescriptor, nullptr);
}

TEST_F(MasterTest, DescriptorsRunOutAndComeBack) {
    UseTable(2);
    qvMemBlockDesc* first = g_qvMemMaster.TakeDescriptor();
    qvMemBlockDesc* second = g_qvMemMaster.TakeDescriptor();
    ASSERT_EQ(first, &table[0]);
    ASSERT_EQ(second, &table[1]);
    EXPECT_EQ(first->flags, kMemDescTaken);
    EXPECT_EQ(g_qvMemMaster.TakeDescriptor(), nullptr);
    // The third request fails, and the callback gets the table size of 2, not the number of
    // requests.
    EXPECT_EQ(g_outOfDescriptors, std::vector<uint32_t>{2});
    EXPECT_EQ(g_qvMemMaster.usedCount, 2u);
    g_qvMemMaster.GiveDescriptor(first);
    EXPECT_EQ(g_qvMemMaster.usedCount, 1u);
    // The peak stays at 2 although one descriptor has come back.
    EXPECT_EQ(g_qvMemMaster.maxUsedCount, 2u);
    EXPECT_EQ(g_qvMemMaster.TakeDescriptor(), first);
    g_qvMemMaster.GiveDescriptor(first);
    g_qvMemMaster.GiveDescriptor(second);
    EXPECT_EQ(g_qvMemMaster.usedCount, 0u);
}

TEST_F(MasterTest, TableChangesAreRefusedWhileInUseOrTooLarge) {
    ScopedLogCapture capture(qvMemLogLibrary());
    capture.channel.breakMask = 0;
    UseTable(1);
    qvMemBlockDesc* taken = g_qvMemMaster.TakeDescriptor();
    qvMemBlockDesc other[1];
    // One descriptor is still out, and swapping the table now would leave it pointing into the old
    // one.
    EXPECT_FALSE(g_qvMemMaster.SetTable(other, 1));
    g_qvMemMaster.GiveDescriptor(taken);
    // The array holds one entry, so this must be refused on the count alone.
    EXPECT_FALSE(g_qvMemMaster.SetTable(other, kMemMaxDescriptors + 1));
    EXPECT_TRUE(capture.channel.Contains("kMemMaxDescriptors"));
    g_qvMemMaster.GiveDescriptor(taken);  // given twice: refused
    // One error each for the swap while in use, the oversized table and the second return. The
    // last must not push usedCount below 0.
    EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_ERROR), 3);
    EXPECT_EQ(g_qvMemMaster.usedCount, 0u);
}

TEST_F(MasterTest, ArenaInitCarvesTheHeaderBlockAtTheEnd) {
    UseTable(4);
    alignas(16) uint8_t arena[256];
    qvMemHeap heap;
    // Set before Init, because the tag and the fill pattern checked below are written by it.
    heap.tag = 7;
    heap.fillWholeArena = 1;
    heap.fillOnAlloc = 1;
    ASSERT_TRUE(heap.Init(arena, sizeof arena));
    EXPECT_EQ(heap.usedCount, 1);
    EXPECT_EQ(heap.freeCount, 1);
    EXPECT_EQ(g_qvMemMaster.usedCount, 2u);

    qvMemBlockDesc* block = heap.lastDescriptor;
    qvMemBlockDesc* rest = heap.freeHead;
    ASSERT_NE(block, nullptr);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(heap.freeTail, rest);
    // The 16-byte header sits at the end of the arena: 256 - 16 = 240. The 240 bytes before it
    // form the free block.
    EXPECT_EQ(block->offset, 240u);
    EXPECT_EQ(block->flags, kMemDescTaken | kMemDescUsed);
    EXPECT_EQ(block->tag, 7);
    // Neighbours are linked by table index, not by pointer.
    EXPECT_EQ(block->blockPrev, g_qvMemMaster.IndexOf(rest));
    EXPECT_EQ(rest->offset, 0u);
    EXPECT_EQ(rest->flags, kMemDescTaken);
    EXPECT_EQ(rest->blockNext, g_qvMemMaster.IndexOf(block));
    EXPECT_EQ(rest->blockPrev, kMemNoDescriptor);

    EXPECT_EQ(memcmp(arena, "free", 4), 0);
    // The last word before the header, at 240 - 4, shows that the fill covers the free block to
    // its end.
    EXPECT_EQ(memcmp(arena + 236, "free", 4), 0);
    EXPECT_EQ(memcmp(arena + 240, "qvMB", 4), 0);  // the header: marker, index, 0, heap
    uint16_t index;
    memcpy(&index, arena + 244, 2);
    EXPECT_EQ(index, g_qvMemMaster.IndexOf(block));
    const qvMemHeap* owner;
    // The header is 4 bytes of marker, 2 of index, 2 of zero and an 8-byte pointer at 248, which
    // ends exactly at 256.
    memcpy(&owner, arena + 248, sizeof owner);
    EXPECT_EQ(owner, &heap);

    heap.Reset();
    EXPECT_EQ(heap.usedCount, 0);
    EXPECT_EQ(heap.freeCount, 0);
    EXPECT_EQ(heap.lastDescriptor, nullptr);
    EXPECT_EQ(g_qvMemMaster.usedCount, 0u);
    EXPECT_EQ(g_qvMemMaster.maxUsedCount, 2u);
    // Returned descriptors are wiped, so the next taker finds no old tag or flags.
    for (const qvMemBlockDesc& d : table) {
        EXPECT_EQ(d.flags, 0);
        EXPECT_EQ(d.tag, 0);
    }
}

TEST_F(MasterTest, SmallArenasMergeOrSkipTheirRemainder) {
    struct Case {
        size_t size;
        int usedBlocks;
        int freeBlocks;
        uint32_t descriptors;
        uint32_t blockOffset;
    };
    // With a 16-byte header, size 33 leaves 17 bytes, which become a free block, while size 32
    // leaves 16, which join the used block at offset 0.
    const Case cases[] = {
        {33, 1, 1, 2, 17},  // 17 bytes before the header stay free
        {32, 1, 0, 1, 0},   // 16 bytes are too few: merged into the block
        {16, 1, 0, 1, 0},
        {15, 0, 1, 1, 0},   // no room for a header: one free block
        {0, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        // Each round can set the table again only because the Reset below returned the descriptors
        // of the previous one.
        UseTable(4);
        alignas(16) uint8_t arena[64];
        // Zeroed first so that a stray fill would be visible.
        memset(arena, 0, sizeof arena);
        qvMemHeap heap;
        ASSERT_TRUE(heap.Init(arena, c.size)) << c.size;
        EXPECT_EQ(heap.usedCount, c.usedBlocks) << c.size;
        EXPECT_EQ(heap.freeCount, c.freeBlocks) << c.size;
        EXPECT_EQ(g_qvMemMaster.usedCount, c.descriptors) << c.size;
        // With sizes 15 and 0 there is no used block, and lastDescriptor is the single free one.
        EXPECT_EQ(heap.lastDescriptor->offset, c.blockOffset) << c.size;
        EXPECT_EQ(heap.freeHead != nullptr, c.freeBlocks == 1) << c.size;
        if (c.size < 4) {
            EXPECT_EQ(Word(arena), 0u) << "no fill outside a tiny arena";
        }
        heap.Reset();
        EXPECT_EQ(g_qvMemMaster.usedCount, 0u);
    }
}

TEST_F(MasterTest, SecondInitAndDestructionGiveDescriptorsBack) {
    UseTable(3);
    alignas(16) uint8_t arena[128];
    {
        qvMemHeap heap;
        ASSERT_TRUE(heap.Init(arena, sizeof arena));
        // Each Init needs two of the three descriptors, so the second succeeds in full only if it
        // first returns those of the first.
        ASSERT_TRUE(heap.Init(arena, sizeof arena));
        EXPECT_EQ(g_qvMemMaster.usedCount, 2u);
        EXPECT_EQ(memcmp(arena, "free", 4), 0);  // the first word carries the free pattern
    }
    EXPECT_EQ(g_qvMemMaster.usedCount, 0u);
}

TEST_F(MasterTest, InitRunningOutHalfwayKeepsTheWholeArenaAsOneBlock) {
    // An arena of 128 would split into 112 free bytes and a header block, which takes two
    // descriptors. With one, Init still succeeds but leaves the arena unsplit at offset 0.
    UseTable(1);
    alignas(16) uint8_t arena[128];
    qvMemHeap heap;
    ASSERT_TRUE(heap.Init(arena, sizeof arena));
    EXPECT_EQ(g_outOfDescriptors, std::vector<uint32_t>{1});
    EXPECT_EQ(heap.usedCount, 1);
    EXPECT_EQ(heap.freeCount, 0);
    EXPECT_EQ(heap.lastDescriptor->offset, 0u);
}

TEST_F(MasterTest, DumpHeaderWithNoTable) {
    qvLibrary& library = qvMemLogLibrary();
    DumpChannel channel;
    qvLogChannel* previous = library.logChannel;
    library.logChannel = &channel;
    channel.breakMask = 0;
    CountingHeap heap;
    g_qvMemMaster.Dump(heap);
    g_qvMemMaster.dumpLogging = true;
    g_qvMemMaster.Dump(heap);
    g_qvMemMaster.dumpLogging = false;
    // Put back before the first ASSERT, which could leave the test early with the library still
    // pointing at a local channel.
    library.logChannel = previous;

    const std::string rule(118, '=');
    const std::vector<std::string> expected = {
        "\n", rule + "\n", "MEMORY DUMP  (0 used blocks/0 max used blocks/0 max blocks)\n", rule + "\n"};
    // The first dump writes four lines. The second, with dumpLogging on, writes the same four and
    // a closing rule, so 4 + 5 = 9.
    ASSERT_EQ(channel.lines.size(), 9u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(channel.lines[i].level, QV_LOG_DEBUG);
        EXPECT_EQ(channel.lines[i].text, expected[i % 4]) << i;
    }
    EXPECT_EQ(channel.lines[8].text, rule + "\n\n");
    EXPECT_EQ(channel.lines[8].source, "qvMemMaster::Dump");
    EXPECT_EQ(channel.lines[8].line, 366);
    EXPECT_EQ(heap.dumps, 2);
    EXPECT_EQ(heap.lastWord, 0u);
}

TEST_F(MasterTest, DumpCountsDescriptors) {
    UseTable(5);
    qvMemBlockDesc* a = g_qvMemMaster.TakeDescriptor();
    qvMemBlockDesc* b = g_qvMemMaster.TakeDescriptor();
    // Returning b makes the three numbers differ: 1 in use, a peak of 2 and a table of 5.
    g_qvMemMaster.GiveDescriptor(b);
    ScopedLogCapture capture(qvMemLogLibrary());
    qvMemHeap heap;
    g_qvMemMaster.Dump(heap);
    EXPECT_TRUE(capture.channel.Contains("MEMORY DUMP  (1 used blocks/2 max used blocks/5 max blocks)\n"));
    // Given back so that TearDown can remove the table.
    g_qvMemMaster.GiveDescriptor(a);
}

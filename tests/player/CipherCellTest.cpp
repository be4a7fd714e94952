// Enciphered value cells: values read back through the cipher, neighbours untouched, wrap-around,
// not-a-number bit patterns carried whole, and whole-area passes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "player/CCipherArea.h"
#include "player/PlayerStore.h"
#include "qvFile/qvXtea.h"

namespace {

// A record with an area header and four cells behind it.
struct AreaRecord {
    AreaRecord() {
        area.Bind(words, sizeof words);
        memset(words, 0, sizeof words);
        // The zeros are plain until this pass. Once enciphered they read back as 0, which later
        // tests count on: after a write to words[5], words[4] in the same cell must still give 0.
        area.EncipherAll();
    }
    CCipherArea area;
    alignas(8) int32_t words[8];
};

TEST(CipherCell, ACellHoldsNoPlainValue) {
    CCipherCell cell;
    cell.SetInt(0, 1234567);
    uint32_t stored = 0;
    memcpy(&stored, cell.bytes, sizeof stored);
    EXPECT_NE(stored, 1234567u);
    EXPECT_EQ(cell.GetInt(0), 1234567);
    uint8_t plain[kCipherCellSize];
    // Deciphers the raw block outside the cell class. GetInt alone would also pass with another
    // key or word order, as long as SetInt used the same one.
    qvXteaDecipherBlock(cell.bytes, kXteaValueKey, plain);
    int32_t first = 0;
    memcpy(&first, plain, sizeof first);
    EXPECT_EQ(first, 1234567);  // the value key, word 0 at byte 0
}

struct AddCase {
    int32_t start;
    int32_t amount;
    int32_t expected;
};

class CipherCellAdd : public ::testing::TestWithParam<AddCase> {};

TEST_P(CipherCellAdd, AddIntWrapsLikeTwosComplement) {
    const AddCase& c = GetParam();
    CCipherCell cell;
    cell.SetInt(0, c.start);
    // Both words are enciphered as one block, so changing word 0 rewrites the bytes of word 1 too.
    // The 77 shows that the add carries its neighbour over.
    cell.SetInt(1, 77);
    cell.AddInt(0, c.amount);
    EXPECT_EQ(cell.GetInt(0), c.expected);
    EXPECT_EQ(cell.GetInt(1), 77);

    AreaRecord record;
    record.area.SetInt(&record.words[5], c.start);
    record.area.AddInt(&record.words[5], c.amount);
    EXPECT_EQ(record.area.GetInt(&record.words[5]), c.expected);
    EXPECT_EQ(record.area.GetInt(&record.words[4]), 0);
}

// 2147483647 plus 1 comes out as -2147483648, and one less than that returns to 2147483647. The
// lowest value is written as a subtraction because 2147483648 does not fit an int literal.
INSTANTIATE_TEST_SUITE_P(Cases, CipherCellAdd,
                         ::testing::Values(AddCase{2147483647, 1, -2147483647 - 1}, AddCase{-5, 5, 0},
                                           AddCase{100, -250, -150}, AddCase{-2147483647 - 1, -1, 2147483647}));

TEST(CipherArea, AWordKeepsItsNeighbourInTheCell) {
    AreaRecord record;
    record.area.SetInt(&record.words[0], 11);
    record.area.SetInt(&record.words[1], 22);  // byte 4 of the same cell
    EXPECT_EQ(record.area.GetInt(&record.words[0]), 11);
    record.area.SetFloat(&record.words[0], 2.5f);
    EXPECT_EQ(record.area.GetInt(&record.words[1]), 22);
    EXPECT_FLOAT_EQ(record.area.GetFloat(&record.words[0]), 2.5f);
    record.area.AddFloat(&record.words[0], 0.25f);
    EXPECT_FLOAT_EQ(record.area.GetFloat(&record.words[0]), 2.75f);
    EXPECT_EQ(record.area.GetInt(&record.words[1]), 22);
}

TEST(CipherArea, SixtyFourBitValuesFillTheirCell) {
    AreaRecord record;
    record.area.SetInt64(&record.words[2], 0x0123456789ABCDEFull);
    EXPECT_EQ(record.area.GetUInt(&record.words[2]), 0x89ABCDEFu);  // low word first
    EXPECT_EQ(record.area.GetUInt(&record.words[3]), 0x01234567u);
    AreaRecord doubles;
    // A zeroed cell reads as the double 0.0, so the first add gives 1.5. The second shows that the
    // sum starts from the stored value.
    doubles.area.AddDouble(&doubles.words[4], 1.5);
    EXPECT_DOUBLE_EQ(doubles.area.GetDouble(&doubles.words[4]), 1.5);
    doubles.area.AddDouble(&doubles.words[4], 1.5);
    EXPECT_DOUBLE_EQ(doubles.area.GetDouble(&doubles.words[4]), 3.0);
}

TEST(CipherArea, AFieldOutsideItsAreaChangesNothing) {
    AreaRecord record;
    uint8_t before[sizeof record.words];
    memcpy(before, record.words, sizeof before);
    int32_t elsewhere = 0;
    record.area.SetInt(&elsewhere, 5);
    EXPECT_EQ(record.area.GetInt(&elsewhere), 0);
    EXPECT_EQ(memcmp(before, record.words, sizeof before), 0);
}

TEST(CipherArea, DecipherAllThenEncipherAllRestoresTheBytes) {
    AreaRecord record;
    for (int32_t i = 0; i < 8; ++i) {
        record.area.SetInt(&record.words[i], i * 1000 - 3);
    }
    uint8_t before[sizeof record.words];
    memcpy(before, record.words, sizeof before);
    record.area.DecipherAll();
    EXPECT_EQ(record.words[3], 2997);  // plain at its own position
    record.area.EncipherAll();
    // The same plain cell gives the same stored bytes again, so the round trip can be compared
    // byte by byte.
    EXPECT_EQ(memcmp(before, record.words, sizeof before), 0);
    EXPECT_EQ(record.area.GetInt(&record.words[7]), 6997);
}

TEST(CipherArea, ACopiedRecordReadsItsOwnCells) {
    AreaRecord record;
    record.area.SetInt(&record.words[6], 42);
    AreaRecord copy;
    // Only the words are copied; copy.area was bound to copy.words by its own constructor. The
    // value still reads as 42 because the stored bytes do not depend on where the record lies.
    memcpy(copy.words, record.words, sizeof copy.words);
    EXPECT_EQ(copy.area.GetInt(&copy.words[6]), 42);
}

// Stored bytes that form a not-a-number pattern travel through a save unchanged.
TEST(CipherCell, NaNBitsSurviveASaveRoundTrip) {
    for (uint32_t pattern : {0x7FC00001u, 0xFFFFFFFFu, 0x7F800001u}) {
        CCipherCell cell;
        cell.SetStoredWord(0, pattern);
        // Flipping bit 20 keeps the exponent all ones and the mantissa non-zero, so word 1 is a
        // not-a-number pattern too, yet differs from word 0: 0x7F800001 becomes 0x7F900001.
        // Swapped words would show.
        cell.SetStoredWord(1, pattern ^ 0x00100000u);
        float asFloat = 0.0f;
        memcpy(&asFloat, cell.bytes, sizeof asFloat);
        ASSERT_TRUE(std::isnan(asFloat));
        const int32_t plain = cell.GetInt(0);

        qvStore store;
        store.begin_write(1);
        PlayerStorePushCellWords(store, cell);
        store.push_float(asFloat);
        store.begin_read();
        CCipherCell back;
        PlayerStorePopCellWords(store, back);
        const float popped = store.pop_float();
        EXPECT_EQ(memcmp(back.bytes, cell.bytes, kCipherCellSize), 0) << std::hex << pattern;
        // Bits are compared because a not-a-number value is unequal even to itself.
        EXPECT_EQ(memcmp(&popped, &asFloat, sizeof popped), 0);
        EXPECT_EQ(back.GetInt(0), plain);
    }
}

}  // namespace

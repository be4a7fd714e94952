// The stored record of a cut-scene ('CINE') by bank version: what each version holds, what an absent
// field reads as, the substitution table's named columns, and records cut short.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCCinematicRecord.h"
#include "scenaricbankwriter/ScenaricRecords.h"

namespace {

// Each field gets a value of its own, so one read from the wrong offset shows up as a mismatch.
// The columns are out of the reader's order, with a name it doesn't keep between the two it does.
CinematicRecordSpec FullSpec() {
    CinematicRecordSpec spec;
    spec.flags = kSCCinematicSkippable | kSCCinematicLoop;
    spec.endMode = 1;
    spec.subject = 0x1111;
    spec.secondReference = 0x2222;
    spec.nearClip = 0.5f;
    spec.farClip = 900.0f;
    spec.musicA = 0xA0A0;
    spec.musicB = 0xB0B0;
    spec.focus = 0xF0F0;
    spec.spot = 0x5050;
    spec.files = {0xC1, 0xC2};
    spec.substitutionKeys = {0x10, 0x20};
    spec.columns = {{"whh", {0x31, 0x32}}, {"other", {0x41, 0x42}}, {"w", {0x51, 0x52}}};
    return spec;
}

// Writes the same full specification at several versions and reads it back. A field the version
// doesn't hold must come back as its default, not as the value in the specification.
TEST(CinematicRecordTest, EachVersionHoldsItsFieldsAndAbsentOnesKeepTheirDefaults) {
    struct Case {
        uint32_t version;
        bool endMode, clips, focus, spot, substitution;
    };
    // The versions are chosen around the changes: the clip distances appear between 8 and 9, the
    // spot between 9 and 10, the end mode between 12 and 13, and the substitution table between 31
    // and 32.
    const Case cases[] = {
        {8, false, false, false, false, false},  {9, false, true, false, false, false},
        {10, false, true, false, true, false},   {12, false, true, true, true, false},
        {13, true, true, true, true, false},     {18, true, true, true, true, false},
        {19, true, true, true, true, false},     {31, true, true, true, true, false},
        {32, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        AppendCinematicRecord(bytes, FullSpec(), c.version);
        SCBankReader reader(bytes.data(), bytes.data(), bytes.data() + bytes.size());
        SCCinematicRecord record;
        ASSERT_TRUE(SCReadCinematicRecord(reader, c.version, record)) << c.version;
        // Nothing may be left over: a field skipped by the reader would otherwise pass unnoticed
        // when it is the last one.
        EXPECT_EQ(reader.Remaining(), 0u) << c.version;
        EXPECT_EQ(record.flags, kSCCinematicSkippable | kSCCinematicLoop) << c.version;
        EXPECT_EQ(record.endMode, c.endMode ? 1u : kSCCinematicEndLastFrame) << c.version;
        EXPECT_EQ(record.subject, 0x1111u) << c.version;
        EXPECT_EQ(record.secondReference, 0x2222u) << c.version;
        EXPECT_FLOAT_EQ(record.nearClip, c.clips ? 0.5f : -1.0f) << c.version;
        EXPECT_FLOAT_EQ(record.farClip, c.clips ? 900.0f : -1.0f) << c.version;
        // Both music keys share the flag of the clip distances, since version 9 is the first here
        // to hold any of them.
        EXPECT_EQ(record.musicA, c.clips ? 0xA0A0u : 0u) << c.version;
        EXPECT_EQ(record.musicB, c.clips ? 0xB0B0u : 0u) << c.version;
        EXPECT_EQ(record.focus, c.focus ? 0xF0F0u : 0u) << c.version;
        EXPECT_EQ(record.spot, c.spot ? 0x5050u : 0u) << c.version;
        EXPECT_EQ(record.files, (std::vector<uint64_t>{0xC1, 0xC2})) << c.version;
        if (c.substitution) {
            EXPECT_EQ(record.substitutionKeys, (std::vector<uint64_t>{0x10, 0x20}));
            // Columns are placed by name, not by position: "w" is stored last but read into index
            // 0, and "whh" is stored first but read into index 1. The column "other" is passed
            // over.
            EXPECT_EQ(record.substitutionColumns[0], (std::vector<uint64_t>{0x51, 0x52})) << "column \"w\"";
            EXPECT_EQ(record.substitutionColumns[1], (std::vector<uint64_t>{0x31, 0x32})) << "column \"whh\"";
        } else {
            EXPECT_TRUE(record.substitutionKeys.empty()) << c.version;
        }
    }
}

// In version 12 each music is a four-byte flag, followed by an eight-byte key only if there is
// one. Music A therefore takes 4 bytes and music B 12, for a record of 64 bytes.
TEST(CinematicRecordTest, AbsentMusicOfTheOlderRecordsIsAFlagAlone) {
    CinematicRecordSpec spec;
    spec.musicB = 0x77;
    std::vector<uint8_t> bytes;
    AppendCinematicRecord(bytes, spec, 12);
    // flags, subject, second, two clips, music A's flag (0), music B's flag and key, focus, spot, count.
    EXPECT_EQ(bytes.size(), 4u + 8 + 8 + 8 + 4 + 12 + 8 + 8 + 4);
    SCBankReader reader(bytes.data(), bytes.data(), bytes.data() + bytes.size());
    SCCinematicRecord record;
    ASSERT_TRUE(SCReadCinematicRecord(reader, 12, record));
    EXPECT_EQ(record.musicA, 0u);
    EXPECT_EQ(record.musicB, 0x77u);
}

// Checks the padding between a column's name and its values, on a record small enough to count by
// hand.
TEST(CinematicRecordTest, AColumnsValuesStartFourBytesPastItsNameOnABoundary) {
    CinematicRecordSpec spec;
    spec.substitutionKeys = {0x10};
    spec.columns = {{"w", {0x99}}};
    std::vector<uint8_t> bytes;
    AppendCinematicRecord(bytes, spec, 32);
    // flags, end mode, two keys, clips, music keys, focus, spot, no files, 1 row and its key, 1 column.
    const size_t name = 4 + 4 + 16 + 8 + 16 + 8 + 8 + 4 + 4 + 8 + 4;
    // The name starts at 84 and its terminator is at 85. Four bytes on is 89, rounded up to 92,
    // which is name + 8; one eight-byte value then ends the record at 100.
    ASSERT_EQ(bytes.size(), name + 8 + 8);
    EXPECT_EQ(bytes[name], 'w');
    EXPECT_EQ(bytes[name + 1], 0);
    EXPECT_EQ(bytes[name + 8], 0x99);  // the terminator at name + 1, values at the boundary past name + 5
}

// Tries every length short of the whole record, from nothing at all to one byte missing, so that
// each field is cut at each of its bytes.
TEST(CinematicRecordTest, ARecordCutShortOrCountingTooMuchIsRefused) {
    std::vector<uint8_t> whole;
    AppendCinematicRecord(whole, FullSpec(), 32);
    ScopedLogCapture log(g_gameLibrary);
    for (size_t size = 0; size < whole.size(); ++size) {
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        // Asks for a buffer without spare capacity, so a read past the end would leave the
        // allocation and a memory checker could see it.
        bytes.shrink_to_fit();
        SCBankReader reader(bytes.data(), bytes.data(), bytes.data() + bytes.size());
        SCCinematicRecord record;
        EXPECT_FALSE(SCReadCinematicRecord(reader, 32, record)) << size;
    }
    // Looked for once after the loop, as the capture gathers the messages of all the lengths.
    EXPECT_TRUE(log.channel.Contains("cut-scene record runs past its entry"));
    // A file count of four billion is refused without allocating it.
    CinematicRecordSpec spec;
    std::vector<uint8_t> bytes;
    AppendCinematicRecord(bytes, spec, 19);
    // With no files and no substitution table at this version, the file count is the last field.
    // Its last byte is the high one, so the count becomes 0xFF000000, about 4.28 billion.
    bytes[bytes.size() - 1] = 0xFF;
    SCBankReader reader(bytes.data(), bytes.data(), bytes.data() + bytes.size());
    SCCinematicRecord record;
    EXPECT_FALSE(SCReadCinematicRecord(reader, 19, record));
    EXPECT_TRUE(record.files.empty());
}

}  // namespace

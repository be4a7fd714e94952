// The slot record "slotinfo.dat": its bytes as an independent writer lays them out, and the records the
// reader refuses.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SaveSlotReader.h"
#include "data/GSaveSlotRecord.h"
#include "frame/GGameLibrary.h"
#include "../support/TestLog.h"

namespace {

// Appends `v` lowest byte first by shifting, so the result does not depend on the host's byte
// order: 453 is 0x1C5 and goes out as C5 01 00 00.
void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// The record of two files written field by field, as stored.
std::vector<uint8_t> IndependentRecord() {
    std::vector<uint8_t> out = {'S', 'L', 'O', 'T'};
    PutLE32(out, 1);
    PutLE32(out, 453);
    PutLE32(out, 2);
    const std::u16string description = u"Player Save (12/12/2026 - 9:05'07'')";
    // The field is written at its full 64 units whatever the text's length: 36 units of text, then
    // 28 zeros. That is 128 bytes after the 16 of the header, so the entries start at 144.
    for (size_t i = 0; i < 64; ++i) {
        const char16_t unit = i < description.size() ? description[i] : 0;
        out.push_back(static_cast<uint8_t>(unit));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    const struct {
        const char* name;
        uint32_t size;
        uint32_t crc;
    } files[] = {{"playersave", 4096, 0xDEADBEEF}, {"commondt.sav", 24, 0x01020304}};
    for (const auto& file : files) {
        // The offset is taken before the resize, whose zeros both pad the 32-byte name and end it,
        // since `strlen` leaves the terminator out.
        const size_t at = out.size();
        out.resize(at + 32, 0);
        memcpy(out.data() + at, file.name, strlen(file.name));
        PutLE32(out, file.size);
        PutLE32(out, file.crc);
    }
    // The check is computed before `PutLE32` appends to `out`, so it covers the 144 + 2 * 40 = 224
    // bytes before it and the record ends at 228.
    PutLE32(out, TestCrc32(out.data(), out.size()));
    return out;
}

// The same values as in `IndependentRecord`, set through the game's own type. The two must change
// together, or the byte comparison fails.
GSaveSlotRecord SampleRecord() {
    GSaveSlotRecord record;
    record.sequence = 453;
    const wchar_t* text = L"Player Save (12/12/2026 - 9:05'07'')";
    // `wcsncpy` also zeroes the rest of the field up to its limit, which matters because the
    // padding is compared too.
    wcsncpy(record.description, text, kSaveSlotDescriptionSize - 1);
    EXPECT_TRUE(record.Put("playersave", 4096, 0xDEADBEEF));
    EXPECT_TRUE(record.Put("commondt.sav", 24, 0x01020304));
    return record;
}

}  // namespace

TEST(SaveSlotRecordTest, BytesMatchAnIndependentWriterAndReadBack) {
    uint8_t bytes[kSaveSlotRecordMaxSize];
    const uint32_t size = GSaveSlotRecordEncode(SampleRecord(), bytes);
    const std::vector<uint8_t> expected = IndependentRecord();
    ASSERT_EQ(size, expected.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), expected);

    GSaveSlotRecord read;
    // Decodes the independent bytes and not the encoder's output, so a mistake shared by encoder
    // and decoder cannot cancel itself out.
    ASSERT_TRUE(GSaveSlotRecordDecode(expected.data(), static_cast<uint32_t>(expected.size()), read));
    EXPECT_EQ(read.sequence, 453u);
    EXPECT_EQ(std::wstring(read.description), L"Player Save (12/12/2026 - 9:05'07'')");
    ASSERT_EQ(read.fileCount, 2);
    ASSERT_NE(read.Find("commondt.sav"), nullptr);
    EXPECT_EQ(read.Find("commondt.sav")->size, 24u);
    EXPECT_EQ(read.Find("commondt.sav")->crc, 0x01020304u);
    EXPECT_EQ(read.Find("other"), nullptr);
}

// One way to spoil the 228 bytes of `IndependentRecord`. A non-zero `cutTo` takes precedence, and
// `at`, `value` and `recheck` are then not looked at.
struct DamageCase {
    const char* name;
    size_t at;        // byte changed (before the check is recomputed when `recheck`)
    uint8_t value;
    bool recheck;     // the damage comes with a check that matches it
    size_t cutTo;     // 0: whole
};

class SaveSlotRecordDamageTest : public testing::TestWithParam<DamageCase> {};

TEST_P(SaveSlotRecordDamageTest, ADamagedRecordIsRefusedAndLogged) {
    const DamageCase& c = GetParam();
    std::vector<uint8_t> bytes = IndependentRecord();
    if (c.cutTo) {
        bytes.resize(c.cutTo);
    } else {
        bytes[c.at] = c.value;
        // With the old check left in place, the mismatch alone is enough for a refusal. With a
        // matching one put in its place, the decoder has to refuse the field itself.
        if (c.recheck) {
            bytes.resize(bytes.size() - 4);
            PutLE32(bytes, TestCrc32(bytes.data(), bytes.size()));
        }
    }
    ScopedLogCapture log(g_gameLibrary);
    GSaveSlotRecord read;
    EXPECT_FALSE(GSaveSlotRecordDecode(bytes.data(), static_cast<uint32_t>(bytes.size()), read));
    EXPECT_TRUE(log.channel.Contains("GSaveSlotRecord"));
    // A refused record must not leave a file count behind in the caller's object.
    EXPECT_EQ(read.fileCount, 0);
}

// Offsets follow the stored layout: 180 is the first entry's CRC (144 + 36), 144 + 31 the last
// byte of its name. A count of 3 would need 148 + 3 * 40 = 268 bytes where 228 exist; 100 is below
// the smallest record, and 200 falls in the second entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveSlotRecordDamageTest,
    testing::Values(DamageCase{"FlippedSequence", 8, 0xC4, false, 0}, DamageCase{"FlippedCrcOfAFile", 180, 0, false, 0},
                    DamageCase{"OtherTag", 0, 'X', true, 0}, DamageCase{"OtherVersion", 4, 2, true, 0},
                    DamageCase{"TooManyFiles", 12, 9, true, 0}, DamageCase{"CountPastTheBytes", 12, 3, true, 0},
                    DamageCase{"NameWithoutZero", 144 + 31, 'x', true, 0}, DamageCase{"Cut", 0, 0, false, 100},
                    DamageCase{"CutInsideAnEntry", 0, 0, false, 200}),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

TEST(SaveSlotRecordTest, ANameThatDoesNotFitOrANinthFileIsRefused) {
    ScopedLogCapture log(g_gameLibrary);
    GSaveSlotRecord record;
    EXPECT_FALSE(record.Put(std::string(kSaveSlotFileNameSize, 'a').c_str(), 1, 1));
    EXPECT_TRUE(record.Put(std::string(kSaveSlotFileNameSize - 1, 'a').c_str(), 1, 1));
    // Starts at 1 because the long name above already holds the first place, so this fills the
    // record exactly.
    for (int32_t i = 1; i < kSaveSlotFiles; ++i) {
        EXPECT_TRUE(record.Put(("f" + std::to_string(i)).c_str(), 1, 1));
    }
    EXPECT_FALSE(record.Put("ninth", 1, 1));
    EXPECT_TRUE(record.Put("f1", 2, 2));  // a listed name is replaced, not added
    EXPECT_EQ(record.fileCount, kSaveSlotFiles);
    EXPECT_EQ(record.Find("f1")->size, 2u);
    EXPECT_TRUE(log.channel.Contains("kSaveSlotFiles=8"));
}

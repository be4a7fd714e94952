// The settings table: keys without case over 8 characters, replacement in place, the full table,
// and its save section.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "player/CPlayerSettings.h"

namespace {

std::string ValueOf(CPlayerSettings& settings, const char* key) {
    const char* value = settings.GetValue(key);
    return value ? std::string(value, strnlen(value, kSettingsTextSize)) : std::string("<none>");
}

struct FindCase {
    const char* stored;
    const char* asked;
    bool found;
};

class SettingsFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(SettingsFind, KeysCompareWithoutCaseOverEightCharacters) {
    const FindCase& c = GetParam();
    auto settings = std::make_unique<CPlayerSettings>();
    ASSERT_TRUE(settings->Set(c.stored, "2"));
    EXPECT_EQ(settings->Find(c.asked) != nullptr, c.found) << c.stored << " / " << c.asked;
}

// PHOTOUTC1 and PHOTOUTC2 share their first eight characters and so are one key. RnkChk does not
// find RnkChkC, because a shorter key is not taken as a prefix.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsFind,
                         ::testing::Values(FindCase{"Version", "version", true}, FindCase{"Version", "VERSION", true},
                                           FindCase{"PHOTOUTC1", "PHOTOUTC2", true},  // differ after the 8th
                                           FindCase{"RnkChkC", "RnkChk", false}, FindCase{"a", "b", false}));

TEST(Settings, EightCharactersRoundTripWithoutTerminator) {
    auto settings = std::make_unique<CPlayerSettings>();
    ASSERT_TRUE(settings->Set("ABCDEFGH", "12345678"));
    ASSERT_TRUE(settings->Set("Version", "2"));
    ASSERT_TRUE(settings->Set("Version", "longervalue"));  // replaced in its place, cut to 8
    // Version was set second and must still be entry 1, so replacing neither moves the entry nor
    // adds another.
    EXPECT_EQ(settings->Find("Version"), &settings->entries[1]);
    EXPECT_EQ(ValueOf(*settings, "Version"), "longerva");

    qvStore store;
    store.begin_write(0);
    settings->Write(store);
    // Entry 0's key: a count of 8 and the 8 characters, no terminator.
    EXPECT_EQ(store.data[2], 0);
    EXPECT_EQ(store.data[3], 8);
    EXPECT_EQ(memcmp(store.data + 4, "ABCDEFGH", 8), 0);
    // The key takes bytes 4 to 11, so the count of the value follows at 12 and 13, also 8.
    EXPECT_EQ(store.data[12], 0);
    EXPECT_EQ(store.data[13], 8);

    auto back = std::make_unique<CPlayerSettings>();
    // An entry set before reading must be gone afterwards: Read replaces the table rather than
    // merging into it.
    back->Set("junk", "x");
    store.begin_read();
    ASSERT_TRUE(back->Read(store));
    EXPECT_EQ(ValueOf(*back, "abcdefgh"), "12345678");
    EXPECT_EQ(ValueOf(*back, "version"), "longerva");
    EXPECT_EQ(back->Find("junk"), nullptr);
    EXPECT_EQ(memcmp(back->entries, settings->entries, sizeof back->entries), 0);
}

TEST(Settings, The129thSetFailsAndChangesNothing) {
    auto settings = std::make_unique<CPlayerSettings>();
    // The keys k0 to k127 are all shorter than eight characters, so none is cut into a duplicate
    // of another and each takes its own place.
    for (int32_t i = 0; i < kSettingsEntries; ++i) {
        ASSERT_TRUE(settings->Set(("k" + std::to_string(i)).c_str(), "v"));
    }
    // A copy of the full table, to show that the refused Set wrote nothing at all.
    auto before = std::make_unique<CPlayerSettings>(*settings);
    EXPECT_FALSE(settings->Set("k128", "v"));
    EXPECT_EQ(memcmp(before->entries, settings->entries, sizeof settings->entries), 0);
    EXPECT_TRUE(settings->Set("k5", "changed"));  // an existing key still takes a value
    EXPECT_EQ(ValueOf(*settings, "K5"), "changed");
}

// A result of 0 does not tell a missing key from text that is no number. SetNumber stores decimal
// text, so the value can also be read as a string.
TEST(Settings, NumbersReadAsZeroWhenMissingOrNotNumeric) {
    auto settings = std::make_unique<CPlayerSettings>();
    EXPECT_EQ(settings->GetNumber("RnkChkC"), 0);
    settings->Set("RnkChkC", "abc");
    EXPECT_EQ(settings->GetNumber("RnkChkC"), 0);
    settings->SetNumber("RnkChkC", 2995);
    EXPECT_EQ(ValueOf(*settings, "RnkChkC"), "2995");
    EXPECT_EQ(settings->GetNumber("rnkchkc"), 2995);
}

TEST(Settings, ATruncatedSectionFails) {
    auto settings = std::make_unique<CPlayerSettings>();
    settings->Set("Version", "2");
    qvStore store;
    store.begin_write(0);
    settings->Write(store);
    // Losing just the last three bytes is enough for Read to report failure.
    store.size -= 3;
    store.begin_read();
    auto back = std::make_unique<CPlayerSettings>();
    EXPECT_FALSE(back->Read(store));
}

}  // namespace

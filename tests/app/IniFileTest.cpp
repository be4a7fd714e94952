/*
 * Checks the in-place XOR scrambling of script texts, the built-in texts kept in that form, and
 * the two ways a named text is loaded. The scrambling is first pinned to literal bytes and then
 * used to work out what Load has to return for a built-in. The storage of a built-in is shared by
 * the whole process, so a test that loads one has to release it again, or the next look-up would
 * see plain text. Names that are not built in go through the file service, which is initialised
 * before the first such load.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "app/IniFile.h"
#include "data/GSFile.h"

namespace {

const char* const kBuiltInNames[] = {"SystemPC.ini", "GamePC.ini", "DevicesPC.ini",
                                     "Audio.ini",    "Replay.ini", "Physics.ini"};

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Takes the bytes as they are stored at this moment. Because it is a copy, a later Load or Release
// that rewrites the storage in place does not change it.
std::vector<uint8_t> StoredCopy(const char* name) {
    uint8_t* text = nullptr;
    uint32_t length = 0;
    // A fatal ASSERT cannot be used here, since it returns without a value and this function has a
    // result.
    EXPECT_TRUE(IniFile::GetBuiltIn(name, &text, &length));
    return std::vector<uint8_t>(text, text + length);
}

TEST(IniFile, ScrambleKeepsTheFirstByteAndXorsEachByteWithThePlainOneBefore) {
    struct Case {
        std::string plain;
        std::vector<uint8_t> stored;
    };
    // "AB\r\n" is 41 42 0D 0A: 41 stays, 42^41 = 03, 0D^42 = 4F and 0A^0D = 07. The key is the
    // plain byte before, not the scrambled one, so Unscramble has to recover the bytes from front
    // to back.
    const Case cases[] = {
        {"AB\r\n", {0x41, 0x03, 0x4F, 0x07}},
        {"[S]\r\n", {0x5B, 0x08, 0x0E, 0x50, 0x07}},
        {"x", {0x78}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        std::vector<uint8_t> bytes = Bytes(c.plain);
        // For the empty case data() may be null, so both calls must cope with a length of 0.
        IniFile::Scramble(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(bytes, c.stored);
        IniFile::Unscramble(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(bytes, Bytes(c.plain));
    }
}

TEST(IniFile, ScrambleRoundTripsEveryByteValue) {
    std::vector<uint8_t> plain;
    for (int i = 0; i < 512; ++i) {
        // The second 256 bytes are not a repeat of the first: the product comes round again but
        // the shifted index has gained 32. Byte 1 is 0x25, byte 257 is 0x25 ^ 0x20 = 0x05.
        plain.push_back(static_cast<uint8_t>((i * 37) ^ (i >> 3)));
    }
    std::vector<uint8_t> bytes = plain;
    IniFile::Scramble(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // A Scramble that did nothing would pass the round trip as well, so the change itself is
    // checked.
    EXPECT_NE(bytes, plain);
    IniFile::Unscramble(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(bytes, plain);
}

TEST(IniFile, BuiltInTextsAreFoundByTheirExactNameOnly) {
    uint8_t* text = nullptr;
    uint32_t length = 0;
    for (const char* name : kBuiltInNames) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IniFile::GetBuiltIn(name, &text, &length));
        EXPECT_GT(length, 0u);
    }
    // The first three differ from a built-in name only by letter case, extension or folder, so a
    // look-up that folded case or stripped a path would fail here.
    const char* const others[] = {"systempc.ini", "SystemPC", "Data/SystemPC.ini", "FX.ini", "Radio.ini", ""};
    for (const char* name : others) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IniFile::GetBuiltIn(name, &text, &length));
    }
}

// Built-in texts are stored scrambled; unscrambled they are CRLF scripts.
TEST(IniFile, BuiltInTextsAreStoredScrambledAndHoldCrlfLines) {
    for (const char* name : kBuiltInNames) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = StoredCopy(name);
        const std::vector<uint8_t> stored = bytes;
        IniFile::Unscramble(bytes.data(), static_cast<uint32_t>(bytes.size()));
        const std::string plain(bytes.begin(), bytes.end());
        EXPECT_NE(bytes, stored);
        // rfind from position 0 can match only at the very start, so this asks whether the text
        // begins with a comment.
        EXPECT_EQ(plain.rfind("//", 0), 0u);
        EXPECT_NE(plain.find("\r\n["), std::string::npos);
        for (size_t i = 0; i < plain.size(); ++i) {
            if (plain[i] == '\n') {
                // The test for i > 0 comes first, as a line feed at byte 0 has no byte before it
                // to look at.
                ASSERT_TRUE(i > 0 && plain[i - 1] == '\r') << "bare line feed at byte " << i;
            }
        }
    }
}

TEST(IniFile, LoadUnscramblesABuiltInInPlaceAndReleaseScramblesItBack) {
    qvPlainLibrary log("IniTest", 1, 0, 0, "", "");
    ScopedLogCapture capture(log);
    const std::vector<uint8_t> stored = StoredCopy("Replay.ini");
    // The expected text is worked out on a copy, which leaves the storage scrambled for Load.
    std::vector<uint8_t> plain = stored;
    IniFile::Unscramble(plain.data(), static_cast<uint32_t>(plain.size()));

    IniText text;
    ASSERT_TRUE(IniFile::Load("Replay.ini", &text, log));
    EXPECT_EQ(text.source, IniTextSource::kBuiltIn);
    EXPECT_EQ(std::vector<uint8_t>(text.data, text.data + text.length), plain);

    // A second load while the text is plain would garble it: refused and logged.
    IniText again;
    EXPECT_FALSE(IniFile::Load("Replay.ini", &again, log));
    EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_ERROR), 1);

    IniFile::Release(text);
    EXPECT_EQ(text.data, nullptr);
    EXPECT_EQ(StoredCopy("Replay.ini"), stored);
}

TEST(IniFile, OtherNamesLoadAsPlainFilesThroughTheFileService) {
    qvPlainLibrary log("IniTest", 1, 0, 0, "", "");
    ScopedLogCapture capture(log);
    GSFile& files = GetFileService();
    ASSERT_TRUE(files.Init(nullptr));
    std::filesystem::create_directories("ini_file");
    // Binary mode keeps the CRLF as written, and the temporary stream closes at the end of the
    // statement, so the file is complete before it is loaded.
    std::ofstream("ini_file/plain.ini", std::ios::binary) << "[S]\r\nCMD 1";

    IniText text;
    ASSERT_TRUE(IniFile::Load("ini_file/plain.ini", &text, log));
    EXPECT_EQ(text.source, IniTextSource::kFile);
    EXPECT_EQ(std::string(text.data, text.length), "[S]\r\nCMD 1");
    // The terminator lies just past the 10 characters that length counts.
    EXPECT_EQ(text.data[text.length], '\0');
    IniFile::Release(text);

    ASSERT_TRUE(IniFile::LoadData("ini_file/plain.ini", &text));
    EXPECT_EQ(text.source, IniTextSource::kFile);
    IniFile::Release(text);

    // A missing script is skipped without a word.
    EXPECT_FALSE(IniFile::Load("ini_file/missing.ini", &text, log));
    EXPECT_FALSE(IniFile::LoadData("ini_file/missing.ini", &text));
    EXPECT_TRUE(capture.channel.lines.empty());
    files.Term();
}

}  // namespace

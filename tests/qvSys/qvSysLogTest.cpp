/*
 * Tests the log channels: the level filter, the indentation, and the output to a debugger, an
 * application callback and a file. Tests that call Write check the output format directly, while
 * those that call Log pass through the level and break masks first. Output is caught by
 * replaceable sinks, a recording channel or files in a temporary directory. The sinks are
 * process-wide, so the fixtures set them before a test and clear them after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

// The sinks are lambdas without captures, so what they receive has to live at namespace scope.
std::vector<std::string> g_debugOutput;
std::vector<std::string> g_messageBoxes;
// Not reset by the fixture; a test has to set it before its first write.
bool g_debuggerAttached = false;

// Routes the debugger output, the message box and the debugger probe into the test.
class DebuggerChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_debugOutput.clear();
        g_messageBoxes.clear();
        qvSysSetDebugOutputSink([](const char* text) { g_debugOutput.emplace_back(text); });
        qvSysSetMessageBoxSink([](const char* text) { g_messageBoxes.emplace_back(text); });
        qvSysSetDebuggerProbe([] { return g_debuggerAttached; });
    }
    void TearDown() override {
        qvSysSetDebugOutputSink(nullptr);
        qvSysSetMessageBoxSink(nullptr);
        qvSysSetDebuggerProbe(nullptr);
    }
    qvLogDebuggerChannel channel;
};

// Binary mode keeps CR LF pairs as they are in the file, which the line break tests depend on.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace

TEST_F(DebuggerChannelTest, AttachedDebuggerGetsEachLevelsFormat) {
    struct Case {
        int level;
        const char* text;
        const char* expected;
    };
    // Levels 0 to 2 get the library name, one space and the indentation, so Indent(2) shows as
    // three spaces after the bracket. Levels 0 and 1 add a severity word and the source position.
    // Levels 3 and 4 go out with no prefix, indentation or line break added.
    const Case cases[] = {
        {0, "bad", "[qvTest]   ERROR: a.cpp(12) bad\n"},
        {1, "odd", "[qvTest]   WARNING: a.cpp(12) odd\n"},
        {2, "note", "[qvTest]   note\n"},
        {3, "100% %s %d", "100% %s %d"},  // the text alone, percent signs untouched
        {4, "user", "user"},
    };
    g_debuggerAttached = true;
    channel.Indent(2);
    for (const Case& c : cases) {
        g_debugOutput.clear();
        channel.Write(c.level, "qvTest", "a.cpp", 12, c.text);
        ASSERT_EQ(g_debugOutput.size(), 1u) << "level " << c.level;
        EXPECT_EQ(g_debugOutput[0], c.expected) << "level " << c.level;
    }
    EXPECT_TRUE(g_messageBoxes.empty());
}

// Levels 0 to 3 are written but one box must appear, for level 0; the other three reach neither
// sink.
TEST_F(DebuggerChannelTest, WithoutDebuggerOnlyErrorsShowAMessageBox) {
    g_debuggerAttached = false;
    for (int level = 0; level <= 3; ++level) {
        channel.Write(level, "qvTest", "b.cpp", 7, "trouble");
    }
    ASSERT_EQ(g_messageBoxes.size(), 1u);
    EXPECT_EQ(g_messageBoxes[0], "[qvTest] ERROR: b.cpp(7) trouble\n");
    EXPECT_TRUE(g_debugOutput.empty());
}

TEST(qvLogChannel, LevelMaskFiltersWritesButNotTheBreakAnswer) {
    struct Case {
        uint8_t levelMask;
        uint8_t breakMask;
        int level;
        bool written;
        bool breaks;
    };
    // Level n is checked against bit n of both masks, independently. With level mask 0x04 and
    // break mask 0x08, level 2 is written without a break, and level 3 asks for a break without
    // being written.
    const Case cases[] = {
        {0x00, 0x01, 0, false, true},  // nothing written, the break bit still answered
        {0x00, 0x01, 1, false, false},
        {0xFF, 0x01, 0, true, true},
        {0xFF, 0x01, 3, true, false},
        {0x04, 0x08, 2, true, false},
        {0x04, 0x08, 3, false, true},
        {0xFF, 0xFF, 9, false, false},  // a level beyond the byte masks has no bit
        {0xFF, 0xFF, -1, false, false},
    };
    for (const Case& c : cases) {
        TestLogChannel channel;
        channel.levelMask = c.levelMask;
        channel.breakMask = c.breakMask;
        EXPECT_EQ(channel.Log(c.level, "qvTest", "", 0, "text"), c.breaks) << "level " << c.level;
        EXPECT_EQ(channel.lines.size(), c.written ? 1u : 0u) << "level " << c.level;
    }
}

// The application channel lets every level through to its writer while its gate (a remote console
// connected) says so, whatever the level mask; with the gate shut the mask decides again.
TEST(qvLogChannel, TheApplicationChannelsGateLetsEveryLevelThrough) {
    // Static so that the lambda can reach it without a capture; it is emptied because a static
    // keeps its content if the test is repeated.
    static std::vector<int> written;
    written.clear();
    qvLogApplicationChannel channel;
    channel.writer = [](int level, const char*, const char*, int, const char*) { written.push_back(level); };
    channel.levelMask = 0;
    static bool gateOpen = false;
    channel.gate = [] { return gateOpen; };
    for (const bool gate : {true, false}) {
        gateOpen = gate;
        written.clear();
        // Starts at -1 to show that even an open gate drops a negative level.
        for (int level = -1; level <= 4; ++level) {
            channel.Log(level, "qvTest", "", 0, "text");
        }
        const std::vector<int> expected = gate ? std::vector<int>{0, 1, 2, 3, 4} : std::vector<int>{};
        EXPECT_EQ(written, expected) << (gate ? "gate open" : "gate shut");
    }
}

TEST(qvLogChannel, LibraryHelpersFormatThroughTheLibrarysChannel) {
    qvPlainLibrary library("qvTest", 1, 0, 0, "Jan  1 2007", "00:00:00");
    qvDebugLog(library, "no channel %d", 1);  // nothing happens without a channel
    ScopedLogCapture capture(library);
    // With no break bit set, no captured line can ask for a break while the helpers run.
    capture.channel.breakMask = 0;
    qvLogInfo(library, "info %d", 2);
    qvDebugLog(library, "debug %s", "x");
    // Leaves bit 2 alone, so the next text, at level 3, is dropped and two lines remain.
    capture.channel.levelMask = 0x04;
    qvDebugLog(library, "filtered");
    ASSERT_EQ(capture.channel.lines.size(), 2u);
    EXPECT_EQ(capture.channel.lines[0].level, 2);
    EXPECT_EQ(capture.channel.lines[0].text, "info 2");
    EXPECT_EQ(capture.channel.lines[0].library, "qvTest");
    EXPECT_EQ(capture.channel.lines[1].level, 3);
    EXPECT_EQ(capture.channel.lines[1].text, "debug x");
}

TEST(qvLogChannel, IndentationStaysInsideItsBuffer) {
    TestLogChannel channel;
    EXPECT_STREQ(channel.Indentation(), "");
    channel.Indent(3);
    EXPECT_STREQ(channel.Indentation(), "   ");
    channel.Indent(500);
    EXPECT_EQ(strlen(channel.Indentation()), static_cast<size_t>(kLogIndentCapacity));
    channel.Unindent(1000);
    EXPECT_STREQ(channel.Indentation(), "");
    channel.Indent(-4);  // a negative count never moves past the end
    EXPECT_STREQ(channel.Indentation(), "");
    channel.Indent(2);
    // Taking away -3 adds three spaces, so 2 becomes the 5 expected below.
    channel.Unindent(-3);
    EXPECT_STREQ(channel.Indentation(), "     ");
}

class FileChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One directory per test, emptied first, because a log or ".old" file left by an earlier
        // run would change what opening the channel does.
        dir = std::filesystem::path(::testing::TempDir()) / "qvSysLogFiles" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        qvSysSetDebugOutputSink([](const char*) {});
    }
    void TearDown() override {
        qvSysSetDebugOutputSink(nullptr);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
};

TEST_F(FileChannelTest, LinesCarryTagAndOneLineBreak) {
    struct Case {
        int level;
        const char* text;
        const char* line;
    };
    // CR LF is added unless the last character is LF or the one before it is CR. Tags are padded
    // to seven characters, and the source file and line do not appear.
    const Case cases[] = {
        {0, "boom", "[qvTest][ASSERT ] boom\r\n"},
        {1, "careful", "[qvTest][WARNING] careful\r\n"},
        {2, "done\r\n", "[qvTest][REPORT ] done\r\n"},  // already ends in CR LF
        {3, "tail\n", "[qvTest][PRINT  ] tail\n"},      // a final LF is a line end too
        {4, "cr\r?", "[qvTest][USER   ] cr\r?"},        // CR second to last counts as well
        {2, "", "[qvTest][REPORT ] \r\n"},
        {3, "50% %d", "[qvTest][PRINT  ] 50% %d\r\n"},
    };
    const auto path = dir / "game.log";
    std::string expected;
    {
        qvLogFileChannel channel(path.c_str());
        for (const Case& c : cases) {
            channel.Write(c.level, "qvTest", "ignored.cpp", 99, c.text);
            expected += c.line;
        }
        EXPECT_EQ(ReadFile(path), expected);  // flushed after every line
    }
    EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(FileChannelTest, LongLineIsCutTo1021CharactersPlusLineBreak) {
    const auto path = dir / "long.log";
    const std::string text(3000, 'x');
    {
        qvLogFileChannel channel(path.c_str());
        channel.Write(2, "qvTest", "", 0, text.c_str());
    }
    const std::string prefix = "[qvTest][REPORT ] ";
    // The 3 covers CR, LF and the terminating zero. The prefix has 18 characters and counts
    // towards the 1021, so 1003 of the 3000 characters stay.
    const std::string expected = prefix + std::string(kLogFileLineBuffer - 3 - prefix.size(), 'x') + "\r\n";
    EXPECT_EQ(ReadFile(path), expected);
}

// The rotation happens when a channel is constructed, so each braced channel stands for one run of
// the program. When ".old" is taken the log is emptied all the same, and the text "second run" is
// lost.
TEST_F(FileChannelTest, PreviousLogBecomesOldUnlessAnOldOneExists) {
    const auto path = dir / "game.log";
    const auto old = dir / "game.log.old";
    WriteFile(path, "first run");
    { qvLogFileChannel channel(path.c_str()); }
    EXPECT_EQ(ReadFile(old), "first run");
    EXPECT_EQ(ReadFile(path), "");

    WriteFile(path, "second run");
    { qvLogFileChannel channel(path.c_str()); }
    EXPECT_EQ(ReadFile(old), "first run");  // an existing ".old" is not replaced
    EXPECT_EQ(ReadFile(path), "");
}

// The parent directory does not exist and the channel does not create it. The file pointer stays
// null and Write must then do nothing; a null path also leaves it null.
TEST_F(FileChannelTest, UnopenableFileWritesNothing) {
    const auto path = dir / "missing" / "game.log";
    qvLogFileChannel channel(path.c_str());
    EXPECT_EQ(channel.file, nullptr);
    channel.Write(0, "qvTest", "", 0, "lost");
    EXPECT_FALSE(std::filesystem::exists(path));
    qvLogFileChannel unnamed(nullptr);
    EXPECT_EQ(unnamed.file, nullptr);
}

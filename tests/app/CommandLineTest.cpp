/*
 * Checks the way from a raw command line to the settings of CCommandLine. The splitter is tested
 * alone first, on plain text and against arguments that are already split, and the list of
 * switches registered before main is compared with the expected one. The parse tests then split a
 * line and hand its words to a fresh CCommandLine that borrows the registered switches, and read
 * the resulting fields. The published pointer g_commandLine is shared by the whole program, so the
 * fixture saves it before a test and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/CCommandLine.h"

namespace {

using Words = std::vector<std::string>;

// Runs the splitter on a writable, null-terminated copy of the text and copies the words into
// strings before that buffer goes out of scope. It also checks on every call that the slots after
// the last word are null.
Words Split(const std::string& text, int32_t* countOut = nullptr) {
    std::vector<char> line(text.begin(), text.end());
    line.push_back('\0');
    char* words[kCommandLineWordCapacity];
    const int32_t count = SplitCommandLine(line.data(), words);
    if (countOut) {
        *countOut = count;
    }
    Words result;
    for (int32_t i = 0; i < count; ++i) {
        result.push_back(words[i]);
    }
    for (int32_t i = count; i < kCommandLineWordCapacity; ++i) {
        EXPECT_EQ(words[i], nullptr);
    }
    return result;
}

// The expected words start with an empty one in each case, because slot 0 is kept for the
// program's place and the line's own words begin at slot 1.
struct SplitCase {
    const char* name;
    const char* line;
    Words words;
};
// GoogleTest finds this overload by the argument's type and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class CommandLineSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CommandLineSplit, CutsTheLineIntoWords) { EXPECT_EQ(Split(GetParam().line), GetParam().words); }

// Quotes protect blanks but stay part of the word, even in the middle of one, and a missing
// closing quote runs to the end of the line. A tab is an ordinary character.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineSplit,
    ::testing::Values(SplitCase{"Empty", "", {""}}, SplitCase{"OnlyBlanks", "   ", {""}},
                      SplitCase{"OneSwitch", "-w", {"", "-w"}},
                      SplitCase{"RunsOfBlanks", "  -vbl   2  ", {"", "-vbl", "2"}},
                      SplitCase{"QuotesKeepBlanks", "-orb \"my host\" -fps", {"", "-orb", "\"my host\"", "-fps"}},
                      SplitCase{"QuotesInsideAWord", "a\"b c\"d e", {"", "a\"b c\"d", "e"}},
                      SplitCase{"UnterminatedQuote", "-orb \"unterminated quote", {"", "-orb", "\"unterminated quote"}},
                      SplitCase{"OnlySpaceSplits", "tab\tstays", {"", "tab\tstays"}}));

// Slot 0 is empty and w1 to w30 fill slots 1 to 30, so slot 31 is the last and receives everything
// from w31 on, uncut and with its blanks.
TEST(CommandLineSplitLimit, MoreThanThirtyOneWordsLeavesTheRestInTheLast) {
    std::string line;
    for (int i = 1; i <= 40; ++i) {
        line += (i > 1 ? " w" : "w") + std::to_string(i);
    }
    int32_t count = 0;
    const Words words = Split(line, &count);
    ASSERT_EQ(count, kCommandLineWordCapacity);
    EXPECT_EQ(words[1], "w1");
    EXPECT_EQ(words[30], "w30");
    EXPECT_EQ(words[31], "w31 w32 w33 w34 w35 w36 w37 w38 w39 w40");
}

// Arguments the system split already give the words the splitter gives for the same line: beyond 31
// words the rest stays one word.
TEST(CommandLineSplitLimit, ArgumentsGiveTheSplittersWords) {
    // The counts cover no argument, a single one, one below the limit, exactly 31, and 40, where
    // the rest has to be joined into the last word.
    for (int argumentCount : {0, 1, 30, 31, 40}) {
        // The program name goes in as argument 0, yet the result must equal the split of a line
        // without it, so word 0 comes out empty.
        std::vector<std::string> texts = {"marovane"};
        std::string line;
        for (int i = 1; i <= argumentCount; ++i) {
            texts.push_back("w" + std::to_string(i));
            line += (i > 1 ? " " : "") + texts.back();
        }
        // The pointers are taken only once texts is complete, since a later push_back could move
        // the strings and leave argv pointing at old storage.
        std::vector<char*> argv;
        for (std::string& text : texts) {
            argv.push_back(text.data());
        }
        char* words[kCommandLineWordCapacity];
        std::string tail;
        const int32_t count = WordsFromArguments(static_cast<int>(argv.size()), argv.data(), words, tail);
        EXPECT_EQ(Words(words, words + count), Split(line)) << argumentCount;
        for (int32_t i = count; i < kCommandLineWordCapacity; ++i) {
            EXPECT_EQ(words[i], nullptr);
        }
    }
}

// A null line is accepted and gives the same single empty word as an empty text.
TEST(CommandLineSplitLimit, NullLineIsTheEmptyWord) {
    char* words[kCommandLineWordCapacity];
    EXPECT_EQ(SplitCommandLine(nullptr, words), 1);
    EXPECT_STREQ(words[0], "");
}

// Pins the names, their order and how many arguments each switch takes; a new switch in the
// program has to be added here too. The host check relies on nothing having parsed a host into the
// published object.
TEST(CommandLineSwitches, RegisteredInOrderBeforeMain) {
    ASSERT_NE(g_commandLine, nullptr);
    ASSERT_EQ(g_commandLine->switchCount, 6);
    const char* names[] = {"w", "vbl", "fps", "pos", "orb", "nopub"};
    const int32_t arguments[] = {0, 1, 0, 0, 1, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(g_commandLine->switches[i]->name, names[i]);
        EXPECT_EQ(g_commandLine->switches[i]->argumentCount, arguments[i]);
    }
    EXPECT_STREQ(g_commandLine->serverHost, "localhost");
    EXPECT_EQ(g_commandLine->Find("W"), nullptr);  // case matters
}

// A fresh command line with the program's six switches, published while the test runs.
class CommandLineFixture : public ::testing::Test {
protected:
    // The old pointer is saved before the new object is made, because making it publishes it. The
    // switch objects themselves are shared with the program's line, not copied.
    void SetUp() override {
        global = g_commandLine;
        local = std::make_unique<CCommandLine>();
        for (int32_t i = 0; i < global->switchCount; ++i) {
            local->Add(global->switches[i]);
        }
    }
    // The pointer is restored last, so whatever the destruction of local does to it is
    // overwritten.
    void TearDown() override {
        local.reset();
        g_commandLine = global;
    }
    // The buffer is a member, so words that point into it stay valid after the call, until the
    // next Parse.
    void Parse(const std::string& text) {
        line.assign(text.begin(), text.end());
        line.push_back('\0');
        char* words[kCommandLineWordCapacity];
        const int32_t count = SplitCommandLine(line.data(), words);
        local->Parse(words, count);
    }
    CCommandLine* global = nullptr;
    std::unique_ptr<CCommandLine> local;
    std::vector<char> line;
};

// The cases fill these fields by position, so a change of their order changes the meaning of every
// case below.
struct Values {
    bool windowed;
    int32_t verticalBlank;
    bool frameRate;
    bool position;
    std::string host;
    bool noAdvertising;
};

struct ParseCase {
    const char* name;
    std::string line;
    Values expected;
};
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class CommandLineParse : public CommandLineFixture, public ::testing::WithParamInterface<ParseCase> {};

// A switch counts only if the words up to the next switch match its argument count. In "-vbl 1 2
// -pos" the two words are too many for vbl, which stays 0, while pos is still applied.
TEST_P(CommandLineParse, AppliesOnlySwitchesWithTheirArgumentCount) {
    Parse(GetParam().line);
    const Values& e = GetParam().expected;
    EXPECT_EQ(local->windowed, e.windowed);
    EXPECT_EQ(local->verticalBlankCount, e.verticalBlank);
    EXPECT_EQ(local->showFrameRate, e.frameRate);
    EXPECT_EQ(local->showPosition, e.position);
    EXPECT_EQ(local->serverHost, e.host);
    EXPECT_EQ(local->noAdvertising, e.noAdvertising);
}

// Longer than the stored host may be: 200 characters go in and the first 127 are expected back.
const std::string kLongHost(200, 'h');

// For vbl only the first character of the argument is read and only 1 or 2 is taken: "27" gives 2,
// while "3" and "x" leave the value at 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineParse,
    ::testing::Values(
        ParseCase{"Empty", "", {false, 0, false, false, "localhost", false}},
        ParseCase{"AllSwitches", "-w -vbl 1 -fps -pos -orb example.test -nopub",
                  {true, 1, true, true, "example.test", true}},
        ParseCase{"VblTwo", "-vbl 2", {false, 2, false, false, "localhost", false}},
        ParseCase{"VblThreeIgnored", "-vbl 3", {false, 0, false, false, "localhost", false}},
        ParseCase{"VblLetterIgnored", "-vbl x", {false, 0, false, false, "localhost", false}},
        ParseCase{"VblFirstCharacterCounts", "-vbl 27", {false, 2, false, false, "localhost", false}},
        ParseCase{"VblMissingArgument", "-vbl -fps", {false, 0, true, false, "localhost", false}},
        ParseCase{"VblLastWithoutArgument", "-fps -vbl", {false, 0, true, false, "localhost", false}},
        ParseCase{"VblTooManyArguments", "-vbl 1 2 -pos", {false, 0, false, true, "localhost", false}},
        ParseCase{"WindowedWithAWordIsIgnored", "-w x -fps", {false, 0, true, false, "localhost", false}},
        ParseCase{"LongHostKeeps127", "-orb " + kLongHost, {false, 0, false, false, kLongHost.substr(0, 127), false}},
        ParseCase{"QuotedHostKeepsQuotes", "-orb \"my host\"", {false, 0, false, false, "\"my host\"", false}},
        ParseCase{"UnknownAndWrongCaseSkipped", "-W -unknown 1 2 plain -pos", {false, 0, false, true, "localhost", false}},
        ParseCase{"BareDashSkipped", "- -nopub", {false, 0, false, false, "localhost", true}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// The base constructor registers the object with the published command line, so inside the fixture
// it lands in local and not in the program's own list.
class TestSwitch : public CCommandLineSwitch {
public:
    TestSwitch() : CCommandLineSwitch("t", 0) {}
    void Apply(char**) override { ++applied; }
    int applied = 0;
};

TEST_F(CommandLineFixture, ThirtyThirdSwitchIsIgnored) {
    std::vector<std::unique_ptr<TestSwitch>> extra;
    while (local->switchCount < kCommandLineSwitchCapacity) {
        extra.push_back(std::make_unique<TestSwitch>());  // registers itself with the published line
    }
    auto overflow = std::make_unique<TestSwitch>();
    // The extra switches share the name "t", so this one is renamed to let Find tell whether it
    // was taken into the full list.
    overflow->name = "overflow";
    EXPECT_EQ(local->switchCount, kCommandLineSwitchCapacity);
    EXPECT_EQ(local->Find("overflow"), nullptr);
    Parse("-t");
    EXPECT_EQ(extra.front()->applied, 1);  // the first switch of a name wins
}

}  // namespace

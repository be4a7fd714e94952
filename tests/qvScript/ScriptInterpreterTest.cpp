/*
 * Runs script texts through the command interpreter and checks what reaches the handlers. A text
 * is cut into lines, the first word of a line is looked up in a command table, the rest is split
 * into arguments, and the handler is called on the object bound to the command. RecordingTable
 * copies the arguments of each call into a list, which the fixture's Run empties before it starts,
 * so a test sees one run at a time. Log lines, in contrast, pile up in the fixture's capture until
 * a test clears them. Scripts that must be files are written below the working folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "qvScript/qvScript.h"

namespace {

// Owns its text, so a recorded argument stays readable after the handler has returned.
struct Arg {
    std::string text;
    int32_t intValue;
    float floatValue;
    bool numeric;
};

// The command is the handler's fixed name, not the word as written: a line "cmd 1" is recorded as
// CMD.
struct Call {
    std::string command;
    std::vector<Arg> args;
};

// A table whose two commands record what they receive.
class RecordingTable : public qvScriptCommandTable {
public:
    // The count, arena and library have to be set before Init, which reads them, and commands can
    // be added only after it. The constructor goes on to AddCommand even when Init failed, so a
    // table without entries has to cope with that call.
    explicit RecordingTable(qvLibrary& log, void* base = nullptr, uint32_t size = 0) {
        declaredCount = 2;
        arenaBase = base;
        arenaSize = size;
        library = &log;
        // A constructor cannot return the result, so it is kept for the tests: 0 is success, 1
        // failure.
        initResult = Init();
        AddCommand("CMD", qvScriptMethod<RecordingTable, &RecordingTable::Cmd>, kScriptMaxArgs);
        AddCommand("MARK", qvScriptMethod<RecordingTable, &RecordingTable::Mark>, 1);
    }

    void Cmd(qvScriptArgs& args) { Record("CMD", args); }
    void Mark(qvScriptArgs& args) { Record("MARK", args); }

    void Record(const char* command, qvScriptArgs& args) {
        Call call{command, {}};
        // Script arguments count from 1, recorded ones from 0: args[1] becomes call.args[0].
        for (int i = 1; i <= args.Count(); ++i) {
            call.args.push_back({args[i].text, args[i].intValue, args[i].floatValue, args[i].numeric != 0});
        }
        calls.push_back(call);
    }

    // The first text argument of every call, in order.
    std::vector<std::string> Marks() const {
        std::vector<std::string> out;
        for (const Call& c : calls) {
            // A call without arguments adds an empty text, so the result has one element per call,
            // whichever command it was.
            out.push_back(c.args.empty() ? std::string() : c.args[0].text);
        }
        return out;
    }

    int initResult = -1;
    std::vector<Call> calls;
};

class ScriptInterpreter : public ::testing::Test {
protected:
    // Declared first because the capture and the table are both built on it; members are destroyed
    // in reverse order, so it also outlives them.
    qvPlainLibrary log{"ScriptTest", 1, 0, 0, "", ""};
    ScopedLogCapture capture{log};
    RecordingTable table{log};

    // The default section "" runs just the lines before the first header. The text goes in as
    // pointer and length.
    std::vector<Call> Run(const std::string& text, const char* section = "") {
        table.calls.clear();
        qvScriptRun(&table, text.data(), static_cast<uint32_t>(text.size()), section);
        return table.calls;
    }

    // An empty result means either no arguments or not exactly one call, so callers check the size
    // before they index.
    std::vector<Arg> ArgsOf(const std::string& line) {
        std::vector<Call> calls = Run(line);
        return calls.size() == 1 ? calls[0].args : std::vector<Arg>{};
    }

    // Relative to the test's working folder in the build tree, so paths stay short enough to be one
    // script argument.
    static std::string Folder() {
        std::filesystem::create_directories("script_interpreter");
        return "script_interpreter/";
    }

    static std::string WriteScript(const std::string& name, const std::string& text) {
        const std::string path = Folder() + name;
        // Binary mode keeps "\r\n" as written on each platform, which matters because line ends
        // are under test. The unnamed stream closes at the end of the statement, so the file is
        // complete before a script run opens it.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// The integer and the float are worked out side by side. In "2.5*2" the integer takes 2.5 as 2 and
// gives 4 while the float gives 5; "5+3*2" is (5 + 3) * 2 = 16. A hexadecimal term counts as 0 in
// the float, so "0X1f+1" gives 32 and 1.0.
struct NumberCase {
    const char* written;
    int32_t intValue;
    float floatValue;
    const char* text;
};

// Expressions are strictly left to right; the text is the integer unless the last term had a point.
const NumberCase kNumbers[] = {
    {"7/2", 3, 3.5f, "3"},
    {"2.5*2", 4, 5.0f, "4"},
    {"1.0/4.0", 0, 0.25f, "0.250"},
    {"0x1F", 31, 0.0f, "31"},
    {"0X1f+1", 32, 1.0f, "32"},
    {"5+3*2", 16, 16.0f, "16"},
    {"2+3*4-1", 19, 19.0f, "19"},
    {"-5", -5, -5.0f, "-5"},
    {"[*5]", 0, 0.0f, "0"},
    {"+", 0, 0.0f, "0"},
    {".5", 0, 0.5f, "0.500"},
    {"-0.0001", 0, -0.0001f, "-0.000"},
    {"[2*3]", 6, 6.0f, "6"},
    {"[1.5+1]", 2, 2.5f, "2"},
    {"2147483.0", 2147483, 2147483.0f, "2147483.000"},
    {"2147484.0", 2147484, 2147484.0f, "ERROR"},
    {"3.14159", 3, 3.14159f, "3.142"},
};

TEST_F(ScriptInterpreter, NumericArgumentsEvaluateLeftToRight) {
    for (const NumberCase& c : kNumbers) {
        SCOPED_TRACE(c.written);
        const std::vector<Arg> args = ArgsOf(std::string("CMD ") + c.written);
        ASSERT_EQ(args.size(), 1u);
        EXPECT_TRUE(args[0].numeric);
        EXPECT_EQ(args[0].intValue, c.intValue);
        EXPECT_FLOAT_EQ(args[0].floatValue, c.floatValue);
        // A last term with a point gives three decimals; "[1.5+1]" ends in a whole term and reads
        // "2" although its float is 2.5. The text turns to "ERROR" between 2147483.0 and
        // 2147484.0: times 1000, the first still fits a signed 32-bit integer and the second does
        // not.
        EXPECT_EQ(args[0].text, c.text);
    }
}

TEST_F(ScriptInterpreter, IntegerDivisionByZeroGivesZeroAndTheFloatFollowsFloatDivision) {
    // The integer side cuts 0.5 to 0, so "7/0.5" is a division by zero there as well and gives 0,
    // while the float gives 14.
    const std::vector<Arg> args = ArgsOf("CMD 7/0 7/0.5");
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0].intValue, 0);
    EXPECT_TRUE(std::isinf(args[0].floatValue));
    EXPECT_EQ(args[1].intValue, 0);
    EXPECT_FLOAT_EQ(args[1].floatValue, 14.0f);
}

// One line, or a short text, with the texts expected from it; the line-end test uses the same pair
// for the marks of several lines.
struct SplitCase {
    const char* line;
    std::vector<std::string> texts;
};

// A blank ends an expression, so "5 + 3" is three arguments and the lone "+" counts as 0. A
// closing "]" ends one without a blank. "#" opens a comment after a blank, a number or the command
// word, but stays part of a word such as a#b, and quotes protect it.
const SplitCase kSplits[] = {
    {"CMD 5 + 3", {"5", "0", "3"}},
    {"CMD [2*3]abc", {"6", "abc"}},
    {"CMD \"a b\" c", {"a b", "c"}},
    {"CMD \"x # y\" z", {"x # y", "z"}},
    {"CMD a#b c/d", {"a#b", "c/d"}},
    {"CMD a // comment", {"a"}},
    {"CMD a # comment", {"a"}},
    {"CMD# comment", {}},
    {"CMD 5# comment", {"5"}},
    {"CMD\ttab\t\"\"", {"tab", ""}},
    {"CMD = FALSE", {"=", "FALSE"}},
    {"CMD \"unterminated", {"unterminated"}},
};

TEST_F(ScriptInterpreter, LinesSplitIntoArguments) {
    for (const SplitCase& c : kSplits) {
        SCOPED_TRACE(c.line);
        std::vector<Call> calls = Run(c.line);
        // A line with nothing but the command still makes a call, so the count is checked apart
        // from the texts, which may be empty.
        ASSERT_EQ(calls.size(), 1u);
        std::vector<std::string> texts;
        for (const Arg& a : calls[0].args) {
            texts.push_back(a.text);
        }
        EXPECT_EQ(texts, c.texts);
    }
}

TEST_F(ScriptInterpreter, TextArgumentsKeepSixtyFiveCharactersAndTheirLeadingNumber) {
    const std::string seventy(70, 'w');
    std::vector<Arg> args = ArgsOf("CMD " + seventy);
    // 70 characters split as 65 + 5: the overflow is not dropped but becomes the next argument.
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0].text, std::string(65, 'w'));
    EXPECT_EQ(args[1].text, std::string(5, 'w'));
    EXPECT_FALSE(args[0].numeric);

    // A closing quote right after the 65th character closes the text instead of opening a new one.
    const std::string sixtyFive(65, 'q');
    args = ArgsOf("CMD \"" + sixtyFive + "\" next");
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0].text, sixtyFive);
    EXPECT_EQ(args[1].text, "next");

    // Quoted text is not numeric, yet its float holds the number it starts with: "12.5kg" gives
    // 12.5 and a word without one gives 0.
    args = ArgsOf("CMD \"12.5kg\" \"-3\" word");
    ASSERT_EQ(args.size(), 3u);
    EXPECT_FLOAT_EQ(args[0].floatValue, 12.5f);
    EXPECT_FLOAT_EQ(args[1].floatValue, -3.0f);
    EXPECT_FLOAT_EQ(args[2].floatValue, 0.0f);
    EXPECT_FALSE(args[1].numeric);
}

TEST_F(ScriptInterpreter, ALineDeliversAtMostTwentyArguments) {
    std::string line = "CMD";
    for (int i = 1; i <= 25; ++i) {
        line += " " + std::to_string(i);
    }
    const std::vector<Arg> args = ArgsOf(line);
    // The line has 25 numbers; 21 to 25 are dropped and the call is still made.
    ASSERT_EQ(args.size(), 20u);
    EXPECT_EQ(args[19].intValue, 20);
}

TEST_F(ScriptInterpreter, CommandWordsMatchUpperCasedUpToThirtyThreeCharacters) {
    EXPECT_EQ(Run("cmd 1\r\nCmD 2\r\nCMD 3").size(), 3u);

    capture.channel.Clear();
    // The whole word has to match: CMD is not found as the beginning of CMDX.
    EXPECT_TRUE(Run("CMDX 1").empty());
    EXPECT_TRUE(capture.channel.Contains("Command unknown >>CMDX 1<<"));

    // One character over the limit. The word is reported as unknown, and the line after it still
    // runs.
    const std::string longWord = "CMD" + std::string(31, 'D');  // 34 characters
    capture.channel.Clear();
    EXPECT_TRUE(Run(longWord + " 1\r\nCMD after").size() == 1u);
    EXPECT_TRUE(capture.channel.Contains("Command unknown >>" + longWord));
}

TEST_F(ScriptInterpreter, UnknownCommandLogsTheRestOfTheTextCutAt511Characters) {
    Run("NOPE 1\r\nCMD 2");
    ASSERT_EQ(table.calls.size(), 1u);
    // The message quotes from the unknown word to the end of the text, not just its line, and the
    // run then goes on with the next line.
    EXPECT_TRUE(capture.channel.Contains("Command unknown >>NOPE 1\r\nCMD 2<<\n"));
    EXPECT_EQ(capture.channel.lines.back().level, QV_LOG_INFO);

    capture.channel.Clear();
    // The long text still makes a single log line, which keeps its beginning and loses its end.
    Run("NOPE " + std::string(2000, 'z'));
    ASSERT_EQ(capture.channel.lines.size(), 1u);
    const std::string& line = capture.channel.lines[0].text;
    EXPECT_EQ(line.rfind("Command unknown >>NOPE zzz", 0), 0u);
    EXPECT_LE(line.size(), 511u);
}

TEST_F(ScriptInterpreter, ABareLineFeedTextIsOneLine) {
    std::vector<Call> calls = Run("CMD a\nCMD b\n");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].args.size(), 2u);
    // Without a carriage return the line feed neither ends the line nor separates arguments, so
    // the second CMD is part of the first argument.
    EXPECT_EQ(calls[0].args[0].text, "a\nCMD");
}

// A carriage return ends a line together with the byte after it, whatever that byte is; the next line
// is found from the start of the current one, even when a quoted text ran over the line end.
TEST_F(ScriptInterpreter, ALineEndIsACarriageReturnAndTheByteAfterIt) {
    // In the first case the X is swallowed as the byte after the carriage return. In the third the
    // quoted text takes in "\r\ny", but the search for the next line starts again at the first
    // MARK.
    const SplitCase cases[] = {
        {"MARK a\rXMARK b", {"a", "b"}},
        {"MARK a\r\n\r\n\r\nMARK b\r", {"a", "b"}},
        {"MARK \"x\r\ny\" z\r\nMARK w", {"x\r\ny", "w"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.line);
        Run(c.line);
        EXPECT_EQ(table.Marks(), c.texts);
    }
    // The part after that first line end, y" z, is therefore tried as a line of its own and found
    // to be no command, before MARK w runs.
    EXPECT_TRUE(capture.channel.Contains("Command unknown >>y\" z\r\nMARK w<<"));
}

TEST_F(ScriptInterpreter, BlankAndCommentLinesAreSkipped) {
    // The last line has no line end and still runs; blanks before a command are passed over.
    Run("\r\n\r\n   \t\r\n# hash\r\n// slashes\r\n  CMD one\r\n\r\nCMD two");
    EXPECT_EQ(table.Marks(), (std::vector<std::string>{"one", "two"}));
}

// The section asked for, which may be null, and the marks expected in the order they run.
struct SectionCase {
    const char* section;
    std::vector<std::string> marks;
};

TEST_F(ScriptInterpreter, SectionsRunWithTheLeadingBlockAndCommonBlocksInTextOrder) {
    const std::string text =
        "MARK lead\r\n"
        "[Video]\r\nMARK video\r\n"
        "[COMMON]\r\nMARK common\r\n"
        "[VIDEO]\r\nMARK upper\r\n"
        "[Common]\r\nMARK notcommon\r\n"
        "[Sound]\r\nMARK sound\r\n"
        "  [Video]  trailing words\r\nMARK video2\r\n";
    // Names match by exact case: "Video" and "VIDEO" are two sections, and "Common" is an ordinary
    // one. Blocks run where they stand, so "common" comes before "upper". An empty or null section
    // leaves out even [COMMON], and words after a header's "]" are ignored.
    const SectionCase cases[] = {
        {"Video", {"lead", "video", "common", "video2"}},
        {"VIDEO", {"lead", "common", "upper"}},
        {"Sound", {"lead", "common", "sound"}},
        {"Other", {"lead", "common"}},
        {"", {"lead"}},
        {nullptr, {"lead"}},
    };
    for (const SectionCase& c : cases) {
        // The trace needs a printable text, and one case passes null.
        SCOPED_TRACE(c.section ? c.section : "(null)");
        Run(text, c.section);
        EXPECT_EQ(table.Marks(), c.marks);
    }
}

// A header's name runs to the next "]", so one whose "]" is missing names no section and its lines
// are passed over with it.
TEST_F(ScriptInterpreter, AHeaderNameRunsToItsClosingBracket) {
    // The first name would run up to the "]" on the third line and so matches nothing. The [Video]
    // there is still met as a header of its own, which is why "closed" runs and "open" does not.
    const std::string text = "[Video\r\nMARK open\r\n[Video]\r\nMARK closed\r\n[Two words]\r\nMARK two";
    const SectionCase cases[] = {
        {"Video", {"closed"}},
        {"Two words", {"two"}},
    };
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.section);
        Run(text, c.section);
        EXPECT_EQ(table.Marks(), c.marks);
    }
}

TEST_F(ScriptInterpreter, ATextWithoutHeadersIsAllLeadingBlock) {
    // With no header in the text, the section name makes no difference.
    Run("MARK a\r\nMARK b", "Anything");
    EXPECT_EQ(table.Marks(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ScriptInterpreter, EndStopsTheRunAndTheNextRunStartsAfresh) {
    // END is recognised by its first three letters in any case, so ENDLESS ends the run too,
    // unlike CMDX, which does not count as CMD.
    const char* const ends[] = {"END", "end", "End", "ENDLESS", "END 1 2", "end# comment"};
    for (const char* end : ends) {
        SCOPED_TRACE(end);
        Run(std::string("MARK a\r\n") + end + "\r\nMARK b\r\n[S]\r\nMARK s", "S");
        EXPECT_EQ(table.Marks(), std::vector<std::string>{"a"});
    }
    // END inside a section also stops the COMMON block that follows, and the run after this one is
    // not affected by it.
    Run("[S]\r\nMARK s\r\nEND\r\n[COMMON]\r\nMARK common", "S");
    EXPECT_EQ(table.Marks(), std::vector<std::string>{"s"});
    Run("MARK again");
    EXPECT_EQ(table.Marks(), std::vector<std::string>{"again"});
}

TEST_F(ScriptInterpreter, CallScriptRunsPairsInOrderAndEndEndsOnlyTheCalledScript) {
    const std::string a = WriteScript("a.ini", "[X]\r\nMARK a-x\r\nEND\r\nMARK a-after-end\r\n[Y]\r\nMARK a-y");
    const std::string b = WriteScript("b.ini", "[Y]\r\nMARK b-y\r\n[X]\r\nMARK b-x");
    // Arguments are taken as pairs of path and section. The END in a.ini stops that file but not
    // the second pair or the caller's next line; the last path has no section beside it and adds
    // no mark.
    Run("CALLSCRIPT " + a + " X " + b + " Y " + a + "\r\nMARK caller");
    EXPECT_EQ(table.Marks(), (std::vector<std::string>{"a-x", "b-y", "caller"}));
    EXPECT_TRUE(capture.channel.Contains("Run Script: " + a + " \n"));

    // Paths are written the Windows way: either separator, any case.
    Run("CALLSCRIPT SCRIPT_INTERPRETER\\B.Ini Y");
    EXPECT_EQ(table.Marks(), std::vector<std::string>{"b-y"});
}

TEST_F(ScriptInterpreter, RunFileRefusesAMissingFileAndAScriptThatCallsItselfForever) {
    // The script's name is logged even though the file is missing.
    EXPECT_FALSE(qvScriptRunFile(&table, (Folder() + "missing.ini").c_str(), "X"));
    EXPECT_TRUE(capture.channel.Contains("Run Script: "));

    const std::string self = Folder() + "self.ini";
    // The file has no [X]; its two lines are the leading block, which runs for whatever section is
    // named. Each level marks once before it calls the next, so the number of marks is the depth
    // reached.
    WriteScript("self.ini", "MARK again\r\nCALLSCRIPT " + self + " X");
    capture.channel.Clear();
    // Cleared by hand, because qvScriptRunFile is called directly and not through Run.
    table.calls.clear();
    // The refusal of the innermost call is logged as one error but does not make the outer run
    // fail.
    EXPECT_TRUE(qvScriptRunFile(&table, self.c_str(), "X"));
    EXPECT_EQ(table.calls.size(), static_cast<size_t>(kScriptMaxCallDepth));
    EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_ERROR), 1);
    EXPECT_TRUE(capture.channel.Contains("kScriptMaxCallDepth"));

    table.calls.clear();
    EXPECT_TRUE(qvScriptRunFile(&table, self.c_str(), "X"));  // the depth is back to 0 afterwards
    EXPECT_EQ(table.calls.size(), static_cast<size_t>(kScriptMaxCallDepth));
}

TEST_F(ScriptInterpreter, RunFileTakesItsBufferFromTheTableArenaAndGivesItBack) {
    alignas(16) static uint8_t block[4096];
    RecordingTable arenaTable(log, block, sizeof block);
    ASSERT_EQ(arenaTable.initResult, 0);
    // The entries are the first thing taken from the arena. There are 4: two declared commands and
    // the two built-ins.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(arenaTable.entries), block);
    const size_t usedByEntries = arenaTable.arena.used;
    EXPECT_EQ(usedByEntries, sizeof(qvScriptCommand) * 4);

    const std::string path = WriteScript("arena.ini", "MARK from-arena");
    EXPECT_TRUE(qvScriptRunFile(&arenaTable, path.c_str(), ""));
    EXPECT_EQ(arenaTable.Marks(), std::vector<std::string>{"from-arena"});
    // The file buffer is back in the arena once the run is over, so only the entries are still
    // counted.
    EXPECT_EQ(arenaTable.arena.used, usedByEntries);

    // 5000 bytes cannot fit an arena of 4096, entries included. The refusal is logged with the
    // file-not-found text, and nothing stays taken.
    const std::string big = WriteScript("big.ini", std::string(5000, '#'));
    EXPECT_FALSE(qvScriptRunFile(&arenaTable, big.c_str(), ""));
    EXPECT_TRUE(capture.channel.Contains("RunScript File not found " + big + " !!\n"));
    EXPECT_EQ(arenaTable.arena.used, usedByEntries);

    arenaTable.Free();
    EXPECT_EQ(arenaTable.arena.used, 0u);
    EXPECT_EQ(arenaTable.capacity, 0);
    EXPECT_EQ(arenaTable.entryCount, 0);
}

TEST_F(ScriptInterpreter, InitFailsWithoutLibraryOrMemory) {
    // No library is set, and that alone makes Init return 1.
    qvScriptCommandTable noLibrary;
    noLibrary.declaredCount = 4;
    EXPECT_EQ(noLibrary.Init(), 1);

    // 16 bytes are too few for four entries, so the table is left with none.
    alignas(16) static uint8_t tiny[16];
    RecordingTable tooSmall(log, tiny, sizeof tiny);
    EXPECT_EQ(tooSmall.initResult, 1);
    EXPECT_EQ(tooSmall.entries, nullptr);
}

TEST_F(ScriptInterpreter, TableHoldsItsDeclaredCommandsAndTheTwoBuiltIns) {
    // Capacity is the declared 2 plus the 2 built-ins, which Init puts in first, so added commands
    // start at index 2.
    EXPECT_EQ(table.capacity, 4);
    EXPECT_EQ(table.entryCount, 4);
    EXPECT_STREQ(table.entries[0].name, "END");
    EXPECT_STREQ(table.entries[1].name, "CALLSCRIPT");
    EXPECT_EQ(table.entries[1].declaredCount, kScriptMaxArgs);
    EXPECT_STREQ(table.entries[2].name, "CMD");

    capture.channel.Clear();
    // The table is full, so a fifth command is refused with one error.
    EXPECT_FALSE(table.AddCommand("EXTRA", qvScriptMethod<RecordingTable, &RecordingTable::Cmd>, 0));
    EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_ERROR), 1);

    RecordingTable roomy(log);
    // The entries are given back before the count changes, since the table is then set up a second
    // time by Init.
    roomy.Free();
    roomy.declaredCount = 1;
    ASSERT_EQ(roomy.Init(), 0);
    // A name may have 31 characters. There is one free place, and the second call gets it, so the
    // refused name took none.
    EXPECT_FALSE(roomy.AddCommand(std::string(32, 'L').c_str(), qvScriptMethod<RecordingTable, &RecordingTable::Cmd>, 0));
    EXPECT_TRUE(roomy.AddCommand(std::string(31, 'L').c_str(), qvScriptMethod<RecordingTable, &RecordingTable::Cmd>, 0));
}

// A handler bound to another object is called on that object.
struct Counter {
    // args[1] is the first argument on the line.
    void Count(qvScriptArgs& args) { total += args[1].intValue; }
    int total = 0;
};

// Records past the line's count read as an empty text with the values 0, whatever an earlier line held.
struct BlockCopy {
    // Copies the whole block, so the test can look at the records after the run, including those
    // beyond the line's count.
    void Take(qvScriptArgs& args) { block = args; }
    qvScriptArgs block;
};

TEST_F(ScriptInterpreter, ArgumentsTheLineDoesNotHaveReadAsEmpty) {
    BlockCopy copy;
    qvScriptCommandTable own;
    own.declaredCount = 1;
    own.library = &log;
    ASSERT_EQ(own.Init(), 0);
    // The last argument binds the handler to copy instead of the table, so copy has to exist for
    // as long as the table runs scripts.
    ASSERT_TRUE(own.AddCommand("TAKE", qvScriptMethod<BlockCopy, &BlockCopy::Take>, 0, &copy));
    // The first line fills records 1 to 4 and the second only 1 and 2, so 3 and 4 would show old
    // numbers if they were not emptied between lines.
    const std::string text = "TAKE 1 2 3 4\r\nTAKE 7.5 word";
    qvScriptRun(&own, text.data(), static_cast<uint32_t>(text.size()), nullptr);
    EXPECT_EQ(copy.block.Count(), 2);
    EXPECT_EQ(copy.block[2].intValue, 0);  // a text argument has no integer value
    for (int n = 3; n <= kScriptMaxArgs; ++n) {
        SCOPED_TRACE(n);
        EXPECT_STREQ(copy.block[n].text, "");
        EXPECT_EQ(copy.block[n].intValue, 0);
        EXPECT_EQ(copy.block[n].floatValue, 0.0f);
        EXPECT_EQ(copy.block[n].numeric, 0);
    }
}

TEST_F(ScriptInterpreter, HandlersRunOnTheirBoundObject) {
    Counter counter;
    qvScriptCommandTable own;
    own.declaredCount = 1;
    own.library = &log;
    ASSERT_EQ(own.Init(), 0);
    ASSERT_TRUE(own.AddCommand("ADD", qvScriptMethod<Counter, &Counter::Count>, 1, &counter));
    const std::string text = "ADD 2\r\nADD 0x10";
    qvScriptRun(&own, text.data(), static_cast<uint32_t>(text.size()), nullptr);
    // 2 + 0x10 = 2 + 16 = 18, so both lines reached the same object.
    EXPECT_EQ(counter.total, 18);
}

}  // namespace

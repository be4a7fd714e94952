/*
 * Holds the data tools to one command-line contract by running each as a separate program and
 * looking at its exit code, standard output and standard error. Help goes to standard output with
 * code 0, wrong arguments give a usage line on standard error with code 2, and a refused file
 * gives one line there with code 1. The tests share only the line counter and the tool table, and
 * can run in any order. Files are needed just for the refusals, which make theirs in a scratch
 * folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolRun.h"
#include "bankwriter/BankWriter.h"

namespace {

// Drives the help test alone: a tool added here is checked with both flags, but its wrong
// arguments need their own rows in the table further down.
const char* const kTools[] = {"bnk",    "zc",       "scriptrun", "hashcode",   "xmb",         "resimage", "dbtool", "playersave",
                              "physpack", "vmf",    "sampledata", "iniscramble", "cameras", "roadsec",  "tyrebank", "soundwriter"};

// Counts newline characters, so a last line without one is not counted: "usage: x\nText." gives 1,
// and a tool that leaves out the final newline fails the checks on the count.
size_t LineCount(const std::string& text) {
    size_t lines = 0;
    for (char c : text) {
        lines += c == '\n';
    }
    return lines;
}

TEST(DataTools, HelpPrintsTheUsageAndOneSentenceOnStdout) {
    for (const char* tool : kTools) {
        for (const char* flag : {"--help", "-h"}) {
            const ToolResult r = RunTool(tool, {flag});
            EXPECT_EQ(r.exitCode, 0) << tool << " " << flag;
            // rfind with position 0 can match only at the very start, so a result of 0 means
            // "begins with". The space after the name keeps a longer name from passing.
            EXPECT_EQ(r.out.rfind("usage: " + std::string(tool) + " ", 0), 0u) << tool << " " << flag << ": " << r.out;
            EXPECT_EQ(LineCount(r.out), 2u) << tool << " " << flag << ": " << r.out;
            EXPECT_EQ(r.out.back(), '\n') << tool;
            // The last character is the newline, so the one before it ends the sentence.
            EXPECT_EQ(r.out[r.out.size() - 2], '.') << tool << ": the purpose is one sentence";
            EXPECT_EQ(r.err, "") << tool << " " << flag;
        }
    }
}

// The rows cover a missing command, an unknown one, too few or too many operands, bad option
// values, and a help flag with something beside it, which is not help. No file is created for
// names such as "a", so a tool that opened its files before checking its arguments would report
// the file and not its usage.
TEST(DataTools, WrongArgumentsPrintUsageAndExitTwo) {
    const struct Case {
        const char* tool;
        std::vector<std::string> args;
    } cases[] = {
        {"bnk", {}},
        {"bnk", {"list"}},
        {"bnk", {"list", "a", "b"}},
        {"bnk", {"extract", "a"}},
        {"bnk", {"create", "a"}},
        {"bnk", {"unpack", "a", "b"}},
        {"bnk", {"--help", "list"}},
        {"zc", {}},
        {"soundwriter", {}},
        {"soundwriter", {"wav", "freq=440"}},
        {"soundwriter", {"wav", "pitch=440", "a.wav"}},
        {"soundwriter", {"wav", "channels=3", "a.wav"}},
        {"soundwriter", {"entry", "a"}},
        {"soundwriter", {"play", "a", "b"}},
        {"zc", {"pack", "a"}},
        {"zc", {"unpack", "a", "b", "c"}},
        {"zc", {"squeeze", "a", "b"}},
        {"scriptrun", {}},
        {"scriptrun", {"a", "b", "c"}},
        {"hashcode", {}},
        {"hashcode", {"name", "--help"}},
        {"hashcode", {"-h", "name"}},
        {"hashcode", {"name", ""}},
        {"playersave", {}},
        {"playersave", {"list", "a"}},
        {"xmb", {"list", "a"}},
        {"xmb", {"-h", "a"}},
        {"resimage", {"dump"}},
        {"dbtool", {"dump"}},
        {"dbtool", {"build", "a"}},
        {"physpack", {}},
        {"physpack", {"dump"}},
        {"vmf", {"dump", "a", "b"}},
        {"vmf", {"build", "a"}},
        {"sampledata", {"boot", "a"}},
        {"iniscramble", {"a", "1name", "c"}},
        {"cameras", {}},
        {"cameras", {"build", "a"}},
        {"cameras", {"dump", "a", "b"}},
        {"roadsec", {"dump"}},
        {"roadsec", {"--help", "dump"}},
        {"tyrebank", {}},
        {"tyrebank", {"dump", "a", "b"}},
    };
    for (const Case& c : cases) {
        const ToolResult r = RunTool(c.tool, c.args);
        EXPECT_EQ(r.exitCode, 2) << c.tool << " with " << c.args.size() << " arguments";
        // No space is asked for after the name here, unlike in the help test.
        EXPECT_EQ(r.err.rfind("usage: " + std::string(c.tool), 0), 0u) << r.err;
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        EXPECT_EQ(r.out, "") << c.tool;
    }
}

// hashcode takes any text as a name, so only the exact flags are help.
TEST(DataTools, HashcodeHashesTextsThatOnlyLookLikeFlags) {
    // The text begins with a help flag but does not equal it, so it must be hashed like any other
    // name.
    const ToolResult r = RunTool("hashcode", {"--helpx"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("crc:", 0), 0u) << r.out;
    // The tab and the newline enclose the name, so it has to be printed whole and at the end of
    // its line.
    EXPECT_NE(r.out.find("\t--helpx\n"), std::string::npos) << r.out;
}

// A refused file: exit 1, one line naming the file and the reason in the format's terms, nothing on
// stdout.
TEST(DataTools, RefusedFilesGiveOneLineNamingTheFileAndTheReason) {
    ScratchFolder scratch;
    scratch.Write("junk.bin", std::string("this is not any of the game's formats, only text\n"));
    BankWriter boot;
    // A well-formed bank with one text entry: dbtool can read it as a bank and has to refuse it
    // for what it holds.
    boot.Add("FX\\FX.ini", "x\r\n", 3);
    ByteBuffer bootImage;
    ASSERT_TRUE(boot.Build(bootImage));
    scratch.Write("Datas.bnk", bootImage);
    const std::string junk = scratch / "junk.bin";
    const struct Case {
        const char* tool;
        std::vector<std::string> args;
        int code;
        const char* reason;  // a part of the line after "tool: file: "
    } cases[] = {
        {"xmb", {"dump", junk}, 1, "not an XMB image"},
        {"resimage", {"dump", junk}, 1, ""},
        {"physpack", {"dump", junk}, 1, "format marks"},
        {"vmf", {"dump", junk}, 1, "not a VMF image"},
        {"dbtool", {"dump", scratch / "Datas.bnk"}, 1, "not a database bank"},
        {"xmb", {"dump", scratch / "missing"}, 1, "cannot read the file"},
    };
    for (const Case& c : cases) {
        const ToolResult r = RunTool(c.tool, c.args);
        // Relies on each row putting the file last in its arguments; a new row must do the same.
        const std::string file = c.args.back();
        EXPECT_EQ(r.exitCode, c.code) << c.tool << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.tool;
        EXPECT_EQ(r.err.rfind(std::string(c.tool) + ": " + file + ": ", 0), 0u) << r.err;
        EXPECT_EQ(LineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // This search and the next run over the whole line, path included, so the scratch folder
        // and the file names must contain neither text.
        EXPECT_EQ(r.err.find("::"), std::string::npos) << "an internal name in: " << r.err;
        EXPECT_EQ(r.err.find("sound"), std::string::npos) << r.err;
    }
}

}  // namespace

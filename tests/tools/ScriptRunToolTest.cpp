/*
 * Runs scriptrun on small scripts in a scratch folder and compares its whole stdout, which fixes
 * how script text is cut into commands and arguments and which blocks run. The main script calls
 * the sub script and one expected list covers both, so the order of commands across the call
 * counts too.
 */
#include <gtest/gtest.h>

#include <string>

#include "ToolRun.h"

namespace {

// A script with numbers, texts, control bytes and a called script; lines end with CR LF.
const std::string kMainScript =
    "# numbers, texts and a called script\r\n"
    "SetValue 5+3*2 -4 0x1F 7/2 1.0/4.0 2.5*2 123456789\r\n"
    "name \"two words\" bare \"+1.5 up\" back\\slash 12abc\r\n"
    "ctl \"a\tb\x01" "c\"\r\n"
    "CALLSCRIPT sub.ini Part\r\n"
    "after // a comment\r\n"
    "[Part]\r\n"
    "inPart 1\r\n"
    "[COMMON]\r\n"
    "common\r\n";

// Called with Part, it runs its leading line, then [Part] up to "end", which is itself printed;
// notRun is not reached and the caller goes on with AFTER.
const std::string kSubScript =
    "inner 0.5\r\n"
    "[Part]\r\n"
    "partCmd x\r\n"
    "end of part\r\n"
    "notRun\r\n";

// A number prints as n|integer|float|text, a text as t|float|text. Operators go left to right,
// 5+3*2 = 8*2 = 16, and the integer is worked out on integers: 2.5*2 gives 2*2 = 4 beside the
// float 5.
const std::string kLeadingBlockLines =
    "SETVALUE\tn|16|16|16\tn|-4|-4|-4\tn|31|0|31\tn|3|3.5|3\tn|0|0.25|0.250\tn|4|5|4"
    "\tn|123456789|1.23457e+08|123456789\n"
    "NAME\tt|0|two words\tt|0|bare\tt|1.5|+1.5 up\tt|0|back\\x5cslash\tn|12|12|12\tt|0|abc\n"
    "CTL\tt|0|a\\x09b\\x01c\n"
    "CALLSCRIPT\tt|0|sub.ini\tt|0|Part\n"
    "INNER\tn|0|0.5|0.500\n"
    "PARTCMD\tt|0|x\n"
    "END\tt|0|of\tt|0|part\n"
    "AFTER\n";

TEST(ScriptRunTool, PrintsEachCommandCalledWithItsArguments) {
    const struct Case {
        // No section and an empty one both run the leading block alone. A named one adds its
        // block, then COMMON; names are case-sensitive, so "part" adds only COMMON.
        std::vector<std::string> section;
        std::string lines;
    } cases[] = {
        {{}, kLeadingBlockLines},
        {{""}, kLeadingBlockLines},
        {{"Part"}, kLeadingBlockLines + "INPART\tn|1|1|1\nCOMMON\n"},
        {{"part"}, kLeadingBlockLines + "COMMON\n"},
    };
    ScratchFolder scratch;
    scratch.Write("main.ini", kMainScript);
    scratch.Write("sub.ini", kSubScript);
    for (const Case& c : cases) {
        std::vector<std::string> args = {"main.ini"};
        args.insert(args.end(), c.section.begin(), c.section.end());
        const ToolResult r = RunTool("scriptrun", args, scratch.path);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.lines) << (c.section.empty() ? "(no section)" : c.section[0]);
    }
}

// A lone line feed is an ordinary character, so the command word runs on to the first space and
// the last argument keeps its line feeds.
TEST(ScriptRunTool, AScriptWithBareLineFeedsIsOneLine) {
    ScratchFolder scratch;
    scratch.Write("lf.ini", std::string("a\nb 1\nc\n"));
    const ToolResult r = RunTool("scriptrun", {"lf.ini"}, scratch.path);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "A\\x0aB\tn|1|1|1\tt|0|\\x0ac\\x0a\n");
}

TEST(ScriptRunTool, WordsTooLongForATableStayUnknown) {
    ScratchFolder scratch;
    const std::string longest(31, 'w');
    const std::string tooLong(32, 'w');
    scratch.Write("long.ini", longest + " 1\r\n" + tooLong + " 2\r\n");
    const ToolResult r = RunTool("scriptrun", {"long.ini"}, scratch.path);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A word of 31 characters is still found; one of 32 is reported on stderr and skipped, and the
    // exit code stays 0.
    EXPECT_EQ(r.out, std::string(31, 'W') + "\tn|1|1|1\n");
    EXPECT_NE(r.err.find("Command unknown >>" + tooLong), std::string::npos) << r.err;
}

TEST(ScriptRunTool, AMissingScriptExitsOneNamingTheFile) {
    ScratchFolder scratch;
    const std::string path = scratch / "missing.ini";
    const ToolResult r = RunTool("scriptrun", {path, "Part"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "scriptrun: " + path + ": cannot read the file (No such file or directory)\n");
}

}  // namespace

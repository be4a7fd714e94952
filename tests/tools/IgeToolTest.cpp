// ige dump and build, and sampledata challenges: the sample time attack's description and gates, the same
// bytes from build to build, only changed files rewritten, and a damaged file refused.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolRun.h"

namespace {

// Builds the sample challenge by two routes, sampledata for the whole folder and ige for a single
// source, and expects equal bytes from both. Dumps of the result are checked line by line, and a
// shortened copy serves for the refusal. Both tests read their sources from this folder and write
// only to their own scratch folders.
const std::string kSources = std::string(MRV_SAMPLE_DIR) + "/challenges";

TEST(IgeTool, SampleChallengeDumpsItsDescriptionAndFiveGates) {
    ScratchFolder scratch;
    const ToolResult built = RunTool("sampledata", {"challenges", kSources, scratch.path});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_NE(built.out.find("IGE/TIME_01.IGE\t"), std::string::npos) << built.out;
    EXPECT_NE(built.out.find("\twritten\n"), std::string::npos) << built.out;
    const ToolResult r = RunTool("ige", {"dump", scratch / "IGE/TIME_01.IGE"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The CHPT lines end in 1 to 5, the order of the gates, while CARP ends in -1 and so takes no
    // place in that order. CARP's third coordinate is 7980, 15 less than the first gate's 7995.
    for (const char* line : {"control\tgmth\t514\t0", "control\tgmpm\t514\t49344", "control\trewm\t519\t20000", "control\tforc\t515\t1",
                             "control\tmnme\t514\tLoop Sprint", "control\ttimG\t514\t120000",
                             "control\ttimS\t514\t150000", "control\ttimB\t514\t180000",
                             "entity\tCHPT\t1\t8700.00\t4.00\t7995.00\t1", "entity\tCARP\t0\t8700.00\t4.00\t7980.00\t-1",
                             "entity\tCHPT\t3\t8300.00\t4.00\t8800.00\t2", "entity\tCHPT\t3\t8300.00\t4.00\t9800.00\t3",
                             "entity\tCHPT\t3\t8900.00\t4.00\t10400.00\t4", "entity\tCHPT\t2\t9700.00\t4.00\t10400.00\t5"}) {
        EXPECT_TRUE(OutputHasLine(r.out, line)) << line << "\n" << r.out;
    }
    // Read before the second run, so that the later comparison is against the first run's bytes.
    const ByteBuffer first = scratch.Read("IGE/TIME_01.IGE");
    // Same sources and same output folder: the run must find its earlier result there and report
    // it as unchanged.
    const ToolResult again = RunTool("sampledata", {"challenges", kSources, scratch.path});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("\tunchanged\n"), std::string::npos) << again.out;
    EXPECT_EQ(scratch.Read("IGE/TIME_01.IGE"), first);
    // The output name differs, so equal bytes also show that the name does not enter the file.
    ASSERT_EQ(RunTool("ige", {"build", scratch / "copy.IGE", kSources + "/TIME_01.txt"}).exitCode, 0);
    EXPECT_EQ(scratch.Read("copy.IGE"), first);
}

TEST(IgeTool, RefusesDamagedFilesAndBadSources) {
    ScratchFolder scratch;
    ASSERT_EQ(RunTool("ige", {"build", scratch / "a.IGE", kSources + "/TIME_01.txt"}).exitCode, 0);
    ByteBuffer cut = scratch.Read("a.IGE");
    cut.resize(cut.size() - 3);
    scratch.Write("cut.IGE", cut);
    const ToolResult r = RunTool("ige", {"dump", scratch / "cut.IGE"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cut.IGE"), std::string::npos) << r.err;
    scratch.Write("bad.txt", std::string("kind 0\nobject CHPT 1\n"));
    const ToolResult bad = RunTool("ige", {"build", scratch / "b.IGE", scratch / "bad.txt"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("line 2"), std::string::npos) << bad.err;
    // The file itself is good, so the 2 comes from the command word: 1 stands for refused data, 2
    // for a command the tool does not have.
    EXPECT_EQ(RunTool("ige", {"list", scratch / "a.IGE"}).exitCode, 2);
}

}  // namespace

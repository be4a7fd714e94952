// The "ikdb" data tool: a text source built into an IK offset file, the file dumped one record a line,
// and a file cut short refused with one line naming it.

#include <gtest/gtest.h>

#include "ToolRun.h"

namespace {

TEST(IkdbTool, BuildsAndDumpsOneRecordALine) {
    ScratchFolder scratch;
    scratch.Write("ik.txt", std::string("car 7\n  values 0.5 0.25 0.125 1 2\n  point 1 1 2 3 0.5 0 0\n"
                                        "bike 9\n  values 0.75 0.1 0.9 0.2\n  spot 8 4 5 6\n"));
    const ToolResult built = RunTool("ikdb", {"build", scratch / "ik.bin", scratch / "ik.txt"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const ToolResult dumped = RunTool("ikdb", {"dump", scratch / "ik.bin"});
    ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
    const std::string& out = dumped.out;
    const size_t newline = out.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const std::string car = out.substr(0, newline);
    const std::string bike = out.substr(newline + 1);
    // The file's order of the five floats: hands size, seat front-back, seat height, then the passenger's.
    EXPECT_EQ(car.rfind("car 7 0.5 0.125 0.25 2 1 0 0 0 0 0 0 1 2 3 0.5 0 0 ", 0), 0u) << car;
    // Point 6's default back offset, and the first belt point's default.
    EXPECT_NE(car.find(" 0 0 0.06 0 0 0 "), std::string::npos) << car;
    EXPECT_NE(car.find(" 0.1 0.84 -0.7 0 0 0 "), std::string::npos) << car;
    EXPECT_EQ(bike.rfind("bike 9 0.75 0.1 0.9 0.2 ", 0), 0u) << bike;
    EXPECT_NE(bike.find(" 4 5 6 0 0 0 0 0 0\n"), std::string::npos) << bike;
    EXPECT_EQ(out.find('\n', newline + 1), out.size() - 1) << "two records, two lines";
}

TEST(IkdbTool, RefusesBadSourcesAndShortFiles) {
    ScratchFolder scratch;
    scratch.Write("bad.txt", std::string("car 1\n  point 27 0 0 0\n"));
    const ToolResult source = RunTool("ikdb", {"build", scratch / "out.bin", scratch / "bad.txt"});
    EXPECT_EQ(source.exitCode, 1);
    EXPECT_EQ(source.err, "ikdb: " + (scratch / "bad.txt") + ": line 2: point 27 is out of range\n");

    scratch.Write("ok.txt", std::string("car 1\n"));
    ASSERT_EQ(RunTool("ikdb", {"build", scratch / "ok.bin", scratch / "ok.txt"}).exitCode, 0);
    ByteBuffer whole = scratch.Read("ok.bin");
    ASSERT_GT(whole.size(), 100u);
    whole.resize(whole.size() - 100);
    scratch.Write("short.bin", whole);
    const ToolResult file = RunTool("ikdb", {"dump", scratch / "short.bin"});
    EXPECT_EQ(file.exitCode, 1);
    EXPECT_EQ(file.out, "");
    EXPECT_EQ(file.err.rfind("ikdb: " + (scratch / "short.bin") + ": ", 0), 0u) << file.err;
}

}  // namespace

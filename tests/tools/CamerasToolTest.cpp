// The "cameras" data tool: build a file from its text, dump it, and refuse what it cannot use with one
// line naming the file and the reason.

#include <gtest/gtest.h>

#include "ToolRun.h"

namespace {

// Runs the tool on files in a scratch folder and compares exit code, output and error text. The
// build's binary is read back through dump, so a fault in either command shows in the expected
// lines. Only FAR is given Flags, yet NEAR and OWN must print 0x1d too, even across the change of
// set.
TEST(CamerasTool, BuildsAndDumpsASetFile) {
    ScratchFolder scratch;
    scratch.Write("c.txt", std::string("views 1 0\nsetzero 9997 12\nversion 100011\nset 9999\ncamera 0 FAR\n"
                                       "  Flags 0x1D\ncamera 1 NEAR\nset 1001\ncamera 1 OWN\n"));
    const ToolResult built = RunTool("cameras", {"build", scratch / "c.bin", scratch / "c.txt"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const ToolResult dumped = RunTool("cameras", {"dump", scratch / "c.bin"});
    EXPECT_EQ(dumped.exitCode, 0) << dumped.err;
    EXPECT_EQ(dumped.out,
              "views\t1 0\n"
              "set\t0\t9997\t12\n"
              "set\t1\t9999\t2\n"
              "set\t2\t1001\t1\n"
              "record\t9999\t0\tFAR\t100011\t0x0000001d\n"
              "record\t9999\t1\tNEAR\t100011\t0x0000001d\n"
              "record\t1001\t1\tOWN\t100011\t0x0000001d\n");
}

TEST(CamerasTool, RefusesBadSourcesAndFiles) {
    ScratchFolder scratch;
    scratch.Write("bad.txt", std::string("set 9999\ncamera 0 FAR\n  fovByte 300\n"));
    const ToolResult source = RunTool("cameras", {"build", scratch / "out.bin", scratch / "bad.txt"});
    EXPECT_EQ(source.exitCode, 1);
    EXPECT_EQ(source.err, "cameras: " + (scratch / "bad.txt") + ": line 3: fovByte is a byte: 300\n");
    scratch.Write("short.bin", ByteBuffer{1, 0, 0, 0, 8, 0, 0});
    const ToolResult file = RunTool("cameras", {"dump", scratch / "short.bin"});
    EXPECT_EQ(file.exitCode, 1);
    EXPECT_EQ(file.out, "");
    // rfind with position 0 matches only at the start, so the message must begin with the tool and
    // the path.
    EXPECT_EQ(file.err.rfind("cameras: " + (scratch / "short.bin") + ": ", 0), 0u) << file.err;
    EXPECT_NE(file.err.find("no header"), std::string::npos) << file.err;
}

}  // namespace

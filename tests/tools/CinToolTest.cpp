// cin build and dump: the sample's entry cut-scene built from its sources and printed back chunk by
// chunk and key by key, and damaged files refused with their reason.

#include <gtest/gtest.h>

#include <string>

#include "ToolRun.h"

namespace {

// Builds a cinematic and its scene from two separate sources, then checks selected lines of each
// dump. The bytes of the good cinematic then serve as the base for two damaged copies, so each
// refusal comes from one known change. A faulty text source closes the test, with its line number
// expected in the error.
TEST(CinTool, TheSampleEntryCutSceneBuildsAndDumpsKeyByKey) {
    ScratchFolder scratch;
    const std::string sources = std::string(MRV_SAMPLE_DIR) + "/cinematics/";
    const ToolResult cinematic = RunTool("cin", {"build", scratch / "intro.cin", sources + "C_INTRO_E.cin.txt"});
    ASSERT_EQ(cinematic.exitCode, 0) << cinematic.err;
    const ToolResult scene = RunTool("cin", {"build", scratch / "intro1.sce", sources + "C_INTRO_E_1.sce.txt"});
    ASSERT_EQ(scene.exitCode, 0) << scene.err;

    const ToolResult r = RunTool("cin", {"dump", scratch / "intro.cin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A selection, not the whole dump: each line must occur, in whatever order. The cinematic
    // refers to its scene by the name C_INTRO_E_1.
    for (const char* line : {"chunk CIN! 8", "cinematic version 150 second 0",
                             "duration 7 scenes 2 cuts 1 messages 0 work 18 refcount 2",
                             "ref 0 type 3 flags 2 hash - C_INTRO_E_1", "entry 1 kind 1 ref 1",
                             "    key 0 4 0 1 0 4 0 1 0 0 0 0 1 0 0 0", "    key 4 3 1 2 0 3 0 0 0 0 0 0 0 0 0 0"}) {
        EXPECT_TRUE(OutputHasLine(r.out, line)) << line << "\n" << r.out;
    }
    const ToolResult s = RunTool("cin", {"dump", scratch / "intro1.sce"});
    ASSERT_EQ(s.exitCode, 0) << s.err;
    for (const char* line : {"scene version 251", "ref 1 type 11 flags 2 hash - plvo C_INTRO_E_1:0.8",
                             "camera 1 CAM_FIXED hash 0000000000000000 properties 3", "    key 4 0 0 -12"}) {
        EXPECT_TRUE(OutputHasLine(s.out, line)) << line << "\n" << s.out;
    }

    // Cut inside its DATA chunk, then inside a track.
    const ByteBuffer whole = scratch.Read("intro.cin");
    // The 40 bytes end 16 bytes past offset 24, so the chunk has started but is incomplete, and
    // the dump must report it as absent.
    scratch.Write("cut.cin", ByteBuffer(whole.begin(), whole.begin() + 40));
    const ToolResult cut = RunTool("cin", {"dump", scratch / "cut.cin"});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_NE(cut.err.find("no \"DATA\" chunk"), std::string::npos) << cut.err;
    ByteBuffer shortTrack = whole;
    // The file keeps its full length here; only the stored count is wrong, so the reader has to
    // check the count against the bytes that are left.
    shortTrack[24 + 16] = 9;  // nine cut tracks where one is stored
    scratch.Write("tracks.cin", shortTrack);
    const ToolResult tracks = RunTool("cin", {"dump", scratch / "tracks.cin"});
    EXPECT_EQ(tracks.exitCode, 1);
    EXPECT_NE(tracks.err.find("a track runs past the data"), std::string::npos) << tracks.err;

    scratch.Write("bad.txt", std::string("scene\ncamera 1 cam\ntrack fov 0\nkey 0\n"));
    const ToolResult bad = RunTool("cin", {"build", scratch / "b.sce", scratch / "bad.txt"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("line 4"), std::string::npos) << bad.err;
}

}  // namespace

// The timeline: frame steps, the display list, gotos and their rewinds, and the per-frame update.

#include "FlashTestHost.h"

namespace {

// Every root frame adds 1 to /:n.
const char* kCounted =
    "actions\n push \"n\" \"n\"\n getvar\n push 1\n add\n setvar\nend\nframe\n"
    "actions\n push \"n\" \"n\"\n getvar\n push 1\n add\n setvar\nend\nframe\n"
    "actions\n push \"n\" \"n\"\n getvar\n push 1\n add\n setvar\nend\nframe\n"
    "actions\n push \"n\" \"n\"\n getvar\n push 1\n add\n setvar\nend\nframe\n"
    "actions\n push \"n\" \"n\"\n getvar\n push 1\n add\n setvar\nend\nframe\n"
    "actions\n push \"n\" \"n\"\n getvar\n push 1\n add\n setvar\nend\nframe\n";

}  // namespace

TEST_F(FlashTest, AdvanceRunsTheFramesTheClockAllows) {
    struct Case {
        bool catchUp;
        float dt;
        bool restart;
        int frames;
    } cases[] = {
        {true, 0.2f, false, 4},   // 5 frames at 25 per second, capped at 4
        {false, 0.2f, false, 1},
        {true, 0.03f, false, 0},  // less than a frame
        {true, 10.0f, true, 0},   // the restart flag makes dt 0
    };
    for (const Case& c : cases) {
        qvFlashGetLibrary().settings.catchUp = c.catchUp;
        const std::string source = std::string("stage 320 240\nrate 25\n") + kCounted + kCounted;
        qvFlashHandle h = Load(source, false);
        ASSERT_NE(nullptr, h);
        FlashHost().now = 1.0f;
        qvFlashAdvance(h, 0, true, false);  // dt 0: a step without advancing
        const std::string before = Var(h, "/:n");
        FlashHost().now += c.dt;
        qvFlashAdvance(h, 0, c.restart, false);
        const int n0 = before == "<none>" ? 0 : std::stoi(before);
        const std::string after = Var(h, "/:n");
        const int n1 = after == "<none>" ? 0 : std::stoi(after);
        EXPECT_EQ(c.frames, n1 - n0) << c.catchUp << " " << c.dt;
    }
}

// Sprites stand for the placed objects: their names show what the display list holds.
TEST_F(FlashTest, DisplayListFollowsPlaceRemoveAndEnd) {
    const std::string source = std::string(kMovieHead) +
                               "sprite 9\n frame\n frame\nend\n"
                               "place 1 9 name=a\nframe\n"
                               "place 2 9 name=b\nframe\n"
                               "remove 1\nframe\n"
                               "remove 2\nplace 1 9 name=c\nframe\n";
    qvFlashHandle h = Load(source, false);
    ASSERT_NE(nullptr, h);
    const char* expected[] = {"a", "ab", "b", "c", "a", "ab"};  // the End loops back to frame 1
    for (const char* names : expected) {
        Frame(h);
        std::string seen;
        for (const char* n : {"a", "b", "c"}) {
            if (qvFlashTargetExists(h, (std::string("/") + n).c_str())) {
                seen += n;
            }
        }
        EXPECT_EQ(names, seen);
    }
}

TEST_F(FlashTest, GotoBackRunsOnlyTheTargetFrameAndKeepsEarlyClips) {
    const std::string source = std::string(kMovieHead) +
                               "sprite 9\n frame\n frame\n frame\nend\n"
                               "place 1 9 name=kid\n"
                               "actions\n push \"/:log\" \"/:log\"\n getvar\n push \"1\"\n concat\n setvar\nend\nframe\n"
                               "actions\n push \"/:log\" \"/:log\"\n getvar\n push \"2\"\n concat\n setvar\nend\nframe\n"
                               "place 2 9 name=late\nframe\n"
                               "frame\n"
                               "actions\n push \"/:log\" \"/:log\"\n getvar\n push \"5\"\n concat\n setvar\n"
                               " push 2\n gotoframe2 stop\nend\nframe\n";
    qvFlashHandle h = Load(source);  // frame 1
    ASSERT_NE(nullptr, h);
    qvFlashSetVariableString(h, "/kid:mine", "kept");
    qvFlashGotoFrame(h, 2, "/kid", false);
    Frame(h, 3);  // frames 2, 3, 4
    EXPECT_TRUE(qvFlashTargetExists(h, "/late"));
    ASSERT_EQ(3, CurrentFrame(h, "/kid"));
    qvFlashSetVariableString(h, "/:log", "");
    Frame(h);  // frame 5 goes back to 2 within the same update
    EXPECT_EQ("52", Var(h, "/:log"));
    EXPECT_EQ(2, CurrentFrame(h, "/"));
    EXPECT_FALSE(qvFlashTargetExists(h, "/late"));
    EXPECT_EQ("kept", Var(h, "/kid:mine"));
    EXPECT_EQ(3, CurrentFrame(h, "/kid"));  // the same instance: a new one would start at frame 1
}

TEST_F(FlashTest, ScriptedXSurvivesTheTimelineMove) {
    const std::string source = std::string(kMovieHead) +
                               "sprite 9\n frame\n frame\nend\nsprite 8\n frame\nend\n"
                               "place 1 9 name=a x=10 y=10\nplace 2 8 name=one\nframe\n"
                               "move 1 x=50 y=60\nframe\n";
    qvFlashHandle h = Load(source);
    ASSERT_NE(nullptr, h);
    qvFlashClipHandle a, one;
    ASSERT_TRUE(qvFlashGetTarget(&a, h, "/a"));
    qvFlashClipSetProperty(a, kFlashPropX, 33.0f);
    Frame(h);
    EXPECT_FLOAT_EQ(33.0f, qvFlashClipGetProperty(a, kFlashPropX));
    EXPECT_FLOAT_EQ(60.0f, qvFlashClipGetProperty(a, kFlashPropY));
    // A one-frame sprite starts stopped: _currentframe is its frame, not one less.
    ASSERT_TRUE(qvFlashGetTarget(&one, h, "/one"));
    EXPECT_EQ(1, qvFlashClipGetFrameProperty(one, kFlashPropCurrentFrame));
    EXPECT_EQ(1, qvFlashClipGetFrameProperty(one, kFlashPropTotalFrames));
}

TEST_F(FlashTest, NestedSpriteRecordsRunOnlyInTheirInstances) {
    // The sprite's own action would set /:inner if the root ran it.
    const std::string source = std::string(kMovieHead) +
                               "sprite 9\n actions\n push \"/:inner\" \"yes\"\n setvar\n end\n frame\nend\n"
                               "actions\n push \"/:root\" \"ran\"\n setvar\nend\nframe\nframe\n";
    qvFlashHandle h = Load(source);
    ASSERT_NE(nullptr, h);
    Frame(h, 2);
    EXPECT_EQ("ran", Var(h, "/:root"));
    EXPECT_EQ("<none>", Var(h, "/:inner"));
}

// Timelines that never reach a frame end come back instead of hanging the update.
TEST_F(FlashTest, TimelinesWithoutFrameEndsDoNotHang) {
    const char* sources[] = {
        "",                                      // root and End only
        "sprite 9\nend\nplace 1 9 name=s\n",     // a sprite with no frame
        "sprite 9\n frame\nend\nplace 1 9\nactions\n push 1000\n gotoframe2 play\nend\nframe\nframe\n",
    };
    for (const char* body : sources) {
        qvFlashHandle h = Load(std::string(kMovieHead) + body);
        ASSERT_NE(nullptr, h) << body;
        Frame(h, 3);
        EXPECT_TRUE(qvFlashTargetExists(h, "/")) << body;
    }
}

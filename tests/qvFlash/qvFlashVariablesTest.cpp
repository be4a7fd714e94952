// Variables, target paths, clip properties and the game's API.

#include <cstring>

#include "FlashTestHost.h"

namespace {

// The kid is placed once and never removed or moved, so it lives through all four root frames. Its
// three frames let a test tell where it plays from where it stops.
const char* kKidMovie = "sprite 9\n frame\n frame\n frame\nend\nplace 1 9 name=kid\nframe\nframe\nframe\nframe\n";

}  // namespace

TEST_F(FlashTest, VariableNamesIgnoreCaseAndBelongToTheirClip) {
    qvFlashHandle h = Load(std::string(kMovieHead) + kKidMovie);
    ASSERT_NE(nullptr, h);
    qvFlashSetVariableString(h, "/:Score", "10");
    qvFlashSetVariableString(h, "/kid:score", "20");
    EXPECT_EQ("10", Var(h, "/:SCORE"));
    // A name with no path is looked up in the root here, so it finds the same variable as
    // "/:score".
    EXPECT_EQ("10", Var(h, "score"));
    EXPECT_EQ("20", Var(h, "/KID:Score"));
    // The variable goes from text to number to text again, and the last write must decide what is
    // read. A leftover 2.5 would show here.
    qvFlashSetVariableFloat(h, "/:score", 2.5f);
    qvFlashSetVariableString(h, "/:score", "text now");
    EXPECT_EQ("text now", Var(h, "/:score"));
}

// Setting a variable that does not exist yet takes a record from a fixed table. When none is left
// the new value is dropped, and the records already in use stay as they are.
TEST_F(FlashTest, AFullTableLogsOnceAndKeepsTheFirst64) {
    qvFlashHandle h = Load(std::string(kMovieHead) + "frame\n");
    ASSERT_NE(nullptr, h);
    // Indices 0 to 64 make 65 names, one more than fits, so only /:v64 is turned away.
    for (int i = 0; i < 65; ++i) {
        qvFlashSetVariableInt(h, ("/:v" + std::to_string(i)).c_str(), i);
    }
    int logged = 0;
    for (const auto& l : log.lines) {
        logged += l.text == "Not enough elements in the variables array, set 'numActionVar' to a higher value.\n";
    }
    EXPECT_EQ(1, logged);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(std::to_string(i), Var(h, ("/:v" + std::to_string(i)).c_str()));
    }
    EXPECT_EQ("<none>", Var(h, "/:v64"));
    // Setting looks for the name before it needs a free record, so a full table does not block
    // this write.
    qvFlashSetVariableInt(h, "/:v3", 33);  // an existing variable can still be set
    EXPECT_EQ("33", Var(h, "/:v3"));
}

// Root "b" (scope 0) and the kid's "a" (scope 1) hash to the same slot: 0x42 and 1 + 0x41.
TEST_F(FlashTest, ReleasingAClipDeletesItsVariablesInsideSharedChains) {
    // Both orders of creation are tried so that the kid's record is once older and once newer than
    // the root's in the shared chain. Unlinking it must leave /:b reachable from either position.
    for (const bool kidFirst : {true, false}) {
        const std::string source = std::string(kMovieHead) + "sprite 9\n frame\nend\nplace 1 9 name=kid\nframe\nremove 1\nframe\nframe\n";
        qvFlashHandle h = Load(source);
        ASSERT_NE(nullptr, h);
        if (kidFirst) {
            qvFlashSetVariableString(h, "/kid:a", "kid");
            qvFlashSetVariableString(h, "/:b", "root");
        } else {
            qvFlashSetVariableString(h, "/:b", "root");
            qvFlashSetVariableString(h, "/kid:a", "kid");
        }
        EXPECT_EQ("kid", Var(h, "/kid:a"));
        Frame(h);  // the kid goes
        EXPECT_FALSE(qvFlashTargetExists(h, "/kid"));
        EXPECT_EQ("root", Var(h, "/:b")) << kidFirst;
        // The kid's record is free again: 63 more root variables fit without a message.
        log.Clear();
        // /:b holds one record, so 63 more make exactly 64. If the kid's record were still taken,
        // /:w62 would be the 65th: the message would appear and its value would be missing.
        for (int i = 0; i < 63; ++i) {
            qvFlashSetVariableInt(h, ("/:w" + std::to_string(i)).c_str(), i);
        }
        EXPECT_FALSE(log.Contains("Not enough elements")) << kidFirst;
        EXPECT_EQ("root", Var(h, "/:b"));
        EXPECT_EQ("62", Var(h, "/:w62"));
    }
}

TEST_F(FlashTest, ParentPathsResolveFromTheChildAndStopAtTheRoot) {
    // The pushes leave the name "/:seen" under the path "../:x". getvar replaces the path with its
    // value, and setvar then consumes both.
    const std::string source = std::string(kMovieHead) +
                               "sprite 9\n actions\n push \"/:seen\" \"../:x\"\n getvar\n setvar\n end\n frame\nend\n"
                               "place 1 9 name=kid\nframe\nframe\n";
    // Loaded without running a frame, because /:x has to exist before the kid's action reads it.
    qvFlashHandle h = Load(source, false);
    ASSERT_NE(nullptr, h);
    qvFlashSetVariableString(h, "/:x", "parent");
    Frame(h);  // the kid's list runs in frame 1
    EXPECT_EQ("parent", Var(h, "/:seen"));
    // The root has no parent, so a path that climbs above it fails at that step even when a valid
    // name follows, as in "../kid". Two dots with more text after them, as in "..x", are not a
    // parent step.
    const char* unresolved[] = {"..", "/..", "../kid", "/kid/..x", "/nobody", "kid/none"};
    for (const char* path : unresolved) {
        EXPECT_FALSE(qvFlashTargetExists(h, path)) << path;
    }
    // The empty path and "/" both mean the root, and climbing is fine as long as it ends at the
    // root or below.
    const char* resolved[] = {"", "/", "kid", "/KID", "kid/..", "/kid/../kid"};
    for (const char* path : resolved) {
        EXPECT_TRUE(qvFlashTargetExists(h, path)) << path;
    }
    // Both reads return false but treat the buffer differently: a clip that does not resolve
    // leaves it alone, while a missing variable in an existing clip empties it.
    char text[kFlashTextSize] = "untouched";
    EXPECT_FALSE(qvFlashGetVariable(h, "/nobody:x", text));
    EXPECT_STREQ("untouched", text);
    EXPECT_FALSE(qvFlashGetVariable(h, "/:nothing", text));
    EXPECT_STREQ("", text);
}

TEST_F(FlashTest, PropertiesOfClipsAndTheRoot) {
    qvFlashHandle h = Load(std::string(kMovieHead) + kKidMovie);
    ASSERT_NE(nullptr, h);
    qvFlashClipHandle kid, root;
    ASSERT_TRUE(qvFlashGetTarget(&kid, h, "/kid"));
    ASSERT_TRUE(qvFlashGetTarget(&root, h, "/"));
    Frame(h);  // the playing kid shows frame 2 and stands at 3
    EXPECT_EQ(2, qvFlashClipGetFrameProperty(kid, kFlashPropCurrentFrame));
    // The goto counts frames from 0 while the property counts from 1, so 2 here reads back as 3.
    // The last argument, false, stops the clip there.
    qvFlashGotoFrame(h, 2, "/kid", false);
    Frame(h);
    EXPECT_EQ(3, qvFlashClipGetFrameProperty(kid, kFlashPropCurrentFrame));  // stopped at 3
    EXPECT_EQ(3, qvFlashClipGetFrameProperty(kid, kFlashPropTotalFrames));

    // Rotation reads back without its sign, so -30 comes out as 30.
    qvFlashClipSetProperty(kid, kFlashPropRotation, -30.0f);
    EXPECT_NEAR(30.0f, qvFlashClipGetProperty(kid, kFlashPropRotation), 1e-3f);
    qvFlashClipSetProperty(kid, kFlashPropRotation, 90.0f);
    // At 90 degrees the cosine is 0, so a scale read from that one matrix term would be about 0.
    // Getting 50 back needs the length of the whole axis, and the rotation must survive the
    // scaling.
    qvFlashClipSetProperty(kid, kFlashPropXScale, 50.0f);
    EXPECT_NEAR(90.0f, qvFlashClipGetProperty(kid, kFlashPropRotation), 1e-3f);
    EXPECT_NEAR(50.0f, qvFlashClipGetProperty(kid, kFlashPropXScale), 1e-3f);
    qvFlashClipSetProperty(kid, kFlashPropAlpha, 50.0f);
    EXPECT_FLOAT_EQ(50.0f, qvFlashClipGetProperty(kid, kFlashPropAlpha));
    qvFlashClipSetProperty(kid, kFlashPropX, 12.0f);
    EXPECT_FLOAT_EQ(12.0f, qvFlashClipGetProperty(kid, kFlashPropX));

    // The root ignores writes to position and alpha and keeps reporting 0 and 100.
    qvFlashClipSetProperty(root, kFlashPropX, 50.0f);
    qvFlashClipSetProperty(root, kFlashPropAlpha, 10.0f);
    EXPECT_FLOAT_EQ(0.0f, qvFlashClipGetProperty(root, kFlashPropX));
    EXPECT_FLOAT_EQ(100.0f, qvFlashClipGetProperty(root, kFlashPropAlpha));
}

TEST_F(FlashTest, PropertyActionsReadAndWriteThroughPaths) {
    // setprop takes path, property number and value. getprop takes path and number and leaves the
    // value above the variable name pushed first, ready for setvar. The numbers used are 0 for x,
    // 5 for total frames, 7 for visibility and 13 for the name; 40 is no known property.
    const std::string source = std::string(kMovieHead) + "sprite 9\n frame\n frame\nend\nplace 1 9 name=kid x=7\n"
                               "actions\n"
                               " push \"kid\" 0 \"25\"\n setprop\n"
                               " push \"/:x\" \"kid\" 0\n getprop\n setvar\n"
                               " push \"\" 7 \"0\"\n setprop\n"
                               " push \"/:vis\" \"\" 7\n getprop\n setvar\n"
                               " push \"/:name\" \"kid\" 13\n getprop\n setvar\n"
                               " push \"/:total\" \"kid\" 5\n getprop\n setvar\n"
                               " push \"/:odd\" \"kid\" 40\n getprop\n setvar\n"
                               " push \"/:none\" \"ghost\" 0\n getprop\n setvar\n"
                               "end\nframe\n";
    qvFlashHandle h = Load(source);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ("25", Var(h, "/:x"));
    EXPECT_EQ("0", Var(h, "/:vis"));  // the root's own flag can be cleared
    EXPECT_EQ("kid", Var(h, "/:name"));
    EXPECT_EQ("2", Var(h, "/:total"));
    // An unknown property of a clip that exists still yields "0", so setvar has its value.
    EXPECT_EQ("0", Var(h, "/:odd"));
    // A target that does not resolve pushes nothing, so /:none is never set.
    EXPECT_EQ("<none>", Var(h, "/:none"));
}

TEST_F(FlashTest, ApiGotosVariablesAndClipHandles) {
    // The label stands before the first frame end, so it marks root frame 1.
    qvFlashHandle h = Load(std::string(kMovieHead) + "label here\n" + kKidMovie);
    ASSERT_NE(nullptr, h);
    Frame(h);
    const int at = CurrentFrame(h, "/");
    qvFlashGotoLabel(h, "missing", "/", false);  // stops where it is
    Frame(h, 2);
    // While playing, the root reports the frame it shows, one behind where it stands. Stopping in
    // place makes the two equal, hence one more than before, and the second update adds nothing.
    EXPECT_EQ(at + 1, CurrentFrame(h, "/"));
    qvFlashGotoLabel(h, "HERE", "/", false);
    Frame(h);
    EXPECT_EQ(1, CurrentFrame(h, "/"));

    qvFlashSetVariableInt(h, "/:i", -5);
    EXPECT_EQ("-5", Var(h, "/:i"));
    // 4000000000 does not fit a signed 32-bit integer and would come out negative if it passed
    // through one.
    qvFlashSetVariableUInt(h, "/:u", 4000000000u);
    EXPECT_EQ("4000000000", Var(h, "/:u"));
    qvFlashSetVariableString(h, "/:t", "12abc");
    // The number is read from the leading digits and the rest is ignored.
    EXPECT_EQ(12, qvFlashGetVariableInt(h, "/:t"));
    // The formatted text would be 32 letters plus "-1", 34 characters in all; it is cut to 31.
    qvFlashSetVariableFormat(h, "/:f", "%s-%d", "abcdefghijklmnopqrstuvwxyzABCDEF", 1);
    EXPECT_EQ(31u, Var(h, "/:f").size());
    // Static storage keeps the text alive for as long as the player may refer to it.
    static const char kLinked[] = "linked";
    qvFlashSetVariableStringRef(h, "/:l", kLinked);
    EXPECT_EQ("linked", Var(h, "/:l"));
    // Starting from -1 shows that a failed read still writes 0 to the output.
    float value = -1.0f;
    EXPECT_FALSE(qvFlashGetVariableFloat(h, "/:absent", &value));
    EXPECT_EQ(0.0f, value);

    qvFlashClipHandle none{};
    EXPECT_FALSE(qvFlashGetTarget(&none, h, "/ghost"));
    EXPECT_EQ(nullptr, none.clip);
    EXPECT_EQ(nullptr, none.player);

    qvFlashClipHandle kid;
    ASSERT_TRUE(qvFlashGetTarget(&kid, h, "/kid"));
    qvFlashClipGotoFrame(kid, 0, false);
    Frame(h);
    EXPECT_EQ(1, qvFlashClipGetFrameProperty(kid, kFlashPropCurrentFrame));
    EXPECT_EQ(0, qvFlashClipGotoLabel(kid, "nope", false));
}

TEST_F(FlashTest, StaleClipHandlesAnswerNothing) {
    const std::string source = std::string(kMovieHead) + "sprite 9\n frame\n frame\nend\n"
                               "place 1 9 name=kid x=5\nframe\nremove 1\nframe\nplace 1 9 name=kid x=9\nframe\n";
    qvFlashHandle h = Load(source);
    ASSERT_NE(nullptr, h);
    qvFlashClipHandle old;
    ASSERT_TRUE(qvFlashGetTarget(&old, h, "/kid"));
    EXPECT_FLOAT_EQ(5.0f, qvFlashClipGetProperty(old, kFlashPropX));
    // Root frame 2 removes the kid and frame 3 places a new one with x=9. The slot's address alone
    // cannot tell the two apart, so the old handle has to be recognised as belonging to the
    // earlier clip.
    Frame(h, 2);  // removed, then a new kid in the same pool slot
    ASSERT_TRUE(qvFlashTargetExists(h, "/kid"));
    // A stale handle reads 0, not the 9 of the clip now in the slot.
    EXPECT_EQ(0.0f, qvFlashClipGetProperty(old, kFlashPropX));
    EXPECT_EQ(0, qvFlashClipGetFrameProperty(old, kFlashPropTotalFrames));
    // This write must be dropped: if it went through, the new kid's x would read 77 below.
    qvFlashClipSetProperty(old, kFlashPropX, 77.0f);
    qvFlashClipHandle fresh;
    ASSERT_TRUE(qvFlashGetTarget(&fresh, h, "/kid"));
    EXPECT_FLOAT_EQ(9.0f, qvFlashClipGetProperty(fresh, kFlashPropX));
    // A destroyed player's handles are stale too.
    qvFlashDestroyPlayer(h);
    // The fixture keeps its own copy of the handle, which must not go on naming a destroyed
    // player.
    movies.back()->handle = nullptr;
    EXPECT_EQ(0, qvFlashClipGetFrameProperty(fresh, kFlashPropTotalFrames));
}

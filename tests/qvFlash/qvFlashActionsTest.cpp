// The action interpreter: arithmetic and texts, branches, targets, gotos and the command route.

#include "FlashTestHost.h"

namespace {

// One root frame whose list runs once; the list leaves its answer in /:r.
std::string OneList(const std::string& body) { return std::string(kMovieHead) + "actions\n" + body + "end\nframe\n"; }

}  // namespace

// Operands are pushed left to right and the last one is on top, so "7 2 sub" is 7 - 2. The name
// "r" lies beneath them until setvar takes it together with the result. Among the rules pinned
// here: substr counts from 1, so 2 and 3 on "abcdef" give "bcd"; a start past the end or a
// negative length gives an empty text; a number is read from the leading digits of "12abc"; and a
// joined text that is too long loses its tail.
TEST_F(FlashTest, ActionResultsAsTheMovieSeesThem) {
    struct Case {
        const char* body;
        const char* r;
    } cases[] = {
        {"push \"r\" 10 0\ndiv\nsetvar\n", "100000000"},
        {"push \"r\" 10 -2\ndiv\nsetvar\n", "100000000"},  // any divisor up to 1e-7 becomes 1e-7
        {"push \"r\" 7 2\nsub\nsetvar\n", "5"},
        {"push \"r\" \"12abc\" 0\nadd\nsetvar\n", "12"},
        {"push \"r\" \"abc\" 0\nadd\nsetvar\n", "0"},
        {"push \"r\" \".5\" 1\nadd\nsetvar\n", "1.5"},
        {"push \"r\" \"1e5\" 0\nadd\nsetvar\n", "0"},
        {"push \"r\" 3.14159\nsetvar\n", "3.1416"},
        {"push \"r\" 0.9995\nsetvar\n", "1"},
        {"push \"r\" -2.5\nsetvar\n", "-2.5"},
        {"push \"r\" \"aaaaaaaaaaaaaaaaaaaa\" \"bbbbbbbbbbbbbbbbbbbb\"\nconcat\nsetvar\n",
         "aaaaaaaaaaaaaaaaaaaabbbbbbbbbbb"},
        {"push \"r\" \"b\" \"a\"\nstrlt\nsetvar\n", "1"},  // a (pushed second) sorts before b
        {"push \"r\" \"a\" \"b\"\nstrlt\nsetvar\n", "0"},
        {"push \"r\" 1 2\nlt\nsetvar\n", "1"},              // 1 pushed first is less than 2
        {"push \"r\" 2 1\nlt\nsetvar\n", "0"},
        {"push \"r\" 1 2\nstreq\nsetvar\n", "0"},
        {"push \"r\" \"x\" \"x\"\nstreq\nsetvar\n", "1"},
        {"push \"r\" 3 0\nand\nsetvar\n", "0"},
        {"push \"r\" 0\nnot\nsetvar\n", "1"},
        {"push \"r\" \"abcdef\" 2 3\nsubstr\nsetvar\n", "bcd"},
        {"push \"r\" \"abcdef\" 9 3\nsubstr\nsetvar\n", ""},
        {"push \"r\" \"abcdef\" 0 -1\nsubstr\nsetvar\n", ""},
        {"push \"r\" \"hello\"\nstrlen\nsetvar\n", "5"},
        {"push \"r\" -2.7\nint\nsetvar\n", "-2"},
        {"push \"r\" \"A\"\nord\nsetvar\n", "65"},
        {"push \"r\" 66\nchr\nsetvar\n", "B"},
        {"push \"r\" \"nothing\"\ngetvar\nsetvar\n", ""},
        {"push \"v\" 4\nsetvar\npush \"r\" \"v\"\ngetvar\nsetvar\n", "4"},
        {"push \"r\" 1\nsetvar\njump 0\npush \"r\" 2\nsetvar\n", "2"},      // a jump of 0 goes on
        {"push \"r\" 1\nsetvar\njump skip\npush \"r\" 2\nsetvar\nskip:\n", "1"},
        {"push 1\nif yes\npush \"r\" \"no\"\nsetvar\nyes:\npush \"r\" \"yes\"\nsetvar\n", "yes"},
        {"push 0\nif yes\npush \"r\" \"no\"\nsetvar\nyes:\n", "no"},
        {"push \"r\" 1\nsetvar\npush 0\nwaitforframe2 0\npush \"r\" 2\nsetvar\n", "2"},  // moves on
        {"push \"r\" 1\nsetvar\njump 3000\npush \"r\" 2\nsetvar\n", "1"},  // past the end ends the list
        {"push \"r\" 5\nop 0x77\nop 0xC3 0102\nsetvar\n", "5"},            // unknown codes are skipped
    };
    for (const Case& c : cases) {
        // Load also runs frame 1, so the list has finished and /:r can be read at once.
        qvFlashHandle h = Load(OneList(c.body));
        ASSERT_NE(nullptr, h) << c.body;
        EXPECT_EQ(c.r, Var(h, "/:r")) << c.body;
    }
}

TEST_F(FlashTest, RandomNumberDrawsFromTheRuntimeGenerator) {
    qvFlashHandle h = Load(OneList("push \"r\" 1000\nrandom\nsetvar\n"));
    ASSERT_NE(nullptr, h);
    // SetUp seeded the generator with 1 before the movie made its draw. Seeding it again lets the
    // test repeat that same draw, which works only while nothing else draws during Load.
    qvCRandSeed(1);
    // The draw is scaled by 32767 and cut to a whole number, in floats as written here; a draw of
    // 16384 would give 500.
    const int expected = static_cast<int>(static_cast<float>(qvCRand()) / 32767.0f * 1000.0f);
    EXPECT_EQ(std::to_string(expected), Var(h, "/:r"));
}

TEST_F(FlashTest, RunawayListsEndWithALogLine) {
    // The list jumps back for ever, so Load returns only because the player limits the actions of
    // a list. The variable set before the loop keeps its value.
    qvFlashHandle h = Load(OneList("push \"r\" 1\nsetvar\ntop:\njump top\n"));
    ASSERT_NE(nullptr, h);
    EXPECT_EQ("1", Var(h, "/:r"));
    EXPECT_TRUE(log.Contains("ran 100000 actions and was ended"));
}

// After a target that is not found, the actions up to the next settarget are passed over instead
// of acting on the clip that was current before. The first stop therefore reaches nobody, the
// second stops the kid, and the empty path leads back to the root, where "r" is set.
TEST_F(FlashTest, SetTargetThatDoesNotResolveSkipsToTheNextTarget) {
    const std::string source = std::string(kMovieHead) + "sprite 9\n frame\n frame\nend\nplace 1 9 name=kid\n"
                               "actions\n settarget \"nowhere\"\n stop\n settarget \"kid\"\n stop\n settarget \"\"\n"
                               " push \"r\" \"ran\"\n setvar\nend\nframe\nframe\nframe\n";
    qvFlashHandle h = Load(source);
    ASSERT_NE(nullptr, h);
    qvFlashClipHandle root, kid;
    ASSERT_TRUE(qvFlashGetTarget(&root, h, "/"));
    ASSERT_TRUE(qvFlashGetTarget(&kid, h, "/kid"));
    Frame(h);
    EXPECT_EQ(2, qvFlashClipGetFrameProperty(root, kFlashPropCurrentFrame));  // still playing: the stop was skipped
    // The two readings are one update apart on purpose: a playing clip of two frames could be back
    // at the same frame after two updates.
    const int kidFrame = qvFlashClipGetFrameProperty(kid, kFlashPropCurrentFrame);
    Frame(h);
    EXPECT_EQ(kidFrame, qvFlashClipGetFrameProperty(kid, kFlashPropCurrentFrame));  // the kid stopped
    EXPECT_EQ("ran", Var(h, "/:r"));  // the empty path is the clip that runs the list
}

// The pushed value may be a number, a text holding a number, a label, or a path and frame joined
// by a colon. The last two rows differ by play state: "missing" still stops the root, which then
// reads 1, while "nowhere:3" leaves it playing, so it has moved on to 2.
TEST_F(FlashTest, GotoFrame2ByNumberAndByLabel) {
    struct Case {
        const char* pushed;
        const char* mode;
        int frame;          // _currentframe after the next update
    } cases[] = {
        {"\"5\"", "stop", 5},
        {"4.5", "stop", 5},          // rounded half away from 0
        {"\"there\"", "stop", 4},
        {"\"/:3\"", "stop", 3},
        {"\"missing\"", "stop", 1},  // no frame found: the play state still changes
        {"\"nowhere:3\"", "stop", 2},  // a path that does not resolve changes nothing
    };
    for (const Case& c : cases) {
        const std::string source = std::string(kMovieHead) + "actions\n push " + c.pushed + "\n gotoframe2 " + c.mode +
                                   "\nend\nframe\nframe\nframe\nlabel there\nframe\nframe\nframe\n";
        qvFlashHandle h = Load(source);
        ASSERT_NE(nullptr, h) << c.pushed;
        // The list ran during Load; this further update is the one after which the expected frame
        // is read.
        Frame(h);
        EXPECT_EQ(c.frame, CurrentFrame(h, "/")) << c.pushed;
    }
}

// Two routes lead to the host: geturl with its texts in the action, and code 0x9A, which takes
// them from the stack. The ordinary address between them is not passed on, hence two commands from
// three requests. The host must be called with the mutex free under both settings of lockUpdate.
TEST_F(FlashTest, CommandsReachTheHostWithoutThePrefixAndTheMutex) {
    for (const bool lockUpdate : {true, false}) {
        // Must be set before Load, because the list already runs there.
        qvFlashGetLibrary().settings.lockUpdate = lockUpdate;
        // The host record outlives a single pass, so the commands of the first pass would spoil
        // the count in the second.
        FlashHost().commands.clear();
        FlashHost().lockHeldAtCommand.clear();
        qvFlashHandle h = Load(OneList("geturl \"FSCommand:quit\" \"\"\ngeturl \"http://x\" \"\"\n"
                                       "push \"FSCommand:menu\" \"_self\"\nop 0x9A 00\n"));
        ASSERT_NE(nullptr, h);
        ASSERT_EQ(2u, FlashHost().commands.size());
        EXPECT_EQ("quit", FlashHost().commands[0]);
        EXPECT_EQ("menu", FlashHost().commands[1]);
        EXPECT_FALSE(FlashHost().lockHeldAtCommand[0]);
        EXPECT_FALSE(FlashHost().lock.IsLocked());
    }
}

// Trace must take exactly one value off the stack. If it left "hello" there, setvar would use that
// as the value and "kept" as the name, and /:r would never be set.
TEST_F(FlashTest, TraceWritesToTheSinkAndPopsWithoutOne) {
    qvFlashHandle h = Load(OneList("push \"r\" \"kept\" \"hello\"\ntrace\nsetvar\n"));
    ASSERT_NE(nullptr, h);
    EXPECT_EQ("kept", Var(h, "/:r"));
    bool traced = false;
    for (const auto& l : log.lines) {
        traced |= l.level == QV_LOG_DEBUG && l.library == "FlashTrace" && l.text == "hello";
    }
    EXPECT_TRUE(traced);
    // With no log channel there is nothing to write to, but the text must still be popped or the
    // stack would be out of step.
    qvFlashGetLibrary().logChannel = nullptr;
    qvFlashHandle quiet = Load(OneList("push \"r\" \"kept\" \"hello\"\ntrace\nsetvar\n"));
    ASSERT_NE(nullptr, quiet);
    EXPECT_EQ("kept", Var(quiet, "/:r"));
}

// Each of the two frames queues four lists that add 1 to n, and the limit is 2. Two lists run per
// frame, so n ends at 4 instead of 8. Both frames drop lists, yet the log line appears once.
TEST_F(FlashTest, ExtraQueuedListsAreDroppedAndLoggedOnce) {
    qvFlashGetLibrary().settings.numClipActions = 2;
    std::string body = std::string(kMovieHead);
    for (int i = 0; i < 4; ++i) {
        body += "actions\n push \"n\" \"n\"\n getvar\n push 1\n add\n setvar\nend\n";
    }
    // The head may stand only at the start of the source, so it is cut off before the four lists
    // are repeated for the second frame.
    body += "frame\n" + body.substr(std::string(kMovieHead).size()) + "frame\n";
    qvFlashHandle h = Load(body);
    ASSERT_NE(nullptr, h);
    Frame(h);
    EXPECT_EQ("4", Var(h, "/:n"));  // two lists a frame
    int logged = 0;
    for (const auto& l : log.lines) {
        logged += l.text.find("numClipActions") != std::string::npos;
    }
    EXPECT_EQ(1, logged);
}

// The label fn names the second frame of the sprite, whose list appends "a"; the list of the third
// frame appends "b". Calling "k:fn" runs both in that order, although the clip itself is stopped
// on its first frame.
TEST_F(FlashTest, CallQueuesTheListsFromTheNamedFrameOn) {
    const std::string source = std::string(kMovieHead) +
                               "sprite 9\n actions\n stop\n end\n frame\n label fn\n"
                               " actions\n push \"/:r\" \"/:r\"\n getvar\n push \"a\"\n concat\n setvar\n end\n frame\n"
                               " actions\n push \"/:r\" \"/:r\"\n getvar\n push \"b\"\n concat\n setvar\n end\n frame\nend\n"
                               "place 1 9 name=k\nframe\n"
                               "actions\n push \"k:fn\"\n call\nend\nframe\nframe\n";
    qvFlashHandle h = Load(source);
    ASSERT_NE(nullptr, h);
    // Load has run only the first root frame, and the call sits in the second, so the text can
    // still be emptied here before anything is appended.
    qvFlashSetVariableString(h, "/:r", "");
    Frame(h, 2);
    EXPECT_EQ("ab", Var(h, "/:r"));
    EXPECT_EQ(1, CurrentFrame(h, "/k"));  // the call did not move the clip
}

// Level 1 logs the result of each operation shown and the end of the list; level 2 adds the code
// of the action, in hexadecimal and then in decimal: 0x96 is 150.
TEST_F(FlashTest, TraceLevelsLogTheListsAndTheirActions) {
    struct Case {
        int level;
        const char* line;
        bool logged;
    } cases[] = {
        {0, "Add 1.00 + 2.00 = 3.00", false},
        {1, "Add 1.00 + 2.00 = 3.00", true},
        {1, "End Execute Actions", true},
        {1, " curAction is: 96 (150)", false},
        {2, " curAction is: 96 (150)", true},
        {1, "StrAdd 'ab' + 'cd' = 'abcd'", true},
        {1, "FSCommand go", true},
    };
    for (const Case& c : cases) {
        qvFlashGetLibrary().settings.traceLevel = c.level;
        // All rows share one log, so a line left by an earlier row could be taken for output of
        // this one.
        log.Clear();
        ASSERT_NE(nullptr, Load(OneList("push 1 2\nadd\npop\npush \"ab\" \"cd\"\nconcat\npop\n"
                                        "geturl \"FSCommand:go\" \"\"\n")));
        bool found = false;
        for (const auto& l : log.lines) {
            // The whole line must be equal, leading blank included.
            found |= l.text == c.line;
        }
        EXPECT_EQ(c.logged, found) << c.level << " " << c.line;
    }
}

// A target that is not found must not fall back to the root: play on "/nowhere" leaves the stopped
// root where it is, and only play on "/" sets it going again.
TEST_F(FlashTest, ApiStopAndPlayFollowTheirTarget) {
    qvFlashHandle h = Load(std::string(kMovieHead) + "frame\nframe\nframe\nframe\n");
    ASSERT_NE(nullptr, h);
    qvFlashStop(h, "/");
    const int at = CurrentFrame(h, "/");
    Frame(h, 2);
    EXPECT_EQ(at, CurrentFrame(h, "/"));
    qvFlashPlay(h, "/nowhere");
    Frame(h);
    EXPECT_EQ(at, CurrentFrame(h, "/"));
    qvFlashPlay(h, "/");
    Frame(h, 2);  // while playing _currentframe reads one less than the frame it stands at
    EXPECT_EQ(at + 1, CurrentFrame(h, "/"));
}

// Buttons and text fields of the movie player: the button state machine and its condition bits, the
// topmost of overlapping buttons, key conditions, the keyboard focus and typed characters.

#include <algorithm>
#include <deque>

#include "FlashTestHost.h"

namespace {

struct KeyboardRecord {
    std::deque<uint16_t> typed;
    int takes = 0;
    int releases = 0;
};
KeyboardRecord g_keyboard;

class FlashButtons : public FlashTest {
protected:
    void SetUp() override {
        FlashTest::SetUp();
        g_keyboard = {};
        qvFlashResetMouseState();
        keyboardActionsEnabled = 1;
        qvFlashHost host = qvFlashGetHost();
        host.keyboardTake = [] { ++g_keyboard.takes; };
        host.keyboardRelease = [] { ++g_keyboard.releases; };
        host.popCharacter = []() -> uint16_t {
            if (g_keyboard.typed.empty()) {
                return 0;
            }
            const uint16_t c = g_keyboard.typed.front();
            g_keyboard.typed.pop_front();
            return c;
        };
        qvFlashInstallHost(&host);
        qvFlashGetLibrary().settings.focusInput = 1;
    }
    void TearDown() override {
        qvFlashResetMouseState();
        keyboardActionsEnabled = 1;
        FlashTest::TearDown();
    }

    qvFlashHandle LoadOnScreen(const std::string& body) {
        qvFlashHandle h = Load(std::string(kMovieHead) + body, false);
        if (qvFlashRenderContext* ctx = qvFlashGetRenderContext(h)) {
            ctx->x = ctx->y = 0.0f;
            ctx->width = ctx->height = 1.0f;
        }
        return h;
    }

    // One frame with the pointer at stage pixels (px, py) of the 320 x 240 stage.
    static void Pointer(qvFlashHandle h, float px, float py, bool pressed, uint32_t key = 0) {
        qvFlashMouseState& m = qvFlashGetMouseState();
        m.x = px / 320.0f;
        m.y = py / 240.0f;
        m.buttons[0] = pressed ? 1 : 0;
        m.unclaimed = 1;
        m.over = nullptr;
        FlashHost().now += 0.25f;
        qvFlashAdvance(h, key, false, false);
    }

    std::vector<std::string> TakeCommands() {
        std::vector<std::string> out = FlashHost().commands;
        FlashHost().commands.clear();
        return out;
    }
};

// A 100 x 50 hit shape; each transition bit sends its own command.
std::string Button(int id, const char* tag, const char* options = "") {
    std::string text = "button " + std::to_string(id) + " 1 " + options + "\n";
    for (int bit : {1, 2, 4, 8, 16, 32, 64}) {
        text += "condition " + std::to_string(bit) + "\ngeturl \"FSCommand:" + tag + std::to_string(bit) + "\" \"\"\n";
    }
    return text + "end\n";
}
const std::string kHitShape = "shape 1\nfill solid 255 0 0 255\nrect 1 0,0 100,50\nend\n";

TEST_F(FlashButtons, PressDragOutAndReleaseGiveFourSixteenSixtyFourOverThreeFrames) {
    qvFlashHandle h = LoadOnScreen(kHitShape + Button(2, "b") + "place 1 2 x=10 y=10\nframe\n");
    ASSERT_NE(h, nullptr);
    Pointer(h, 50, 30, false);
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"b1"});
    EXPECT_EQ(qvFlashButtonStateOf(h, "/", 0), kFlashButtonOver);
    EXPECT_NE(qvFlashGetMouseState().lastState, 0);  // the pointer shows the hand

    Pointer(h, 50, 30, true);
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"b4"});
    Pointer(h, 200, 200, true);  // dragged out: the button keeps the capture
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"b16"});
    EXPECT_EQ(qvFlashButtonStateOf(h, "/", 0), kFlashButtonPressedOut);
    Pointer(h, 200, 200, false);
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"b64"});
    EXPECT_EQ(qvFlashButtonStateOf(h, "/", 0), kFlashButtonIdle);
    EXPECT_EQ(qvFlashGetMouseState().captured, nullptr);

    // Pressed and released inside: 4 then 8.
    Pointer(h, 50, 30, false);
    Pointer(h, 50, 30, true);
    Pointer(h, 50, 30, false);
    EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"b1", "b4", "b8"}));
    // The edge of the hit rectangle counts as inside; one pixel beyond does not.
    Pointer(h, 110, 60, false);
    EXPECT_TRUE(TakeCommands().empty());
    Pointer(h, 110.2f, 60, false);
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"b2"});
}

TEST_F(FlashButtons, OnlyTheTopmostOfOverlappingButtonsTakesThePointer) {
    qvFlashHandle h = LoadOnScreen(kHitShape + Button(2, "low") + Button(3, "top") +
                                   "place 1 2 x=0 y=0\nplace 2 3 x=50 y=0\nframe\n");
    Pointer(h, 75, 25, false);  // over both
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"top1"});
    Pointer(h, 75, 25, true);
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"top4"});
    Pointer(h, 25, 25, true);  // still held, now over the lower one only: the top one holds the capture
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"top16"});
    EXPECT_EQ(qvFlashButtonStateOf(h, "/", 0), kFlashButtonIdle);
}

TEST_F(FlashButtons, AKeyConditionRunsOnItsKeyOnly) {
    const std::string body = kHitShape + "button 2 1\ncondition 8 key=13\ngeturl \"FSCommand:go\" \"\"\nend\n" +
                             "place 1 2 x=200 y=200\nframe\n";
    qvFlashHandle h = LoadOnScreen(body);
    struct Case {
        uint32_t key;
        std::vector<std::string> commands;
    };
    for (const Case& c : {Case{13, {"go"}}, Case{14, {}}, Case{0, {}}}) {
        Pointer(h, 10, 10, false, c.key);
        EXPECT_EQ(TakeCommands(), c.commands) << c.key;
    }
}

const std::string kFont = "font 1 2 \"DejaVu Sans\" 10 \" ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\"\n";

class FlashFocus : public FlashButtons {
protected:
    qvFlashHandle Fields() {
        qvFlashHandle h = LoadOnScreen(kFont + "edittext 4 1 10 0,0 100,20 var=/:a max=5\n" +
                                       "edittext 5 1 10 0,40 100,60 var=/:b max=5 \"ABCDE\"\n" +
                                       "edittext 6 1 10 0,80 100,100 var=/:c noselect\n" +
                                       "place 1 4\nplace 2 5\nplace 3 6\nframe\n");
        Pointer(h, 300, 230, false);
        return h;
    }
    void Type(qvFlashHandle h, const std::u16string& text) {
        for (char16_t c : text) {
            g_keyboard.typed.push_back(c);
            Pointer(h, 300, 230, false);
        }
    }
};

TEST_F(FlashFocus, AClickGivesTheFocusAndTypedCharactersGoIntoTheVariable) {
    qvFlashHandle h = Fields();
    Pointer(h, 300, 230, false);
    EXPECT_STREQ(qvFlashFocusedField(h), "");
    Pointer(h, 50, 10, true);
    EXPECT_STREQ(qvFlashFocusedField(h), "/:a");
    EXPECT_EQ(keyboardActionsEnabled, 0);
    EXPECT_EQ(g_keyboard.takes, 1);
    Type(h, u"Ana");
    EXPECT_EQ(Var(h, "/:a"), "Ana");
    Type(h, std::u16string(1, char16_t(8)));
    EXPECT_EQ(Var(h, "/:a"), "An");
    // A click outside every field removes the focus; one on a field marked not selectable too.
    Pointer(h, 50, 90, true);
    EXPECT_STREQ(qvFlashFocusedField(h), "");
    EXPECT_EQ(keyboardActionsEnabled, 1);
    EXPECT_EQ(g_keyboard.releases, 1);
}

// A field the player clicks or tabs into has its text replaced by the first edit (the preset name
// goes at the first letter typed, or whole at a backspace); later edits go on from there. A field the
// movie focuses keeps its text.
TEST_F(FlashFocus, TheFirstEditAfterTheFocusIsTakenReplacesThePresetText) {
    struct Case {
        const char* what;
        std::u16string typed;
        const char* expected;
    };
    const Case cases[] = {
        {"letters", u"Ana", "Ana"},
        {"backspace, then letters", std::u16string(1, char16_t(8)) + u"Bo", "Bo"},
        {"letters, then backspace", u"Ana" + std::u16string(1, char16_t(8)), "An"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvFlashHandle h = Fields();
        Pointer(h, 50, 50, true);  // a click in "/:b", which holds "ABCDE"
        Pointer(h, 300, 230, false);
        ASSERT_STREQ(qvFlashFocusedField(h), "/:b");
        Type(h, c.typed);
        EXPECT_EQ(Var(h, "/:b"), c.expected);
    }
    qvFlashHandle h = Fields();
    Pointer(h, 50, 50, true);
    Pointer(h, 300, 230, false);
    Type(h, u"Ana");
    Type(h, std::u16string(2, char16_t(9)));  // tabbed into "/:a", then back into "/:b"
    Type(h, u"Q");
    EXPECT_EQ(Var(h, "/:b"), "Q");
}

TEST_F(FlashFocus, AFullFieldOrAMissingGlyphChangesNothing) {
    qvFlashHandle h = Fields();
    ASSERT_TRUE(qvFlashFocusFieldByName(h, "/:B"));  // any case
    Type(h, u"F");
    EXPECT_EQ(Var(h, "/:b"), "ABCDE");
    Type(h, std::u16string(1, char16_t(8)));
    Type(h, u"~");  // the font has no glyph for it
    EXPECT_EQ(Var(h, "/:b"), "ABCD");
    Type(h, u"z");
    EXPECT_EQ(Var(h, "/:b"), "ABCDz");
    EXPECT_FALSE(qvFlashFocusFieldByName(h, "/:c"));  // never registered
    EXPECT_FALSE(qvFlashFocusFieldByName(h, "/:none"));
}

TEST_F(FlashFocus, TabWrapsToTheFirstFieldAndReturnLetsTheFocusGo) {
    qvFlashHandle h = Fields();
    ASSERT_TRUE(qvFlashFocusFieldByName(h, "/:b"));
    Type(h, std::u16string(1, char16_t(9)));
    EXPECT_STREQ(qvFlashFocusedField(h), "/:a");
    Type(h, std::u16string(1, char16_t(9)));
    EXPECT_STREQ(qvFlashFocusedField(h), "/:b");
    Type(h, std::u16string(1, char16_t(13)));
    EXPECT_STREQ(qvFlashFocusedField(h), "");
    EXPECT_EQ(keyboardActionsEnabled, 1);
    // With the focus gone the keys reach the buttons again.
}

TEST_F(FlashFocus, AFieldRemovedAndPlacedAgainKeepsTheFocus) {
    qvFlashHandle h = LoadOnScreen(kFont + "edittext 4 1 10 0,0 100,20 var=/:a max=5\n" +
                                   "place 1 4\nactions\nstop\nend\nframe\nremove 1\nframe\nplace 1 4\nactions\nstop\nend\nframe\n");
    Pointer(h, 300, 230, false);
    ASSERT_TRUE(qvFlashFocusFieldByName(h, "/:a"));
    qvFlashGotoFrame(h, 1, "/", false);  // frame 2: the field is gone
    Pointer(h, 300, 230, false);
    EXPECT_STREQ(qvFlashFocusedField(h), "");
    EXPECT_EQ(keyboardActionsEnabled, 1);
    qvFlashGotoFrame(h, 2, "/", false);  // frame 3: it is back
    Pointer(h, 300, 230, false);
    EXPECT_STREQ(qvFlashFocusedField(h), "/:a");
    EXPECT_EQ(keyboardActionsEnabled, 0);
}

TEST_F(FlashFocus, TheCaretBlinksEveryHalfSecond) {
    qvFlashHandle h = Fields();
    ASSERT_TRUE(qvFlashFocusFieldByName(h, "/:a"));
    std::vector<bool> shown;
    for (int i = 0; i < 7; ++i) {
        Pointer(h, 300, 230, false);
        shown.push_back(qvFlashCaretVisible(h));
    }
    // Frames are 0.25 s apart: the caret flips once more than half a second has passed.
    EXPECT_NE(std::count(shown.begin(), shown.end(), true), 0);
    EXPECT_NE(std::count(shown.begin(), shown.end(), false), 0);
}

TEST_F(FlashButtons, TheImageCheckRefusesAButtonWhoseConditionsLeaveItsRecord) {
    std::vector<uint8_t> image = Image(std::string(kMovieHead) + kHitShape + Button(2, "b") + "frame\n");
    ASSERT_EQ(qvFlashCheckImage(image.data(), image.size(), nullptr), kFlashImageOk);
    // The first condition's next-entry offset (at +52 of the button record) points past the record.
    uint32_t button = 0;
    qvFlashCheckImage(image.data(), image.size(), nullptr, [](const qvFlashRecordView& r, void* user) {
        if (r.kind == 7) {
            *static_cast<uint32_t*>(user) = r.offset;
        }
    }, &button);
    ASSERT_NE(button, 0u);
    image[button + 52] = 0xFF;
    image[button + 53] = 0x7F;
    EXPECT_EQ(qvFlashCheckImage(image.data(), image.size(), nullptr), kFlashImageBadStructure);
}

}  // namespace

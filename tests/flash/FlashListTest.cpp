// The list widget's window over its items: filling, emptying, scrolling and the list commands, with
// the labels it sends recorded in place of a movie.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "flash/FlashList.h"
#include "flash/GServiceFlash.h"
#include "frame/GSConfigSettings.h"
#include "player/GSDevice.h"
#include "qvDev/qvDev.h"
#include "vehicle/PlayerControls.h"

namespace {

// The list with its movie replaced by records; its input comes from the menu actions.
class MovieFreeList : public FlashList {
public:
    int32_t GetCount() override { return count; }
    void FillLine(int32_t item, int32_t line) override { filled.push_back({item, line}); }
    void OnSelectionChanged() override { ++selectionChanges; }

    void GotoLabel(const char* clip, const char* label, bool play) override {
        labels[clip] = label;
        sent.push_back(std::string(clip) + "=" + label + (play ? "+" : ""));
    }
    bool ReadInt(const char* variable, int32_t* value) override {
        const auto it = ints.find(variable);
        if (it == ints.end()) {
            return false;
        }
        *value = it->second;
        return true;
    }
    void WriteText(const char* variable, const char* text) override { texts[variable] = text; }
    bool TakesInput() override { return opened; }

    int32_t count = 0;
    int32_t selectionChanges = 0;
    std::vector<std::pair<int32_t, int32_t>> filled;
    std::map<std::string, std::string> labels;
    std::vector<std::string> sent;
    std::map<std::string, int32_t> ints;
    std::map<std::string, std::string> texts;
};

// The same with the shoulder actions given by the test.
class RecordingList : public MovieFreeList {
public:
    void ReadPageInput(bool* pageMinus, bool* pagePlus) override {
        *pageMinus = minus;
        *pagePlus = plus;
    }
    void ReadPageHeld(bool* pageMinus, bool* pagePlus) override {
        *pageMinus = minusHeld;
        *pagePlus = plusHeld;
    }

    bool minus = false;
    bool plus = false;
    bool minusHeld = false;
    bool plusHeld = false;
};

RecordingList MakeList(int32_t count, int32_t lines) {
    RecordingList list;
    EXPECT_TRUE(list.Attach("/l", nullptr));
    list.count = count;
    list.ints["/l:nb_lines"] = lines;
    return list;
}

TEST(FlashList, AShortListFillsItsLinesAndEmptiesTheRest) {
    RecordingList list = MakeList(3, 5);
    list.ReadLayout();
    EXPECT_EQ(list.texts["/l:total_lines"], "3");
    EXPECT_EQ(list.filled, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(list.labels["/l"], "anim_loop");
    for (int32_t line : {4, 5}) {
        const std::string clip = "/l/line" + std::to_string(line);
        EXPECT_EQ(list.labels[clip], "empty") << line;
        EXPECT_EQ(list.texts[clip + "/:IsValid"], "0") << line;
    }
    EXPECT_EQ(list.labels.count("/l/line3"), 0u);
    EXPECT_EQ(list.selectionChanges, 1);
}

TEST(FlashList, ScrollingStopsAtTheLastWindow) {
    RecordingList list = MakeList(12, 5);
    list.ReadLayout();
    list.ScrollBy(10);
    EXPECT_EQ(list.start, 7);
    list.ScrollBy(-10);
    EXPECT_EQ(list.start, 0);
    EXPECT_TRUE(list.OnCommand("scla", nullptr));
    EXPECT_EQ(list.start, 7);
    EXPECT_EQ(list.curLine, 4);
    EXPECT_EQ(list.texts["/l:cur_line"], "5");
    EXPECT_EQ(list.texts["/l:start_line"], "12");
    EXPECT_EQ(list.labels["/l/line5/text"], "selected");
    EXPECT_EQ(list.labels["/l/line1/text"], "normal");
    EXPECT_FALSE(list.OnCommand("what", nullptr));
}

TEST(FlashList, AnEmptyListWithATopLineLoopsAndRestartsOnce) {
    RecordingList list = MakeList(0, 3);
    list.hasTopLine = true;
    list.ReadLayout();
    EXPECT_EQ(list.labels["/l"], "anim_loop");
    EXPECT_TRUE(list.onTopLine);
    EXPECT_EQ(list.labels["/l/line3"], "empty");
    list.count = 2;
    list.sent.clear();
    list.Refresh();
    list.Refresh();
    int32_t loops = 0;
    for (const std::string& s : list.sent) {
        loops += s == "/l=anim_loop+" ? 1 : 0;
    }
    EXPECT_EQ(loops, 1);

    RecordingList plain = MakeList(0, 3);
    plain.ReadLayout();
    EXPECT_EQ(plain.labels["/l"], "empty");
}

TEST(FlashList, SelectingTheCurrentLineSendsNothing) {
    RecordingList list = MakeList(12, 5);
    list.ReadLayout();
    list.sent.clear();
    list.SelectLine(0, true);
    EXPECT_TRUE(list.sent.empty());
    list.SelectLine(9, true);
    EXPECT_EQ(list.curLine, 4);
    EXPECT_FALSE(list.Attach("/a/path/of/sixty/four/characters/is/refused/by/the/list/widget/.", nullptr));
    EXPECT_STREQ(list.path, "/l");
}

TEST(FlashList, LineStates) {
    const struct {
        int32_t state;
        const char* label;
        const char* valid;
    } cases[] = {{1, "empty", "0"}, {3, "blue", "1"}, {5, "gold", "1"}, {8, "ss_menu", "0"}, {10, "selected", "1"}, {0, "normal", "1"}};
    RecordingList list = MakeList(0, 1);
    for (const auto& c : cases) {
        list.SetLineState(2, c.state);
        EXPECT_EQ(list.labels["/l/line2"], c.label) << c.state;
        EXPECT_EQ(list.texts["/l/line2/:IsValid"], c.valid) << c.state;
    }
}

// Steps of 1/16 s (exact in binary): the times at which each repeat fires while the key stays down.
std::vector<float> FireTimes(float seconds, bool keys) {
    FlashScrollRepeat scroll;
    FlashKeyRepeat key;
    std::vector<float> times;
    constexpr float kStep = 0.0625f;
    for (int32_t i = 0; i * kStep <= seconds + 1e-4f; ++i) {
        const float dt = i == 0 ? 0.0f : kStep;
        if (keys ? key.Step(dt, true) : scroll.Step(dt, true)) {
            times.push_back(static_cast<float>(i) * kStep);
        }
    }
    return times;
}

TEST(FlashList, RepeatsWhileAKeyIsHeld) {
    const std::vector<float> scroll = FireTimes(2.0f, false);
    ASSERT_GE(scroll.size(), 4u);
    const float expected[] = {0.0f, 1.0f, 1.5f, 1.75f};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(scroll[i], expected[i], 1e-3f) << i;
    }
    const std::vector<float> keys = FireTimes(1.0f, true);
    ASSERT_GE(keys.size(), 4u);
    EXPECT_NEAR(keys[1], 0.5f, 1e-3f);
    EXPECT_NEAR(keys[2], 0.75f, 1e-3f);
    EXPECT_NEAR(keys[3], 0.875f, 1e-3f);
    FlashKeyRepeat key;
    key.Step(0.0f, true);
    for (int32_t i = 0; i < 40; ++i) {
        key.Step(1.0f, true);
    }
    EXPECT_FLOAT_EQ(key.interval, 0.01f);
    key.Step(0.0f, false);
    EXPECT_TRUE(key.Step(0.0f, true));  // a new press fires at once
    EXPECT_FLOAT_EQ(key.interval, 0.5f);
}

// The shoulder actions move the selection by three items, the line first and then the window.
TEST(FlashList, ShoulderActionsMoveTheSelectionByThreeItems) {
    RecordingList list = MakeList(12, 5);
    list.ReadLayout();
    const struct {
        bool minus;
        int32_t start;
        int32_t line;
        const char* arrows;
    } presses[] = {{true, 0, 3, "down"}, {true, 2, 4, "down"}, {true, 5, 4, "down"}, {true, 7, 4, "down"},
                   {false, 7, 1, "up"},  {false, 5, 0, "up"},  {false, 2, 0, "up"},  {false, 0, 0, "up"}};
    for (const auto& p : presses) {
        const int32_t changes = list.selectionChanges;
        const int32_t before = list.start + list.curLine;
        list.minus = p.minus;
        list.plus = !p.minus;
        list.Update(0.016f, 0.0f);
        EXPECT_EQ(list.start, p.start);
        EXPECT_EQ(list.curLine, p.line);
        EXPECT_EQ(list.labels["/l/change_line"], p.arrows);
        EXPECT_EQ(list.labels["/l/line" + std::to_string(p.line + 1) + "/text"], "selected");
        EXPECT_EQ(list.selectionChanges, changes + (list.start + list.curLine != before ? 1 : 0));
    }
    list.minus = list.plus = false;
    list.sent.clear();
    list.Update(0.016f, 0.0f);
    EXPECT_TRUE(list.sent.empty());
    list.Close();
    list.minus = true;
    list.Update(0.016f, 0.0f);
    EXPECT_TRUE(list.sent.empty()) << "a closed list takes no input";
}

// With pages enabled, a held shoulder action turns a whole page once it has been held for the lists'
// key-repeat delay, and again after each further delay; letting go starts the wait over. Without
// pages, holding turns nothing.
TEST(FlashList, HeldPageKeysTurnWholePagesAfterTheRepeatDelay) {
    ASSERT_FLOAT_EQ(g_flashListKeyRepeatDelay, 0.5f);
    for (const bool enabled : {true, false}) {
        RecordingList list = MakeList(30, 5);
        list.pageEnabled = enabled;
        list.ReadLayout();
        const struct {
            bool minusHeld;
            bool plusHeld;
            float dt;
            int32_t start;  // with pages enabled
        } steps[] = {{true, false, 0.25f, 0},  {true, false, 0.25f, 5},  {true, false, 0.25f, 5},
                     {true, false, 0.25f, 10}, {false, false, 0.25f, 10}, {false, true, 0.25f, 10},
                     {false, true, 0.25f, 5},  {false, true, 0.5f, 0},    {false, true, 0.5f, 0}};
        int32_t turns = 0;
        for (const auto& step : steps) {
            const int32_t changes = list.selectionChanges;
            list.minusHeld = step.minusHeld;
            list.plusHeld = step.plusHeld;
            list.Update(step.dt, 0.0f);
            EXPECT_EQ(list.start, enabled ? step.start : 0) << enabled << " " << turns;
            EXPECT_EQ(list.curLine, 0);
            turns += list.selectionChanges - changes;
        }
        EXPECT_EQ(turns, enabled ? 4 : 0);
    }
}

// A list whose movie has its scroll arrows.
class ArrowList : public MovieFreeList {
public:
    bool ClipExists(const char* clip) override { return std::string(clip) == "/l/change_line"; }
};

// The input layer's menu actions of one local player, as the device profile binds them.
class MenuActions : public ::testing::Test {
protected:
    void SetUp() override {
        GetFlashService().menuInputSource = nullptr;
        controls.slots[kActionMenuUp] = &up;
        controls.slots[kActionMenuDown] = &down;
        controls.slots[kActionMenuSortLeft] = &pageUp;
        controls.slots[kActionMenuSortRight] = &pageDown;
        settings.localPlayerCount = 1;
        settings.controls = &controls;
        previous = GSDevice::GetConfigSettings();
        GSDevice::SetConfigSettings(&settings);
    }
    void TearDown() override { GSDevice::SetConfigSettings(previous); }
    // The action's flags as the input layer leaves them for a frame: down, and whether it went down.
    static void Hold(qvDevAction& action, bool held, bool wentDown) {
        action.stateFlags = static_cast<uint8_t>((held ? kDevActionActive : 0) | (wentDown ? kDevActionActivated : 0));
    }

    qvDevAction up;
    qvDevAction down;
    qvDevAction pageUp;    // the plus shoulder
    qvDevAction pageDown;  // the minus shoulder
    PlayerControls controls{};
    GSConfigSettings settings;
    GSConfigSettings* previous = nullptr;
};

// The held scroll directions reach the list from the menu actions themselves: the arrows step at
// once, then at 1, 1.5 and 1.75 s while the action stays down, and start over once it is let go.
TEST_F(MenuActions, TheListsScrollArrowsFollowTheHeldMenuActions) {
    ArrowList list;
    ASSERT_TRUE(list.Attach("/l", nullptr));
    list.count = 12;
    list.ints["/l:nb_lines"] = 5;
    list.ReadLayout();
    constexpr float kStep = 0.0625f;  // exact in binary
    const auto arrowTimes = [&](qvDevAction& action, float seconds) {
        std::vector<float> times;
        for (int32_t i = 0; i * kStep <= seconds; ++i) {
            Hold(action, true, i == 0);
            list.sent.clear();
            list.Update(i == 0 ? 0.0f : kStep, 0.0f);
            if (!list.sent.empty()) {
                EXPECT_EQ(list.sent, std::vector<std::string>{std::string("/l/change_line=") +
                                                              (&action == &up ? "up+" : "down+")});
                times.push_back(static_cast<float>(i) * kStep);
            }
        }
        Hold(action, false, false);
        list.Update(kStep, 0.0f);
        return times;
    };
    const std::vector<float> expected = {0.0f, 1.0f, 1.5f, 1.75f};
    EXPECT_EQ(arrowTimes(up, 1.8f), expected);
    EXPECT_EQ(arrowTimes(down, 1.8f), expected) << "released, the repeat starts over";

    // Without the player's menu actions nothing is held.
    GSDevice::SetConfigSettings(nullptr);
    Hold(up, true, true);
    list.sent.clear();
    for (int32_t i = 0; i < 20; ++i) {
        list.Update(kStep, 0.0f);
    }
    EXPECT_TRUE(list.sent.empty());
}

// The shoulders come from the sort actions: page down moves the selection three items on at its
// press and, on a list with pages, turns a whole page each time it has stayed down for the
// key-repeat delay; page up goes back the same way.
TEST_F(MenuActions, TheShouldersMoveAndTurnPagesWhileTheSortActionsAreHeld) {
    ArrowList list;
    ASSERT_TRUE(list.Attach("/l", nullptr));
    list.count = 30;
    list.ints["/l:nb_lines"] = 5;
    list.pageEnabled = true;
    list.ReadLayout();
    ASSERT_FLOAT_EQ(g_flashListKeyRepeatDelay, 0.5f);
    const struct {
        qvDevAction* action;  // held this frame; null: none
        bool pressed;         // went down this frame
        float dt;
        int32_t start;
        int32_t line;
    } frames[] = {
        {&pageDown, true, 0.0f, 0, 3},   {&pageDown, false, 0.25f, 0, 3}, {&pageDown, false, 0.25f, 5, 3},
        {&pageDown, false, 0.5f, 10, 3}, {nullptr, false, 0.5f, 10, 3},   {&pageUp, true, 0.0f, 10, 0},
        {&pageUp, false, 0.5f, 5, 0},
    };
    int32_t frame = 0;
    for (const auto& f : frames) {
        Hold(pageUp, f.action == &pageUp, f.pressed && f.action == &pageUp);
        Hold(pageDown, f.action == &pageDown, f.pressed && f.action == &pageDown);
        list.Update(f.dt, 0.0f);
        EXPECT_EQ(list.start, f.start) << "frame " << frame;
        EXPECT_EQ(list.curLine, f.line) << "frame " << frame;
        ++frame;
    }
    // The movies are sent the shoulder keys as well while one is held.
    FlashMenuInput input;
    GetFlashService().ReadMenuInput(input);
    EXPECT_EQ(GetFlashService().MapInput(input), static_cast<uint32_t>('+'));
}

}  // namespace

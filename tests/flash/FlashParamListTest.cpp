// The parameter list: each option's line (name, value, check box, text input, next step, sub-menu,
// disabled), the info movie's flags of the selected option, the selection moving the window, and the
// held value keys stepping an adjustable option with the key repeat.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "flash/FlashParamList.h"
#include "flash/GServiceFlash.h"
#include "frame/GSConfigSettings.h"
#include "player/GSDevice.h"
#include "qvDev/qvDev.h"
#include "vehicle/PlayerControls.h"

namespace {

constexpr uint64_t kLapsName = 700;
constexpr uint64_t kNamelessName = 701;  // the database has no text for it

// Replaces the list's calls into a movie with maps keyed by the full clip or variable path, so a
// test can read what the list wrote. A later write to the same path replaces the earlier one.
class RecordingParamList : public FlashParamList {
public:
    void GotoLabel(const char* clip, const char* label, bool) override { labels[clip] = label; }
    // A variable the test has not put in ints reads as missing: the result is false and *value
    // stays untouched.
    bool ReadInt(const char* variable, int32_t* value) override {
        const auto it = ints.find(variable);
        if (it == ints.end()) {
            return false;
        }
        *value = it->second;
        return true;
    }
    void WriteText(const char* variable, const char* text) override { texts[variable] = text; }
    void SetClipVisible(const char* clip, bool visible) override { shown[clip] = visible; }
    bool TakesInput() override { return opened; }
    // The test's left and right flags stand for the held keys, and they stay down across updates
    // until the test clears them.
    void ReadValueKeys(bool* decrease, bool* increase) override {
        *decrease = left;
        *increase = right;
    }
    void WriteInfo(const char* variable, int32_t value) override { info[variable] = value; }
    // Only two ids have a text. An option whose own caption gives null is expected to show the
    // text of kParamNoNameTextId, "Option".
    const char* NameText(uint64_t id) override {
        return id == kLapsName ? "Laps" : id == kParamNoNameTextId ? "Option" : nullptr;
    }

    std::map<std::string, std::string> labels;
    std::map<std::string, std::string> texts;
    std::map<std::string, bool> shown;
    std::map<std::string, int32_t> ints;
    std::map<std::string, int32_t> info;
    bool left = false;
    bool right = false;
};

// Seven options on eight lines: a number, check boxes off and on, a text input, an option leading to
// the next step, one opening a sub-menu and a disabled one.
class ParamList : public ::testing::Test {
protected:
    void SetUp() override {
        laps.captionTextId = kLapsName;
        nameless.captionTextId = kNamelessName;
        boxOn.SetValue(1, false);
        strcpy(input.data, "Ana");
        disabled.enabled = false;
        ASSERT_TRUE(list.Attach("/p", nullptr));
        for (FlashControl* c : {static_cast<FlashControl*>(&laps), static_cast<FlashControl*>(&boxOff),
                                static_cast<FlashControl*>(&boxOn), static_cast<FlashControl*>(&input)}) {
            ASSERT_TRUE(list.AddItem(c));
        }
        // The second argument marks an option that leads to the next step, the third one that
        // opens a sub-menu.
        ASSERT_TRUE(list.AddItem(&nameless, true));
        ASSERT_TRUE(list.AddItem(&subMenu, false, true));
        ASSERT_TRUE(list.AddItem(&disabled));
        // The line count must be in ints before ReadLayout runs. Eight lines for seven options
        // leave the last one empty.
        list.ints["/p:nb_lines"] = 8;
        list.ReadLayout();
    }
    // The map's operator[] adds an empty entry for an unknown path, so a text never written reads
    // as "". Label and Shown work alike, giving "" and false.
    std::string Text(int32_t line, const char* field) { return list.texts["/p/line" + std::to_string(line) + field]; }
    std::string Label(int32_t line, const char* clip = "") {
        return list.labels["/p/line" + std::to_string(line) + clip];
    }
    bool Shown(int32_t line, const char* clip) { return list.shown["/p/line" + std::to_string(line) + clip]; }

    FlashControlInt laps{1, 10, 3};
    FlashControlCheckBox boxOff;
    FlashControlCheckBox boxOn;
    FlashControlInputText input;
    FlashControl nameless;
    FlashControl subMenu;
    FlashControlInt disabled{0, 5, 2};
    // Declared after the controls, so it is destroyed before them; its items hold pointers to
    // them.
    RecordingParamList list;
};

TEST_F(ParamList, EachLineShowsItsOption) {
    // A number shows its value as text, while the other kinds put a keyword in paraValue. An empty
    // checkBoxLabel also matches a label that was never set.
    const struct {
        int32_t line;
        const char* label;
        const char* valid;
        const char* name;
        const char* value;
        bool checkBox;
        const char* checkBoxLabel;
        bool arrows;
    } cases[] = {
        {1, "normal", "1", "Laps", "3", false, "", false},
        {2, "normal", "1", "Option", "chkbox_off", true, "off", false},
        {3, "normal", "1", "Option", "chkbox_on", true, "on", false},
        {4, "normal", "1", "Option", "input_txt", false, "", true},
        {5, "nextstep", "0", "Option", "text", false, "", false},
        {6, "ss_menu", "0", "Option", "text", false, "", false},
        {7, "disabled", "0", "Option", "2", false, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Label(c.line), c.label) << c.line;
        EXPECT_EQ(Text(c.line, "/:IsValid"), c.valid) << c.line;
        EXPECT_EQ(Text(c.line, ":paraName"), c.name) << c.line;
        EXPECT_EQ(Text(c.line, "/text:paraValue"), c.value) << c.line;
        EXPECT_EQ(Shown(c.line, "/text/paraValue/chkbox"), c.checkBox) << c.line;
        EXPECT_EQ(Label(c.line, "/text/paraValue/chkbox"), c.checkBoxLabel) << c.line;
        EXPECT_EQ(Shown(c.line, "/text/arr_l"), c.arrows) << c.line;
        EXPECT_EQ(Shown(c.line, "/text/arr_r"), c.arrows) << c.line;
    }
    EXPECT_EQ(Text(4, ":textField"), "Ana");
    // Counting the key tells a text that was never written from one written empty, which Text
    // could not do.
    EXPECT_EQ(list.texts.count("/p/line1:textField"), 0u);
    EXPECT_EQ(Label(8), "empty");
    EXPECT_EQ(Text(8, "/:IsValid"), "0");
}

TEST_F(ParamList, TheSelectedOptionSetsTheInfoFlagsAndArmsTheValueKeys) {
    // The text input (item 3) expects the same check box flag as the box that is off, and neither
    // arms the value keys. The box that is on, the next step and the sub-menu do; the disabled
    // option does not.
    const struct {
        int32_t item;
        int32_t nextStep;
        int32_t checkBox;
        bool armed;
    } cases[] = {
        {0, 0, kParamNoCheckBox, true},  {1, 0, kParamCheckBox, false},   {2, 0, kParamCheckBoxOn, true},
        {3, 0, kParamCheckBox, false},   {4, 1, kParamNoCheckBox, true},  {5, 0, kParamNoCheckBox, true},
        {6, 0, kParamNoCheckBox, false},
    };
    for (const auto& c : cases) {
        // Without this, a flag left by the previous option could pass for one the current
        // selection should have written.
        list.info.clear();
        list.SelectLine(c.item, true);
        EXPECT_EQ(list.curLine, c.item);
        EXPECT_EQ(list.info["/:IsNextStep"], c.nextStep) << c.item;
        EXPECT_EQ(list.info["/:IsCheckBox"], c.checkBox) << c.item;
        EXPECT_EQ(list.valueKeysArmed, c.armed) << c.item;
    }
}

// The value keys step at the press, 0.5 s later, then after half the previous interval.
TEST_F(ParamList, HeldValueKeysStepTheSelectedOptionWithTheKeyRepeat) {
    list.SelectLine(0, true);
    ASSERT_TRUE(list.valueKeysArmed);
    list.right = true;
    // A sixteenth of a second is exact in binary, so eight steps add up to exactly 0.5 and the
    // repeat falls on the expected update without rounding.
    constexpr float kStep = 0.0625f;
    // The press itself steps the value from 3 to 4, with no time passing.
    list.Update(0.0f, 0.0f);
    EXPECT_EQ(laps.value, 4);
    for (int32_t i = 0; i < 8; ++i) {  // 0.5 s
        list.Update(kStep, 0.0f);
    }
    EXPECT_EQ(laps.value, 5);
    // The interval has halved from 0.5 s to 0.25 s, which is four updates of 0.0625 s.
    for (int32_t i = 0; i < 4; ++i) {  // 0.75 s
        list.Update(kStep, 0.0f);
    }
    EXPECT_EQ(laps.value, 6);
    EXPECT_EQ(Text(1, "/text:paraValue"), "6");
    list.right = false;
    // Changing direction brings one step over the next two updates, 6 to 5, as the second comes
    // too soon for a repeat.
    list.left = true;
    list.Update(kStep, 0.0f);
    list.Update(kStep, 0.0f);
    EXPECT_EQ(laps.value, 5);
    list.left = false;
    // An update with both keys up separates this hold from the presses in the loop below.
    list.Update(kStep, 0.0f);

    // A check box that is off or a disabled option takes no value keys.
    for (int32_t item : {1, 6}) {
        list.SelectLine(item, true);
        FlashControl* control = list.items[item].control;
        const int32_t before = control->value;
        list.right = true;
        // One update is enough here, since an armed option would already step at the press.
        list.Update(kStep, 0.0f);
        list.right = false;
        list.Update(kStep, 0.0f);
        EXPECT_EQ(control->value, before) << item;
    }
}

// The value keys read from player 0's menu actions as the input layer leaves them: a right action
// held steps the option at its press and again after the first half second.
TEST(ParamListMenuActions, TheValueKeysComeFromTheMenuActions) {
    // RecordingParamList answers ReadValueKeys from its test flags; this class calls the
    // FlashParamList version by name to get past them, while the movie calls stay recorded.
    class MenuKeysParamList : public RecordingParamList {
    public:
        void ReadValueKeys(bool* decrease, bool* increase) override {
            FlashParamList::ReadValueKeys(decrease, increase);
        }
    };
    FlashControlInt rounds{1, 10, 3};
    MenuKeysParamList real;
    ASSERT_TRUE(real.Attach("/p", nullptr));
    ASSERT_TRUE(real.AddItem(&rounds));
    real.ints["/p:nb_lines"] = 2;
    real.ReadLayout();
    // No SelectLine is needed: the first option is already selected and armed after ReadLayout.
    ASSERT_TRUE(real.valueKeysArmed);

    qvDevAction right;
    PlayerControls controls{};
    controls.slots[kActionMenuRight] = &right;
    GSConfigSettings settings;
    settings.localPlayerCount = 1;
    settings.controls = &controls;
    // The settings pointer is global and the test's settings live on its stack, so the old pointer
    // is put back at the end. The checks in between are EXPECTs because a failing ASSERT would
    // return before that.
    GSConfigSettings* const previous = GSDevice::GetConfigSettings();
    GetFlashService().menuInputSource = nullptr;
    GSDevice::SetConfigSettings(&settings);
    // The press carries both flags; while the key stays held only kDevActionActive remains, so the
    // next step has to come from the key repeat.
    right.stateFlags = kDevActionActive | kDevActionActivated;
    real.Update(0.0f, 0.0f);
    EXPECT_EQ(rounds.value, 4);
    right.stateFlags = kDevActionActive;
    constexpr float kStep = 0.0625f;
    for (int32_t i = 0; i < 8; ++i) {  // 0.5 s
        real.Update(kStep, 0.0f);
    }
    EXPECT_EQ(rounds.value, 5);
    right.stateFlags = 0;
    // Two updates after the release leave the value at 5.
    real.Update(kStep, 0.0f);
    real.Update(kStep, 0.0f);
    EXPECT_EQ(rounds.value, 5);
    GSDevice::SetConfigSettings(previous);
}

TEST_F(ParamList, MovingTheSelectionKeepsItInTheWindow) {
    RecordingParamList small;
    ASSERT_TRUE(small.Attach("/s", nullptr));
    std::unique_ptr<FlashControlInt> controls[5];
    for (auto& c : controls) {
        c = std::make_unique<FlashControlInt>(0, 9, 0);
        ASSERT_TRUE(small.AddItem(c.get()));
    }
    // Five options in a window of three lines: start is the first option shown and curLine the
    // line within the window, so the selected option is start + curLine and start goes no higher
    // than 2.
    small.ints["/s:nb_lines"] = 3;
    small.ReadLayout();
    // Each row is the state after its move. Going down, the line moves first, to 2, and then the
    // window scrolls until 2 + 2 reaches option 4, where another move changes nothing. Going up
    // mirrors this, down to option 0.
    const struct {
        bool down;
        int32_t start;
        int32_t line;
    } moves[] = {{true, 0, 1}, {true, 0, 2}, {true, 1, 2}, {true, 2, 2}, {true, 2, 2},
                 {false, 2, 1}, {false, 2, 0}, {false, 1, 0}, {false, 0, 0}, {false, 0, 0}};
    for (const auto& m : moves) {
        if (m.down) {
            small.SelectDown();
        } else {
            small.SelectUp();
        }
        EXPECT_EQ(small.start, m.start);
        EXPECT_EQ(small.curLine, m.line);
        // curLine counts from 0 but the line clips are named from 1.
        EXPECT_EQ(small.labels["/s/line" + std::to_string(m.line + 1) + "/text"], "selected");
    }
    // Five options are already in, so this many more calls run past the limit. The same control
    // may be added repeatedly, and count stops at kFlashParamItems.
    for (int32_t i = 0; i < kFlashParamItems; ++i) {
        small.AddItem(controls[0].get());
    }
    EXPECT_EQ(small.count, kFlashParamItems);
    EXPECT_FALSE(small.AddItem(controls[0].get()));
    // The null goes to the fixture's list because small is full and would refuse any control.
    EXPECT_FALSE(list.AddItem(nullptr));
}

}  // namespace

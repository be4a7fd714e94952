/*
 * Checks which keys and buttons count as a request to skip, and when a keyboard or pad counts as
 * present. Input comes from a process-wide scripted world: a test adds devices there, starts a
 * library over them, changes their state and runs a frame to make the change visible. Devices must
 * be added before the start, because the library is sized for those it finds then.
 */
#include "frame/SkipInput.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "input/InputScripted.h"
#include "qvDev/qvDev.h"

namespace {

// These are scan codes, which name a key's position and not its letter: 0x10 carries A on a French
// keyboard and Q on a US one. It stands for the keys that do not skip.
constexpr int32_t kScanEsc = 0x01, kScanSpace = 0x39, kScanEnter = 0x1C, kScanA = 0x10;

// A library of its own over the scripted devices the case adds.
class SkipInputTest : public ::testing::Test {
protected:
    void SetUp() override { InputGetScriptedWorld().Reset(); }
    // The library ends before its devices are taken away. KeyboardOrPadPresent never starts this
    // member, so Term also has to accept a library that was not initialised.
    void TearDown() override {
        library.Term();
        InputGetScriptedWorld().Reset();
    }
    void Start() { StartLibrary(library); }
    // The parameter hides the member of the same name, so a test can start a library of its own.
    // All of them work in the one block, which is zeroed here, so a library started earlier must
    // be terminated first.
    void StartLibrary(qvDev& library) {
        library.maxMice = 1;
        library.maxKeyboards = 1;
        library.maxGameControllers = 2;
        library.actionCount = 4;
        library.backend = kInputBackendScripted;
        block.assign(1 << 20, 0);
        library.arenaBase = block.data();
        library.arenaSize = block.size();
        library.EstimateArenaSize();  // the maxima come down to the devices present, as at the game's start
        ASSERT_EQ(library.Initialise(), 0);
    }
    void Frame() {
        library.ReadAll();
        library.Update(0.01f);
    }
    qvDev library;
    std::vector<uint8_t> block;
};

TEST_F(SkipInputTest, SkipKeysAndButtons) {
    InputScriptedWorld& world = InputGetScriptedWorld();
    const int32_t keyboard = world.AddKeyboard();
    const int32_t mouse = world.AddMouse();
    const int32_t pad = world.AddController(kInputClassPad, "Pad One", 2, 8, 1, 0);
    Start();
    // Of the mouse only button 0 skips, and of the pad a button does but the POV does not. POV 0
    // is a direction and -1 is centred, so 0 is the held state.
    const struct {
        const char* what;
        std::function<void(bool)> hold;
        bool skips;
    } cases[] = {
        {"ESC", [&](bool d) { world.SetKey(keyboard, kScanEsc, d); }, true},
        {"SPACE", [&](bool d) { world.SetKey(keyboard, kScanSpace, d); }, true},
        {"ENTER", [&](bool d) { world.SetKey(keyboard, kScanEnter, d); }, true},
        {"A", [&](bool d) { world.SetKey(keyboard, kScanA, d); }, false},
        {"pad button 5", [&](bool d) { world.SetButton(pad, 5, d); }, true},
        {"pad POV", [&](bool d) { world.SetPov(pad, 0, d ? 0 : -1); }, false},
        {"mouse button 0", [&](bool d) { world.SetButton(mouse, 0, d); }, true},
        {"mouse button 1", [&](bool d) { world.SetButton(mouse, 1, d); }, false},
    };
    Frame();
    EXPECT_FALSE(IsSkipPressed(library));
    for (const auto& c : cases) {
        c.hold(true);
        Frame();
        EXPECT_EQ(IsSkipPressed(library), c.skips) << c.what;
        // Released and checked again, so a held input cannot make the next case pass.
        c.hold(false);
        Frame();
        EXPECT_FALSE(IsSkipPressed(library)) << c.what << " released";
    }
    EXPECT_TRUE(HasKeyboardOrPad(library));
}

TEST_F(SkipInputTest, KeyboardOrPadPresent) {
    const struct {
        bool keyboard, pad, present;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    for (const auto& c : cases) {
        InputScriptedWorld& world = InputGetScriptedWorld();
        world.Reset();
        // The mouse is there in every case, so the first one shows that a mouse alone does not
        // count.
        world.AddMouse();
        if (c.keyboard) {
            world.AddKeyboard();
        }
        if (c.pad) {
            world.AddController(kInputClassPad, "Pad One", 2, 8, 0, 0);
        }
        qvDev own;
        StartLibrary(own);
        EXPECT_EQ(HasKeyboardOrPad(own), c.present) << c.keyboard << c.pad;
        own.Term();
    }
}

}  // namespace

/*
 * Walks the device calibration of GServicePhysics through its states without real hardware: a
 * made-up keyboard and wheel replace the global device list, and each simulated frame calls
 * CalibrateDevices once. Releasing SPACE moves the opening stages and the summary on, while
 * holding a single input binds it to the current action. A text callback catches what the
 * calibration prints, and the script it writes is read back from a temporary folder. The device
 * list and the callback are global, so the fixture saves them and puts them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../render/DebugTextRecorder.h"
#include "PhysicsTestSupport.h"
#include "physics/PhysicsCalibration.h"
#include "qvDebug/qvDebug.h"
#include "qvDev/qvDev.h"
#include "vehicle/PlayerControls.h"

namespace {

using physics_test::ServiceFixture;

// Sizes the action arrays and doubles as the index just past the last action, which the walk test
// uses to end the run early.
constexpr int32_t kActions = 4;

// A keyboard (SPACE, A, B) and a wheel with one axis half in the game's device list, and four driving
// actions of which three are calibrated ("car_brake" in lower case among them).
class PhysicsCalibrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before anything is replaced, since TearDown restores the globals from these
        // fields.
        savedDevices = g_qvDev.devices;
        savedSlots = g_qvDev.slotCount;
        Name(keyboard.name, "Keyboard");
        keyboard.kind = QV_DEV_KEYBOARD;
        keyboard.controls = keys;
        keyboard.controlCount = 3;
        Name(keys[0].name, "SPACE");
        Name(keys[1].name, "A");
        Name(keys[2].name, "B");
        Name(wheel.name, "Wheel \"GT\"");
        wheel.kind = QV_DEV_GAME_CONTROLLER;
        wheel.controls = axes;
        wheel.controlCount = 1;
        axes[0].kind = QV_CTRL_HALF_AXIS;
        Name(axes[0].name, "X+");
        for (int32_t i = 0; i < 3; ++i) {
            keys[i].device = &keyboard;
        }
        axes[0].device = &wheel;
        table[0] = &keyboard;
        table[1] = &wheel;
        g_qvDev.devices = table;
        g_qvDev.slotCount = 2;
        const char* names[kActions] = {"CAR_ACCEL", "car_brake", "MENU_UP", "BIKE_LEFT"};
        for (int32_t i = 0; i < kActions; ++i) {
            Name(actions[i].name, names[i]);
            actions[i].bindings = bindings[i];
            actions[i].bindingCapacity = 2;
            pointers[i] = &actions[i];
        }
        actions[0].AddBinding(&keys[2], 0, 0);  // the old binding goes
        controls.actions = pointers;
        controls.actionCount = kActions;
        S().playerInputSource.player = &controls;
        folder = TempFolder();
        S().calibration.folder = folder.c_str();
        qvDebug& text = qvDebugGetLibrary();
        savedText = text.textCallback;
        text.textCallback = &RecordDebugText;
        // The recorded lines are shared between tests, so leftovers must go before the first frame
        // or Printed could match them.
        DebugTextLines().clear();
    }
    void TearDown() override {
        g_qvDev.devices = savedDevices;
        g_qvDev.slotCount = savedSlots;
        // The controls are a member of this fixture and die with it, so the service must not keep
        // their address.
        S().playerInputSource.player = nullptr;
        qvDebugGetLibrary().textCallback = savedText;
        DebugTextLines().clear();
    }
    static void Name(char (&out)[kDevNameSize], const char* text) { std::snprintf(out, sizeof out, "%s", text); }
    // The pattern is a writable array because mkdtemp fills in the X's in place. If no folder can
    // be made, the current one is used. Both results end in a slash, as the file name is appended
    // directly.
    static std::string TempFolder() {
        char pattern[] = "/tmp/calibrationXXXXXX";
        const char* made = mkdtemp(pattern);
        return made ? std::string(made) + "/" : std::string("./");
    }
    GServicePhysics& S() { return *fixture.service; }
    // One frame of the device step's edges: the key went up this frame.
    void ReleaseSpace() {
        keys[0].flags = 0;
        keys[0].flags2 = kDevCtrlReleased;
    }
    // Clears the release edge after the step, so one ReleaseSpace counts for one frame; without
    // that a single release would be seen again by the next state. The held flags stay as they
    // are, which lets a pressed key last over many frames.
    int32_t Frame(float dt = 0.1f) {
        S().CalibrateDevices(dt);
        keys[0].flags2 = 0;
        return S().calibration.state;
    }
    static void Press(qvDevControl& key, bool down) { key.flags = down ? kDevCtrlDown : 0; }
    bool Printed(const std::string& line) const {
        for (const DebugTextLine& l : DebugTextLines()) {
            if (l.text == line) {
                return true;
            }
        }
        return false;
    }

    ServiceFixture fixture;
    qvDevDevice keyboard;
    qvDevDevice wheel;
    qvDevControl keys[3];
    qvDevControl axes[1];
    qvDevDevice* table[2] = {};
    // Two places for each action, matching the bindingCapacity given in SetUp.
    qvDevBinding bindings[kActions][2];
    qvDevAction actions[kActions];
    qvDevAction* pointers[kActions] = {};
    PlayerControls controls{};
    qvDevDevice** savedDevices = nullptr;
    int32_t savedSlots = 0;
    std::string folder;
    qvDebugTextFn savedText = nullptr;
};

// The cases fit a match on the start of the name that ignores case: "Bike_Left" passes, while
// "BIK" and "CA" are too short to pass.
TEST_F(PhysicsCalibrationTest, CalibratedActionsByTheirNameInAnyCase) {
    const struct {
        const char* name;
        bool calibrated;
    } cases[] = {{"CAR_ACCEL", true}, {"car_brake", true}, {"Bike_Left", true}, {"BIK", false},
                 {"MENU_UP", false},  {"CA", false},       {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsCalibratedAction(c.name), c.calibrated) << c.name;
    }
}

// Changes are measured against a snapshot taken at rest, which holds the three keys and the one
// axis. The axis at 0.2 stays below the quarter and is ignored, at 0.3 it counts, and a key
// pressed on top of it makes two.
TEST_F(PhysicsCalibrationTest, AnAxisCountsBeyondAQuarterAndAButtonByItsHeldBit) {
    std::vector<CalibrationInput> snapshot;
    SnapshotInputs(g_qvDev, snapshot);
    ASSERT_EQ(snapshot.size(), 4u);
    CalibrationChange changes[4];
    axes[0].value = 0.2f;
    EXPECT_EQ(DetectChangedInputs(snapshot, changes, 4), 0);
    axes[0].value = 0.3f;
    ASSERT_EQ(DetectChangedInputs(snapshot, changes, 4), 1);
    EXPECT_EQ(changes[0].control, &axes[0]);
    EXPECT_EQ(changes[0].rising, 1);
    Press(keys[1], true);
    EXPECT_EQ(DetectChangedInputs(snapshot, changes, 4), 2);
    EXPECT_EQ(DetectChangedInputs(snapshot, changes, 1), 1);  // never more than asked for
}

TEST_F(PhysicsCalibrationTest, WalksTheActionsBindsOneInputEachAndWritesTheScript) {
    // Supplies a place for CAR_ACCEL alone. Its script line therefore carries "2 C", while
    // car_brake, for which this returns false, is written with "0 A".
    S().calibration.actionPlace = [](const char* name, CalibrationActionPlace& out) {
        if (std::strcmp(name, "CAR_ACCEL") != 0) {
            return false;
        }
        out.page = 2;
        out.group = 'C';
        return true;
    };
    S().RequestCalibration();
    EXPECT_EQ(Frame(), kCalibrationSnapshot);
    EXPECT_TRUE(Printed("*** NEW DEVICE INI FILE WILL BE SAVE AS DevicePCNew.ini"));
    EXPECT_TRUE(Printed("Move then Release all axle and button and press a SPACE KEY"));
    ReleaseSpace();
    EXPECT_EQ(Frame(), kCalibrationShowInputs);
    axes[0].value = 0.5f;
    // Cleared so that the line looked for below must come from the next frame.
    DebugTextLines().clear();
    EXPECT_EQ(Frame(), kCalibrationShowInputs);
    EXPECT_TRUE(Printed("Detected : Wheel \"GT\"[1] - X+ - NORMAL"));
    axes[0].value = 0.0f;
    ReleaseSpace();
    // Start and NextAction each take a frame of their own, so it needs three frames from the
    // release until the first action waits for input.
    EXPECT_EQ(Frame(), kCalibrationStart);
    EXPECT_EQ(Frame(), kCalibrationNextAction);
    EXPECT_EQ(Frame(), kCalibrationWaitInput);  // CAR_ACCEL: its old binding gone
    EXPECT_EQ(actions[0].bindingCount, 0);

    // Two buttons at once: the warning, and nothing bound however long they are held.
    Press(keys[1], true);
    Press(keys[2], true);
    DebugTextLines().clear();
    // Ten frames of 0.1 s make a full second, twice the hold time, so a binding here could not be
    // missed for lack of time.
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(Frame(), kCalibrationWaitInput);
    }
    EXPECT_TRUE(Printed("Please, press only 1 axle !!"));
    EXPECT_TRUE(Printed("Press any key or axle for action [CAR_ACCEL]"));
    EXPECT_EQ(actions[0].bindingCount, 0);
    // One button held past half a second is bound.
    Press(keys[2], false);
    // The second spent with two keys down does not count towards the hold: A alone still needs its
    // own half second. Five frames reach 0.5 s and leave it waiting, and the sixth goes past it
    // and binds.
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Frame(), kCalibrationWaitInput);
    }
    EXPECT_EQ(Frame(), kCalibrationWaitRelease);
    ASSERT_EQ(actions[0].bindingCount, 1);
    EXPECT_EQ(actions[0].bindings[0].control, &keys[1]);
    EXPECT_EQ(actions[0].bindings[0].invert, 0);
    EXPECT_EQ(Frame(), kCalibrationWaitRelease);  // still held
    Press(keys[1], false);
    EXPECT_EQ(Frame(), kCalibrationNextAction);

    // "car_brake" in lower case: the wheel's axis.
    EXPECT_EQ(Frame(), kCalibrationWaitInput);
    axes[0].value = 0.8f;
    // The same six frames of 0.1 s as for the key, with the state checked after the last one.
    for (int32_t i = 0; i < 6; ++i) {
        Frame();
    }
    EXPECT_EQ(S().calibration.state, kCalibrationWaitRelease);
    EXPECT_EQ(actions[1].bindings[0].control, &axes[0]);
    axes[0].value = 0.0f;
    EXPECT_EQ(Frame(), kCalibrationNextAction);
    // Skipping an action that is not calibrated uses up one frame and stays in the same state.
    EXPECT_EQ(Frame(), kCalibrationNextAction);  // MENU_UP is passed over
    EXPECT_EQ(actions[2].bindingCount, 0);
    EXPECT_EQ(Frame(), kCalibrationWaitInput);   // BIKE_LEFT: left unbound
    Frame();
    // Jumps past the last action instead of binding BIKE_LEFT. The summary follows, and BIKE_LEFT,
    // having no binding, gets no line in the script.
    S().calibration.state = kCalibrationNextAction;
    S().calibration.index = kActions;
    EXPECT_EQ(Frame(), kCalibrationSummary);
    DebugTextLines().clear();
    EXPECT_EQ(Frame(), kCalibrationSummary);
    EXPECT_TRUE(Printed("Action [CAR_ACCEL] = 0 0.000000"));
    // Leaving the summary ends the run: the state returns to the snapshot, the request is cleared,
    // and the script can be read.
    ReleaseSpace();
    EXPECT_EQ(Frame(), kCalibrationSnapshot);
    EXPECT_EQ(S().calibrationRequested, 0);

    // Opened as binary so that the carriage returns in the expected text are compared as written.
    std::ifstream in(folder + kCalibrationFileName, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The action's controls-screen place kept; a double quote in a device name becomes an apostrophe.
    EXPECT_EQ(text.str(),
              "AddAction\t\"CAR_ACCEL\" \"ALL\" 2 C \"Keyboard\" \"0\" \"A\" 0 0\r\n"
              "AddAction\t\"car_brake\" \"ALL\" 0 A \"Wheel 'GT'\" \"0\" \"X+\" 0 0\r\n");
}

// With an empty device list the step prints nothing and leaves the request standing, so the test
// has to take it back itself.
TEST_F(PhysicsCalibrationTest, NothingWithoutAKeyboard) {
    g_qvDev.slotCount = 0;
    S().RequestCalibration();
    S().CalibrateDevices(0.1f);
    EXPECT_TRUE(DebugTextLines().empty());
    EXPECT_EQ(S().calibrationRequested, 1);
    S().calibrationRequested = 0;
}

}  // namespace

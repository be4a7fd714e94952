// The device, action and driving-input commands run through the real configuration table over the
// scripted input backend: the sizes of the input library and the controls records, the bindings that
// "ADDACTION" and "ADDACTIONAND" make, the exclusive groups, and the force-feedback and input-shaping
// values of the driving model.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/TestLog.h"
#include "app/GSConfig.h"
#include "app/GServiceHooks.h"
#include "physics/GServicePhysics.h"
#include "camera/CameraControl.h"
#include "input/InputScripted.h"
#include "physics/ForceFeedbackTuning.h"
#include "player/CPlayerInput.h"
#include "player/GSDevice.h"
#include "qvDev/qvDev.h"
#include "qvPhysVehicle/InputShaping.h"

namespace {

// Drives the global configuration against a made-up set of devices: one keyboard and two identical
// pads, with no mouse and no wheel. Tests that only set values use Run alone; those that need
// bindings call Start first.
class ConfigDeviceCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The devices and the backend are set before any test can call Start, because the device
        // service is initialised on top of them.
        InputScriptedWorld& world = InputGetScriptedWorld();
        world.Reset();
        world.AddKeyboard();
        world.AddController(kInputClassPad, "Pad", 6, 13, 1, 0);
        world.AddController(kInputClassPad, "Pad", 6, 13, 1, 0);
        g_qvDev.backend = kInputBackendScripted;
    }
    // The service is ended first, while the sizes and records it was started with are still in
    // place. Everything after that puts back process-wide state that the next test would otherwise
    // inherit.
    void TearDown() override {
        if (started) {
            GetDeviceService().Term();
        }
        // The records are freed before the settings are overwritten, since the settings hold the
        // only pointer used here to reach them.
        config.FreePlayerControls();
        config.settings = GSConfigSettings{};
        // Sizes of zero let the next test state its own from the beginning.
        g_qvDev.maxMice = g_qvDev.maxKeyboards = g_qvDev.maxGameControllers = 0;
        g_qvDev.actionCount = g_qvDev.bindingSlotCount = 0;
        g_qvDev.backend = kInputBackendSDL;
        GetActionDefinitions() = CActionDefinitions{};
        GetForceFeedbackTuning() = ForceFeedbackTuning{};
        GetInputShaping() = InputShaping{};
        GetCameraControl() = CameraControl{};
    }

    // Each call builds a new table over the same configuration, so values carry over from one call
    // to the next. The line end is added here, so callers leave it off the last line. A failed
    // assertion ends only this function, not the calling test.
    void Run(const std::string& lines) {
        GSConfigCommandTable table(config);
        ASSERT_TRUE(table.ready);
        const std::string text = lines + "\r\n";
        qvScriptRun(&table, text.data(), static_cast<uint32_t>(text.size()), "");
    }

    // Sizes the library and the records as the system script does, then starts the device service,
    // which hands the library's actions out to the records.
    void Start(int players, int actions, int channels) {
        // The players are stated before the actions and the actions before the channels, because
        // each size is worked out from the values known at that moment.
        Run("NBMAXKEYBOARDS = 1\r\nNBMAXMICE = 0\r\nNBMAXJOYSTICKS = 2\r\nNBMAXPLAYERS = " + std::to_string(players) +
            "\r\nNBMAXACTIONSPERPLAYER = " + std::to_string(actions) +
            "\r\nNMAXCHANNELPERACTIONS = " + std::to_string(channels));
        ASSERT_TRUE(GetDeviceService().Init(nullptr));
        // Set only after Init has succeeded, so that TearDown does not end a service that never
        // started.
        started = true;
    }

    // The index is not checked; n must be below the localPlayerCount the script has set.
    PlayerControls& Player(int n) { return config.settings.controls[n]; }
    // Gives null when either the device or the control is missing. Two missing controls would
    // compare equal, so a test that relies on one also checks it against null.
    qvDevControl* ControlOf(int32_t kind, int32_t n, const char* name) {
        qvDevDevice* device = g_qvDev.FindDevice(kind, n);
        return device ? device->FindControlByName(name) : nullptr;
    }

    GSConfig& config = GetConfig();  // the device service hands its actions to this one
    ScopedLogCapture capture{*config.library};
    bool started = false;
};

TEST_F(ConfigDeviceCommands, SizesFollowTheOrderOfTheCommands) {
    struct Case {
        const char* script;
        int32_t players;
        int32_t listLength;
        int32_t libraryActions;
        int32_t bindingSlots;
    };
    // In the first case 2 players with 8 actions make 16 library actions, and 4 channels for each
    // make 64 binding slots. In the second the actions are multiplied by zero players, yet the
    // slots still come to 2 * 8 * 4 = 64, because both numbers are known by the time the channels
    // are stated.
    const Case cases[] = {
        {"NBMAXPLAYERS = 2\r\nNBMAXACTIONSPERPLAYER = 8\r\nNMAXCHANNELPERACTIONS = 4", 2, 8, 16, 64},
        // Actions sized before the players: the library is sized for zero players, the lists stay empty.
        {"NBMAXACTIONSPERPLAYER = 8\r\nNBMAXPLAYERS = 2\r\nNMAXCHANNELPERACTIONS = 4", 2, 0, 0, 64},
        {"NBMAXPLAYERS = 0\r\nNBMAXACTIONSPERPLAYER = 8", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The records of the previous case are released before the settings that point to them are
        // cleared. The slot count is zeroed by hand because the last case has no channel command
        // that would set it.
        config.FreePlayerControls();
        config.settings = GSConfigSettings{};
        g_qvDev.bindingSlotCount = 0;
        Run(c.script);
        EXPECT_EQ(config.settings.localPlayerCount, c.players);
        for (int32_t p = 0; p < c.players; ++p) {
            EXPECT_EQ(Player(p).actionCount, c.listLength);
            for (int32_t a = 0; a < c.listLength; ++a) {
                // The lists have their length but hold no actions yet; those are handed out when
                // the device service starts.
                EXPECT_EQ(Player(p).actions[a], nullptr);
            }
        }
        EXPECT_EQ(g_qvDev.actionCount, c.libraryActions);
        EXPECT_EQ(g_qvDev.bindingSlotCount, c.bindingSlots);
    }

    Run("NBMAXKEYBOARDS = 2\r\nNBMAXMICE = 3\r\nNBMAXJOYSTICKS = 4");
    EXPECT_EQ(g_qvDev.maxKeyboards, 2);
    EXPECT_EQ(g_qvDev.maxMice, 3);
    EXPECT_EQ(g_qvDev.maxGameControllers, 4);
    // Refused values leave what was there before: 4 controllers from the line above, and 0 players
    // and 8 actions from the last case. Each refusal is logged with the command and the value.
    Run("NBMAXJOYSTICKS = -1\r\nNBMAXPLAYERS = 5\r\nNBMAXACTIONSPERPLAYER = 5000\r\nNMAXCHANNELPERACTIONS = -2");
    EXPECT_EQ(g_qvDev.maxGameControllers, 4);
    EXPECT_EQ(config.settings.localPlayerCount, 0);
    EXPECT_EQ(config.settings.actionsPerPlayer, 8);
    for (const char* refused : {"NBMAXJOYSTICKS: -1 is refused", "NBMAXPLAYERS: 5 is refused",
                                "NBMAXACTIONSPERPLAYER: 5000 is refused", "NMAXCHANNELPERACTIONS: -2 is refused"}) {
        EXPECT_TRUE(capture.channel.Contains(refused)) << refused;
    }
}

// The device profile states the sizes again after the device service handed out its actions: the
// records keep those actions; another size cannot be taken by a library already carved.
TEST_F(ConfigDeviceCommands, ARunningLibraryKeepsItsSizesAndTheHandedOutActions) {
    Start(1, 4, 2);
    qvDevAction* const first = Player(0).actions[0];
    ASSERT_NE(first, nullptr);
    // The address is kept to show that the records are not allocated again, which would lose the
    // actions handed out to them.
    PlayerControls* const records = config.settings.controls;

    // Stating the same sizes again is accepted silently, so the error count must still be zero.
    Run("NBMAXPLAYERS = 1\r\nNBMAXACTIONSPERPLAYER = 4\r\nNMAXCHANNELPERACTIONS = 2\r\nNBMAXJOYSTICKS = 2");
    EXPECT_EQ(config.settings.controls, records);
    EXPECT_EQ(Player(0).actions[0], first);
    EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_ERROR), 0);

    // All four sizes differ from the running ones. Each is refused on its own with one error,
    // which makes four, and the old values stay in force.
    Run("NBMAXPLAYERS = 2\r\nNBMAXACTIONSPERPLAYER = 9\r\nNMAXCHANNELPERACTIONS = 3\r\nNBMAXJOYSTICKS = 3");
    EXPECT_EQ(config.settings.controls, records);
    EXPECT_EQ(config.settings.localPlayerCount, 1);
    EXPECT_EQ(Player(0).actionCount, 4);
    EXPECT_EQ(Player(0).actions[0], first);
    EXPECT_EQ(g_qvDev.actionCount, 4);
    EXPECT_EQ(config.settings.channelsPerAction, 2);
    EXPECT_EQ(g_qvDev.maxGameControllers, 2);
    EXPECT_TRUE(capture.channel.Contains("NBMAXPLAYERS: the input library runs with 1 already; 2 is refused"));
    EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_ERROR), 4);
}

TEST_F(ConfigDeviceCommands, AddActionBindsEachPlayersDeviceAndRegistersTheMenuAction) {
    Start(2, 4, 2);
    // The lines cover a fixed device for all players, a device for each player, a second binding
    // for one player, a device that is absent, a player that does not exist and a name that is too
    // long.
    Run("ADDACTION MENU_VALIDATE ALL 3 B Keyboard 0 ENTER 0 0\r\n"
        "ADDACTION MENU_BACK ALL 0 A Pad ALL BUTTON_1 1 0\r\n"
        "ADDACTION MENU_BACK 1 0 A Keyboard 0 ESC\r\n"
        "ADDACTION CAR_HORN ALL 1 B Wheel ALL BUTTON_0 0 0\r\n"
        "ADDACTION MENU_QUIT 7 0 A Keyboard 0 ESC 0 0\r\n"
        "ADDACTION MENU_NAME_OF_MORE_THAN_31_CHARACTERS ALL 0 A Keyboard 0 ESC");

    qvDevControl* enter = ControlOf(QV_DEV_KEYBOARD, 0, "ENTER");
    qvDevControl* esc = ControlOf(QV_DEV_KEYBOARD, 0, "ESC");
    ASSERT_NE(enter, nullptr);
    ASSERT_NE(esc, nullptr);
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        qvDevAction* validate = Player(p).actions[0];
        qvDevAction* back = Player(p).actions[1];
        qvDevAction* horn = Player(p).actions[2];
        EXPECT_STREQ(validate->name, "MENU_VALIDATE");
        ASSERT_EQ(validate->bindingCount, 1);
        EXPECT_EQ(validate->bindings[0].control, enter);

        // Device "ALL": each player takes the pad of its own number, with the invert flag.
        EXPECT_STREQ(back->name, "MENU_BACK");
        ASSERT_GE(back->bindingCount, 1);
        EXPECT_EQ(back->bindings[0].control, ControlOf(QV_DEV_GAME_CONTROLLER, p, "BUTTON_1"));
        EXPECT_NE(back->bindings[0].control, nullptr);
        EXPECT_EQ(back->bindings[0].invert, 1);
        // The line for player 1 alone finds the action already named MENU_BACK and adds the ESC
        // key to it, so that player has two bindings and player 0 keeps one.
        EXPECT_EQ(back->bindingCount, p == 1 ? 2 : 1);

        // No wheel: the action is named all the same, without bindings.
        EXPECT_STREQ(horn->name, "CAR_HORN");
        EXPECT_EQ(horn->bindingCount, 0);
        // The fourth action is still unnamed: neither the refused player nor the refused name used
        // up a place.
        EXPECT_STREQ(Player(p).actions[3]->name, "");
    }
    EXPECT_EQ(Player(1).actions[1]->bindings[1].control, esc);
    // The two trailing numbers were left out of that line, and a missing invert flag reads as 0.
    EXPECT_EQ(Player(1).actions[1]->bindings[1].invert, 0);
    EXPECT_TRUE(capture.channel.Contains("ADDACTION: player 7 of 2 is refused"));
    EXPECT_TRUE(capture.channel.Contains("ADDACTION: the action name MENU_NAME_OF_MORE_THAN_31_CHARACTERS is longer"));

    struct Expected {
        const char* action;
        const char* control;
        const char* device;
        uint8_t deviceNumber;
        uint8_t invert;
        uint8_t page;
        uint8_t group;
    };
    // One definition is kept for each accepted line, in script order, so MENU_BACK appears twice.
    // Device "ALL" is stored as number 0, and the group letter as its distance from A, so B is 1.
    // MENU_QUIT is listed although its player was refused, while the name that is too long is not.
    const Expected expected[] = {
        {"MENU_VALIDATE", "ENTER", "Keyboard", 0, 0, 3, 1},
        {"MENU_BACK", "BUTTON_1", "Pad", 0, 1, 0, 0},
        {"MENU_BACK", "ESC", "Keyboard", 0, 0, 0, 0},
        {"CAR_HORN", "BUTTON_0", "Wheel", 0, 0, 1, 1},
        {"MENU_QUIT", "ESC", "Keyboard", 0, 0, 0, 0},
    };
    const CActionDefinitions& definitions = GetActionDefinitions();
    ASSERT_EQ(definitions.count, 5);
    for (int i = 0; i < definitions.count; ++i) {
        SCOPED_TRACE(i);
        const CActionDefinition& d = definitions.definitions[i];
        EXPECT_STREQ(d.actionName, expected[i].action);
        EXPECT_STREQ(d.controlName, expected[i].control);
        EXPECT_STREQ(d.deviceName, expected[i].device);
        EXPECT_EQ(d.deviceNumber, expected[i].deviceNumber);
        EXPECT_EQ(d.invert, expected[i].invert);
        EXPECT_EQ(d.page, expected[i].page);
        EXPECT_EQ(d.actionGroup, expected[i].group);
    }
}

TEST_F(ConfigDeviceCommands, AddActionAndMakesAnAllOfActionOnlyWhereTheControlExists) {
    Start(1, 3, 2);
    Run("ADDACTION MENU_BACK 0 0 A Wheel 0 BUTTON_1\r\n"  // named, unbound: ADDACTIONAND may take it
        "ADDACTIONAND BOT_PAD 0 Keyboard 0 ENTER\r\n"
        "ADDACTIONAND BOT_PAD 0 Pad 1 BUTTON_2 1 1\r\n"
        "ADDACTIONAND NO_DEVICE 0 Wheel 0 BUTTON_0");
    // The first line could only name this action, as there is no wheel. With no binding on it, it
    // was free for BOT_PAD to take over, and the second BOT_PAD line added to the same action
    // instead of taking a new one.
    qvDevAction* action = Player(0).actions[0];
    EXPECT_STREQ(action->name, "BOT_PAD");
    ASSERT_EQ(action->bindingCount, 2);
    EXPECT_EQ(action->bindings[0].control, ControlOf(QV_DEV_KEYBOARD, 0, "ENTER"));
    EXPECT_EQ(action->bindings[1].control, ControlOf(QV_DEV_GAME_CONTROLLER, 1, "BUTTON_2"));
    EXPECT_EQ(action->bindings[1].invert, 1);
    EXPECT_EQ(action->bindings[1].fullAxis, 1);
    EXPECT_EQ(action->type, QV_ACTION_ALL);
    EXPECT_EQ(action->combineMode, QV_COMBINE_MAX);
    // NO_DEVICE asks for a wheel control, which is not there. Unlike ADDACTION, the command then
    // does not even name an action, so the next one stays empty.
    EXPECT_STREQ(Player(0).actions[1]->name, "");
    EXPECT_EQ(GetActionDefinitions().count, 1);  // only ADDACTION registers menu actions
}

// A letter stands for its distance from A, so "AB" pairs groups 0 and 1. The valid range is 0 to
// 31: "`" is 31, "a" would be 32 and "@" would be -1, and a pair with a letter outside the range
// changes nothing.
TEST_F(ConfigDeviceCommands, ExclusionsPairGroupLetters) {
    struct Case {
        const char* line;
        std::vector<std::pair<int, int>> pairs;
    };
    const Case cases[] = {
        {"ACTIONSEXCLUSIONS \"AB CD\"", {{0, 1}, {2, 3}}},
        {"ACTIONSEXCLUSIONS \"BD  BE\tC\"", {{1, 3}, {1, 4}}},  // the lone letter is ignored
        {"ACTIONSEXCLUSIONS A", {}},
        {"ACTIONSEXCLUSIONS A`", {{0, 31}}},  // "`" is the 32nd group
        {"ACTIONSEXCLUSIONS Aa", {}},         // beyond the 32 groups
        {"ACTIONSEXCLUSIONS @A", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Exclusions add up over commands, so the masks are cleared before each case.
        GetActionDefinitions() = CActionDefinitions{};
        Run(c.line);
        uint32_t expected[kActionGroupCount] = {};
        // An exclusion works both ways, so each pair sets a bit in both masks. For "BD  BE" group
        // 1 gets bits 3 and 4, and groups 3 and 4 each get bit 1.
        for (const auto& [group, other] : c.pairs) {
            expected[group] |= 1u << other;
            expected[other] |= 1u << group;
        }
        for (int g = 0; g < kActionGroupCount; ++g) {
            EXPECT_EQ(GetActionDefinitions().exclusionMasks[g], expected[g]) << g;
        }
    }
    GetActionDefinitions() = CActionDefinitions{};
    Run("ACTIONSEXCLUSIONS AB\r\nACTIONSEXCLUSIONS AC");  // masks are only added to
    // Bit 1 comes from AB and bit 2 from AC; the second command has kept the first one's bit.
    EXPECT_EQ(GetActionDefinitions().exclusionMasks[0], 0b110u);
}

TEST_F(ConfigDeviceCommands, ForceFeedbackTableTakesItsRows) {
    // The factor is checked before the slip rows are sent, because row 0 then overwrites the cell
    // it is stored in.
    Run("FFB_FACTOR 0.5");
    EXPECT_FLOAT_EQ(GetForceFeedbackTuning().Factor(), 0.5f);
    // The lines ending in 9 9 name rows that must not disturb the cells checked below.
    Run("FFB_SLIPANGLE 0 0.2 0.7\r\nFFB_SLIPANGLE 1 0.3 1.0\r\nFFB_SLIPANGLE 2 9 9\r\nFFB_SLIPANGLE -1 9 9\r\n"
        "FFB_SPEEDFACTOR 1 30 0.7\r\nFFB_SPEEDFACTOR 3 9 9\r\n"
        "FFB_LOADFROMACCEL 0.5 0.4 0.2\r\nFFB_LOADFACTOR 1.0 0.8 0.6");
    const ForceFeedbackTuning& t = GetForceFeedbackTuning();
    EXPECT_FLOAT_EQ(t.slip[0][0], 0.2f);
    EXPECT_FLOAT_EQ(GetForceFeedbackTuning().Factor(), 0.2f);  // the factor shares the first cell
    EXPECT_FLOAT_EQ(t.slip[0][1], 0.7f);
    EXPECT_FLOAT_EQ(t.slip[1][0], 0.3f);
    EXPECT_FLOAT_EQ(t.slip[1][1], 1.0f);
    // 30 miles per hour become about 13.41 metres per second; the factor beside it is stored as
    // given.
    EXPECT_FLOAT_EQ(t.speed[1], 30.0f * 0.4469444f);  // miles per hour into metres per second
    EXPECT_FLOAT_EQ(t.speedFactor[1], 0.7f);
    // Row 2 was never given, so it still reads 0 next to the row that was written.
    EXPECT_FLOAT_EQ(t.speed[2], 0.0f);
    const float loadFromAccel[] = {0.5f, 0.4f, 0.2f};
    const float loadFactor[] = {1.0f, 0.8f, 0.6f};
    for (int i = 0; i < kForceFeedbackLoadValues; ++i) {
        EXPECT_FLOAT_EQ(t.loadFromAccel[i], loadFromAccel[i]);
        EXPECT_FLOAT_EQ(t.loadFactor[i], loadFactor[i]);
    }
}

TEST_F(ConfigDeviceCommands, InputShapingCameraAndMouseValues) {
    // PEDALSSEPARATED takes any value but 0 as on. INVERTACCEL and INVERTBRAKE have no value to
    // check; they are covered by the last line of the test, which makes sure that no command was
    // unknown.
    Run("STEERINGDEADZONE = 0.05\r\nACCELDEADZONE = 0.1\r\nBRAKEDEADZONE = 0.15\r\nCAMERADEADZONE = 0.2\r\n"
        "STEERINGLINEARITY = 1.5\r\nSTEERINGTURN = 0.75\r\nPEDALSSEPARATED = 2\r\nSETINVERTMOUSE = TRUE\r\n"
        "INVERTACCEL\r\nINVERTBRAKE");
    const InputShaping& s = GetInputShaping();
    EXPECT_FLOAT_EQ(s.steeringDeadZone, 0.05f);
    EXPECT_FLOAT_EQ(s.accelDeadZone, 0.1f);
    EXPECT_FLOAT_EQ(s.brakeDeadZone, 0.15f);
    EXPECT_FLOAT_EQ(GetCameraControl().deadZone, 0.2f);
    EXPECT_FLOAT_EQ(s.steeringLinearity, 1.5f);
    EXPECT_FLOAT_EQ(s.steeringTurn, 0.75f);
    EXPECT_TRUE(s.pedalsSeparated);
    EXPECT_TRUE(config.settings.invertMouse);
    // Only the upper-case word TRUE turns the mouse inversion on. The lower-case word counts as
    // off and clears the value set above.
    Run("PEDALSSEPARATED = 0\r\nSETINVERTMOUSE = true");
    EXPECT_FALSE(GetInputShaping().pedalsSeparated);
    EXPECT_FALSE(config.settings.invertMouse);
    EXPECT_FALSE(capture.channel.Contains("Command unknown"));
}

}  // namespace

namespace {

// The calibration's script read back through the configuration runner binds every calibrated action as
// it was, and keeps each action's controls-screen place.
TEST_F(ConfigDeviceCommands, CalibrationScriptReadsBackToTheSameBindings) {
    Start(1, 4, 2);
    // Two driving actions and one menu action are bound. They differ in letter case, device
    // number, invert flag, page and group, so that a field lost or mixed up on the way through the
    // file would show.
    Run("ADDACTION CAR_ACCEL ALL 2 C Keyboard 0 A 0 0\r\n"
        "ADDACTION car_brake ALL 1 B Pad 1 BUTTON_1 1 0\r\n"
        "ADDACTION MENU_BACK ALL 0 A Keyboard 0 ESC 0 0");
    GServicePhysics& physics = GetPhysicsService();
    ASSERT_EQ(physics.playerInputSource.player, &Player(0));  // the device service handed them over
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/devicecalXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string prefix = std::string(folder) + "/";
    // The calibration keeps a bare pointer into prefix, so the folder is set back right after the
    // writing, before prefix goes out of scope.
    physics.calibration.folder = prefix.c_str();
    physics.calibration.actionPlace = &CalibrationActionPlaceOf;
    ASSERT_TRUE(physics.WriteCalibration());
    physics.calibration.folder = "";
    physics.calibration.actionPlace = nullptr;

    std::ifstream in(prefix + "DevicePCNew.ini", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The menu action is left out of the file. Names keep their letter case, the group is written
    // as a letter again, and the pad's number, button and invert flag come from the live binding.
    EXPECT_EQ(text.str(),
              "AddAction\t\"CAR_ACCEL\" \"ALL\" 2 C \"Keyboard\" \"0\" \"A\" 0 0\r\n"
              "AddAction\t\"car_brake\" \"ALL\" 1 B \"Pad\" \"1\" \"BUTTON_1\" 1 0\r\n");

    struct Bound {
        qvDevControl* control;
        uint16_t invert;
    };
    // The controls and flags are remembered and the bindings then cleared, so whatever is found
    // after the script has run can only come from the file.
    std::vector<Bound> before;
    for (int32_t i = 0; i < 2; ++i) {
        qvDevAction* action = Player(0).actions[i];
        ASSERT_EQ(action->bindingCount, 1);
        before.push_back({action->bindings[0].control, action->bindings[0].invert});
        action->ClearBindings();
    }
    // The definitions are emptied as well, so that the page and group checked at the end are those
    // read back from the script.
    GetActionDefinitions() = CActionDefinitions{};
    Run(text.str());
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const qvDevAction* action = Player(0).actions[i];
        ASSERT_EQ(action->bindingCount, 1);
        EXPECT_EQ(action->bindings[0].control, before[i].control);
        EXPECT_EQ(action->bindings[0].invert, before[i].invert);
    }
    // Ties the result to the second pad by name; comparing before and after alone would not tell
    // which pad was bound.
    EXPECT_EQ(before[1].control, ControlOf(QV_DEV_GAME_CONTROLLER, 1, "BUTTON_1"));
    const CActionDefinition* accel = GetActionDefinitions().Find("CAR_ACCEL");
    ASSERT_NE(accel, nullptr);
    EXPECT_EQ(accel->page, 2);
    // The group went out as the letter C and comes back as 2, its distance from A.
    EXPECT_EQ(accel->actionGroup, 2);
}

}  // namespace

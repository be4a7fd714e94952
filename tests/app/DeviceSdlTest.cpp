// The game's input path headless, on the real SDL backend: the window's pump and the device service
// run their frames while synthetic SDL keyboard and controller events are pushed, and controllers are
// plugged in and out through SDL's virtual joysticks.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../support/SysLibraryReset.h"
#include "app/GSConfig.h"
#include "frame/GSSys.h"
#include "input/InputSynthetic.h"
#include "player/CPlayerInput.h"
#include "player/GSDevice.h"
#include "qvDev/qvDev.h"
#include "qvStore/qvStore.h"
#include "qvSys/qvSys.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

class DeviceSdl : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSysLibrary();  // a window of its own, which the pump makes active
        ASSERT_TRUE(sys.Init(nullptr));
        ASSERT_NE(g_qvSys.window, nullptr) << "the offscreen window";
        GSConfig& config = GetConfig();
        ASSERT_TRUE(config.CreatePlayerControls(1));
        ASSERT_TRUE(config.CreatePlayerActionLists(8));
        config.settings.channelsPerAction = 4;
        GetActionDefinitions() = CActionDefinitions{};
        map = std::make_unique<CPlayerInput>();
    }
    void TearDown() override {
        StopDevices();
        for (int32_t handle : plugged) {
            InputSyntheticDetachController(handle);
        }
        GetConfig().FreePlayerControls();
        GetActionDefinitions() = CActionDefinitions{};
        sys.Term();
        ResetSysLibrary();
    }

    // The device service as the game starts it, with the script's actions named and defined.
    void StartDevices() {
        g_qvDev.maxMice = 1;
        g_qvDev.maxKeyboards = 1;
        g_qvDev.maxGameControllers = 2;
        g_qvDev.actionCount = 8;
        g_qvDev.bindingSlotCount = 32;
        g_qvDev.backend = kInputBackendSDL;
        ASSERT_TRUE(device.Init(nullptr));
        device.SetKeyMap(map.get());
        const char* const names[] = {"MENU_VALIDATE", "CAR_ACCEL", "CAR_HORN"};
        for (int32_t i = 0; i < 3; ++i) {
            Action(i)->SetName(names[i]);
        }
        CActionDefinitions& definitions = GetActionDefinitions();
        definitions.Clear();
        definitions.Add("MENU_VALIDATE", "ENTER", "Keyboard", 0, false, false, 1, 0);
        definitions.Add("CAR_ACCEL", "BUTTON_7", "Pad", 0, false, false, 2, 1);
        definitions.Add("CAR_HORN", "BUTTON_0", "Pad", 0, false, false, 2, 1);
        started = true;
    }
    void StopDevices() {
        if (started) {
            device.SetKeyMap(nullptr);
            device.Term();
            started = false;
        }
    }

    void Frames(int32_t count = 1) {
        for (int32_t i = 0; i < count; ++i) {
            sys.Update(kFrame, 0.0f);
            device.Update(kFrame, 0.0f);
        }
    }

    int32_t Plug() {
        const int32_t handle = InputSyntheticAttachController(kInputClassPad, "Virtual Pad");
        EXPECT_GE(handle, 0);
        plugged.push_back(handle);
        return handle;
    }
    void Unplug(int32_t handle) {
        EXPECT_TRUE(InputSyntheticDetachController(handle));
        std::erase(plugged, handle);
    }

    qvDevAction* Action(int32_t n) { return GetConfig().settings.controls[0].actions[n]; }
    qvDevDevice* Pad() { return g_qvDev.FindDeviceOfSubKind(QV_DEV_GAME_CONTROLLER, QV_DEV_PAD, 0); }

    GSSys sys;
    GSDevice& device = GetDeviceService();
    std::unique_ptr<CPlayerInput> map;
    std::vector<int32_t> plugged;
    bool started = false;
};

TEST_F(DeviceSdl, KeyAndControllerEventsReachThePlayersActions) {
    const int32_t pad = Plug();
    StartDevices();
    map->ResetToDefaults();
    map->RefreshAll(GetConfig().settings.controls[0]);
    Frames(2);  // the pump makes the window active
    ASSERT_TRUE(g_qvSys.active);
    ASSERT_NE(Pad(), nullptr);
    qvDevAction* validate = Action(0);
    qvDevAction* accel = Action(1);
    qvDevAction* horn = Action(2);

    ASSERT_TRUE(InputSyntheticKey(0x1C, true));  // Enter
    Frames();
    EXPECT_TRUE(validate->WasActivated());
    ASSERT_TRUE(InputSyntheticKey(0x1C, false));
    Frames();
    EXPECT_TRUE(validate->WasDeactivated());

    ASSERT_TRUE(InputSyntheticControllerAxis(pad, 5, 32767));  // the right trigger: BUTTON_7
    ASSERT_TRUE(InputSyntheticControllerButton(pad, 0, true));
    Frames();
    EXPECT_TRUE(accel->WasActivated());
    EXPECT_TRUE(horn->WasActivated());
    EXPECT_FLOAT_EQ(Pad()->FindControlByName("SLIDER_1_FORWARD")->value, 1.0f);

    Unplug(pad);
    Frames();
    EXPECT_FALSE(Pad()->IsAttached());
    EXPECT_TRUE(accel->WasDeactivated());  // an unplugged pad reads as released
    EXPECT_FALSE(horn->IsActive());

    const int32_t back = Plug();
    Frames();
    EXPECT_TRUE(Pad()->IsAttached());
    ASSERT_TRUE(InputSyntheticControllerButton(back, 0, true));
    Frames();
    EXPECT_TRUE(horn->WasActivated());
}

TEST_F(DeviceSdl, APadPluggedInWhileTheGameRunsAppearsAndTakesItsSavedBindings) {
    // A first run with the pad: its key map is saved.
    const int32_t first = Plug();
    StartDevices();
    map->ResetToDefaults();
    ASSERT_TRUE(map->FindEntry("CAR_HORN")->IsBound());
    qvStore save;
    map->Save(save);
    StopDevices();
    Unplug(first);

    // The next run starts without it and loads the map: the pad's actions have no binding yet.
    StartDevices();
    save.set_position(0);
    ASSERT_TRUE(map->Load(save));
    map->RefreshAll(GetConfig().settings.controls[0]);
    Frames(2);
    EXPECT_EQ(Pad(), nullptr);
    EXPECT_EQ(Action(2)->bindingCount, 0);
    EXPECT_TRUE(map->FindEntry("CAR_HORN")->IsBound());  // kept for when it comes back

    const int32_t pad = Plug();
    Frames();
    ASSERT_NE(Pad(), nullptr);
    EXPECT_EQ(Pad()->FindControlByName("STICK_0_LEFT")->pressThreshold, kControllerAxisThreshold);
    ASSERT_EQ(Action(2)->bindingCount, 1);
    ASSERT_TRUE(InputSyntheticControllerButton(pad, 0, true));
    Frames();
    EXPECT_TRUE(Action(2)->WasActivated());
}

}  // namespace

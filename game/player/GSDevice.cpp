/*
 * Runs the input library for the game and answers the screens' questions about mouse, menu
 * directions and player actions. Init gives the library one memory block, starts it and shares its
 * actions out among the local players' controls records; Update polls the devices and then steps
 * the force feedback; Term clears the pointers into the block before freeing it. The library's
 * counts and the configuration settings must be in place before Init, because they decide the
 * block's size and which records receive actions. The physics service shares the first player's
 * record and its lock guards the polling. Queries tolerate absent devices and actions by answering
 * false, zero or null.
 */
#include "player/GSDevice.h"

#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GSConfigSettings.h"
#include "physics/GServicePhysics.h"
#include "player/CPlayerInput.h"
#include "player/GSDeviceLocal.h"
#include "qvDev/qvDev.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "vehicle/PlayerControls.h"

GForceFeedback g_forceFeedback;

namespace {

// These four pointers are optional hooks, and each reader tests for null. A null gate accepts
// every menu layer, and a null cut-scene query blocks nothing.
GSDevice::NavigationGate g_navigationGate = nullptr;
GSConfigSettings* g_configSettings = nullptr;
GSDevice::VehicleKindQuery g_vehicleKindQuery = nullptr;
GSDevice::CutSceneQuery g_cutSceneQuery = nullptr;

// Without the configuration's settings there are no controls records.
const GSConfigSettings& ConfigSettings() {
    // Callers get a reference in either case, so they need to test only the controls pointer, not
    // the settings themselves.
    static const GSConfigSettings kNone{};
    return g_configSettings ? *g_configSettings : kNone;
}

// Game-controller half-axes need a firmer push than the library's default before they count as down.
void SetControllerThresholds(qvDevDevice* device) {
    // The loop condition also tests the device, so a null result from FindDevice can be passed
    // straight in.
    for (int32_t i = 0; device && i < device->controlCount; ++i) {
        if (device->controls[i].kind == QV_CTRL_HALF_AXIS) {
            device->controls[i].releaseThreshold = kControllerAxisThreshold;
            device->controls[i].pressThreshold = kControllerAxisThreshold;
        }
    }
}

bool IsQuitting(const GApplication* application) { return application && application->quit.load(); }

bool NavigationAccepted(int32_t layer) { return !g_navigationGate || g_navigationGate(layer); }

bool Active(const qvDevAction* action) { return action && action->IsActive(); }

// A missing action reads as 0, the same as a cursor at rest; callers only compare the result with
// 0.
float CursorValue(const qvDevAction* action) {
    return action ? action->GetValueInRange(kMenuCursorThreshold, 1.0f) : 0.0f;
}

}  // namespace

GSDevice& GetDeviceService() {
    static GSDevice service;
    return service;
}

// Null means a player or slot out of range, or a slot with no action. With one local player,
// player 1 gives null. Slots are emptied again by TakeBackActions, so the pointer must not be kept
// past Term.
qvDevAction* GetPlayerAction(int32_t player, int32_t slot) {
    const GSConfigSettings& settings = ConfigSettings();
    if (!settings.controls || player < 0 || player >= settings.localPlayerCount || slot < 0 ||
        slot >= kPlayerActionSlotCount) {
        return nullptr;
    }
    return settings.controls[player].slots[slot];
}

void GSDevice::SetNavigationGate(NavigationGate gate) { g_navigationGate = gate; }

void GSDevice::SetConfigSettings(GSConfigSettings* settings) { g_configSettings = settings; }
GSConfigSettings* GSDevice::GetConfigSettings() { return g_configSettings; }
void GSDevice::SetVehicleKindQuery(VehicleKindQuery query) { g_vehicleKindQuery = query; }
void GSDevice::SetCutSceneQuery(CutSceneQuery query) { g_cutSceneQuery = query; }

bool GSDevice::AreControlsBlocked() const { return controlsBlocked || (g_cutSceneQuery && g_cutSceneQuery()); }

// A registered query's answer is returned unchanged. Otherwise the result is 1 for a bike, 0 for
// another live vehicle and -1 when there is none. The lock is held until the return, so the
// vehicle cannot be removed between the test and the read of its drivetrain.
int32_t GSDevice::PlayerVehicleKind() {
    if (g_vehicleKindQuery) {
        return g_vehicleKindQuery();
    }
    GServicePhysics& physics = GetPhysicsService();
    qvSysMutexLock hold(physics.lock);  // the physics thread installs and removes the player's car
    const qvPhysVehicle* vehicle = physics.playerVehicle;
    if (!vehicle || !vehicle->IsLive()) {
        return -1;
    }
    return vehicle->drivetrain.isBike ? 1 : 0;
}

bool GSDevice::Init(GApplication* app) {
    GService::Init(app);
    g_qvDev.logChannel = g_qvLogApplicationChannel;
    g_qvDev.recordBufferSize = 0;
    const size_t estimate = g_qvDev.EstimateArenaSize();
    // Room for bindings and actions is added to the estimate and the slack. Four channels for each
    // of 100 actions and one player make 400 bindings. A negative count must become 0 before it is
    // used, as the cast to size_t would turn it into a huge number.
    const size_t size = estimate + kDeviceArenaSlack +
                        sizeof(qvDevBinding) * static_cast<size_t>(g_qvDev.bindingSlotCount > 0 ? g_qvDev.bindingSlotCount : 0) +
                        sizeof(qvDevAction) * static_cast<size_t>(g_qvDev.actionCount > 0 ? g_qvDev.actionCount : 0);
    arenaBlock = qvMemAlloc(size);
    if (!arenaBlock) {
        QV_LOG_ERR(g_gameLibrary, "GSDevice::Init: no memory for the input library's %zu bytes", size);
    }
    g_qvDev.arenaBase = static_cast<uint8_t*>(arenaBlock);
    // The size follows the block: after a failed allocation the library is given a null base and
    // size 0.
    g_qvDev.arenaSize = arenaBlock ? size : 0;
    g_qvDev.onControllerArrived = SetControllerThresholds;
    g_qvDev.Initialise();
    // This loop covers the controllers found once Initialise has returned; the callback set above
    // applies the same thresholds to later arrivals.
    for (int32_t n = 0; n < g_qvDev.maxGameControllers; ++n) {
        SetControllerThresholds(g_qvDev.FindDevice(QV_DEV_GAME_CONTROLLER, n));
    }
    // Must follow Initialise, since the actions come from the started library.
    HandOutActions();
    headTrackingActive = GSDeviceHeadTrackerStart();
    FillMouseRecord();
    return true;
}

// Every position of every local player's action list takes the library's next action.
void GSDevice::HandOutActions() {
    const GSConfigSettings& settings = ConfigSettings();
    for (int32_t player = 0; settings.controls && player < settings.localPlayerCount; ++player) {
        PlayerControls& controls = settings.controls[player];
        for (int32_t i = 0; controls.actions && i < controls.actionCount; ++i) {
            // The players draw from one sequence: with two players of three actions each, the
            // first takes actions 1 to 3 and the second 4 to 6.
            controls.actions[i] = g_qvDev.NewAction(settings.channelsPerAction);
        }
    }
    // The first player's actions are the driving action table the player's car and the calibration read.
    GetPhysicsService().playerInputSource.player =
        settings.controls && settings.localPlayerCount > 0 ? &settings.controls[0] : nullptr;
}

// The actions live in the library's block: no controls record keeps them past Term.
void GSDevice::TakeBackActions() {
    const GSConfigSettings& settings = ConfigSettings();
    GetPhysicsService().playerInputSource.player = nullptr;
    for (int32_t player = 0; settings.controls && player < settings.localPlayerCount; ++player) {
        PlayerControls& controls = settings.controls[player];
        for (int32_t i = 0; controls.actions && i < controls.actionCount; ++i) {
            controls.actions[i] = nullptr;
        }
        // The named slots are a second set of pointers to the actions, the ones GetPlayerAction
        // returns, so they are cleared even when the player has no action list.
        for (qvDevAction*& slot : controls.slots) {
            slot = nullptr;
        }
    }
}

void GSDevice::FillMouseRecord() {
    // Starting from an empty record leaves every control null when there is no mouse, which the
    // mouse queries test for.
    mouse = GMouseRecord{};
    mouse.device = g_qvDev.FindDevice(QV_DEV_MOUSE, 0);
    if (!mouse.device) {
        return;
    }
    mouse.left = mouse.device->FindControlByName("LEFT");
    mouse.up = mouse.device->FindControlByName("UP");
    mouse.wheelUp = mouse.device->FindControlByName("WHEEL_UP");
    mouse.wheelDown = mouse.device->FindControlByName("WHEEL_DOWN");
    mouse.button0 = mouse.device->FindControlByName("BUTTON_0");
    mouse.button2 = mouse.device->FindControlByName("BUTTON_2");
    mouse.button1 = mouse.device->FindControlByName("BUTTON_1");
}

// While the system is inactive every device is suspended. While it is active and the game is
// running, every device is resumed except a disabled keyboard. When the game is quitting or the
// library is not initialised, devices stay as they are.
void GSDevice::UpdateSuspension() {
    const bool active = g_qvSys.active;
    for (int32_t i = 0; i < g_qvDev.slotCount; ++i) {
        qvDevDevice* device = g_qvDev.DeviceAt(i);
        if (!device) {
            continue;
        }
        if (!active) {
            device->Suspend();
        } else if (g_qvDev.initialised && !IsQuitting(application)) {
            // Without this test the next Update would resume a keyboard that SetKeyboardEnabled
            // had suspended.
            if (device->kind == QV_DEV_KEYBOARD && !keyboardEnabled) {
                device->Suspend();
            } else {
                device->Resume();
            }
        }
    }
}

// A controller plugged in takes a free slot; player 0's actions then take their key map's bindings
// again, so that a binding to that controller comes back.
void GSDevice::AttachNewControllers() {
    if (g_qvDev.AttachNewControllers() != 0) {
        ApplyKeyMap();
    }
}

void GSDevice::ApplyKeyMap() {
    const GSConfigSettings& settings = ConfigSettings();
    // Only the first player's record follows the key map; without a map or records nothing
    // happens.
    if (keyMap && settings.controls && settings.localPlayerCount > 0) {
        keyMap->RefreshAll(settings.controls[0]);
    }
}

void GSDevice::Update(float dt, float t) {
    UpdateSuspension();
    float yaw = 0.0f;
    float pitch = 0.0f;
    // When the tracker gives no reading, the last yaw and pitch are kept.
    if (GSDeviceHeadTrackerRead(&yaw, &pitch)) {
        headYaw = yaw;
        headPitch = pitch;
    }
    AttachNewControllers();
    {
        // The steadycam reads the controls in the physics step, under its lock.
        qvSysMutexLock hold(GetPhysicsService().lock);
        g_qvDev.ReadAll();
        // A zero or negative step is replaced by the default one, so the library is given a
        // positive time.
        g_qvDev.Update(dt > 0.0f ? dt : kDeviceDefaultStep);
    }
    // Stays outside the locked block above, because PlayerVehicleKind may take the same physics
    // lock itself.
    GSDeviceForceFeedbackStep(PlayerVehicleKind());
}

void GSDevice::Term() {
    headTrackingActive = false;
    GSDeviceHeadTrackerStop();
    GSDeviceForceFeedbackRelease();
    // The records let go of their actions and the library is shut down before the block is freed,
    // because the actions lie inside that block.
    TakeBackActions();
    g_qvDev.Term();
    qvMemFree(arenaBlock);
    arenaBlock = nullptr;
    g_qvDev.arenaBase = nullptr;
    g_qvDev.arenaSize = 0;
    // The record points at the library's device and controls; once emptied, the mouse queries
    // answer false or 0.
    mouse = GMouseRecord{};
    GService::Term();
}

void GSDevice::SetKeyboardEnabled(bool enabled) {
    // The flag is stored even when no keyboard is found, so UpdateSuspension applies it to one
    // that appears later.
    keyboardEnabled = enabled;
    qvDevDevice* keyboard = g_qvDev.FindDevice(QV_DEV_KEYBOARD, 0);
    if (!keyboard) {
        return;
    }
    if (enabled) {
        keyboard->Resume();
    } else {
        keyboard->ClearStates();
        keyboard->Suspend();
    }
}

bool GSDevice::IsMouseButtonDown(int32_t button) const {
    const qvDevControl* buttons[3] = {mouse.button0, mouse.button1, mouse.button2};
    return button >= 0 && button < 3 && buttons[button] && buttons[button]->IsDown();
}

bool GSDevice::WasMouseButtonPressed(int32_t index) const {
    // Indices 3 and 4 are the wheel's two directions; the down and released queries accept only
    // buttons 0 to 2.
    const qvDevControl* controls[5] = {mouse.button0, mouse.button1, mouse.button2, mouse.wheelUp, mouse.wheelDown};
    return index >= 0 && index < 5 && controls[index] && controls[index]->WasPressed();
}

bool GSDevice::WasMouseButtonReleased(int32_t button) const {
    const qvDevControl* buttons[3] = {mouse.button0, mouse.button1, mouse.button2};
    return button >= 0 && button < 3 && buttons[button] && buttons[button]->WasReleased();
}

float GSDevice::GetMouseMotion(int32_t query) const {
    if (!mouse.left || !mouse.up) {
        return 0.0f;
    }
    const float vertical = qvDevAxisValue(mouse.up, true, false);
    const float horizontal = qvDevAxisValue(mouse.left, true, false);
    switch (query) {
    case kMouseUpAmount: return vertical < 0.0f ? -vertical : 0.0f;
    case kMouseDownAmount: return vertical > 0.0f ? vertical : 0.0f;
    case kMouseLeftAmount: return horizontal < 0.0f ? -horizontal : 0.0f;
    case kMouseRightAmount: return horizontal > 0.0f ? horizontal : 0.0f;
    case kMouseVertical: return vertical;
    case kMouseHorizontal: return horizontal;
    case kMouseWheelUpPressed: return mouse.wheelUp && mouse.wheelUp->WasPressed() ? 1.0f : 0.0f;
    case kMouseWheelDownPressed: return mouse.wheelDown && mouse.wheelDown->WasPressed() ? 1.0f : 0.0f;
    default: return 0.0f;
    }
}

bool GSDevice::HasMouseMoved() const {
    // Relies on the four amount queries having consecutive values from up to right. Wheel turns
    // and buttons do not count as movement.
    for (int32_t query = kMouseUpAmount; query <= kMouseRightAmount; ++query) {
        if (GetMouseMotion(query) > 0.0f) {
            return true;
        }
    }
    return false;
}

// Sets first for down or left and second for up or right, depending on horizontal. Both are false
// when the layer is refused, a needed action is missing or the crossing direction is in use.
void GSDevice::GetMenuDirections(bool* first, bool* second, bool cursor, bool horizontal, int32_t layer) const {
    *first = false;
    *second = false;
    if (!NavigationAccepted(layer) || !ConfigSettings().controls) {
        return;
    }
    // The pair, the cross pair, the cursor pair and the cross cursor pair.
    const int32_t slots[8] = {
        horizontal ? kActionMenuLeft : kActionMenuDown,       horizontal ? kActionMenuRight : kActionMenuUp,
        horizontal ? kActionMenuUp : kActionMenuLeft,         horizontal ? kActionMenuDown : kActionMenuRight,
        horizontal ? kActionMapCursorLeft : kActionMapCursorDown, horizontal ? kActionMapCursorRight : kActionMapCursorUp,
        horizontal ? kActionMapCursorUp : kActionMapCursorLeft,   horizontal ? kActionMapCursorDown : kActionMapCursorRight,
    };
    qvDevAction* actions[8];
    for (int32_t i = 0; i < 8; ++i) {
        actions[i] = GetPlayerAction(0, slots[i]);
    }
    // Without the cursor only the four menu actions must exist; with it all eight must, or no
    // direction is reported.
    const int32_t needed = cursor ? 8 : 4;
    for (int32_t i = 0; i < needed; ++i) {
        if (!actions[i]) {
            return;
        }
    }
    // Input on the other axis cancels the result, so a diagonal such as left with up moves
    // nothing.
    if (Active(actions[2]) || Active(actions[3])) {
        return;
    }
    if (!cursor) {
        *first = Active(actions[0]);
        *second = Active(actions[1]);
        return;
    }
    // The cursor's cross pair cancels in the same way, even when the direction itself comes from
    // the menu actions.
    if (CursorValue(actions[6]) > 0.0f || CursorValue(actions[7]) > 0.0f) {
        return;
    }
    *first = Active(actions[0]) || CursorValue(actions[4]) > 0.0f;
    *second = Active(actions[1]) || CursorValue(actions[5]) > 0.0f;
}

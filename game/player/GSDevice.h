#pragma once
// "Service : Device": owns the input library (qvDev). Init sizes and builds it and hands its actions to
// the local players' controls records; every frame it suspends or resumes the devices as the window is
// active, reads them and steps the library. Around that: the mouse as a pointer, switching the keyboard
// off, the menu-navigation question of the user interface, force feedback on a wheel from the values
// the physics step writes, and the head tracker (absent here). It also keeps the switch of the debug
// replay recorder that the frame loop reads.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "frame/GFrameHost.h"
#include "frame/GService.h"

class CPlayerInput;
struct GSConfigSettings;
class qvDevDevice;
struct qvDevAction;
struct qvDevControl;

constexpr size_t kDeviceArenaSlack = 1048576;       // bytes added to the library's own estimate
constexpr float kDeviceDefaultStep = 1.0f / 90.0f;  // the library's step when the frame's dt is 0
constexpr float kControllerAxisThreshold = 0.8f;    // game-controller half-axes press and release here
constexpr float kMenuCursorThreshold = 0.8f;        // a map cursor action counts from here
constexpr int32_t kReplayFileNameSize = 68;          // a script argument's text: 65 characters

// The values the physics step of the player's vehicle writes for force feedback; one set for the
// program, in -1..1.
enum GForceMode : int32_t {
    kForceModeNone = 0,      // no constant force
    kForceModePlain = 1,     // the force alone
    kForceModeCombined = 2,  // the force and the side force, by their length
};
struct GForceFeedback {
    float force = 0.0f;
    float damper = 0.0f;
    float sideForce = 0.0f;
    int32_t mode = kForceModeNone;
};
extern GForceFeedback g_forceFeedback;

// GetMouseMotion's questions.
enum GMouseQuery : int32_t {
    kMouseUpAmount = 0,
    kMouseDownAmount = 1,
    kMouseLeftAmount = 2,
    kMouseRightAmount = 3,
    kMouseVertical = 4,    // signed, positive downwards
    kMouseHorizontal = 5,  // signed, positive to the right
    kMouseWheelUpPressed = 6,
    kMouseWheelDownPressed = 7,
};

// Mouse buttons: 0 left, 1 right, 2 middle; WasMouseButtonPressed also knows the wheel.
constexpr int32_t kMouseWheelUp = 3;
constexpr int32_t kMouseWheelDown = 4;

// The first mouse and the controls the pointer queries read; null where missing.
struct GMouseRecord {
    qvDevDevice* device = nullptr;
    qvDevControl* left = nullptr;  // first half of the X axis
    qvDevControl* up = nullptr;    // first half of the Y axis
    qvDevControl* wheelUp = nullptr;
    qvDevControl* wheelDown = nullptr;
    qvDevControl* button0 = nullptr;  // left
    qvDevControl* button2 = nullptr;  // middle
    qvDevControl* button1 = nullptr;  // right
};

class GSDevice : public GService {
public:
    const char* GetName() override { return "Service : Device"; }
    // Always true: without devices or an input system the queries answer false or 0.
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Term() override;

    // While disabled every keyboard stays suspended; disabling clears the first keyboard's controls.
    void SetKeyboardEnabled(bool enabled);
    bool IsMouseButtonDown(int32_t button) const;
    bool WasMouseButtonPressed(int32_t index) const;
    bool WasMouseButtonReleased(int32_t button) const;
    float GetMouseMotion(int32_t query) const;
    bool HasMouseMoved() const;
    float GetHeadYaw() const { return headYaw; }
    float GetHeadPitch() const { return headPitch; }
    // Whether player 0's menu actions ask to move along a list: first and second are the two ways
    // (down and up, or left and right with horizontal), optionally helped by the map cursor actions.
    // Both false while the user interface does not take navigation.
    void GetMenuDirections(bool* first, bool* second, bool cursor, bool horizontal, int32_t layer) const;

    // What the user interface says about navigation on a layer: no screen capturing input, no popup,
    // no waiting box, the layer's movies idle. Without one every layer takes navigation.
    using NavigationGate = bool (*)(int32_t layer);
    static void SetNavigationGate(NavigationGate gate);
    // The player's vehicle: -1 none, 0 car, 1 motorbike. Without a query, the physics service's
    // player vehicle while it is live.
    using VehicleKindQuery = int32_t (*)();
    static void SetVehicleKindQuery(VehicleKindQuery query);
    static int32_t PlayerVehicleKind();
    // The configuration's settings, whose controls records the service hands actions to and reads.
    // Without them there are no controls records.
    static void SetConfigSettings(GSConfigSettings* settings);
    static GSConfigSettings* GetConfigSettings();
    // The key map whose bindings player 0's actions take again when a controller is plugged in.
    void SetKeyMap(CPlayerInput* map) { keyMap = map; }
    // Player 0's actions take the key map's bindings again (a loaded profile's, a new controller's).
    void ApplyKeyMap();

    // Whether a cut-scene plays; without a query none does.
    using CutSceneQuery = bool (*)();
    static void SetCutSceneQuery(CutSceneQuery query);
    // The player's input state blocks the controls: the world mode took the driving controls away (its
    // pause), or a cut-scene plays. The force feedback gives no vibration or pad force then.
    bool AreControlsBlocked() const;

    // What the force feedback reads of the player: the invert-force input option (the player data
    // applies the profile's), and whether the world mode took the driving controls away.
    std::atomic<bool> invertForce{false};
    bool controlsBlocked = false;
    bool headTrackingActive = false;
    float headYaw = 0.0f;
    float headPitch = 0.0f;
    bool keyboardEnabled = true;
    GMouseRecord mouse;
    GReplayMode replayMode = GREPLAY_OFF;
    char replayFileName[kReplayFileNameSize] = {};  // the debug replay's file and frame count
    int32_t replayCount = 0;

private:
    void HandOutActions();
    void TakeBackActions();
    void FillMouseRecord();
    void UpdateSuspension();
    void AttachNewControllers();

    void* arenaBlock = nullptr;
    CPlayerInput* keyMap = nullptr;
};

GSDevice& GetDeviceService();
// A local player's action in a slot of the controls record; null without one.
qvDevAction* GetPlayerAction(int32_t player, int32_t slot);

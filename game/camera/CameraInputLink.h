#pragma once
// What the camera service reads of the player and the game around it each frame: the look actions,
// the player controller's view flags and camera-button hold time, the mouse and the pad, and what it
// tells the head-up display and the renderer. The game's wiring fills the links; a missing link reads
// as nothing pressed and nothing to tell.

#include <cstdint>

// The look actions, in the order the service reads them.
enum CameraLookAction : int32_t {
    kCameraLookLeft = 0,
    kCameraLookRight = 1,
    kCameraLookUp = 2,
    kCameraLookDown = 3,
    kCameraLookReset = 4,
    kCameraLookActionCount = 5,
};

// One action as the service reads it: present and enabled, its analog value, held, went down this frame.
struct CameraActionState {
    bool exists = false;
    float value = 0.0f;
    bool held = false;
    bool pressed = false;
};

// The mouse (kind 1, index 0): the four half-axes, the wheel, the three buttons held. `x` and `y` are
// the first and the second axis as signed wholes: right and down positive.
struct CameraMouseState {
    bool present = false;
    float left = 0.0f;
    float right = 0.0f;
    float up = 0.0f;
    float down = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float wheel = 0.0f;
    bool buttons[3] = {};
};

// The keyboard keys the cameras read.
enum CameraKey : int32_t {
    kCameraKeyUp, kCameraKeyDown, kCameraKeyLeft, kCameraKeyRight, kCameraKeyPageUp, kCameraKeyPageDown,
    kCameraKeyPadPlus, kCameraKeyPadMinus,  // the keypad's plus and minus (the road-follow camera's distance)
    kCameraKeyCount,
};

struct CameraInputLink {
    void (*lookAction)(int32_t which, CameraActionState& out) = nullptr;
    // The player controller's change-view and look-back flags of this frame.
    bool (*changeView)() = nullptr;
    bool (*lookBack)() = nullptr;
    // How long the camera button has been held (seconds; negative once the long press was used).
    float (*cameraHeldTime)() = nullptr;
    void (*setCameraHeldTime)(float seconds) = nullptr;
    bool (*mouse)(CameraMouseState& out) = nullptr;
    bool (*mouseLookAllowed)() = nullptr;
    bool (*keyHeld)(int32_t key) = nullptr;
    // The pad (kind 2 at the game's pad index): a named control's value and whether it is held.
    // False when there is no pad or no such control.
    bool (*padPresent)() = nullptr;
    bool (*padControl)(const char* name, float& value, bool& held) = nullptr;
    // The head-up display's camera icon: the label to show at "/HUD/cam_ic".
    void (*showCameraIcon)(const char* label) = nullptr;
    // The renderer's no-blur bit, and whether the post effects are switched off altogether.
    void (*setNoBlur)(bool on) = nullptr;
    bool (*postEffectsOff)() = nullptr;
    // The head-up display refreshes its display of the followed car after a view change.
    void (*refreshCarDisplay)() = nullptr;
    // The value of the game that the editor's free camera parks while it is on.
    float* parkedValue = nullptr;
};

#pragma once
// "ShowCaseCarControl": the manager through which the player handles the car shown in an interior: it
// opens and closes the car's two doors along their ease curves, moves the car's two blended body parts,
// and reads the menu actions that drive them while the control is active (46 and 47 the doors, 48 and
// 49 the parts: a press starts both parts, a hold of more than 0.2 s stops them where they are).
// Bikes have no doors. Every interior mode embeds one.

#include <cstdint>

#include "frame/MngBase.h"

class CarDisplayModel;

constexpr float kShowCaseDoorSeconds = 2.0f;
constexpr float kShowCasePartSeconds = 2.0f;
constexpr float kShowCaseHoldSeconds = 0.2f;   // a longer hold stops the parts
constexpr float kShowCaseDoorSlideDivisor = 5.2f;
constexpr int32_t kShowCaseActionDoorLeft = 46;
constexpr int32_t kShowCaseActionDoorRight = 47;
constexpr int32_t kShowCaseActionPartsDown = 48;  // towards 0
constexpr int32_t kShowCaseActionPartsUp = 49;    // towards 1

struct ShowCaseDoorRamp {
    float elapsed = 1.0f;
    float duration = 1.0f;
    bool opening = false;
};

struct ShowCasePartRamp {
    float elapsed = 1.0f;
    float duration = 1.0f;
    bool paused = false;
    bool towardsOne = false;
};

// The pressed (just activated) and held states of the menu actions the control reads.
struct ShowCaseActions {
    bool pressed[64] = {};
    bool held[64] = {};
};

class ShowCaseCarControl : public MngBase {
public:
    ShowCaseCarControl();
    const char* GetName() override { return "ShowCaseCarControl"; }
    void Update(float dt, float t) override;

    // The car shown: its doors' widest angle (radians), whether it is a bike, whether its parts open
    // by default and whether it has blended parts. Null detaches.
    void Attach(CarDisplayModel* model, float maxDoorAngle, bool bike, bool openByDefault, bool hasBlendParts);
    void SetControlActive(bool on) { controlActive = on; }
    void StartDoor(bool left, bool open, bool animate, float duration);
    void CloseAll();
    void EndControl();
    void ResetClosed();
    // One step of the ramps and the actions (the Update of the manager, with the actions given).
    void Step(float dt, const ShowCaseActions& actions);

    // The ease curves (x in 0..1) and their inverses.
    static float EaseDoor(bool opening, float x);
    static float EaseDoorInverse(bool opening, float y);
    // The door's angle now: negative for the left door, positive for the right one.
    float DoorAngle(bool left) const;
    // A part ramp's blend (0..1).
    float PartBlend(int32_t part) const;

    ShowCaseDoorRamp doors[2];  // left, right
    ShowCasePartRamp parts[2];  // A, B
    float holdTimers[2] = {};
    CarDisplayModel* model = nullptr;
    float maxDoorAngle = 0.0f;
    bool bike = false;
    bool openByDefault = false;
    bool hasBlendParts = false;
    bool controlActive = false;

private:
    void RestartParts(bool towardsOne);
    void ReadPartAction(int32_t action, int32_t timer, float dt, const ShowCaseActions& actions);
};

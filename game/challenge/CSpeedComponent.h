#pragma once
// The speed of the player's car through every challenge (slot 4 of its mechanics, debug name "SPEED"):
// its lowest, highest, current and average speeds. In a speed run without radar traps it is the run
// itself: the target is the gold reference, the gauge "HUD/speed_gauge" shows the speed with a cursor at
// the target, the run ends the first time the car goes faster than the target, and the results page
// ranks the highest speed. Speeds are kept in m/s and shown in km/h or mph as the player's units say.
// Main thread only.

#include <cstdint>

#include "challenge/CChallengeComponent.h"

constexpr float kSpeedKmhToMs = 0.2777778f;
constexpr float kSpeedMsToKmh = 3.6f;
constexpr float kSpeedMsToMph = 2.2374146f;
constexpr float kSpeedGaugeScale = 0.010285714f;  // the gauge's full scale is 350 km/h
constexpr float kSpeedCursorTravel = -142.0f;     // the cursors' vertical travel at full scale
constexpr int32_t kSpeedGaugeFrames = 999;
constexpr int32_t kSpeedCursorProperty = 1;       // a clip's vertical position
constexpr int32_t kSpeedListSize = 512;
constexpr int32_t kSpeedPositionListSize = 256;
constexpr int32_t kSpeedShortListSize = 128;

class CSpeedComponent : public CChallengeComponent {
public:
    explicit CSpeedComponent(CGameMech* owner) : CChallengeComponent(owner) {}

    // The target from the description's gold reference (hundredths of km/h) unless radar traps run the
    // speed run; the speeds unset.
    bool Reset() override;
    // The gauge and its target cursor, with a target only.
    bool ShowHud() override;
    bool OnOwnerState(int32_t ownerState, uintptr_t argument, uint32_t event) override;
    // "endr": the run ends as finished.
    void OnEndCommand() override;
    // The speed part of the results page, with a target only; answers the cup (-1: nothing written).
    int32_t FillResults(qvFlashPlayer* results) override;
    void PrintDebug() override;

    // One running step with the car's speed (m/s) and odometer (m).
    void StepSpeed(float dt, float speed, float odometer);
    // The gauge's ratio of a speed (0 to 1).
    static float GaugeRatio(float speed);
    // The cup of a speed against three references (hundredths of km/h): 1 gold .. 3 bronze, 0 none.
    static int32_t CupOf(float speed, int32_t gold, int32_t silver, int32_t bronze);
    // A speed in m/s in the player's display unit.
    static float DisplaySpeed(float speed);
    static bool Imperial();
    // The database's text of the display unit (" " when it has none).
    static const char* UnitText();

    float target = 0.0f;  // km/h; 0: no gauge, no target
    float minimum = -1.0f;
    float maximum = -1.0f;
    float instant = 0.0f;
    float startOdometer = 0.0f;
    float distance = 0.0f;
    float elapsed = 0.0f;
    float average = 0.0f;
    float best = 0.0f;  // the speed score the results read
    char nameList[kSpeedListSize] = {};
    char speedList[kSpeedListSize] = {};
    char positionList[kSpeedPositionListSize] = {};
    char localNameList[kSpeedShortListSize] = {};
    char localSpeedList[kSpeedShortListSize] = {};
    char localPositionList[kSpeedShortListSize] = {};
};

#pragma once
// The driving penalty of a challenge (slot 7 of its mechanics, debug name "OFF_ROAD"), made when the
// description charges leaving the road or collisions: penalty points up to a limit (the description's
// allowance), the remaining driving score on the HUD gauge "/HUD/driving", and the failure when the
// penalty reaches the limit. The time component turns the share of the limit used into extra time.
// Not built yet: the watch of the road under the wheels (the car states do not count the wheels on a
// road surface yet), the collision charge's callback, the penalty messages and the warning sound; the
// penalty grows only through AddPenalty. Main thread only.

#include <cstdint>

#include "challenge/CChallengeComponent.h"

constexpr float kPenaltyDefaultLimit = 100.0f;
constexpr uint32_t kPenaltyOptionWatchRoad = 0x1;
constexpr uint32_t kPenaltyOptionCollisions = 0x10;
constexpr uint32_t kPenaltyDefaultOptions = kPenaltyOptionWatchRoad | kPenaltyOptionCollisions;
constexpr int32_t kPenaltyGaugeFrames = 1000;

class CDrivingPenaltyComponent : public CChallengeComponent {
public:
    explicit CDrivingPenaltyComponent(CGameMech* owner) : CChallengeComponent(owner) {}

    // Base reset; no penalty.
    bool Reset() override;
    // "/HUD/driving" shown with its gauge. True.
    bool ShowHud() override;
    void RefreshHud() override { RefreshGauge(); }
    // Running: the penalty starts at 0 and the run fails once it reaches the limit (held at the limit).
    bool OnOwnerState(int32_t ownerState, uintptr_t argument, uint32_t event) override;
    void PrintDebug() override;

    // Penalty points (a positive amount); the gauge follows.
    void AddPenalty(float points);
    // The share of the limit used, 0 without a limit.
    float Ratio() const { return limit > 0.0f ? penalty / limit : 0.0f; }
    // The gauge's frame (0 to 1000) and the driving score left, ceil(limit - penalty).
    static int32_t GaugeFrame(float penalty, float limit);
    static int32_t ScoreLeft(float penalty, float limit);
    void RefreshGauge();

    float penalty = 0.0f;
    float limit = kPenaltyDefaultLimit;
    uint32_t options = kPenaltyDefaultOptions;
};

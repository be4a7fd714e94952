#pragma once
// The instant replay recorder as the physics step drives it. Until the recorder is built it never
// records nor plays back: every step may run, nothing is stored.

#include <cstdint>

class qvPhysVehicle;

// Recorder states the step reads: 3 waits for the world, 5 plays back.
constexpr int32_t kReplayStateWaitingForWorld = 3;
constexpr int32_t kReplayStatePlayingBack = 5;

class ReplayRecorder {
public:
    bool IsPlayingBack() const { return state == kReplayStatePlayingBack; }
    bool IsWaitingOrPlaying() const { return state == kReplayStateWaitingForWorld || IsPlayingBack(); }
    int32_t SlowMotionDivisor() const { return 1; }
    int32_t SubStepCount() const { return 1; }
    void AdvanceSlowMotion() {}
    // Whether the world may step this sub-step; hold asks it to stand still.
    bool PreStep(bool) { return true; }
    void Record(bool) {}
    // The vehicle's replay membership step; false ends the vehicle's pass.
    bool MembershipStep(qvPhysVehicle&) { return true; }
    // Whether the vehicle takes part in the replay being played back.
    bool TakesPart(const qvPhysVehicle&) const { return false; }
    void PoseStep(qvPhysVehicle&) {}

    int32_t state = 0;
};

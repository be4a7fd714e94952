#pragma once
// The plan of race opponents (and of the player's car followed by the AI): a route through the current
// challenge's checkpoints, extended by one checkpoint a step while it holds at most 50 nodes.

#include <cstdint>

#include "ai/CAiPlanRouted.h"

class CAiPlanCheckpoints : public CAiPlanRouted {
public:
    static constexpr int32_t kStateRestart = 1;  // enter: Reset(full)
    static constexpr int32_t kStateExtend = 2;
    static constexpr int32_t kStateExtendToo = 3;
    static constexpr int32_t kStateIdle = 4;

    void Start(CAiVehicle* vehicle) override { StartStates(vehicle, kStateIdle, false); }
    void Reset(bool full) override;  // the route cleared when full; no checkpoint known or appended
    // Plan events (type 0): 0 restarts, 1 and 3 extend, 6 puts the holder back in its idle state.
    void HandleEvent(const AiEvent& event) override;

    // One checkpoint more: from the route's end (or the car projected on the checkpoint's road) to
    // the next checkpoint, computed and appended; nothing past the last one or beyond 50 nodes.
    void Extend();
    int32_t GetCheckpointCount() const { return checkpointCount; }
    int32_t GetLastAppended() const { return lastAppended; }

protected:
    bool OnState(int32_t event, int32_t value) override;

private:
    int32_t checkpointCount = 0;
    int32_t lastAppended = 0;
    int32_t nodeLimit = kAiPlanRouteNodeLimit;
};

/*
 * Turns a race-control event of kind 0 into a numbered request for the vehicle's path navigation;
 * a grid reset first sets the plan and resets the vehicle.
 */
#include "ai/CAiRaceEventBehaviour.h"

#include "ai/CAiVehicle.h"

namespace {

// There is one slot, so a later request overwrites one still pending; under another navigator the
// request is dropped.
void Request(CAiVehicle& vehicle, int32_t word) {
    if (vehicle.naviValue == kAiNaviPath) {
        vehicle.navRequest.word = word;
        vehicle.navRequest.pending = 1;
    }
}

}  // namespace

void CAiRaceEventBehaviour::OnEvent(const GMxEvent& event) {
    if (!owner || event.kind != 0) {
        return;
    }
    CAiVehicle& vehicle = *owner;
    switch (event.Int(0)) {
        case kRaceEventGridReset:
            vehicle.SetPlan(2);
            vehicle.Reset(true, true);
            vehicle.justReset = 0;
            Request(vehicle, kNavRequestGridReset);
            break;
        case kRaceEventThree: Request(vehicle, kNavRequestThree); break;
        case kRaceEventStart:
            Request(vehicle, kNavRequestStart);
            vehicle.ApplyPersonality(2, 2, 2);
            break;
        default: break;
    }
}

void CAiRaceEventBehaviour::HandleEvent(const AiEvent& event) {
    GMxEvent raceEvent;
    raceEvent.kind = event.type;
    raceEvent.SetInt(0, event.value);
    OnEvent(raceEvent);
}

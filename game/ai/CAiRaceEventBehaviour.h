#pragma once
// The behaviour of kind 4: hears the game-mechanics events the AI service broadcasts and asks the
// vehicle's navigation for the request each race event calls for.

#include "ai/CAiComponent.h"
#include "frame/GMxEvent.h"

// The race-control values of an event of kind 0.
constexpr int32_t kRaceEventStart = 0;
constexpr int32_t kRaceEventThree = 3;
constexpr int32_t kRaceEventGridReset = 6;
// The navigation requests they give.
constexpr int32_t kNavRequestGridReset = 12;
constexpr int32_t kNavRequestStart = 18;
constexpr int32_t kNavRequestThree = 19;

// What the path-following navigator takes of a request: the word and its pending byte.
struct AiNavRequest {
    int32_t word = 0;
    uint8_t pending = 0;
};

class CAiRaceEventBehaviour : public CAiBehavior {
public:
    void Start(CAiVehicle* vehicle) override { owner = vehicle; }
    void OnEvent(const GMxEvent& event);
    // A race event the AI service broadcasts (type 0, the race-control value) is heard as OnEvent's.
    void HandleEvent(const AiEvent& event) override;
};

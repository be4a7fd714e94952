#pragma once
// The plan that keeps a car on the road it is on: its one leg runs over that whole road, from its start
// to its end in the car's direction, taken from where the car is localised.

#include <cstdint>

#include "ai/CAiComponent.h"
#include "cars/NetworkedGameObject.h"

class CAiVehicle;

// The road position of a localised car, kept in `position` from frame to frame: on a road, the middle
// of its U interval in the direction of its way bit (the parameter turned over when the way changed);
// in a junction or off the network, the position kept, or, while there is none, the road nearest to
// the matrix's position. False (the position kept) for a car not localised or when nothing is found.
bool AiLocaliseOnRoad(const CarLocalisation& car, const qvMathMatrix& matrix, CRoadPos* position);

class CAiPlanRoad : public CAiPlan {
public:
    static constexpr int32_t kStateFollowRoad = 1;

    void Start(CAiVehicle* vehicle) override;  // state 1
    void Reset(bool full) override;            // every position empty
    void Update(float dt, float t) override;   // the state's step
    void Stop() override { Reset(true); }
    bool GetCurrentLeg(CRoadPos& from, CRoadPos& to) override;
    bool GetNextLeg(CRoadPos& from, CRoadPos& to) override;
    // 0 without a complete current leg, 2 with a complete next leg, else 1.
    int32_t GetLegCount() override;
    bool GetLeg(int32_t which, CRoadPos& from, CRoadPos& to) override;  // 0 and 1; other indices empty
    void AdvanceLeg() override {}

    const CRoadPos& GetCarPosition() const { return carPosition; }

private:
    static bool Handle(void* context, int32_t event, int32_t state);
    void FollowRoad();

    CObjectRef state;
    int32_t spare = 0;
    CRoadPos carPosition;
    CRoadPos current[2];
    CRoadPos next[2];
};

#pragma once
// The plan to a target: a route to a target car's road (a police car or a bot on the target's own road
// takes one leg to that road's end), or, from a linked car state, from that car's road position to the
// car's own. The car and its target are localised every update.

#include <cstdint>

#include "ai/CAiPlanRouted.h"
#include "cars/NetworkedGameObject.h"

class CarState;
class CJunction;

// The exit of the junction nearest to the point's angle around it (measured from the exit of angle 0,
// exit 0 when none has it): the start of that road, driving away from the junction. Empty without exits.
CRoadPos AiNearestJunctionExit(const CJunction& junction, const qvMathVec& point);

class CAiPlanTarget : public CAiPlanRouted {
public:
    static constexpr int32_t kStateToTarget = 1;
    static constexpr int32_t kStateFromLinked = 2;
    static constexpr int32_t kStateIdle = 3;

    void Start(CAiVehicle* vehicle) override { StartStates(vehicle, kStateIdle, true); }
    void Reset(bool full) override;
    void Update(float dt, float t) override;  // the car and the target localised, then the state's step
    void DebugDraw(qvRenderBatch* batch) override;
    bool GetCurrentLeg(CRoadPos& from, CRoadPos& to) override;
    bool GetNextLeg(CRoadPos& from, CRoadPos& to) override;
    int32_t GetLegCount() override { return legCount; }
    bool GetLeg(int32_t which, CRoadPos& from, CRoadPos& to) override;
    // The next leg becomes the current one, the one after it the next.
    void AdvanceLeg() override;

    void SetTargetCar(const CarState* car);     // state 1
    void SetLinkedRecord(const CarState* car);  // state 2
    bool IsOnTargetRoad(const CRoadPos& position) const;

    const CRoadPos& GetCarPosition() const { return carPosition; }
    const CRoadPos& GetTargetPosition() const { return targetPosition; }
    void SetCarPosition(const CRoadPos& p) { carPosition = p; }

    // Localises a car into a road position kept from frame to frame: on a road, the middle of its U
    // interval in its way; in a junction, the exit nearest to the car; off the network, the road nearest
    // to the car while the position is empty.
    void Localise(const CarLocalisation& car, const qvMathVec& at, CRoadPos* position);

protected:
    bool OnState(int32_t event, int32_t value) override;

private:
    void RouteToTarget();
    void RouteFromLinked();
    void RefreshLegs();

    qvMathVec debugPoints[2]{};
    const CRouteNode* currentNode = nullptr;
    const CRouteNode* nextNode = nullptr;
    int32_t legCount = 0;
    CRoadPos current[2];
    CRoadPos next[2];
    const CarState* targetCar = nullptr;
    const CarState* linkedCar = nullptr;
    CRoadPos targetPosition;
    CRoadPos ownStored;
    CRoadPos carPosition;
};

#pragma once
// The plan of the player's car driven by the AI: a route through a ring of three waypoints, from the
// car's road position to the destination named by the current mode (position 1 of its description) and
// on to roads picked in the waypoints' world cell, or, without a destination, a random drive.

#include <cstdint>

#include "ai/CAiPlanRouted.h"

constexpr int32_t kAiAutopilotWaypoints = 3;
constexpr int32_t kAiAutopilotCell = 6;  // the world cell (column and row) after a reset

class CAiPlanAutopilot : public CAiPlanRouted {
public:
    static constexpr int32_t kStateReset = 0;
    static constexpr int32_t kStateBegin = 1;
    static constexpr int32_t kStateDrive = 2;
    static constexpr int32_t kModeRandom = 1;
    static constexpr int32_t kModeDestination = 2;

    ~CAiPlanAutopilot() override { ReleaseRing(); }
    void Start(CAiVehicle* vehicle) override;
    void Reset(bool full) override;
    void Stop() override;
    // The oldest waypoint goes once the current leg reaches the next one (the ring then refilled),
    // then the route's first node.
    void AdvanceLeg() override;

    // The ring emptied, the start pushed, then the destination point located on the roads (pushed even
    // when not found) and its world cell kept; then the ring filled.
    void Begin(const CRoadPos& start, const qvMathVec& destination);
    void Begin(const CRoadPos& start);  // a random drive: the start, then the fill
    // The AI's random generator advances once, then one road is asked per missing waypoint.
    void FillRing();
    // One waypoint more appended to the route, while it holds at most 50 nodes.
    void Extend();

    int32_t GetMode() const { return mode; }
    int32_t GetWaypointCount() const { return count; }
    const CRoadPos& Waypoint(int32_t i) const;  // from the oldest; the empty position beyond
    int32_t GetAppended() const { return appended; }
    int32_t GetCellColumn() const { return cell[0]; }
    int32_t GetCellRow() const { return cell[1]; }

protected:
    bool OnState(int32_t event, int32_t value) override;

private:
    void EmptyRing();
    bool PushWaypoint(const CRoadPos& p);
    void PopWaypoint();
    void ReleaseRing();

    int32_t mode = 0;
    // The waypoint ring.
    int32_t count = 0;
    int32_t readIndex = kAiAutopilotWaypoints - 1;
    int32_t writeIndex = 0;
    CRoadPos* waypoints = nullptr;
    CRoadPos none;
    int32_t target = 0;    // waypoints the route is to reach
    int32_t appended = 0;  // waypoints appended to it
    int32_t nodeLimit = kAiPlanRouteNodeLimit;
    int32_t cell[2] = {kAiAutopilotCell, kAiAutopilotCell};
};

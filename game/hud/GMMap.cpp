#include "hud/GMMap.h"

#include "world/CRoadPos.h"
#include "world/RoadNetwork.h"
#include "world/RoadPlayerAccess.h"

namespace {

GMMapPlaceOnRoad g_placeOnRoad = nullptr;
GMMapSuspendHook g_suspend = nullptr;

}  // namespace

void GMMapSetPlaceOnRoad(GMMapPlaceOnRoad placement) { g_placeOnRoad = placement; }

void GMMapSetSuspendHook(GMMapSuspendHook hook) { g_suspend = hook; }

void GMMap::Enter() {
    GameMode::Enter();
    if (g_suspend) {
        g_suspend(true);
    }
}

void GMMap::Leave() {
    if (g_suspend) {
        g_suspend(false);
    }
    GameMode::Leave();
}

int32_t GMMap::FindRoadPosition(const qvMathVec& position, qvMathMatrix* frame, int32_t a, int32_t b, bool exact) {
    const qvMathVec point{position.x, position.y, position.z, 1.0f};
    qvMathMatrix identity{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    identity.row[3] = point;
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    CRoad* road = nullptr;
    if (graph) {
        road = exact ? graph->LocatePosition(point, true) : graph->FindNearestRoadWithin(point, kMapSearchMargin);
    }
    CRoadData* data = road ? road->GetData() : nullptr;
    CRoadPos pos;
    if (!data || !CRoad::FindNearestPosition(data, identity, &pos, frame, false)) {
        *frame = identity;
        return 0;
    }
    if (g_placeOnRoad) {
        g_placeOnRoad(pos, point, *frame, a, b);
    }
    if (!pos.road || !RoadIsUnlockedForPlayer(pos.road) || !RoadIsPartOpenedForPlayer(pos.road, pos.part)) {
        return 1;
    }
    return 2;
}

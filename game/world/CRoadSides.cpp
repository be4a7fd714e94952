/*
 * Finds the road position nearest to a frame through the global road graph, then derives from it a
 * side direction and two equal half widths for the caller.
 */
#include "world/CRoadSides.h"

#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

bool CRoadSides::Locate(const qvMathMatrix& frame, CRoadSides* out) {
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    const qvMathVec position = {frame.row[3].x, frame.row[3].y, frame.row[3].z, 1.0f};
    CRoad* road = graph != nullptr ? graph->LocatePosition(position, true) : nullptr;
    CRoadData* data = road != nullptr ? road->GetData() : nullptr;
    CRoadPos pos;
    if (data == nullptr || !CRoad::FindNearestPosition(data, frame, &pos, nullptr, false) || pos.road == nullptr) {
        return false;
    }
    const CRoadProfile* profile = pos.GetProfile();
    // A cross-section spans the road's width evenly about its centre line.
    const float half = profile != nullptr ? profile->GetWidth() * 0.5f : 0.0f;
    // The side comes from a copy turned to direction 1, so out->pos keeps the direction
    // FindNearestPosition gave it.
    CRoadPos along = pos;
    along.SetDirection(1, true);
    out->pos = pos;
    out->side = along.GetRightVector();
    out->leftWidth = half;
    out->rightWidth = half;
    return true;
}

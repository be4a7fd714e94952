/*
 * Turns a world point into a place on the global road graph, and an on-road place back into a
 * point. Locate finds the nearest road, tests the junction at the near end, and measures the
 * sideways offset only when no junction there holds the point. A step that fails returns the
 * location in its default state, kind 0.
 */
#include "world/CRoadLocation.h"

#include <algorithm>
#include <cmath>

#include "qvMath/qvMathMatrix.h"
#include "world/CRoadPos.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

float HorizontalDistance(const qvMathVec& a, const qvMathVec& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// The junction at the end of the road the point is near, when the point is inside it: within its
// outline, or for a junction without one within the road's half width (and the margin) of its centre.
const CJunction* JunctionAtEnd(const CRoad& road, float u, float length, float halfWidth, const qvMathVec& point) {
    const float reach = halfWidth + kRoadLocationSideMargin;
    // Compared in metres: u 0.02 on a 200 m road is 4 m from the start, within a reach of 6, so
    // end is 0. When both ends are in reach, the start wins.
    const int32_t end = u * length <= reach ? 0 : ((1.0f - u) * length <= reach ? 1 : -1);
    const CJunction* junction = end < 0 ? nullptr : road.GetJunction(end);
    if (!junction) {
        return nullptr;
    }
    if (junction->GetOutline()) {
        return junction->IsInside(point, -1) ? junction : nullptr;
    }
    return HorizontalDistance(point, junction->GetPosition()) <= reach ? junction : nullptr;
}

}  // namespace

bool CRoadLocation::GetCentrePoint(qvMathVec* out) const {
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    // The id is a road's only for the on-road kind; a junction's id looked up here could name an
    // unrelated road.
    CRoad* road = graph && GetKind() == kRoadLocationOnRoad ? graph->GetRoad(id) : nullptr;
    CRoadData* data = road ? road->GetData() : nullptr;
    qvMathVec point;
    if (!data || !CRoad::GetPointAtUV(data, std::clamp(GetU(), 0.0f, 1.0f), std::clamp(GetV(), -1.0f, 1.0f), &point)) {
        return false;
    }
    *out = point;
    return true;
}

CRoadLocation CRoadLocation::Locate(const qvMathVec& point, const qvMathVec& forward) {
    CRoadLocation location;
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    CRoad* road = graph ? graph->LocatePosition(point, true) : nullptr;
    CRoadData* data = road ? road->GetData() : nullptr;
    if (!data) {
        return location;
    }
    qvMathMatrix frame;
    qvMathMat44Identity(frame);
    frame.row[2] = {forward.x, forward.y, forward.z, 0.0f};
    frame.row[3] = {point.x, point.y, point.z, 1.0f};
    CRoadPos pos;
    if (!CRoad::FindNearestPosition(data, frame, &pos, nullptr, false) || !pos.road) {
        return location;
    }
    const float u = std::clamp(CRoad::SegmentPosToU(data, pos), 0.0f, 1.0f);
    const CRoadProfile* profile = pos.GetProfile();
    const float halfWidth = profile ? profile->GetWidth() * 0.5f : 0.0f;
    if (const CJunction* junction = JunctionAtEnd(*road, u, data->GetTotalLength(), halfWidth, point)) {
        location.flags = kRoadLocationInJunction | (pos.direction == 1 ? kRoadLocationDirectionBit : 0);
        location.id = junction->GetId();
        return location;
    }
    // The lateral offset along the road's right, measured in its own direction.
    CRoadPos along = pos;
    // Keeping the point mirrors t when the direction flips, so the place stays put while the sign
    // of the offset no longer depends on the heading.
    along.SetDirection(1, true);
    const qvMathVec centre = along.GetOffsetPoint(0.0f, 0.0f);
    const qvMathVec right = along.GetRightVector();
    const float lateral = (point.x - centre.x) * right.x + (point.z - centre.z) * right.z;
    // The negated test also stops a zero or NaN half width before the division below.
    if (!(halfWidth > 0.0f) || std::fabs(lateral) > halfWidth + kRoadLocationSideMargin) {
        return location;
    }
    location.flags = kRoadLocationOnRoad | (pos.direction == 1 ? kRoadLocationDirectionBit : 0);
    location.id = road->GetId();
    location.u[0] = location.u[1] = u;
    // A point in the margin is held at the edge: 5 m out on a half width of 4 gives 1.25, stored
    // as 1.
    location.v[0] = location.v[1] = std::clamp(lateral / halfWidth, -1.0f, 1.0f);
    return location;
}

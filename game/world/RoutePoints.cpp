/*
 * Turns two world points into a route, and a route into stepped points along its roads.
 * PlanRoutePoints chains both halves: PlanRouteBetween snaps each point to a road and runs the
 * search, then CollectRoutePoints walks the linked nodes from first to last and samples each one.
 * The samples go into a scratch list, so the caller's list changes only on success. The route's
 * nodes are borrowed, so a direct caller of PlanRouteBetween has to clear the route itself.
 */
#include "world/RoutePoints.h"

#include <algorithm>
#include <cmath>

#include "qvMath/qvMathMatrix.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"
#include "world/Route.h"

namespace {

constexpr float kSamePoint = 0.001f;

// Only the last point is compared, so a route may still pass the same spot twice.
void AppendPoint(const qvMathVec& p, std::vector<qvMathVec>& points) {
    if (!points.empty()) {
        const qvMathVec& last = points.back();
        if (std::fabs(last.x - p.x) < kSamePoint && std::fabs(last.y - p.y) < kSamePoint &&
            std::fabs(last.z - p.z) < kSamePoint) {
            return;
        }
    }
    points.push_back({p.x, p.y, p.z, 1.0f});
}

// One node's stretch of road, from its entry to its exit.
bool AppendStretch(const CRouteNode& node, float spacing, std::vector<qvMathVec>& points) {
    const CRoadPos entry = CRouteNode::ToRoadPos(node.entry);
    const CRoadPos exit = CRouteNode::ToRoadPos(node.exit);
    CRoadData* data = entry.road ? entry.road->GetData() : nullptr;
    if (!data || exit.road != entry.road) {
        return false;
    }
    const float u0 = std::clamp(CRoad::SegmentPosToU(data, entry), 0.0f, 1.0f);
    const float u1 = std::clamp(CRoad::SegmentPosToU(data, exit), 0.0f, 1.0f);
    const float length = std::fabs(u1 - u0) * data->GetTotalLength();
    // At least one step, so a stretch of no length still gives its point; 25 units at spacing 10
    // make 3 steps.
    const int32_t steps = std::max(1, static_cast<int32_t>(std::ceil(length / spacing)));
    for (int32_t i = 0; i <= steps; ++i) {
        CRoadPos at = entry;
        CRoad::UToSegmentPos(data, u0 + (u1 - u0) * static_cast<float>(i) / static_cast<float>(steps), &at);
        AppendPoint(at.GetOffsetPoint(0.0f, 0.0f), points);
    }
    return true;
}

}  // namespace

bool CollectRoutePoints(const CRoute& route, float spacing, std::vector<qvMathVec>& points) {
    // The negated test refuses NaN as well as zero and negative spacing.
    if (!(spacing > 0.0f)) {
        return false;
    }
    bool any = false;
    for (const CRouteNode* node = route.first; node; node = node->next) {
        any = AppendStretch(*node, spacing, points) || any;
    }
    return any;
}

bool PlanRouteBetween(const qvMathVec& from, const qvMathVec& to, CRoute& route) {
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    if (!graph) {
        return false;
    }
    qvMathMatrix frame;
    qvMathMat44Identity(frame);
    frame.row[3] = {from.x, from.y, from.z, 1.0f};
    route.SetStartOnRoad(frame, graph->FindNearestRoad(frame, true));
    frame.row[3] = {to.x, to.y, to.z, 1.0f};
    route.SetDestinationOnRoad(frame, graph->FindNearestRoad(frame, true));
    return route.Compute(false) == kRouteStatusFound;
}

bool PlanRoutePoints(const qvMathVec& from, const qvMathVec& to, float spacing, std::vector<qvMathVec>& points) {
    CRoute route;
    std::vector<qvMathVec> planned;
    const bool found = PlanRouteBetween(from, to, route) && CollectRoutePoints(route, spacing, planned);
    route.Clear();
    if (found) {
        points.insert(points.end(), planned.begin(), planned.end());
    }
    return found;
}

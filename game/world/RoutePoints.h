#pragma once
// The centre line of a computed route as points: what the previews draw and travel along.

#include <vector>

#include "qvMath/qvMathTypes.h"

class CRoute;

// Appends the centre line of each node's stretch of road, from its entry to its exit, one point at
// most `spacing` units from the next (both ends included, a point equal to the last one skipped).
// False when the route has no node whose road can be read.
bool CollectRoutePoints(const CRoute& route, float spacing, std::vector<qvMathVec>& points);

// Plans the route between the roads nearest two points (any road, whether the player has opened it or
// not); false when no way is found. The route holds its nodes until cleared.
bool PlanRouteBetween(const qvMathVec& from, const qvMathVec& to, CRoute& route);

// The road centre line between two points, planned as above; false (nothing appended) when no way is
// found.
bool PlanRoutePoints(const qvMathVec& from, const qvMathVec& to, float spacing, std::vector<qvMathVec>& points);

#pragma once
// The road network's debug views (a road's shape, a junction's outline, the route search's nodes) draw
// through the debug draw library, which lives above the world: the render service installs its line
// and triangle drawers here. Without them the views draw nothing. Positions are in physics space (the
// world origin already taken off); colours 0xAARRGGBB; a null batch is the debug-draw owner's.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class qvRenderBatch;

struct RoadDebugDraw {
    void (*line)(const qvMathVec& a, const qvMathVec& b, uint32_t colour, qvRenderBatch* batch) = nullptr;
    void (*triangle)(const qvMathVec& a, const qvMathVec& b, const qvMathVec& c, uint32_t colour,
                     qvRenderBatch* batch) = nullptr;
};

void RoadSetDebugDraw(const RoadDebugDraw& draw);
const RoadDebugDraw& RoadGetDebugDraw();

// Settings of CRoad::DrawDebug.
struct RoadDebugSettings {
    float crossHalfSize = 0.2f;   // the crosses of mode 2
    int32_t segmentPoints = 6;    // points per segment of mode 4
};
RoadDebugSettings& RoadGetDebugSettings();

// CRoad::DrawDebug's modes.
enum : int32_t {
    kRoadDebugKnots = 1,         // each part's knots, parts in alternating colours
    kRoadDebugUniformMarks = 2,  // crosses every 5 units of the uniform U, a colour per segment
    kRoadDebugKnotsSpecial = 3,  // each part's knots, coloured by its special flag
    kRoadDebugSegments = 4,      // each segment's curve through a set number of points
};

constexpr float kRoadDebugLift = 0.2f;            // the knot lines above the road
constexpr int32_t kRoadDebugCurvePoints = 9;      // more points per segment when drawn with curves
constexpr float kRoadDebugMarkStep = 5.0f;        // units between two marks of mode 2
constexpr uint32_t kRoadDebugPartColours[2] = {0xFFFFFF00, 0xFF00FFFF};
constexpr uint32_t kRoadDebugSpecialColour = 0xFFFF0000;
constexpr uint32_t kRoadDebugPlainColour = 0xFF00FF00;
constexpr uint32_t kRoadDebugMarkColours[2] = {0xFFFF8000, 0xFF0080FF};
constexpr uint32_t kRoadDebugSegmentColour = 0xFFFFFFFF;

constexpr uint32_t kOutlineColourA = 0xFFFF00FF;
constexpr uint32_t kOutlineColourB = 0xFF00FF00;
constexpr uint32_t kOutlineGateColour = 0xFFFF0000;
constexpr uint32_t kOutlineLaneGateColour = 0xFF0000FF;

constexpr uint32_t kRouteDebugOpenColour = 0xFFFF0000;
constexpr uint32_t kRouteDebugClosedColour = 0xFF0000FF;
constexpr int32_t kRouteDebugTextX = 10;
constexpr int32_t kRouteDebugTextY = 400;

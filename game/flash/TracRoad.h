#pragma once
// "TracRoad": the editor's planned route drawn as a ribbon over the map, one strip for each route
// segment between two successive control points, and the route's distances as text.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/MngBase.h"
#include "qvRender/qvRenderBatch.h"
#include "qvMath/qvMathTypes.h"

constexpr int32_t kTracRoadSegments = 101;     // one per pair of successive control points
constexpr int32_t kTracRoadMaxPoints = 400;    // a segment of this many points or more is not drawn
constexpr int32_t kTracRoadMaxStrips = 550;    // the ribbon batch of one frame
constexpr int32_t kTracRoadMaxVertices = 4500;
constexpr float kTracRoadKmToMiles = 0.62150407f;

struct TracRoadVertex {
    float x, y, z;
    uint32_t colour;
};

struct TracRoadStrip {
    int32_t first;
    int32_t count;
};

// Plans the way between two control points into points along the road; false when there is none.
using TracRoadPlanner = bool (*)(const qvMathVec& from, const qvMathVec& to, std::vector<qvMathVec>& points);

class TracRoad : public MngBase {
public:
    TracRoad();

    const char* GetName() override { return "TracRoad"; }

    // With changed control points every segment is planned again; otherwise the segments are cleared.
    void RefreshTrack(const qvMathVec* controlPoints, int32_t count, bool changed);
    void SetSegment(int32_t segment, const qvMathVec* points, int32_t count);
    void ClearSegments();
    int32_t SegmentPoints(int32_t segment) const;

    // Fills the ribbon batch for this frame: each drawable segment a strip of the given width, starting
    // at `start` and ending at `end` when given. Answers the strips drawn.
    int32_t DrawRibbon(float width, const qvMathVec* start, const qvMathVec* end);
    // The frame's strips into the render batch, one sub-batch each (the batch is cleared first);
    // answers the strips the batch took.
    int32_t FillBatch(qvRenderBatch& batch) const;
    // "%.1f %s": kilometres, or miles with the unit setting 1, and the unit's text.
    static void FormatDistance(char* out, size_t size, float kilometres, int32_t units, const char* unitText);
    // Within the route's bounding rectangle, bounds included.
    bool IsInView(float x, float z) const;

    TracRoadPlanner planner = nullptr;
    uint32_t colour = 0xFFFFFFFFu;
    std::vector<TracRoadVertex> vertices;
    std::vector<TracRoadStrip> strips;
    float bounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // min x, min z, max x, max z

private:
    void GrowBounds(const qvMathVec& p);
    bool AddStrip(const std::vector<qvMathVec>& points, float halfWidth, const qvMathVec* start, const qvMathVec* end);

    std::vector<qvMathVec> segments[kTracRoadSegments];
    bool boundsSet = false;
};

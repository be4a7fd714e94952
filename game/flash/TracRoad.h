#pragma once
// "TracRoad": the editor's planned route drawn as a ribbon over the map, one strip for each route
// segment between two successive control points, and the route's distances as text. In the running
// editor the control points are the editor's checkpoints in number order: the route is planned again
// on the road network when they change, and each frame's ribbon goes into a batch in the world scene.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/MngBase.h"
#include "qvRender/qvRender2D.h"
#include "qvRender/qvRenderBatch.h"
#include "qvMath/qvMathTypes.h"

constexpr int32_t kTracRoadSegments = 101;     // one per pair of successive control points
constexpr int32_t kTracRoadMaxPoints = 400;    // a segment of this many points or more is not drawn
constexpr int32_t kTracRoadMaxStrips = 550;    // the ribbon batch of one frame
constexpr int32_t kTracRoadMaxVertices = 4500;
constexpr float kTracRoadKmToMiles = 0.62150407f;
constexpr float kTracRoadWidth = 8.0f;          // the ribbon of the running editor, world units
constexpr float kTracRoadLift = 25.0f;          // above the road centre: no hill of the map hides it
constexpr float kTracRoadPointSpacing = 25.0f;  // between the planned points along a road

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

// The planner of the running editor: the road centre line of the way the route planner finds.
bool TracRoadPlanOnRoads(const qvMathVec& from, const qvMathVec& to, std::vector<qvMathVec>& points);

class TracRoad : public MngBase {
public:
    TracRoad();
    ~TracRoad() override;

    const char* GetName() override { return "TracRoad"; }
    // Follows the editor's checkpoints (when it follows the editor): the route is planned again when they
    // changed.
    void Update(float dt, float t) override;
    // The frame's ribbon into the world scene's batch (only while it follows the editor).
    void Draw() override;
    // The batch leaves the scene and is freed.
    void Leave() override;
    void Exit() override { Leave(); }
    // The editor's checkpoints in number order.
    static void ReadControlPoints(std::vector<qvMathVec>& out);
    // The batch in the world scene; null before the first draw or without a render device.
    qvRenderBatch* SceneBatch() const { return batch; }

    // With changed control points every segment is planned again; otherwise the segments are cleared.
    void RefreshTrack(const qvMathVec* controlPoints, int32_t count, bool changed);
    void SetSegment(int32_t segment, const qvMathVec* points, int32_t count);
    void ClearSegments();
    int32_t SegmentPoints(int32_t segment) const;
    // The planned route's length in world units: the segments' points joined in order.
    float RouteLength() const;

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
    // false: the owner hands it its control points (RefreshTrack) and no ribbon goes into the world scene
    bool followsEditor = true;
    uint32_t colour = 0xFFFFFFFFu;
    std::vector<TracRoadVertex> vertices;
    std::vector<TracRoadStrip> strips;
    float bounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // min x, min z, max x, max z

private:
    void GrowBounds(const qvMathVec& p);
    bool AddStrip(const std::vector<qvMathVec>& points, float halfWidth, const qvMathVec* start, const qvMathVec* end);

    bool EnsureBatch();
    void ReleaseBatch();

    std::vector<qvMathVec> segments[kTracRoadSegments];
    bool boundsSet = false;
    std::vector<qvMathVec> controlPoints;  // the ones the segments were planned for
    std::vector<qvMathVec> readPoints;
    qvRenderBatch* batch = nullptr;
    void* batchMemory = nullptr;
    qvRender2DMaterial material;  // vertex colour, blended, depth tested
    bool batchRefused = false;       // logged once
};

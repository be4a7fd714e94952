/*
 * Turns planned route points into ribbon geometry and answers questions about the route.
 * RefreshTrack clears all segments and has the planner fill them; SetSegment stores the points and
 * widens the bounding rectangle. DrawRibbon builds vertices and strips anew from the segments, and
 * FillBatch copies them into a render batch, so it has to follow DrawRibbon.
 */
#include "flash/TracRoad.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int32_t kTracRoadColourKind = 2;  // the batch's colour stream: ARGB words

}  // namespace

TracRoad::TracRoad() {
    vertices.reserve(kTracRoadMaxVertices);
    strips.reserve(kTracRoadMaxStrips);
}

void TracRoad::ClearSegments() {
    for (std::vector<qvMathVec>& s : segments) {
        s.clear();
    }
    // SetSegment only ever widens the rectangle, so this is the one place where it starts over.
    boundsSet = false;
}

void TracRoad::GrowBounds(const qvMathVec& p) {
    if (!boundsSet) {
        // The first point sets both corners; otherwise the initial zeros would pull the rectangle
        // to the world's origin.
        bounds[0] = bounds[2] = p.x;
        bounds[1] = bounds[3] = p.z;
        boundsSet = true;
        return;
    }
    bounds[0] = std::min(bounds[0], p.x);
    bounds[1] = std::min(bounds[1], p.z);
    bounds[2] = std::max(bounds[2], p.x);
    bounds[3] = std::max(bounds[3], p.z);
}

void TracRoad::SetSegment(int32_t segment, const qvMathVec* points, int32_t count) {
    if (segment < 0 || segment >= kTracRoadSegments || count < 0 || (count > 0 && !points)) {
        return;
    }
    segments[segment].assign(points, points + count);
    for (int32_t i = 0; i < count; ++i) {
        GrowBounds(points[i]);
    }
}

int32_t TracRoad::SegmentPoints(int32_t segment) const {
    return segment >= 0 && segment < kTracRoadSegments ? static_cast<int32_t>(segments[segment].size()) : 0;
}

// Gaps between one segment's last point and the next one's first are not counted.
float TracRoad::RouteLength() const {
    float length = 0.0f;
    for (const std::vector<qvMathVec>& s : segments) {
        for (size_t i = 1; i < s.size(); ++i) {
            const float dx = s[i].x - s[i - 1].x, dy = s[i].y - s[i - 1].y, dz = s[i].z - s[i - 1].z;
            length += std::sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    return length;
}

void TracRoad::RefreshTrack(const qvMathVec* controlPoints, int32_t count, bool changed) {
    ClearSegments();
    if (!changed || !planner || !controlPoints) {
        return;
    }
    std::vector<qvMathVec> points;
    // n control points make n - 1 segments, so 102 points fill all 101 and further ones are
    // ignored. A pair without a way leaves its segment empty, and the others keep their index.
    for (int32_t i = 0; i + 1 < count && i < kTracRoadSegments; ++i) {
        points.clear();
        if (planner(controlPoints[i], controlPoints[i + 1], points)) {
            SetSegment(i, points.data(), static_cast<int32_t>(points.size()));
        }
    }
}

bool TracRoad::AddStrip(const std::vector<qvMathVec>& points, float halfWidth, const qvMathVec* start,
                        const qvMathVec* end) {
    const int32_t n = static_cast<int32_t>(points.size());
    // Both limits are checked before anything is added, so a refused segment leaves no partial
    // strip.
    if (static_cast<int32_t>(strips.size()) >= kTracRoadMaxStrips ||
        static_cast<int32_t>(vertices.size()) + 2 * n > kTracRoadMaxVertices) {
        return false;
    }
    strips.push_back({static_cast<int32_t>(vertices.size()), 2 * n});
    for (int32_t i = 0; i < n; ++i) {
        const qvMathVec& p = i == 0 && start ? *start : i == n - 1 && end ? *end : points[i];
        // The direction runs from the previous to the next point, clamped at the ends, in x and z
        // only. Heading along +x with half width 4, the point x 10, z 5 gives z 9 and z 1.
        const qvMathVec& a = points[std::max(i - 1, 0)];
        const qvMathVec& b = points[std::min(i + 1, n - 1)];
        float dx = b.x - a.x, dz = b.z - a.z;
        const float length = std::sqrt(dx * dx + dz * dz);
        // Neighbours at the same place give direction 0, and both vertices fall on the point
        // instead of dividing by zero.
        dx = length > 0.0f ? dx / length : 0.0f;
        dz = length > 0.0f ? dz / length : 0.0f;
        // Half the width on each side, across the way.
        vertices.push_back({p.x - dz * halfWidth, p.y, p.z + dx * halfWidth, colour});
        vertices.push_back({p.x + dz * halfWidth, p.y, p.z - dx * halfWidth, colour});
    }
    return true;
}

int32_t TracRoad::DrawRibbon(float width, const qvMathVec* start, const qvMathVec* end) {
    vertices.clear();
    strips.clear();
    for (const std::vector<qvMathVec>& s : segments) {
        const int32_t n = static_cast<int32_t>(s.size());
        if (n <= 1 || n >= kTracRoadMaxPoints) {
            continue;
        }
        // The first segment that does not fit ends the ribbon; later ones are not tried, even if
        // shorter.
        if (!AddStrip(s, 0.5f * width, start, end)) {
            break;
        }
    }
    return static_cast<int32_t>(strips.size());
}

int32_t TracRoad::FillBatch(qvRenderBatch& batch) const {
    batch.Clear();
    // One colour for the whole batch, taken from `colour` now and not from the stored vertices.
    batch.SetAttribute(kTracRoadColourKind, 0, &colour);
    int32_t filled = 0;
    for (const TracRoadStrip& strip : strips) {
        if (!batch.Begin(kGfxTriangleStrip, strip.count)) {
            break;
        }
        for (int32_t i = strip.first; i < strip.first + strip.count; ++i) {
            batch.AddVertex(vertices[i].x, vertices[i].y, vertices[i].z);
        }
        batch.End();
        ++filled;
    }
    return filled;
}

void TracRoad::FormatDistance(char* out, size_t size, float kilometres, int32_t units, const char* unitText) {
    // With units 1, 10 km become 6.215 and print as 6.2.
    const float value = units == 1 ? kilometres * kTracRoadKmToMiles : kilometres;
    snprintf(out, size, "%.1f %s", value, unitText ? unitText : "");
}

// False while no segment has a point.
bool TracRoad::IsInView(float x, float z) const {
    return boundsSet && x >= bounds[0] && x <= bounds[2] && z >= bounds[1] && z <= bounds[3];
}

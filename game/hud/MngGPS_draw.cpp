// The GPS's strip: the track's samples ahead of the car as lines of a batch, cut to a window.

#include <algorithm>

#include "hud/MngGPS.h"
#include "qvRender/qvRenderBatch.h"

// Liang-Barsky: the part of the segment a-b inside the window, as fractions t0 <= t1; false outside.
bool GpsClipSegment(const GpsWindow& w, float ax, float az, float bx, float bz, float& t0, float& t1) {
    t0 = 0.0f;
    t1 = 1.0f;
    const float dx = bx - ax;
    const float dz = bz - az;
    const float p[4] = {-dx, dx, -dz, dz};
    const float q[4] = {ax - w.minX, w.maxX - ax, az - w.minZ, w.maxZ - az};
    for (int32_t i = 0; i < 4; ++i) {
        if (p[i] == 0.0f) {
            if (q[i] < 0.0f) {
                return false;
            }
            continue;
        }
        const float r = q[i] / p[i];
        if (p[i] < 0.0f) {
            t0 = std::max(t0, r);
        } else {
            t1 = std::min(t1, r);
        }
    }
    return t0 <= t1;
}

namespace {

constexpr int32_t kColourKind = 2;  // the batches' colour stream

// A line of the batch from a to b (x and z), cut to the window when one is given.
void AddLine(qvRenderBatch& batch, float ax, float az, float bx, float bz, const GpsWindow* window) {
    float t0 = 0.0f;
    float t1 = 1.0f;
    if (window && !GpsClipSegment(*window, ax, az, bx, bz, t0, t1)) {
        return;
    }
    if (batch.Begin(kGfxLineList, 2)) {
        batch.AddVertex(ax + (bx - ax) * t0, az + (bz - az) * t0, 0.0f);
        batch.AddVertex(ax + (bx - ax) * t1, az + (bz - az) * t1, 0.0f);
        batch.End();
    }
}

// One line strip through the samples; cut to the window, each run inside it is a strip of its own.
void AddStrip(qvRenderBatch& batch, const GpsTrackSample* samples, int32_t count, const GpsWindow* window) {
    if (!window) {
        if (batch.Begin(kGfxLineStrip, count)) {
            for (int32_t i = 0; i < count; ++i) {
                batch.AddVertex(samples[i].x, samples[i].z, 0.0f);
            }
            batch.End();
        }
        return;
    }
    int32_t i = 0;
    while (i + 1 < count) {
        float t0 = 0.0f;
        float t1 = 1.0f;
        const GpsTrackSample& a = samples[i];
        const GpsTrackSample& b = samples[i + 1];
        if (!GpsClipSegment(*window, a.x, a.z, b.x, b.z, t0, t1)) {
            ++i;
            continue;
        }
        // The run goes on while whole segments lie inside.
        int32_t end = i + 1;
        float lastT = t1;
        while (lastT >= 1.0f && end + 1 < count) {
            float u0 = 0.0f;
            float u1 = 1.0f;
            const GpsTrackSample& c = samples[end];
            const GpsTrackSample& d = samples[end + 1];
            if (!GpsClipSegment(*window, c.x, c.z, d.x, d.z, u0, u1) || u0 > 0.0f) {
                break;
            }
            ++end;
            lastT = u1;
        }
        const int32_t vertices = end - i + 1;
        if (!batch.Begin(kGfxLineStrip, vertices)) {
            return;
        }
        batch.AddVertex(a.x + (b.x - a.x) * t0, a.z + (b.z - a.z) * t0, 0.0f);
        for (int32_t k = i + 1; k < end; ++k) {
            batch.AddVertex(samples[k].x, samples[k].z, 0.0f);
        }
        const GpsTrackSample& p = samples[end - 1];
        const GpsTrackSample& q = samples[end];
        const float tEnd = end == i + 1 ? t1 : lastT;
        batch.AddVertex(p.x + (q.x - p.x) * tEnd, p.z + (q.z - p.z) * tEnd, 0.0f);
        batch.End();
        i = end;
    }
}

}  // namespace

void MngGPS::Draw(qvRenderBatch& batch, const qvMathMatrix& transform, const GpsWindow* window) {
    if (trackCount == 0 || (arrived && !routeB.first)) {
        return;
    }
    batch.SetTransform(transform);
    batch.SetMaterial(trackMaterial);
    const uint32_t colour = kGpsTrackColour;
    batch.SetAttribute(kColourKind, 0, &colour);
    if (!onRoad && entryPoint.w != -1.0f) {
        AddLine(batch, startPoint.x, startPoint.z, entryPoint.x, entryPoint.z, window);
    }
    // The samples of the first road the car has passed are behind it.
    int32_t first = 0;
    const int32_t firstRoad = route.first ? route.first->entry.GetRoadId() : 0;
    const bool forward = route.first ? route.first->entry.GetDirection() == 1 : true;
    while (first < trackCount && track[first].road == firstRoad &&
           (forward ? track[first].u < carU : track[first].u > carU)) {
        ++first;
    }
    if (first > kGpsResampleAfter) {
        resample = true;
    }
    if (trackCount - first >= 2) {
        AddStrip(batch, track + first, trackCount - first, window);
    }
}

#include "flash/FlashMovieBatch.h"

#include <algorithm>
#include <limits>

#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderBatch.h"

namespace {

constexpr int32_t kAttributeColour = 2;    // stream kind B: one 32-bit colour
constexpr int32_t kAttributeTexture = 4;   // stream kind D: two floats
FlashMaterialProvider g_provider = nullptr;
constexpr int32_t kMaskRectCorners = 4;
// Around the bounds of what a mask's rectangle is kept for: a few pixels of a screen one unit wide, so
// that the pixels a line or a triangle's edge lights stay inside.
constexpr float kMaskFitMargin = 1.0f / 256.0f;

GfxPrimitiveType PrimitiveOf(int kind) {
    switch (kind) {
    case kFlashPrimLineStrip: return kGfxLineStrip;
    case kFlashPrimTriangleStrip: return kGfxTriangleStrip;
    default: return kGfxTriangleList;
    }
}

// The vertices of a primitive that a triangle list drawing the same triangles holds.
int32_t ListVertices(int kind, int32_t count) {
    if (kind == kFlashPrimTriangleStrip) {
        return count >= 3 ? 3 * (count - 2) : 0;
    }
    return count - count % 3;
}

}  // namespace

void FlashSetMaterialProvider(FlashMaterialProvider provider) { g_provider = provider; }

void FlashMovieBatch::Attach(qvRenderBatch* target) {
    batch = target;
    open = false;
    identity = false;
    vertices.clear();
    primitives.clear();
}

void FlashMovieBatch::SetMerging(bool on) {
    Flush();
    merging = on;
}

void FlashMovieBatch::SetMaskFitting(bool on) {
    Flush();
    maskFitting = on;
}

bool FlashMovieBatch::Begin(int kind, int vertexCount) {
    if (!batch || vertexCount <= 0) {
        return false;
    }
    if (kind != kFlashPrimLineStrip && kind != kFlashPrimTriangleStrip) {
        kind = kFlashPrimTriangleList;
    }
    open = true;
    primitives.push_back({kind, texture, static_cast<int32_t>(vertices.size()), 0, vertexCount});
    return true;
}

void FlashMovieBatch::End() {
    open = false;
    if (!merging) {
        Flush();
    }
}

void FlashMovieBatch::SetUV(float u, float v) {
    uv[0] = u;
    uv[1] = v;
}

// Vertices past the count the primitive was begun with are refused, as the render batch refuses them.
void FlashMovieBatch::AddVertex(float x, float y, float z) {
    if (!batch || !open) {
        return;
    }
    Primitive& p = primitives.back();
    if (p.count >= p.reserved) {
        return;
    }
    vertices.push_back({x, y, z, colour, uv[0], uv[1]});
    ++p.count;
}

// Sub-batches take the transform current at their Begin: what was gathered under the other one is
// written first.
void FlashMovieBatch::ResetColourMatrix() {
    if (!batch || identity) {
        return;
    }
    Flush();
    qvMathMatrix m;
    qvMathMat44Identity(m);
    batch->SetTransform(m);
    identity = true;
}

// Consecutive triangle primitives of one texture share a sub-batch.
bool FlashMovieBatch::Joins(const Primitive& run, const Primitive& next) const {
    return merging && run.kind != kFlashPrimLineStrip && next.kind != kFlashPrimLineStrip &&
           run.texture == next.texture;
}

int32_t FlashMovieBatch::RunVertices(size_t from, size_t to) const {
    if (to - from == 1) {
        return primitives[from].count;
    }
    int32_t n = 0;
    for (size_t i = from; i < to; ++i) {
        n += ListVertices(primitives[i].kind, primitives[i].count);
    }
    return n;
}

void FlashMovieBatch::WriteVertex(const Vertex& v) {
    batch->SetAttribute(kAttributeColour, 0, &v.colour);
    const float coordinates[2] = {v.u, v.v};
    batch->SetAttribute(kAttributeTexture, 0, coordinates);
    batch->AddVertex(v.x, v.y, v.z);
}

// One primitive keeps its kind; several become one triangle list, a strip's triangle k taking its
// vertices k, k+1, k+2 (k+1, k, k+2 for odd k, the order a strip draws them in).
void FlashMovieBatch::WriteRun(size_t from, size_t to) {
    const Primitive& head = primitives[from];
    const int32_t count = RunVertices(from, to);
    if (count <= 0) {
        return;
    }
    const int kind = to - from == 1 ? head.kind : kFlashPrimTriangleList;
    batch->SetMaterial(g_provider ? g_provider(head.texture) : nullptr);
    if (!batch->Begin(PrimitiveOf(kind), count)) {
        ++refused;
        refusedVertices += count;
        return;
    }
    for (size_t i = from; i < to; ++i) {
        const Primitive& p = primitives[i];
        const Vertex* v = vertices.data() + p.first;
        if (to - from == 1 || p.kind == kFlashPrimTriangleList) {
            const int32_t n = to - from == 1 ? p.count : ListVertices(p.kind, p.count);
            for (int32_t k = 0; k < n; ++k) {
                WriteVertex(v[k]);
            }
            continue;
        }
        for (int32_t k = 0; k + 2 < p.count; ++k) {
            const bool odd = (k & 1) != 0;
            WriteVertex(v[odd ? k + 1 : k]);
            WriteVertex(v[odd ? k : k + 1]);
            WriteVertex(v[k + 2]);
        }
    }
    batch->End();
}

// The mask pass's rectangle strip: four corners in the mask texture, all at the depth given.
bool FlashMovieBatch::IsMaskRect(const Primitive& p, float depth) const {
    if (p.texture != kFlashMaskTexture || p.kind != kFlashPrimTriangleStrip || p.count != kMaskRectCorners) {
        return false;
    }
    for (int32_t k = 0; k < kMaskRectCorners; ++k) {
        if (vertices[p.first + k].z != depth) {
            return false;
        }
    }
    return true;
}

bool FlashMovieBatch::SameCorners(const Primitive& a, const Primitive& b) const {
    for (int32_t k = 0; k < kMaskRectCorners; ++k) {
        const Vertex& u = vertices[a.first + k];
        const Vertex& v = vertices[b.first + k];
        if (u.x != v.x || u.y != v.y) {
            return false;
        }
    }
    return true;
}

// The rectangle opened at `opening` stands until the strip at `erasing` writes the erasing depth over it:
// the primitives between them (the mask's own triangles aside) are all that its depth is tested by, and
// both strips shrink to the part of the rectangle that these cover. With nothing drawn under it both
// become a point, which draws nothing.
void FlashMovieBatch::FitMaskRect(size_t opening, size_t erasing) {
    constexpr float kHuge = std::numeric_limits<float>::max();
    float b[4] = {kHuge, -kHuge, kHuge, -kHuge};
    for (size_t i = opening + 1; i < erasing; ++i) {
        const Primitive& p = primitives[i];
        if (p.texture == kFlashMaskTexture) {
            continue;
        }
        for (int32_t k = 0; k < p.count; ++k) {
            const Vertex& v = vertices[p.first + k];
            b[0] = std::min(b[0], v.x);
            b[1] = std::max(b[1], v.x);
            b[2] = std::min(b[2], v.y);
            b[3] = std::max(b[3], v.y);
        }
    }
    const bool any = b[0] <= b[1];
    for (size_t strip : {opening, erasing}) {
        Vertex* corners = vertices.data() + primitives[strip].first;
        float r[4] = {kHuge, -kHuge, kHuge, -kHuge};
        for (int32_t k = 0; k < kMaskRectCorners; ++k) {
            r[0] = std::min(r[0], corners[k].x);
            r[1] = std::max(r[1], corners[k].x);
            r[2] = std::min(r[2], corners[k].y);
            r[3] = std::max(r[3], corners[k].y);
        }
        // Inside the rectangle: a corner clamped into the fitted bounds becomes the fitted corner.
        const float x0 = any ? std::clamp(b[0] - kMaskFitMargin, r[0], r[1]) : r[0];
        const float x1 = any ? std::clamp(b[1] + kMaskFitMargin, r[0], r[1]) : r[0];
        const float y0 = any ? std::clamp(b[2] - kMaskFitMargin, r[2], r[3]) : r[2];
        const float y1 = any ? std::clamp(b[3] + kMaskFitMargin, r[2], r[3]) : r[2];
        for (int32_t k = 0; k < kMaskRectCorners; ++k) {
            corners[k].x = std::clamp(corners[k].x, x0, x1);
            corners[k].y = std::clamp(corners[k].y, y0, y1);
        }
    }
}

// A rectangle still standing when the frame's drawing ends keeps its size: the depth it leaves may be
// tested by what is drawn after the movie. So does one drawn under a transform other than the identity,
// whose vertices are not where they land.
void FlashMovieBatch::FitMaskRects() {
    if (!maskFitting || !identity) {
        return;
    }
    for (size_t opening = 0; opening < primitives.size(); ++opening) {
        if (!IsMaskRect(primitives[opening], kFlashMaskClearDepth)) {
            continue;
        }
        size_t erasing = opening + 1;
        while (erasing < primitives.size() && !IsMaskRect(primitives[erasing], kFlashMaskEraseDepth) &&
               !IsMaskRect(primitives[erasing], kFlashMaskClearDepth)) {
            ++erasing;
        }
        if (erasing < primitives.size() && IsMaskRect(primitives[erasing], kFlashMaskEraseDepth) &&
            SameCorners(primitives[opening], primitives[erasing])) {
            FitMaskRect(opening, erasing);
        }
        opening = erasing - 1;
    }
}

// A primitive still open is written as it stands, closed.
void FlashMovieBatch::Flush() {
    open = false;
    if (primitives.empty()) {
        return;
    }
    FitMaskRects();
    size_t run = 0;
    for (size_t i = 1; i <= primitives.size(); ++i) {
        const bool joins = i < primitives.size() && Joins(primitives[run], primitives[i]);
        if (!joins) {
            if (batch) {
                WriteRun(run, i);
            }
            run = i;
        }
    }
    vertices.clear();
    primitives.clear();
}

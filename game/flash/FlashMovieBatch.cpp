#include "flash/FlashMovieBatch.h"

#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderBatch.h"

namespace {

constexpr int32_t kAttributeColour = 2;    // stream kind B: one 32-bit colour
constexpr int32_t kAttributeTexture = 4;   // stream kind D: two floats
FlashMaterialProvider g_provider = nullptr;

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

// A primitive still open is written as it stands, closed.
void FlashMovieBatch::Flush() {
    open = false;
    if (primitives.empty()) {
        return;
    }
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

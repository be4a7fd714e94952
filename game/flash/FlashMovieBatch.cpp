#include "flash/FlashMovieBatch.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "flash/FlashRenderHost.h"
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

// Another batch (a movie loaded or unloaded) forgets the last frame: its texture handles may name other
// textures now. Without a batch the picture is given back.
void FlashMovieBatch::Attach(qvRenderBatch* target) {
    batch = target;
    open = false;
    identity = false;
    vertices.clear();
    primitives.clear();
    lastVertices.clear();
    lastPrimitives.clear();
    pictureLayers = 0;
    layerCap = std::numeric_limits<size_t>::max();
    if (!target) {
        picture.Release();
    }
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

void FlashMovieBatch::WriteVertex(qvRenderBatch* target, const Vertex& v) {
    target->SetAttribute(kAttributeColour, 0, &v.colour);
    const float coordinates[2] = {v.u, v.v};
    target->SetAttribute(kAttributeTexture, 0, coordinates);
    target->AddVertex(v.x, v.y, v.z);
}

// One primitive keeps its kind; several become one triangle list, a strip's triangle k taking its
// vertices k, k+1, k+2 (k+1, k, k+2 for odd k, the order a strip draws them in).
void FlashMovieBatch::WriteRun(qvRenderBatch* target, size_t from, size_t to) {
    const Primitive& head = primitives[from];
    const int32_t count = RunVertices(from, to);
    if (count <= 0) {
        return;
    }
    const int kind = to - from == 1 ? head.kind : kFlashPrimTriangleList;
    target->SetMaterial(g_provider ? g_provider(head.texture) : nullptr);
    if (!target->Begin(PrimitiveOf(kind), count)) {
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
                WriteVertex(target, v[k]);
            }
            continue;
        }
        for (int32_t k = 0; k + 2 < p.count; ++k) {
            const bool odd = (k & 1) != 0;
            WriteVertex(target, v[odd ? k + 1 : k]);
            WriteVertex(target, v[odd ? k : k + 1]);
            WriteVertex(target, v[k + 2]);
        }
    }
    target->End();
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

void FlashMovieBatch::WriteRange(qvRenderBatch* target, size_t from, size_t to) {
    size_t run = from;
    for (size_t i = from + 1; i <= to; ++i) {
        const bool joins = i < to && Joins(primitives[run], primitives[i]);
        if (!joins) {
            WriteRun(target, run, i);
            run = i;
        }
    }
}

// A primitive still open is written as it stands, closed.
void FlashMovieBatch::Flush() {
    open = false;
    if (primitives.empty()) {
        return;
    }
    partialFrame = true;
    FitMaskRects();
    if (batch) {
        WriteRange(batch, 0, primitives.size());
    }
    vertices.clear();
    primitives.clear();
}

void FlashMovieBatch::SetPictureCaching(bool on) {
    caching = on;
    if (!on) {
        picture.Release();
        pictureLayers = 0;
        layerCap = std::numeric_limits<size_t>::max();
        lastPrimitives.clear();
        lastVertices.clear();
    }
}

// The primitives from the start that are the last frame's, vertex for vertex.
size_t FlashMovieBatch::StablePrimitives() const {
    const size_t n = std::min(primitives.size(), lastPrimitives.size());
    for (size_t i = 0; i < n; ++i) {
        const Primitive& a = primitives[i];
        const Primitive& b = lastPrimitives[i];
        if (a.kind != b.kind || a.texture != b.texture || a.count != b.count ||
            (a.count > 0 && std::memcmp(&vertices[a.first], &lastVertices[b.first], sizeof(Vertex) * a.count) != 0)) {
            return i;
        }
    }
    return n;
}

// The most of the first `limit` primitives a picture can hold: it ends where no mask stands (a mask's
// depth must be in the screen's depth buffer for what it clips) and before a texture whose texels may
// change while its vertices stay.
size_t FlashMovieBatch::PictureCut(size_t limit) const {
    size_t cut = 0;
    bool standing = false;
    for (size_t i = 0; i < limit; ++i) {
        const Primitive& p = primitives[i];
        if (!FlashPictureCache::StaticTexture(p.texture)) {
            break;
        }
        if (IsMaskRect(p, kFlashMaskClearDepth)) {
            standing = true;
        } else if (IsMaskRect(p, kFlashMaskEraseDepth)) {
            standing = false;
        }
        if (!standing) {
            cut = i + 1;
        }
    }
    return cut;
}

// The first `layers` primitives written into the picture's batch; false when it has no room for them.
bool FlashMovieBatch::WriteLayers(size_t layers, bool redraw) {
    if (!redraw) {
        return true;
    }
    int32_t subBatches = 0;
    int32_t count = 0;
    size_t run = 0;
    for (size_t i = 1; i <= layers; ++i) {
        if (i == layers || !Joins(primitives[run], primitives[i])) {
            ++subBatches;
            count += RunVertices(run, i);
            run = i;
        }
    }
    qvRenderBatch* target = picture.LayersBatch(subBatches, count);
    if (!target) {
        return false;
    }
    target->Clear();
    WriteRange(target, 0, layers);
    picture.Redraw();
    return true;
}

// The picture over the whole screen, texel for pixel, at the depth of its first layer.
void FlashMovieBatch::WriteComposite(float depth) {
    constexpr uint32_t kWhite = 0xFFFFFFFF;
    constexpr float kCorners[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
    batch->SetMaterial(picture.CompositeMaterial());
    if (!batch->Begin(kGfxTriangleStrip, 4)) {
        ++refused;
        refusedVertices += 4;
        return;
    }
    for (const auto& c : kCorners) {
        WriteVertex(batch, {c[0], c[1], depth, kWhite, c[0], c[1]});
    }
    batch->End();
}

float FlashMovieBatch::FirstDepth() const {
    for (const Primitive& p : primitives) {
        if (p.count > 0) {
            return vertices[p.first].z;
        }
    }
    return 0.0f;
}

void FlashMovieBatch::Remember() {
    lastVertices.swap(vertices);
    lastPrimitives.swap(primitives);
    vertices.clear();
    primitives.clear();
}

// Layers the picture holds are taken from it while they stay the same; a change among them draws this
// frame whole and leaves the picture to the next one. The layers are the frame's own: a frame written in
// parts (under a transform other than the identity) or drawn without the 2-D list forgets them. The
// picture's target is made when a frame first has layers for it.
void FlashMovieBatch::FlushFrame() {
    open = false;
    const bool whole = !partialFrame;
    partialFrame = false;
    if (!caching || !batch || !whole || !identity || primitives.empty() || !FlashGet2DScene()) {
        pictureLayers = 0;
        Flush();
        partialFrame = false;
        lastPrimitives.clear();
        lastVertices.clear();
        return;
    }
    FitMaskRects();
    const size_t stable = StablePrimitives();
    size_t layers = 0;
    bool redraw = false;
    if (pictureLayers > 0 && stable >= pictureLayers) {
        layers = pictureLayers;
        // Long unchanged, and more is still than the picture holds: taken again without the cap.
        if (++framesKept >= kFlashPictureRetakeFrames && stable > pictureLayers && layerCap < stable) {
            layerCap = std::numeric_limits<size_t>::max();
            layers = std::max(pictureLayers, PictureCut(stable));
            redraw = layers != pictureLayers;
            framesKept = 0;
        }
    } else if (pictureLayers > 0) {
        layerCap = stable;  // what changed stays out of the next picture
    } else if (!lastPrimitives.empty()) {
        layers = PictureCut(std::min(stable, layerCap));
        redraw = true;
        framesKept = 0;
    }
    if (layers > 0 && !picture.Prepare()) {
        layers = 0;
    }
    if (layers > 0 && picture.Generation() != pictureGeneration) {
        pictureGeneration = picture.Generation();  // a picture made again holds nothing yet
        redraw = true;
    }
    if (layers > 0 && !WriteLayers(layers, redraw)) {
        layers = 0;
    }
    pictureLayers = layers;
    if (pictureLayers > 0) {
        WriteComposite(FirstDepth());
    }
    WriteRange(batch, pictureLayers, primitives.size());
    Remember();
}

// The render callbacks: the player's primitives become sub-batches of the movie's batch, each one
// a depth step below the last, with quads assembled into triangles and the mask pass that writes the
// current mask into the depth buffer.

#include "qvFlash/qvFlashLocal.h"

namespace {

constexpr int kRenderModeNone = 2;
constexpr int kRenderModeOutline = 1;
constexpr int kQuadCorners = 4;
constexpr int kMaskRectCorners = 4;

// Shared by all players; the main thread draws one primitive at a time.
struct QuadAssembly {
    bool on = false;
    int count = 0;
    float corners[kQuadCorners][4] = {};
};
QuadAssembly g_quad;

// The common gate of the drawing callbacks: null when there is no player, rendering is off or no
// batch is set. Callers then do nothing, so Begin, Emit and End are skipped alike.
qvFlashPlayer* Drawing(qvFlashHandle handle) {
    qvFlashPlayer* p = handle ? *handle : nullptr;
    if (!p || p->settings.renderMode == kRenderModeNone || !p->context.batch) {
        return nullptr;
    }
    return p;
}

void AddCorner(qvFlashBatch& batch, const float (&c)[4], float depth) {
    batch.SetUV(c[2], c[3]);
    batch.AddVertex(c[0], c[1], depth);
}

// The corners run in a Z pattern, as a strip needs: two triangles sharing the diagonal from the
// second corner to the third.
void RectStrip(qvFlashBatch& batch, const float rect[4], float depth) {
    const float x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    const float corners[kMaskRectCorners][2] = {{x, y}, {x, y + h}, {x + w, y}, {x + w, y + h}};
    batch.Begin(kFlashPrimTriangleStrip, kMaskRectCorners);
    for (const auto& c : corners) {
        batch.AddVertex(c[0], c[1], depth);
    }
    batch.End();
}

}  // namespace

qvFlashRenderContext* qvFlashGetRenderContext(qvFlashHandle handle) {
    qvFlashPlayer* p = handle ? *handle : nullptr;
    return p ? &p->context : nullptr;
}

bool qvFlashBeginPrimitive(qvFlashHandle handle, int vertexCount, int kind) {
    qvFlashPlayer* p = Drawing(handle);
    if (!p) {
        return false;
    }
    qvFlashRenderContext& ctx = p->context;
    // The step comes before any vertex is emitted, so a primitive's vertices all share one new
    // depth.
    ctx.depth += ctx.depthStep;
    g_quad.on = false;
    if (kind == kFlashPrimQuads || kind == kFlashPrimQuadsAlt) {
        kind = kFlashPrimTriangleList;
        // Four corners become two triangles of three vertices, so 8 corners announce 8 + 4 = 12
        // vertices to the batch.
        vertexCount += vertexCount / 2;
        g_quad.on = true;
    }
    if (p->settings.renderMode == kRenderModeOutline) {
        // Quad assembly stays on in outline mode: the six vertices of each quad still arrive and
        // match the enlarged count, only joined as a line.
        kind = kFlashPrimLineStrip;
    }
    // Drops corners left over from a quad that was never completed.
    g_quad.count = 0;
    return ctx.batch->Begin(kind, vertexCount);
}

void qvFlashEndPrimitive(qvFlashHandle handle) {
    if (qvFlashPlayer* p = Drawing(handle)) {
        p->context.batch->End();
    }
}

void qvFlashSetColor(qvFlashHandle handle, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    if (qvFlashPlayer* p = Drawing(handle)) {
        // Packed as ARGB: r 255, g 128, b 0, a 255 gives 0xFFFF8000.
        p->context.batch->SetColour(uint32_t{a} << 24 | uint32_t{r} << 16 | uint32_t{g} << 8 | b);
    }
}

void qvFlashEmitVertex(qvFlashHandle handle, float x, float y, float u, float v) {
    qvFlashPlayer* p = Drawing(handle);
    if (!p) {
        return;
    }
    qvFlashBatch& batch = *p->context.batch;
    const float depth = p->context.depth;
    if (!g_quad.on) {
        batch.SetUV(u, v);
        batch.AddVertex(x, y, depth);
        return;
    }
    float (&c)[4] = g_quad.corners[g_quad.count];
    c[0] = x;
    c[1] = y;
    c[2] = u;
    c[3] = v;
    // Nothing reaches the batch until the fourth corner arrives; an incomplete quad emits no
    // vertices.
    if (++g_quad.count < kQuadCorners) {
        return;
    }
    // Corners 0, 1, 3 and 1, 2, 3 form two triangles that share the diagonal from 1 to 3.
    static constexpr int kOrder[6] = {0, 1, 3, 1, 2, 3};
    for (const int i : kOrder) {
        AddCorner(batch, g_quad.corners[i], depth);
    }
    g_quad.count = 0;
}

void qvFlashDrawMaskPass(qvFlashHandle handle, const float* triangles, int32_t count, float scaleX, float scaleY,
                         const float rect[4]) {
    qvFlashPlayer* p = Drawing(handle);
    if (!p) {
        return;
    }
    qvFlashRenderContext& ctx = p->context;
    // The mask already in the depth buffer is recognised by pointer and count alone; the
    // coordinates, scale and rectangle are not compared.
    if (count == ctx.maskTriangleCount && triangles == ctx.maskTriangles) {
        return;
    }
    qvFlashBatch& batch = *ctx.batch;
    // Texture and colour stay changed after the pass, so whatever is drawn next has to set its
    // own.
    batch.SetTexture(kFlashMaskTexture);
    batch.SetColour(0);
    if (ctx.maskTriangleCount > 0) {
        // The old mask is erased over its own rectangle, which is why this precedes the memcpy
        // that replaces maskRect.
        RectStrip(batch, ctx.maskRect, kFlashMaskEraseDepth);
    }
    memcpy(ctx.maskRect, rect, sizeof ctx.maskRect);
    if (count > 0 && triangles) {
        // The order matters: the rectangle is laid down at the clear depth first, and the
        // triangles then write the erase depth inside it. A count of 0 skips this and leaves only
        // the erasing done.
        RectStrip(batch, ctx.maskRect, kFlashMaskClearDepth);
        batch.Begin(kFlashPrimTriangleList, 3 * count);
        for (int32_t i = 0; i < 3 * count; ++i) {
            batch.AddVertex(triangles[2 * i] * scaleX + ctx.x, triangles[2 * i + 1] * scaleY + ctx.y,
                            kFlashMaskEraseDepth);
        }
        batch.End();
    }
    ctx.maskTriangleCount = count;
    ctx.maskTriangles = triangles;
}

// Skips continuation bytes (10xxxxxx) until a byte that starts a character. The cursor must lie
// beyond the start of the text, since one byte is always stepped over.
const char* qvFlashUtf8StepBack(const char* cursor) {
    do {
        --cursor;
    } while ((static_cast<uint8_t>(*cursor) & 0xC0) == 0x80);
    return cursor;
}

// The length comes from the lead byte alone: 0xC3 steps 2 bytes and 0xE2 steps 3. The following
// bytes are not looked at, so the sequence must be complete.
const char* qvFlashUtf8StepForward(const char* cursor) {
    const uint8_t lead = static_cast<uint8_t>(*cursor);
    if ((lead & 0xE0) == 0xC0) {
        return cursor + 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return cursor + 3;
    }
    return cursor + 1;
}

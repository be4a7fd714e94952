// The height-field patch grid: index lists, the shared grid and the patch draws.

#include "qvRender/qvRenderPatchGrid.h"

#include <cmath>
#include <vector>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint32_t kCoarseStep = 8;
constexpr uint32_t kCullClockwise = 2;
constexpr uint32_t kCullCounterClockwise = 3;
constexpr uint32_t kFillSolid = 3;
constexpr uint32_t kGridStride = 8;
constexpr uint32_t kHeightStride = 4;
constexpr uint32_t kSide = kRenderPatchCells;  // 16

// In all of these handles an id of 0 means "not made". The create functions test for it and the
// release functions restore it, which lets both be called again.
GfxBuffer g_gridBuffer;
GfxVertexDecl g_gridDeclaration;
GfxShader g_groundVertexShader;

// The ground's vertex shader: stream 0 gives (column, row), stream 1 the height; the cell size is in
// vc[254]; the world x view x projection product in vc[0..3] as every material's transform.
const char kGroundVertexSource[] = R"(
layout(location = 4) in vec2 texCoord0;
layout(location = 5) in float texCoord1;
out vec4 vertexColour;
out vec2 uv0;
void main() {
    float cell = vc[254].x;
    vec4 p = vec4(texCoord0.x * cell, texCoord1, texCoord0.y * cell, 1.0);
    gl_Position = gfxClip(vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3])));
    vertexColour = vec4(1.0);
    uv0 = texCoord0 / 256.0;
}
)";
static_assert(kRenderPatchCellRegister == 254, "the ground's vertex shader reads the cell size at vc[254]");

// Rows run along x, so one step in z is kRenderGridVertices indices. The coarse strip uses the
// result as a vertex of the whole grid; the level lists use it relative to a patch's first vertex,
// and the draw adds the base.
uint32_t Vertex(uint32_t x, uint32_t z) { return x + kRenderGridVertices * z; }

// Appends a list to the level buffer and fills its record.
class ListWriter {
public:
    explicit ListWriter(qvRenderPatchIndices& owner) : owner(owner) {}
    // Begin and End bracket one list, and everything added between them belongs to the record
    // given to End. Lists lie back to back in the level buffer, so two cannot be open at once.
    void Begin() { first = owner.levelCount; }
    void Add(uint32_t index) { owner.levels[owner.levelCount++] = static_cast<uint16_t>(index); }
    void End(int32_t record) {
        qvRenderPatchRecord& r = owner.records[record];
        const uint32_t count = owner.levelCount - first;
        // Some lists are empty by design: the interior at two segments a side, and the edges at
        // one. Their record is reset, and the lowest and highest index below are never taken from
        // an empty list.
        if (count == 0) {
            r = qvRenderPatchRecord{};
            return;
        }
        uint16_t lo = 0xFFFF, hi = 0;
        for (uint32_t i = first; i < owner.levelCount; ++i) {
            lo = owner.levels[i] < lo ? owner.levels[i] : lo;
            hi = owner.levels[i] > hi ? owner.levels[i] : hi;
        }
        r.count = static_cast<uint16_t>(count);
        // The start is kept in 16 bits, so the lists together must not place one beyond index
        // 65535.
        r.start = static_cast<uint16_t>(first);
        r.minIndex = lo;
        r.range = static_cast<uint16_t>(hi - lo);
    }

private:
    qvRenderPatchIndices& owner;
    uint32_t first = 0;
};

// Writes the part of a patch inside its outer ring as one strip, for s segments a side of b cells
// each. With s = 4, b is 4 and the two columns between 4 and 12 give 6 indices each plus 2 for the
// join: 14 indices or 12 primitives, 4 of them degenerate. The ring, one segment wide, is left to
// BuildEdge.
void BuildInterior(ListWriter& out, uint32_t s) {
    // At one segment a side there is no ring, so a single quad covers the whole patch and
    // BuildEdge adds nothing.
    if (s == 1) {
        out.Add(Vertex(16, 0));
        out.Add(Vertex(0, 0));
        out.Add(Vertex(16, 16));
        out.Add(Vertex(0, 16));
        return;
    }
    const uint32_t b = kSide / s;
    uint32_t last = 0;
    for (uint32_t k = 1; k + 2 <= s; ++k) {
        for (uint32_t z = 1; z + 1 <= s; ++z) {
            const uint32_t a = Vertex((k + 1) * b, z * b);
            // Repeating the last index of one column and the first of the next adds two indices.
            // An even number keeps the winding of the following column.
            if (k > 1 && z == 1) {
                out.Add(last);  // the joins between two pieces
                out.Add(a);
            }
            out.Add(a);
            last = Vertex(k * b, z * b);
            out.Add(last);
        }
    }
}

// A vertex of a side at coordinate t along it, on the edge line or the inner line.
uint32_t SideVertex(int32_t edge, uint32_t t, bool inner, uint32_t b) {
    switch (edge) {
    case kPatchSideX0: return Vertex(inner ? b : 0, t);
    case kPatchSideX16: return Vertex(inner ? kSide - b : kSide, t);
    case kPatchSideZ0: return Vertex(t, inner ? b : 0);
    default: return Vertex(t, inner ? kSide - b : kSide);
    }
}

void Triangle(ListWriter& out, uint32_t a, uint32_t b, uint32_t c) {
    out.Add(a);
    out.Add(b);
    out.Add(c);
}

// Fills one side of the ring between the patch border and the inner line. The border takes the
// neighbour's n segments and the inner line the patch's own s, with n not above s, so both patches
// meet on the same border vertices and no crack opens. The first loop gives n triangles based on
// the border, the second s - 2 based on the inner line.
void BuildEdge(ListWriter& out, int32_t edge, uint32_t s, uint32_t n) {
    if (s == 1) {
        return;
    }
    const uint32_t b = kSide / s;
    const uint32_t c = kSide / n;
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t ta = j * c, tb = (j + 1) * c;
        // The tip on the inner line. With s = 4 and n = 2, b is 4 and c is 8: the border pieces
        // 0..8 and 8..16 get their tips at 4 and 12. With equal spacing neighbouring pieces share
        // a tip on an odd inner vertex: for s = n = 4 the tips are 4, 4, 12, 12.
        const uint32_t ti = c > b ? j * c + c / 2 : b * (2 * (j / 2) + 1);
        const uint32_t ea = SideVertex(edge, ta, false, b), eb = SideVertex(edge, tb, false, b);
        const uint32_t in = SideVertex(edge, ti, true, b);
        // The corner order differs by side because the sides are mirrored and turned; with these
        // orders each triangle winds as the interior strip does, and one cull mode suits the whole
        // patch.
        switch (edge) {
        case kPatchSideZ0: Triangle(out, ea, in, eb); break;
        case kPatchSideX16: Triangle(out, eb, ea, in); break;
        default: Triangle(out, ea, eb, in); break;  // x = 0 and z = 16
        }
    }
    for (uint32_t i = 1; i + 2 <= s; ++i) {
        const uint32_t ia = SideVertex(edge, i * b, true, b), ib = SideVertex(edge, (i + 1) * b, true, b);
        // The tip on the border, the nearest vertex that the border really uses. With s = 4 and n
        // = 1, c is 16 and the inner pieces 4..8 and 8..12 go to 0 and 16; with n = 2 both go to
        // 8. Any other vertex would leave a gap or an overlap beside the first loop's triangles.
        const uint32_t te = c > b ? c * ((c / 2 + i * b) / c) : 2 * b * ((i + 1) / 2);
        const uint32_t e = SideVertex(edge, te, false, b);
        switch (edge) {
        case kPatchSideZ16: Triangle(out, ia, e, ib); break;
        case kPatchSideX0: Triangle(out, ib, ia, e); break;
        default: Triangle(out, ia, ib, e); break;  // z = 0 and x = 16
        }
    }
}

void DrawIndexed(GfxDevice& device, GfxPrimitiveType type, uint32_t base, const qvRenderPatchRecord& r,
                 uint32_t primitives) {
    // The device adds base to each index, while minIndex and the vertex count stay relative to it.
    // The record keeps highest minus lowest, hence the + 1.
    device.DrawIndexedPrimitive(type, static_cast<int32_t>(base), r.minIndex, r.range + 1u, r.start, primitives);
}

uint8_t LevelAt(const qvRenderPatchLevelMap& map, int32_t row, int32_t column) {
    // The map has a border of one entry around the patches, so row and column may run from -1 to
    // kRenderGridPatches and patch (0, 0) is entry width + 1. Callers can look past the outermost
    // patches without a special case.
    return map.levels[static_cast<uint32_t>(row + 1) * map.width + static_cast<uint32_t>(column + 1)];
}

}  // namespace

void qvRenderPatchIndices::BuildLists() {
    // The coarse strip over the whole grid, rows joined by repeated indices.
    uint32_t n = 0;
    for (uint32_t z = 0; z < kRenderGridVertices - 1; z += kCoarseStep) {
        const uint32_t rowStart = n;
        for (uint32_t x = 0; x < kRenderGridVertices; x += kCoarseStep) {
            coarse[n++] = Vertex(x, z);
            coarse[n++] = Vertex(x, z + kCoarseStep);
        }
        if (z > 0) {
            // The row's first index, repeated before it.
            for (uint32_t i = n; i > rowStart; --i) {
                coarse[i] = coarse[i - 1];
            }
            ++n;
        }
        coarse[n] = coarse[n - 1];
        ++n;
    }
    // A strip of n indices has n - 2 triangles; the degenerate ones at the joins are counted too.
    coarsePrimitives = n - 2;

    levelCount = 0;
    for (qvRenderPatchRecord& r : records) {
        r = qvRenderPatchRecord{};
    }
    ListWriter out(*this);
    for (int32_t level = 0; level < kRenderPatchLevels; ++level) {
        out.Begin();
        BuildInterior(out, kSide >> level);
        out.End(qvRenderPatchRecordIndex(kPatchInterior, level, 0));
    }
    for (int32_t level = 0; level < kRenderPatchLevels; ++level) {
        // Only neighbours of the same or a coarser level get lists. Beside a finer one a patch
        // uses its own level, and the finer patch adapts its side.
        for (int32_t neighbour = level; neighbour < kRenderPatchLevels; ++neighbour) {
            for (int32_t edge = kPatchSideX0; edge <= kPatchSideZ16; ++edge) {
                out.Begin();
                BuildEdge(out, edge, kSide >> level, kSide >> neighbour);
                out.End(qvRenderPatchRecordIndex(edge, level, neighbour));
            }
        }
    }
}

bool qvRenderPatchIndices::Build(GfxDevice& device) {
    // The lists come first because levelCount sizes the level buffer. Buffers that already have an
    // id are kept.
    BuildLists();
    // The coarse strip numbers vertices over the whole grid and is stored with 32-bit indices. The
    // level lists below are relative to a patch, which lets them use 16 bits and serve each patch
    // through its base.
    if (coarseBuffer.id == 0) {
        if (device.CreateIndexBuffer(kRenderCoarseBufferBytes, kGfxIndex32, 0, &coarseBuffer) != kGfxOk ||
            device.UpdateBuffer(coarseBuffer, 0, coarse, sizeof coarse) != kGfxOk) {
            QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderPatchIndices::Build: the coarse index buffer cannot be made");
            return false;
        }
    }
    if (levelBuffer.id == 0) {
        if (device.CreateIndexBuffer(2 * levelCount, kGfxIndex16, 0, &levelBuffer) != kGfxOk ||
            device.UpdateBuffer(levelBuffer, 0, levels, 2 * levelCount) != kGfxOk) {
            QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderPatchIndices::Build: the level index buffer cannot be made");
            return false;
        }
    }
    return true;
}

void qvRenderPatchIndices::Release() {
    GfxDevice* device = qvRenderGetRenderer().device;
    for (GfxBuffer* buffer : {&levelBuffer, &coarseBuffer}) {
        if (buffer->id != 0 && device) {
            if (qvRenderStateCache::StreamOf(0).buffer.id == buffer->id) {
                qvRenderStateCache::UnbindStreams();
            }
            device->ReleaseBuffer(*buffer);
        }
        *buffer = GfxBuffer{};
    }
    // The cache must not go on naming an index buffer that has been released.
    qvRenderStateCache::ResetIndices();
}

qvRenderPatchIndices& qvRenderGetPatchIndices() {
    static qvRenderPatchIndices indices;
    return indices;
}

bool qvRenderPatchGridCreate(GfxDevice& device) {
    if (g_gridDeclaration.id == 0) {
        // Stream 0 carries two floats per vertex and stream 1 one, which has to agree with
        // kGridStride, kHeightStride and the two inputs of the ground's vertex shader.
        const GfxVertexElement elements[2] = {{0, 0, kGfxDeclFloat2, kGfxUsageTexCoord, 0},
                                              {1, 0, kGfxDeclFloat1, kGfxUsageTexCoord, 1}};
        if (device.CreateVertexDeclaration(elements, 2, &g_gridDeclaration) != kGfxOk) {
            QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderPatchGridCreate: the grid declaration is refused");
            return false;
        }
    }
    if (g_gridBuffer.id == 0) {
        if (device.CreateVertexBuffer(kRenderGridBufferBytes, 0, &g_gridBuffer) != kGfxOk) {
            QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderPatchGridCreate: the grid buffer is refused");
            return false;
        }
        std::vector<float> grid(2 * kRenderGridVertexCount);
        for (uint32_t z = 0; z < kRenderGridVertices; ++z) {
            for (uint32_t x = 0; x < kRenderGridVertices; ++x) {
                // The grid holds column and row numbers, not distances. The cell size is applied
                // in the vertex shader, so one buffer serves ground of any scale.
                grid[2 * Vertex(x, z)] = static_cast<float>(x);
                grid[2 * Vertex(x, z) + 1] = static_cast<float>(z);
            }
        }
        if (device.UpdateBuffer(g_gridBuffer, 0, grid.data(), kRenderGridBufferBytes) != kGfxOk) {
            return false;
        }
    }
    return true;
}

void qvRenderPatchGridRelease() {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (device) {
        if (g_gridDeclaration.id != 0) {
            if (qvRenderStateCache::VertexDeclaration().id == g_gridDeclaration.id) {
                qvRenderStateCache::UnbindStreams();
            }
            device->ReleaseVertexDeclaration(g_gridDeclaration);
        }
        if (g_gridBuffer.id != 0) {
            device->ReleaseBuffer(g_gridBuffer);
        }
    }
    // The handles are cleared even without a device, so that the next qvRenderPatchGridCreate
    // makes both objects again.
    g_gridDeclaration = GfxVertexDecl{};
    g_gridBuffer = GfxBuffer{};
}

GfxBuffer qvRenderPatchGridBuffer() { return g_gridBuffer; }
GfxVertexDecl qvRenderPatchGridDeclaration() { return g_gridDeclaration; }

bool qvRenderHeightStreamCreate(qvRenderHeightStream& stream) {
    GfxDevice* device = qvRenderGetRenderer().device;
    // The root is cut to a whole number and squared again below: 66049 gives 257 and passes, 66050
    // also gives 257 and is refused. Zero would pass that test as 0 * 0, hence its own check.
    const uint32_t side = static_cast<uint32_t>(std::sqrt(static_cast<double>(stream.vertexCount)));
    if (!device || !stream.heights || side * side != stream.vertexCount || stream.vertexCount == 0) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderHeightStreamCreate: %u heights are not a square grid",
                   stream.vertexCount);
        return false;
    }
    if (device->CreateVertexBuffer(stream.vertexCount * 4, 0, &stream.buffer) != kGfxOk) {
        return false;
    }
    if (device->UpdateBuffer(stream.buffer, 0, stream.heights, stream.vertexCount * 4) != kGfxOk) {
        // The buffer is given back before failing, so the next qvRenderHeightStreamEnsure can
        // start afresh without leaking it.
        device->ReleaseBuffer(stream.buffer);
        stream.buffer = GfxBuffer{};
        return false;
    }
    // Set only after the upload has succeeded; until then each qvRenderHeightStreamEnsure tries
    // again.
    stream.installed = 1;
    return true;
}

bool qvRenderHeightStreamEnsure(qvRenderHeightStream& stream) {
    // An installed stream is not uploaded again, so heights changed in memory reach the buffer by
    // this route only after qvRenderHeightStreamRelease or qvRenderHeightStreamDrop.
    return stream.installed || qvRenderHeightStreamCreate(stream);
}

void qvRenderHeightStreamRelease(qvRenderHeightStream& stream) {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (stream.buffer.id != 0 && device) {
        if (qvRenderStateCache::StreamOf(1).buffer.id == stream.buffer.id) {
            qvRenderStateCache::UnbindStreams();
        }
        device->ReleaseBuffer(stream.buffer);
    }
    stream.buffer = GfxBuffer{};
    stream.installed = 0;
}

namespace {

// The patch draw under a given cull mode.
void DrawPatches(qvRenderHeightStream& heights, const qvRenderPatchLevelMap* map, uint32_t cullMode) {
    GfxDevice* device = qvRenderGetRenderer().device;
    qvRenderPatchIndices& indices = qvRenderGetPatchIndices();
    // The heights are uploaded here at their first draw. If anything needed is lacking, the draw
    // is left out before any state is changed.
    if (!device || g_gridBuffer.id == 0 || !qvRenderHeightStreamEnsure(heights)) {
        return;
    }
    qvRenderStateCache::SetRenderStateCached(kGfxStateCullMode, cullMode);
    qvRenderStateCache::SetRenderStateCached(kGfxStateFillMode, kFillSolid);
    qvRenderStateCache::SetStreamSourceCached(0, g_gridBuffer, 0, kGridStride);
    qvRenderStateCache::SetStreamSourceCached(1, heights.buffer, 0, kHeightStride);
    qvRenderStateCache::SetVertexDeclarationCached(g_gridDeclaration);
    // Without a level map the whole grid is drawn at once with the coarse strip, whose indices
    // need no base.
    if (!map || !map->levels) {
        qvRenderStateCache::SetIndicesCached(indices.coarseBuffer);
        device->DrawIndexedPrimitive(kGfxTriangleStrip, 0, 0, kRenderGridVertexCount, 0, indices.coarsePrimitives);
        return;
    }
    constexpr uint32_t kMapRows = kRenderGridPatches + 2;  // the patches and the border
    // The width is tested first, which also keeps a zero width out of the division.
    if (map->width < kMapRows || map->size / map->width < kMapRows) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderPatchGridDraw: a level map of %u bytes, %u entries wide", map->size,
                   map->width);
        return;
    }
    qvRenderStateCache::SetIndicesCached(indices.levelBuffer);
    // The rows follow the order of the side constants, since side + 1 picks the edge list below:
    // the first looks one column back and belongs to the side at x = 0.
    constexpr int32_t kSideOffsets[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};  // (row, column) per side
    for (int32_t r = 0; r < kRenderGridPatches; ++r) {
        for (int32_t c = 0; c < kRenderGridPatches; ++c) {
            const uint8_t level = LevelAt(*map, r, c);
            if (level == kRenderPatchHidden || level == kRenderPatchAbsent || level >= kRenderPatchLevels) {
                continue;
            }
            // The patch's first vertex in the grid. Patch 2 of row 0 starts at 32, and its index
            // 16 lands on column 48, where patch 3 starts: neighbours share their border vertices.
            const uint32_t base = static_cast<uint32_t>(r) * kRenderPatchRowStride + static_cast<uint32_t>(c) * kSide;
            const qvRenderPatchRecord& interior = indices.records[qvRenderPatchRecordIndex(kPatchInterior, level, 0)];
            // The subtraction is unsigned and would wrap for an empty interior, which two segments
            // a side produce.
            if (interior.count > 2) {
                DrawIndexed(*device, kGfxTriangleStrip, base, interior, interior.count - 2u);
            }
            for (int32_t side = 0; side < 4; ++side) {
                uint8_t neighbour = LevelAt(*map, r + kSideOffsets[side][0], c + kSideOffsets[side][1]);
                // A finer, hidden or absent neighbour is treated as one of the same level. Where
                // level 0 meets level 1, the finer patch takes the list for (0, 1) and the coarser
                // its own (1, 1), so both use border vertices 0, 2, 4 up to 16.
                if (neighbour == kRenderPatchHidden || neighbour == kRenderPatchAbsent ||
                    neighbour >= kRenderPatchLevels || level > neighbour) {
                    neighbour = level;
                }
                const qvRenderPatchRecord& edge = indices.records[qvRenderPatchRecordIndex(side + 1, level, neighbour)];
                if (edge.count / 3 > 0) {
                    DrawIndexed(*device, kGfxTriangleList, base, edge, edge.count / 3u);
                }
            }
        }
    }
}

// Collects the triangles of one patch's index list that meet a cell range, as up-facing points.
class PatchTriangles {
public:
    PatchTriangles(const float* heights, float cell, const int32_t (&range)[4], qvMathVec* out, int32_t capacity)
        : heights(heights), cell(cell), range(range), out(out), capacity(capacity) {}

    // A strip (triangle k of vertices k, k + 1, k + 2; degenerate joins skipped) or a list.
    bool Add(const uint16_t* indices, uint32_t count, bool strip, uint32_t base) {
        if (strip) {
            // Every second triangle of a strip has the opposite winding; that needs no care here,
            // because Triangle orders the points itself.
            for (uint32_t k = 0; k + 2 < count; ++k) {
                if (!Triangle(base + indices[k], base + indices[k + 1], base + indices[k + 2])) {
                    return false;
                }
            }
            return true;
        }
        for (uint32_t k = 0; k + 2 < count; k += 3) {
            if (!Triangle(base + indices[k], base + indices[k + 1], base + indices[k + 2])) {
                return false;
            }
        }
        return true;
    }

    int32_t written = 0;

private:
    // False once the capacity is reached.
    bool Triangle(uint32_t a, uint32_t b, uint32_t c) {
        if (a == b || b == c || a == c) {
            return true;
        }
        const uint32_t v[3] = {a, b, c};
        // These start outside the grid on either side, so the first vertex replaces them.
        int32_t low[2] = {kRenderGridVertices, kRenderGridVertices};
        int32_t high[2] = {-1, -1};
        for (uint32_t i : v) {
            const int32_t x = static_cast<int32_t>(i % kRenderGridVertices);
            const int32_t z = static_cast<int32_t>(i / kRenderGridVertices);
            low[0] = x < low[0] ? x : low[0];
            low[1] = z < low[1] ? z : low[1];
            high[0] = x > high[0] ? x : high[0];
            high[1] = z > high[1] ? z : high[1];
        }
        // Cells [low, high) against the cells range[0..2] (columns) and range[1..3] (rows), inclusive.
        if (high[0] <= range[0] || low[0] > range[2] || high[1] <= range[1] || low[1] > range[3]) {
            return true;
        }
        // Tested before any point is stored, so the output holds whole triangles only and written
        // stays a multiple of 3.
        if (written + 3 > capacity) {
            return false;
        }
        qvMathVec p[3];
        for (int32_t k = 0; k < 3; ++k) {
            p[k] = qvMathVec{static_cast<float>(v[k] % kRenderGridVertices) * cell, heights[v[k]],
                             static_cast<float>(v[k] / kRenderGridVertices) * cell, 1.0f};
        }
        // Up: (p1 - p0) x (p2 - p0) has a positive y.
        const float ux = p[1].x - p[0].x, uz = p[1].z - p[0].z, vx = p[2].x - p[0].x, vz = p[2].z - p[0].z;
        // For (x, z) points (0, 0), (0, 1) and (1, 0), uz and vx are 1 and the others 0, so the
        // result is 1 and the order is kept. Otherwise the last two points change places.
        const bool up = uz * vx - ux * vz > 0.0f;
        out[written] = p[0];
        out[written + 1] = up ? p[1] : p[2];
        out[written + 2] = up ? p[2] : p[1];
        written += 3;
        return true;
    }

    const float* heights;
    float cell;
    // A reference to the caller's array, which must outlive this object.
    const int32_t (&range)[4];
    qvMathVec* out;
    int32_t capacity;
};

// The ground's vertex shader, made at its first use after a reset; false (logged once) when refused.
bool GroundVertexShaderMade(GfxDevice& device) {
    static bool refusedLogged = false;
    if (g_groundVertexShader.id != 0) {
        return true;
    }
    if (device.CreateVertexShader(kGroundVertexSource, sizeof kGroundVertexSource - 1, &g_groundVertexShader) ==
        kGfxOk) {
        return true;
    }
    // With the id back at 0 the next call tries again; only the log message is held back after the
    // first refusal.
    g_groundVertexShader = GfxShader{};
    if (!refusedLogged) {
        refusedLogged = true;
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderPatchGridDrawGround: the ground's vertex shader is refused: %s",
                   GfxLastError());
    }
    return false;
}

}  // namespace

// Walks the same patches and index lists as the level-mapped draw, but on the processor and
// without a device, so the points match the drawn surface. heights is indexed by grid vertex and
// must cover the whole grid. The result counts points, not triangles; when the output fills up,
// the walk ends with what fits.
int32_t qvRenderPatchGridTriangles(const float* heights, const qvRenderPatchLevelMap& map, float cell,
                                   int32_t firstColumn, int32_t firstRow, int32_t lastColumn, int32_t lastRow,
                                   qvMathVec* out, int32_t capacity) {
    constexpr uint32_t kMapRows = kRenderGridPatches + 2;
    if (!heights || !map.levels || !out || capacity < 3 || map.width < kMapRows || map.size / map.width < kMapRows) {
        return 0;
    }
    qvRenderPatchIndices& indices = qvRenderGetPatchIndices();
    // The lists can be needed before Build has run; making them touches no device buffer.
    if (indices.levelCount == 0) {
        indices.BuildLists();
    }
    const int32_t range[4] = {firstColumn, firstRow, lastColumn, lastRow};
    PatchTriangles triangles(heights, cell, range, out, capacity);
    constexpr int32_t kSideOffsets[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};  // as the patch draw's
    const int32_t side = static_cast<int32_t>(kSide);
    for (int32_t r = 0; r < kRenderGridPatches; ++r) {
        for (int32_t c = 0; c < kRenderGridPatches; ++c) {
            const uint8_t level = LevelAt(map, r, c);
            // Skips patches outside the range before their lists are read. Patch 1 covers cells 16
            // to 31, so a firstColumn of 32 leaves it out, while a lastColumn of 16 still takes it
            // in.
            if (level >= kRenderPatchLevels || c * side > lastColumn || (c + 1) * side <= firstColumn ||
                r * side > lastRow || (r + 1) * side <= firstRow) {
                continue;
            }
            const uint32_t base = static_cast<uint32_t>(r) * kRenderPatchRowStride + static_cast<uint32_t>(c) * kSide;
            const qvRenderPatchRecord& interior = indices.records[qvRenderPatchRecordIndex(kPatchInterior, level, 0)];
            if (interior.start != kRenderPatchEmptyStart &&
                !triangles.Add(indices.levels + interior.start, interior.count, true, base)) {
                return triangles.written;
            }
            for (int32_t s = 0; s < 4; ++s) {
                uint8_t neighbour = LevelAt(map, r + kSideOffsets[s][0], c + kSideOffsets[s][1]);
                if (neighbour >= kRenderPatchLevels || level > neighbour) {
                    neighbour = level;
                }
                const qvRenderPatchRecord& edge = indices.records[qvRenderPatchRecordIndex(s + 1, level, neighbour)];
                if (edge.start != kRenderPatchEmptyStart &&
                    !triangles.Add(indices.levels + edge.start, edge.count, false, base)) {
                    return triangles.written;
                }
            }
        }
    }
    return triangles.written;
}

// Unlike qvRenderHeightStreamRelease this leaves the state cache alone, even if stream 1 still
// names the buffer. The cleared installed flag makes the next qvRenderHeightStreamEnsure upload
// the heights again.
void qvRenderHeightStreamDrop(qvRenderHeightStream& stream) {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (stream.buffer.id != 0 && device) {
        device->ReleaseBuffer(stream.buffer);
    }
    stream.buffer = GfxBuffer{};
    stream.installed = 0;
}

// Sets only the cell size and the vertex shader itself; the transform in vc[0..3] has to be there
// already. True means that the device, shader and buffers were ready, not that a patch was drawn:
// DrawPatches may still turn down the map.
bool qvRenderPatchGridDrawGround(qvRenderHeightStream& heights, const qvRenderPatchLevelMap& map, float cell) {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (!device || g_gridBuffer.id == 0 || !GroundVertexShaderMade(*device) || !qvRenderHeightStreamEnsure(heights)) {
        return false;
    }
    const GfxShader previous = qvRenderStateCache::VertexShader();
    const float cellRegister[4] = {cell, 0.0f, 0.0f, 0.0f};
    device->SetVertexShaderConstants(kRenderPatchCellRegister, cellRegister, 1);
    qvRenderStateCache::SetVertexShaderCached(g_groundVertexShader);
    // Read before DrawPatches sets it, so the ground keeps the cull mode in force and falls back
    // to clockwise only when none is known.
    const uint32_t cull = qvRenderStateCache::RenderState(kGfxStateCullMode);
    DrawPatches(heights, &map, cull == kRenderStateUnknown ? kCullClockwise : cull);
    // Only the vertex shader is put back; the streams, declaration, indices, cull and fill mode
    // stay as the draw left them.
    qvRenderStateCache::SetVertexShaderCached(previous);
    return true;
}

void qvRenderPatchGridDraw(qvRenderHeightStream& heights, const qvRenderPatchLevelMap* map, bool ccw) {
    DrawPatches(heights, map, ccw ? kCullCounterClockwise : kCullClockwise);
}

bool qvRenderPatchGridOnReset() {
    GfxDevice* device = qvRenderGetRenderer().device;
    // The ground's vertex shader is not made here but at its next draw, by GroundVertexShaderMade.
    return device && qvRenderPatchGridCreate(*device) && qvRenderGetPatchIndices().Build(*device);
}

bool qvRenderPatchGridOnLost() {
    GfxDevice* device = qvRenderGetRenderer().device;
    if (device && g_groundVertexShader.id != 0) {
        // The cache lets go of the shader before it is released, so that it does not keep a handle
        // to a shader that is gone.
        if (qvRenderStateCache::VertexShader().id == g_groundVertexShader.id) {
            qvRenderStateCache::SetVertexShaderCached(GfxShader{});
        }
        device->ReleaseShader(g_groundVertexShader);
    }
    g_groundVertexShader = GfxShader{};
    qvRenderPatchGridRelease();
    qvRenderGetPatchIndices().Release();
    return true;
}

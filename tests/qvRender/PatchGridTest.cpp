// The height-field patch grid: index lists checked by their counts and by the area they cover, the
// records a level map draws, and (on OpenGL) a stitched grid without holes.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../support/TestLog.h"
#include "DeviceLayerFixture.h"
#include "RenderGLFixture.h"
#include "qvRender/qvRenderPatchGrid.h"
#include "qvRender/qvRenderStateCache.h"

namespace {

// Judges index lists by geometry: a grid index becomes a point on a grid 257 vertices wide, and
// the signed areas of the resulting triangles must add up to a whole patch. The draw tests feed a
// flat height stream and a bordered level map to the grid draw on a recording device, then match
// the first index of a recorded draw with the record it should have come from. A further test
// takes triangles as points and compares them with the height field. The last one renders a
// stitched grid on OpenGL and counts white pixels, so a gap between patches shows as a missing
// pixel.
struct Point {
    double x, z;
};
Point At(uint32_t index) { return {static_cast<double>(index % 257), static_cast<double>(index / 257)}; }
// Half the cross product of the edges from a to b and from a to c; its sign gives the winding.
// Indices 16, 0 and 4128 are the points (16,0), (0,0) and (16,16), which gives -128.
double SignedArea(uint32_t a, uint32_t b, uint32_t c) {
    const Point p = At(a), q = At(b), r = At(c);
    return 0.5 * ((q.x - p.x) * (r.z - p.z) - (r.x - p.x) * (q.z - p.z));
}

// The signed areas of a record's triangles (strips alternate their winding); degenerate ones left out.
void Areas(const qvRenderPatchIndices& p, const qvRenderPatchRecord& r, bool strip, std::vector<double>& out) {
    if (r.count == 0) {
        return;
    }
    // A record's start is an offset into the one array shared by the patch levels, so indices are
    // read from there and not from the array's beginning.
    const uint16_t* idx = p.levels + r.start;
    if (strip) {
        // Written as k + 2 < count because count - 2 would wrap for an unsigned count below 2.
        for (uint32_t k = 0; k + 2 < r.count; ++k) {
            const double a = SignedArea(idx[k], idx[k + 1], idx[k + 2]);
            if (a != 0.0) {
                // Odd strip triangles come out with the opposite winding, so their sign is turned
                // back to make one strip comparable throughout. In 16, 0, 4128, 4112 the second
                // triangle measures 128 and is stored as -128, like the first.
                out.push_back(k % 2 ? -a : a);
            }
        }
    } else {
        for (uint32_t k = 0; k + 2 < r.count; k += 3) {
            // List triangles are stored without a zero test. A zero area counts as not negative in
            // the winding check, so among negative areas it would fail the test.
            out.push_back(SignedArea(idx[k], idx[k + 1], idx[k + 2]));
        }
    }
}

// Builds its own set of lists for each test, so these tests need no device and no renderer.
class PatchIndicesTest : public ::testing::Test {
protected:
    void SetUp() override { indices.BuildLists(); }
    const qvRenderPatchRecord& Record(int32_t edge, int32_t level, int32_t neighbour) const {
        return indices.records[qvRenderPatchRecordIndex(edge, level, neighbour)];
    }
    qvRenderPatchIndices indices;
};

TEST_F(PatchIndicesTest, InteriorsAndTheCoarseStripHaveTheirCounts) {
    // The interior leaves out the outermost ring of cells, which belongs to the side lists. Level
    // 0 has 14 rows of 14 cells: 14 x 30 strip indices plus 2 joining indices between rows, 420 +
    // 26 = 446. Level 1 gives 6 x 14 + 10 = 94 and level 2 gives 2 x 6 + 2 = 14. At level 3 the
    // ring is the whole patch, so nothing is left.
    const uint16_t interiors[kRenderPatchLevels] = {446, 94, 14, 0, 4};
    for (int32_t level = 0; level < kRenderPatchLevels; ++level) {
        EXPECT_EQ(Record(kPatchInterior, level, 0).count, interiors[level]) << level;
    }
    EXPECT_EQ(Record(kPatchInterior, 3, 0).start, kRenderPatchEmptyStart);
    // A one-cell patch: the whole patch as a strip of two triangles, and no edge lists.
    const qvRenderPatchRecord& one = Record(kPatchInterior, 4, 0);
    // The corners are (16,0), (0,0), (16,16) and (0,16), since 4112 is 16 rows of 257. The two
    // triangles measure 128 each and cover the 256 cells.
    EXPECT_EQ(indices.levels[one.start], 16);
    EXPECT_EQ(indices.levels[one.start + 1], 0);
    EXPECT_EQ(indices.levels[one.start + 2], 4128);
    EXPECT_EQ(indices.levels[one.start + 3], 4112);
    for (int32_t edge = kPatchSideX0; edge <= kPatchSideZ16; ++edge) {
        EXPECT_EQ(Record(edge, 4, 4).count, 0);
    }
    EXPECT_EQ(indices.coarsePrimitives, kRenderCoarsePrimitives);
    EXPECT_EQ(indices.coarse[0], 0u);
    // The coarse strip steps 8 vertices at a time, so a row has 33 columns and 66 indices, 0 to
    // 65. Entries 66 to 68 then hold the repeated last index, the next row's first index and its
    // repeat, which join the rows with triangles of no area.
    EXPECT_EQ(indices.coarse[1], 257u * 8);
    EXPECT_EQ(indices.coarse[66], indices.coarse[65]) << "a row ends with its last index again";
    EXPECT_EQ(indices.coarse[68], indices.coarse[67]) << "the next begins with its first again";
    EXPECT_EQ(indices.coarse[67], 257u * 8);
    // The far corner is index 66048, beyond the range of 16 bits, so the coarse list cannot use
    // the 16-bit indices of the patch lists.
    EXPECT_EQ(indices.coarse[kRenderCoarseIndices - 1], 256u + 257u * 256);
}

TEST_F(PatchIndicesTest, EdgeListsHaveTheirCountsAndOnlyCoarserNeighbours) {
    for (int32_t level = 0; level < kRenderPatchLevels; ++level) {
        for (int32_t neighbour = 0; neighbour < kRenderPatchLevels; ++neighbour) {
            const uint32_t s = 16u >> level, n = 16u >> neighbour;
            for (int32_t edge = kPatchSideX0; edge <= kPatchSideZ16; ++edge) {
                const qvRenderPatchRecord& r = Record(edge, level, neighbour);
                // The finer patch carries the stitching, so there is no list towards a finer
                // neighbour. A one-cell patch has no ring of its own to stitch with.
                if (neighbour < level || s == 1) {
                    EXPECT_EQ(r.count, 0);
                    EXPECT_EQ(r.start, kRenderPatchEmptyStart);
                } else {
                    // A side has n triangles resting on the outer edge at the neighbour's step and
                    // s - 2 on the inner edge at its own step. Level 0 next to level 2 gives 3 x
                    // (4 + 16 - 2) = 54 indices.
                    EXPECT_EQ(r.count, 3 * (n + s - 2)) << level << " " << neighbour << " " << edge;
                }
            }
        }
    }
}

// Every patch level with the same neighbour level on all four sides covers its 16 x 16 cells exactly
// once, with one winding.
TEST_F(PatchIndicesTest, APatchAndItsSeamsCoverThePatchOnceWithOneWinding) {
    for (int32_t level = 0; level < kRenderPatchLevels; ++level) {
        for (int32_t neighbour = level; neighbour < kRenderPatchLevels; ++neighbour) {
            std::vector<double> areas;
            Areas(indices, Record(kPatchInterior, level, 0), true, areas);
            for (int32_t edge = kPatchSideX0; edge <= kPatchSideZ16; ++edge) {
                Areas(indices, Record(edge, level, neighbour), false, areas);
            }
            double total = 0.0;
            bool oneSign = true;
            for (double a : areas) {
                total += a;
                // The sum alone could hide a flipped triangle whose negative share is made up by
                // an overlap elsewhere, so the signs are compared as well.
                oneSign = oneSign && (a < 0) == (areas[0] < 0);
            }
            EXPECT_DOUBLE_EQ(std::fabs(total), 256.0) << level << " next to " << neighbour;
            EXPECT_TRUE(oneSign) << level << " next to " << neighbour;
        }
    }
}

// Keeps a scene open around each test and owns the height and level arrays that the stream and the
// map point into; they must not be resized while in use.
class PatchGridDrawTest : public DeviceLayerTest {
protected:
    void SetUp() override {
        DeviceLayerTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        heights.assign(kRenderGridVertexCount, 0.0f);
        stream.heights = heights.data();
        stream.vertexCount = kRenderGridVertexCount;
        // The 16 x 16 patches sit inside a ring one entry wide, so that a border patch has
        // neighbour entries to read. The ring stays absent.
        map.assign(18 * 18, kRenderPatchAbsent);
        Renderer().device->BeginScene();
    }
    void TearDown() override {
        Renderer().device->EndScene();
        qvRenderHeightStreamRelease(stream);
        DeviceLayerTest::TearDown();
    }
    // Patch (0, 0) is entry 19: one row of 18 and one column further in.
    void Set(int32_t r, int32_t c, uint8_t level) { map[(r + 1) * 18 + c + 1] = level; }
    void Draw() {
        // Forgets earlier draws, so a test may draw twice and count the second alone.
        Null().draws.clear();
        const qvRenderPatchLevelMap m{18, map.data(), static_cast<uint32_t>(map.size())};
        qvRenderPatchGridDraw(stream, &m, false);
    }
    // The draws of one patch's base vertex.
    std::vector<GfxNullDraw> Of(int32_t r, int32_t c) const {
        std::vector<GfxNullDraw> out;
        for (const GfxNullDraw& d : Null().draws) {
            // A patch starts 16 rows of 257 vertices, or 4112, below the one before it and 16
            // vertices to the right; patch (5, 5) has base vertex 20640.
            if (d.baseVertex == r * 4112 + c * 16) {
                out.push_back(d);
            }
        }
        return out;
    }
    static uint32_t StartOf(int32_t edge, int32_t level, int32_t neighbour) {
        return qvRenderGetPatchIndices().records[qvRenderPatchRecordIndex(edge, level, neighbour)].start;
    }

    std::vector<float> heights;
    std::vector<uint8_t> map;
    qvRenderHeightStream stream;
};

TEST_F(PatchGridDrawTest, WithoutAMapTheCoarseStripDrawsOnce) {
    qvRenderPatchGridDraw(stream, nullptr, true);
    ASSERT_EQ(Null().draws.size(), 1u);
    EXPECT_EQ(Null().draws[0].primitives, kRenderCoarsePrimitives);
    // The last argument picks the cull mode: true leaves 3 here, while Draw passes false and
    // leaves 2.
    EXPECT_EQ(Null().renderStates[kGfxStateCullMode], 3u);
    EXPECT_EQ(stream.installed, 1);
}

TEST_F(PatchGridDrawTest, NeighboursPickTheSeamRecords) {
    Set(0, 0, 0);
    Set(0, 1, 2);  // the level-0 patch's side x = 16 meets a coarser neighbour
    Draw();
    const std::vector<GfxNullDraw> fine = Of(0, 0);
    ASSERT_EQ(fine.size(), 5u) << "interior and four sides";
    EXPECT_EQ(fine[0].first, StartOf(kPatchInterior, 0, 0));
    EXPECT_EQ(fine[1].first, StartOf(kPatchSideX0, 0, 0)) << "an absent neighbour stitches at its own level";
    EXPECT_EQ(fine[2].first, StartOf(kPatchSideX16, 0, 2));
    const std::vector<GfxNullDraw> coarse = Of(0, 1);
    ASSERT_EQ(coarse.size(), 5u);
    // The wanted record is the one for the coarser of the two levels, here 2 against 0; the list
    // from level 2 to level 0 is empty.
    EXPECT_EQ(coarse[1].first, StartOf(kPatchSideX0, 2, 2)) << "a finer neighbour does not change the coarse side";
    EXPECT_EQ(Null().renderStates[kGfxStateCullMode], 2u);
}

TEST_F(PatchGridDrawTest, HiddenPatchesDrawNothingAndOneCellPatchesTwoTriangles) {
    Draw();
    EXPECT_TRUE(Null().draws.empty());
    Set(5, 5, 4);
    Draw();
    ASSERT_EQ(Null().draws.size(), 1u);
    EXPECT_EQ(Null().draws[0].primitives, 2u);
    EXPECT_EQ(Null().draws[0].type, kGfxTriangleStrip);
}

TEST_F(PatchGridDrawTest, AShortLevelMapIsRefused) {
    ScopedLogCapture log(qvRenderGetLibrary());
    // The array really has 324 entries, but the map declares 306, so the refusal must come from
    // comparing the declared count with the 18 x 18 the grid needs.
    const qvRenderPatchLevelMap m{18, map.data(), 17 * 18};
    qvRenderPatchGridDraw(stream, &m, false);
    EXPECT_TRUE(Null().draws.empty());
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 1);
}

// What is laid over the ground (a shadow's receivers) follows the triangles a patch draw lays at the
// patch's level, not the cells of the full grid: over a curved field every point is a vertex of the
// level's own step, at its height, and every triangle faces up.
TEST(PatchGridTrianglesTest, TheTrianglesOverACellAreThoseOfItsPatchsLevel) {
    std::vector<float> heights(kRenderGridVertexCount);
    for (uint32_t i = 0; i < kRenderGridVertexCount; ++i) {
        const float x = static_cast<float>(i % kRenderGridVertices), z = static_cast<float>(i / kRenderGridVertices);
        // Curved along x, so that a point interpolated between coarser vertices would miss the
        // field: at column 5, level 1 would give 0.26 instead of 0.25.
        heights[i] = 0.01f * x * x + 0.02f * z;
    }
    constexpr float kCell = 2.0f;
    const struct {
        const char* what;
        uint8_t level;
        int32_t points;
        int32_t step;  // grid vertices between the points' columns and rows
    } cases[] = {
        {"full detail: the cell's two triangles", 0, 6, 1},
        {"level 1: the two triangles of the 2 x 2 block the cell lies in", 1, 6, 2},
        {"level 4: the patch's two triangles", 4, 6, 16},
        {"a hidden patch: nothing", kRenderPatchHidden, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> levels(18 * 18, c.level);
        const qvRenderPatchLevelMap map{18, levels.data(), 18 * 18};
        qvMathVec out[64];
        const int32_t n = qvRenderPatchGridTriangles(heights.data(), map, kCell, 5, 5, 5, 5, out, 64);
        ASSERT_EQ(n, c.points);
        for (int32_t i = 0; i < n; ++i) {
            // Dividing by a cell size of 2 is exact, so truncation recovers the vertex's column
            // and row without rounding trouble.
            const int32_t column = static_cast<int32_t>(out[i].x / kCell), row = static_cast<int32_t>(out[i].z / kCell);
            EXPECT_EQ(column % c.step, 0) << i;
            EXPECT_EQ(row % c.step, 0) << i;
            EXPECT_FLOAT_EQ(out[i].y, heights[static_cast<size_t>(row) * kRenderGridVertices + column]) << i;
        }
        for (int32_t t = 0; t + 2 < n; t += 3) {
            const qvMathVec& a = out[t];
            const qvMathVec& b = out[t + 1];
            const qvMathVec& d = out[t + 2];
            // This is the y component of (b - a) x (d - a); above zero means that the normal
            // points up.
            EXPECT_GT((b.z - a.z) * (d.x - a.x) - (b.x - a.x) * (d.z - a.z), 0.0f) << "triangle " << t / 3 << " faces up";
        }
    }
    std::vector<uint8_t> levels(18 * 18, 0);
    const qvRenderPatchLevelMap map{18, levels.data(), 18 * 18};
    qvMathVec out[5];
    // Room for 5 points holds one triangle of 3; the second would need 6 and is dropped whole.
    EXPECT_EQ(qvRenderPatchGridTriangles(heights.data(), map, kCell, 5, 5, 5, 5, out, 5), 3) << "whole triangles only";
}

// ---- on OpenGL ----

constexpr int32_t kWindow = 512;
// Maps grid coordinates 0 to 256 onto the full clip range with row 0 at the top, so a cell covers
// 2 x 2 pixels of the 512-pixel window.
const char kGridVertex[] = R"(
layout(location = 4) in vec2 grid;
layout(location = 5) in float height;
void main() {
    gl_Position = gfxClip(vec4(grid.x / 128.0 - 1.0, 1.0 - grid.y / 128.0, 0.5, 1.0) + vec4(0.0, 0.0, height, 0.0));
}
)";
const char kGridPixel[] = R"(
void main() { gfxWrite(vec4(1.0, 1.0, 1.0, 1.0)); }
)";

class PatchGridGLTest : public RenderGLFixture {};

TEST_F(PatchGridGLTest, AStitchedGridOfMixedLevelsHasNoHoles) {
    Start(kWindow, kWindow, kDeviceLayer);
    GfxDevice* device = qvRenderGetRenderer().device;
    GfxShader vs, ps;
    ASSERT_EQ(device->CreateVertexShader(kGridVertex, sizeof kGridVertex - 1, &vs), kGfxOk) << GfxLastError();
    ASSERT_EQ(device->CreatePixelShader(kGridPixel, sizeof kGridPixel - 1, &ps), kGfxOk) << GfxLastError();
    std::vector<float> heights(kRenderGridVertexCount, 0.0f);
    qvRenderHeightStream stream;
    stream.heights = heights.data();
    stream.vertexCount = kRenderGridVertexCount;
    std::vector<uint8_t> map(18 * 18, kRenderPatchAbsent);
    for (int32_t r = 0; r < 16; ++r) {
        for (int32_t c = 0; c < 16; ++c) {
            map[(r + 1) * 18 + c + 1] = static_cast<uint8_t>((r * 3 + c * 5) % kRenderPatchLevels);
        }
    }
    const qvRenderPatchLevelMap levels{18, map.data(), static_cast<uint32_t>(map.size())};
    for (bool ccw : {false, true}) {
        ASSERT_EQ(device->BeginScene(), kGfxOk);
        // With depth test and blending off, a pixel turns white as soon as a triangle covers it,
        // whatever the draw order.
        qvRenderStateCache::SetRenderStateCached(kGfxStateZEnable, 0);
        qvRenderStateCache::SetRenderStateCached(kGfxStateAlphaBlendEnable, 0);
        device->Clear(kGfxClearTarget, 0xFF000000u, 1.0f, 0);
        qvRenderStateCache::SetVertexShaderCached(vs);
        qvRenderStateCache::SetPixelShaderCached(ps);
        qvRenderPatchGridDraw(stream, &levels, ccw);
        ASSERT_EQ(device->EndScene(), kGfxOk);
        ASSERT_EQ(device->Present(), kGfxOk);
        std::vector<uint32_t> pixels(kWindow * kWindow);
        ASSERT_EQ(device->GetFrontBufferData(reinterpret_cast<uint8_t*>(pixels.data()), kWindow * 4), kGfxOk);
        int32_t white = 0;
        for (uint32_t p : pixels) {
            white += p == 0xFFFFFFFFu ? 1 : 0;
        }
        // One winding culls every triangle; the other shows every pixel of the grid.
        EXPECT_TRUE(white == 0 || white == kWindow * kWindow) << "ccw " << ccw << ": " << white << " pixels drawn";
        // The check above also accepts an empty picture, so this one fixes which winding must be
        // visible.
        if (!ccw) {
            EXPECT_EQ(white, kWindow * kWindow) << "the grid faces the camera with the pass's usual culling";
        }
    }
    qvRenderHeightStreamRelease(stream);
    device->ReleaseShader(vs);
    device->ReleaseShader(ps);
}

}  // namespace

/*
 * Feeds hand-built sprites to a sprite batch and reads back the vertex streams, indices and
 * counters of the render batch beneath it. The fixture ties its members together by pointers, from
 * submission to renderer and sprites and from sprites to positions and texture coordinates, so a
 * test edits one field and submits again. Refused submissions must leave the counters at zero. The
 * last test fills a material set on its own, which gives out the handles that renderers carry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "qvParticles/qvPrtMaterialSet.h"
#include "qvParticles/qvPrtSpriteBatch.h"
#include "qvRender/qvRenderBatch.h"

namespace {

class PrtSpriteBatchTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        // Room for 16 vertices and 16 / 4 * 6 = 24 indices, four sprites' worth, so the three in
        // the list fit and five do not. The same figures must go to Create.
        const uint32_t size = qvRenderBatch::GetMemorySize(4, kVertices, kVertices / 4 * 6, nullptr, true);
        memory.resize(size + 16);
        ASSERT_TRUE(batch.Create(memory.data(), size + 16, 4, kVertices, kVertices / 4 * 6, true, nullptr, "particles",
                                 true));
        handle = materials.Add(0x42, material);
        sprites.materials = &materials;
        renderer = {};
        renderer.bound = 1;
        renderer.material = handle;
        for (int r = 0; r < 4; ++r) {
            renderer.placement.m[r][r] = 1.0f;
        }
        // Row 3 holds the translation, here two units along y, on top of the identity set above.
        renderer.placement.m[3][1] = 2.0f;
        for (int i = 0; i < 3; ++i) {
            positions[i].p = {1.0f + 3 * i, 2.0f + 3 * i, 3.0f + 3 * i, 0.0f};
            qvPrtSprite& s = list[i];
            s = {};
            s.width = 2.0f;
            s.height = 4.0f;
            s.position = &positions[i];
            s.texCoords = uvs;
            for (int c = 0; c < 4; ++c) {
                const uint8_t colour[4] = {0x20, 0x30, static_cast<uint8_t>(0x10 * c), 0x40};
                memcpy(s.colours[c], colour, 4);
            }
        }
        submission.renderer = &renderer;
        submission.count = 3;
        submission.sprites = list;
        submission.draw = 1;
    }
    void TearDown() override {
        batch.Destroy();
        RenderNullTest::TearDown();
    }

    // The index counts four-byte elements, not vertices, so a caller multiplies by the stream's
    // components: 3 * 4 + 0 is the x of vertex 4.
    float Float(int32_t stream, int32_t at) const {
        float value;
        memcpy(&value, batch.StreamData(0, stream) + 4 * at, 4);
        return value;
    }
    uint32_t Word(int32_t stream, int32_t at) const {
        uint32_t value;
        memcpy(&value, batch.StreamData(0, stream) + 4 * at, 4);
        return value;
    }
    std::vector<uint16_t> Indices(int32_t count) const {
        std::vector<uint16_t> out(static_cast<size_t>(count));
        memcpy(out.data(), batch.IndexData(0), out.size() * 2);
        return out;
    }

    static constexpr int32_t kVertices = 16;
    std::vector<uint8_t> memory;
    qvRenderBatch batch;
    uint8_t material[64] = {};
    qvPrtMaterialSet materials;
    int32_t handle = 0;
    qvPrtSpriteBatch sprites{batch};
    qvPrtRenderer renderer{};
    qvPrtPosition positions[3];
    qvPrtSprite list[3];
    float uvs[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    qvPrtSubmission submission;
};

TEST_F(PrtSpriteBatchTest, EachSpriteIsFourVerticesAndSixIndicesUnderTheRenderersMaterialAndPlacement) {
    ASSERT_TRUE(sprites.Submit(submission));
    EXPECT_EQ(sprites.LastSubBatch(), 0);
    EXPECT_EQ(batch.VerticesUsed(), 12);
    EXPECT_EQ(batch.IndicesUsed(), 18);
    EXPECT_EQ(batch.Transform(0)->row[3].y, 2.0f);
    // Sprite 1: its position four times, the corner offsets, one colour, the texture set.
    EXPECT_EQ(Float(kPrtStreamPosition, 3 * 4 + 0), 4.0f);
    EXPECT_EQ(Float(kPrtStreamPosition, 3 * 7 + 2), 6.0f);
    const float offsets[4][2] = {{-1, -2}, {1, -2}, {-1, 2}, {1, 2}};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(Float(kPrtStreamOffset, 3 * (4 + c)), offsets[c][0]);
        EXPECT_EQ(Float(kPrtStreamOffset, 3 * (4 + c) + 1), offsets[c][1]);
        EXPECT_EQ(Word(kPrtStreamColour, 4 + c), 0x40203000u) << "a << 24 | r << 16 | g << 8 | b";
        EXPECT_EQ(Float(kPrtStreamTexCoord, 2 * (4 + c)), uvs[2 * c]);
    }
    // Read as a triangle strip, a quad gives its four vertices, then its last one again and the
    // first of the next quad, as in 0 1 2 3 3 4, so the triangles between quads have no area.
    EXPECT_EQ(Indices(18), (std::vector<uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 8, 8, 9, 10, 11, 11, 11}))
        << "the last quad's join stays on its own last vertex";
}

TEST_F(PrtSpriteBatchTest, CornerColoursColourEachCorner) {
    submission.cornerColours = 1;
    ASSERT_TRUE(sprites.Submit(submission));
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(Word(kPrtStreamColour, c), 0x40203000u | static_cast<uint32_t>(0x10 * c));
    }
}

TEST_F(PrtSpriteBatchTest, UnboundMaterialsEmptySubmissionsAndARefusedReservationWriteNothing) {
    struct Case {
        const char* name;
        uint8_t bound;
        int32_t material;
        uint8_t draw;
        int32_t count;
    };
    const Case cases[] = {{"unbound", 0, 1, 1, 3},    {"handle past the set", 1, 9, 1, 3}, {"not drawn", 1, 1, 0, 3},
                          {"empty", 1, 1, 1, 0},      {"too many", 1, 1, 1, 5}};
    // Five sprites would need 20 of the 16 vertices, so the count alone must get them refused;
    // they stay zeroed, with null pointers.
    qvPrtSprite many[5] = {};
    for (const Case& c : cases) {
        renderer.bound = c.bound;
        renderer.material = c.material;
        submission.draw = c.draw;
        submission.count = c.count;
        submission.sprites = c.count == 5 ? many : list;
        EXPECT_FALSE(sprites.Submit(submission)) << c.name;
        EXPECT_EQ(batch.SubBatchesUsed(), 0) << c.name;
        EXPECT_EQ(batch.VerticesUsed(), 0) << c.name;
    }
    // With renderer and submission put back to good values, the lack of a material set is all that
    // is left to refuse.
    qvPrtSpriteBatch withoutSet(batch);
    renderer.bound = 1;
    renderer.material = handle;
    submission = {&renderer, 3, list, 1, 0, 0};
    EXPECT_FALSE(withoutSet.Submit(submission));
}

TEST(PrtMaterialSetTest, HandlesNameEntriesByKeyAndNothingPastThem) {
    qvPrtMaterialSet set;
    uint8_t bodies[2] = {};
    // A null body takes no entry, since the next add under the same key still gets handle 1. Zero
    // stands for no material.
    EXPECT_EQ(set.Add(7, nullptr), 0);
    EXPECT_EQ(set.Add(7, &bodies[0]), 1);
    EXPECT_EQ(set.Add(8, &bodies[1]), 2);
    EXPECT_EQ(set.Find(8), 2);
    EXPECT_EQ(set.Find(9), 0);
    EXPECT_EQ(set.Material(2), &bodies[1]);
    EXPECT_EQ(set.Material(0), nullptr);
    EXPECT_EQ(set.Material(3), nullptr);
    // Two entries are in already, so counting from 2 fills the set exactly; keys from 102 up
    // collide with neither 7 nor 8.
    for (int i = 2; i < kPrtMaterialSetCapacity; ++i) {
        EXPECT_NE(set.Add(100 + static_cast<uint64_t>(i), &bodies[0]), 0);
    }
    EXPECT_EQ(set.Add(1, &bodies[0]), 0) << "full";
}

}  // namespace

/*
 * Checks how a particle group becomes quads in a render batch. The fixture starts the null
 * renderer, creates a batch in its own memory and fills a group of three particles. The tests then
 * call EmitQuads and read the vertex streams and indices straight back from the batch. Refused
 * groups must leave the batch untouched, and a last test covers the lookup in a resource's index
 * table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "qvMath/qvMathMatrix.h"
#include "qvParticles/qvParticleGroup.h"
#include "qvRender/qvRenderBatch.h"

namespace {

class ParticleQuadsTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        // Room for 16 vertices and 16 / 4 * 6 = 24 indices, which is four quads. The batch works
        // inside this memory, so the vector must not be resized while the batch exists.
        const uint32_t size = qvRenderBatch::GetMemorySize(4, kVertices, kVertices / 4 * 6, nullptr, true);
        memory.resize(size + 16);
        ASSERT_TRUE(batch.Create(memory.data(), size + 16, 4, kVertices, kVertices / 4 * 6, true, nullptr, "particles",
                                 true));
        qvMathMat44Identity(system.matrix);
        system.matrix.row[3] = qvMathVec(1.0f, 2.0f, 3.0f, 1.0f);
        system.material = material;
        for (int i = 0; i < 3; ++i) {
            particles[i].width = 2.0f;
            particles[i].height = 4.0f;
            particles[i].position = positions[i];
            particles[i].texCoords = uvs;
            for (int c = 0; c < 4; ++c) {
                // Only red differs between the corners (0, 0x10, 0x20, 0x30), so a test can tell
                // from one byte which corner's colour was written.
                particles[i].colours[c] = {static_cast<uint8_t>(0x10 * c), 0x20, 0x30, 0x40};
            }
        }
        group.system = &system;
        group.particles = particles;
        group.count = 3;
    }
    void TearDown() override {
        // The batch goes before the renderer it was created under, the reverse of SetUp.
        batch.Destroy();
        RenderNullTest::TearDown();
    }

    // The position counts floats, not vertices: component c of vertex v in a three-float stream is
    // at 3 * v + c. The copy avoids reading raw bytes through a float pointer.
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
    qvParticleSystem system;
    qvParticle particles[3];
    float positions[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    float uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    qvParticleGroup group;
};

TEST_F(ParticleQuadsTest, EachParticleIsFourVerticesAndSixIndicesUnderTheSystemsMaterialAndMatrix) {
    ASSERT_EQ(group.EmitQuads(batch), 0);
    EXPECT_EQ(batch.VerticesUsed(), 12);
    EXPECT_EQ(batch.IndicesUsed(), 18);
    EXPECT_EQ(batch.Transform(0)->row[3].y, 2.0f);
    // Particle 1: its position four times, the corner offsets, one colour, the texture set.
    EXPECT_EQ(Float(kParticleStreamPosition, 3 * 4 + 0), 4.0f);
    // Vertex 7 is the last one of particle 1, and component 2 is its z.
    EXPECT_EQ(Float(kParticleStreamPosition, 3 * 7 + 2), 6.0f);
    // Half the width of 2 and half the height of 4 to either side of the centre.
    const float offsets[4][2] = {{-1, -2}, {1, -2}, {-1, 2}, {1, 2}};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(Float(kParticleStreamOffset, 3 * (4 + c)), offsets[c][0]);
        EXPECT_EQ(Float(kParticleStreamOffset, 3 * (4 + c) + 1), offsets[c][1]);
        EXPECT_EQ(Word(kParticleStreamColour, 4 + c), 0x40002030u) << "a << 24 | r << 16 | g << 8 | b";
        EXPECT_EQ(Float(kParticleStreamTexCoord, 2 * (4 + c)), uvs[2 * c]);
    }
    // Quad q writes 4q, 4q+1, 4q+2, 4q+3, then 4q+3 again and the next quad's first vertex, which
    // joins the strips with empty triangles. After the last quad that vertex would be 12, which
    // was never written, so 11 is repeated.
    EXPECT_EQ(Indices(18), (std::vector<uint16_t>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 8, 8, 9, 10, 11, 11, 11}))
        << "the last quad's join stays on its own last vertex";
}

TEST_F(ParticleQuadsTest, FourColourGroupsColourEachCorner) {
    group.fourColours = 1;
    ASSERT_EQ(group.EmitQuads(batch), 0);
    for (int c = 0; c < 4; ++c) {
        // Corner 2 has red 0x20, which gives 0x40202030.
        EXPECT_EQ(Word(kParticleStreamColour, c), 0x40002030u | static_cast<uint32_t>(0x10 * c) << 16);
    }
}

TEST_F(ParticleQuadsTest, HiddenDisabledOrEmptyGroupsAndARefusedReservationWriteNothing) {
    struct Case {
        const char* name;
        uint8_t hidden, enabled;
        int32_t count;
    };
    // Five particles need 20 vertices and the batch has 16, so the last case fails at the
    // reservation.
    const Case cases[] = {{"hidden", 1, 1, 3}, {"disabled", 0, 0, 3}, {"empty", 0, 1, 0}, {"too many", 0, 1, 5}};
    for (const Case& c : cases) {
        group.hidden = c.hidden;
        group.enabled = c.enabled;
        group.count = c.count;
        qvParticle many[5];
        if (c.count == 5) {
            group.particles = many;
        }
        EXPECT_EQ(group.EmitQuads(batch), -1) << c.name;
        EXPECT_EQ(batch.SubBatchesUsed(), 0) << c.name;
        EXPECT_EQ(batch.VerticesUsed(), 0) << c.name;
        // The larger array is local to this pass, so the group must not keep pointing at it.
        group.particles = particles;
    }
}

TEST_F(ParticleQuadsTest, EntryLookupFindsAKeyInTheIndexTable) {
    const int payload[2] = {7, 8};
    const qvParticleIndexEntry entries[2] = {{0x11, &payload[0]}, {0x22, &payload[1]}};
    const qvParticleResource resource{entries, 2};
    const void* data = nullptr;
    // Starts at 9 so that the expected 0 shows that the lookup wrote it.
    uint32_t flag = 9;
    EXPECT_TRUE(qvParticleFindEntry(&resource, 0x22, &data, &flag));
    EXPECT_EQ(data, &payload[1]);
    EXPECT_EQ(flag, 0u);
    EXPECT_FALSE(qvParticleFindEntry(&resource, 0x33, &data, &flag));
    EXPECT_FALSE(qvParticleFindEntry(nullptr, 0x11, &data, &flag));
}

}  // namespace

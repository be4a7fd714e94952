// The shadow manager on the null device: which casters it takes (distance, the full list), their strength,
// the light direction and camera it fits around them, the receivers' parameters, the terrain quads and road
// triangles it lays under them, the objects it takes as receivers, and the frame that is updated but never
// drawn.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "cars/CarDisplayModel.h"
#include "cars/CarState.h"
#include "cars/TrafficDisplayModel.h"
#include "effects/Shadow.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderInstance.h"
#include "qvSys/qvSysBytes.h"
#include "render/GSRender.h"
#include "world/GSWeather.h"

namespace {

// Material parameters are raw bytes holding little-endian floats, so the tests address them by
// byte offset: term n of a block is at 4 * n.
float ShadowFloat(const uint8_t* p) { return qvSysReadLEFloat(p, 0); }

// Fixture that starts the null device for each test. The weather service is reached through a
// global accessor and outlives a single test, so it is reset on both sides: a test that reads the
// sun starts from the reset state and leaves nothing behind for the next one.
class ShadowTest : public RenderNullTest {
protected:
    // The base set-up has to come first, and the device must report ready before a test may create
    // a Shadow; the ASSERT stops the test otherwise.
    void SetUp() override {
        RenderNullTest::SetUp();
        GetWeatherService().Reset();
        ASSERT_EQ(Start(), QV_RENDER_READY);
    }
    void TearDown() override {
        GetWeatherService().Reset();
        RenderNullTest::TearDown();
    }
    // A ready manager measuring from the origin.
    static void Ready(Shadow& shadow) {
        shadow.Init();
        ASSERT_TRUE(shadow.ready);
        shadow.Enter();
        shadow.explicitFocus = true;
        shadow.focusPoint = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
    }
    // Row 3 of the matrix is the translation, with w = 1 because it is a point. The other rows
    // stay as the instance was constructed.
    static void Place(qvRenderInstance& instance, float x, float y, float z) {
        instance.matrix.row[3] = qvMathVec{x, y, z, 1.0f};
    }
};

// An object chunk of the given tag whose bounding sphere is centred on its origin.
std::vector<uint8_t> ObjectChunk(const char* tag, float radius) {
    // Lays out the header followed by 32 bytes of payload, with the sphere as four floats (x, y,
    // z, radius) 16 bytes into it. The tag fills the first four bytes and is what tells an object
    // from other geometry, so it needs at least four characters.
    std::vector<uint8_t> chunk(kRenderChunkHeaderSize + 32, 0);
    memcpy(chunk.data(), tag, 4);
    const float sphere[4] = {0.0f, 0.0f, 0.0f, radius};
    memcpy(chunk.data() + kRenderChunkHeaderSize + 16, sphere, sizeof sphere);
    return chunk;
}

// A material index naming one material.
std::vector<uint8_t> MaterialIndex(const char* name) {
    // Writes the chunk's total size into its header and the 64-bit name hash into the one entry,
    // low word first. Reading the halves the other way round would give a different key and no
    // name would match.
    std::vector<uint8_t> index(kRenderChunkHeaderSize + kRenderIndexEntrySize, 0);
    qvSysWriteLE32(index.data() + kRenderChunkSize, static_cast<uint32_t>(index.size()));
    const hashcode key = qvRenderHashName(name);
    qvSysWriteLE32(index.data() + kRenderChunkHeaderSize, static_cast<uint32_t>(key));
    qvSysWriteLE32(index.data() + kRenderChunkHeaderSize + 4, static_cast<uint32_t>(key >> 32));
    return index;
}

// A receiver instance at (x, 0, 0) of the given geometry.
void Receiver(qvRenderInstance& instance, const std::vector<uint8_t>& object, float x) {
    // The instance keeps a raw pointer into the vector's bytes, so the vector must outlive the
    // instance's use and must not be resized meanwhile. One level of detail is enough for the
    // sphere to be found.
    instance.levelCount = 1;
    instance.levels[0].object = object.data();
    instance.matrix.row[3] = qvMathVec{x, 0.0f, 0.0f, 1.0f};
}

TEST_F(ShadowTest, CastersAreTakenWithinTheCasterRadiusUpToTheFullListWithTheirFadedStrength) {
    Shadow shadow;
    EXPECT_EQ(Shadow::Current(), &shadow);
    Ready(shadow);
    // The fade runs over the last 4 m before the radius: at 20 m, (22 - 20) / 4 = 0.5 of the full
    // 0.8 is left, so the strength is 0.4 and the term is 0.6. At 22 m the strength is 0 and the
    // term 1, yet the caster still takes up a slot.
    const struct {
        float distance;
        bool taken;
        float shade;  // the caster material's second term: 1 - strength x weight
    } cases[] = {
        {0.0f, true, 1.0f - 0.8f},          // full strength
        {18.0f, true, 1.0f - 0.8f},         // the fade starts here
        {20.0f, true, 1.0f - 0.4f},         // half way through the fade
        {22.0f, true, 1.0f},                // the radius itself is taken, at no strength
        {22.01f, false, 0.0f},
    };
    qvRenderInstance instances[5];
    int32_t taken = 0;
    for (int32_t i = 0; i < 5; ++i) {
        Place(instances[i], 0.0f, 0.0f, -cases[i].distance);
        EXPECT_EQ(shadow.RegisterCaster(&instances[i], 1.0f), cases[i].taken) << cases[i].distance;
        if (cases[i].taken) {
            // Material and caster share an index: the caster in slot n uses casterMaterials[n]. A
            // refused instance must not use up a slot, which is why the index moves on only after
            // a taken case; four of the five are taken here.
            const uint8_t* terms = shadow.casterMaterials[taken].parameters[0];
            EXPECT_NEAR(ShadowFloat(terms + 4), cases[i].shade, 1e-5f) << cases[i].distance;
            EXPECT_FLOAT_EQ(ShadowFloat(terms + 12), 0.3f);
            EXPECT_EQ(shadow.worldCasters[taken].material, shadow.casterMaterials[taken].body);
            ++taken;
        }
    }
    EXPECT_EQ(shadow.worldCasterCount, taken);
    // A weight scales the strength.
    qvRenderInstance half;
    // This instance was never placed, so it stands at the focus with the full 0.8; half the weight
    // gives 0.4. It goes into slot 4, the value of taken after the loop.
    EXPECT_TRUE(shadow.RegisterCaster(&half, 0.5f));
    EXPECT_NEAR(ShadowFloat(shadow.casterMaterials[taken].parameters[0] + 4), 1.0f - 0.4f, 1e-5f);
    // Hidden or missing instances cast nothing; the 26th caster is refused.
    qvRenderInstance hidden;
    hidden.flags |= kRenderInstanceHidden;
    EXPECT_FALSE(shadow.RegisterCaster(&hidden, 1.0f));
    EXPECT_FALSE(shadow.RegisterCaster(nullptr, 1.0f));
    // The array is as long as the whole list, so it is certain to overflow it: 5 slots are already
    // filled, hence only the first 20 of these 25 are accepted. The refused ones must leave the
    // count at the limit.
    qvRenderInstance more[kShadowWorldCasters];
    int32_t accepted = 0;
    for (qvRenderInstance& instance : more) {
        accepted += shadow.RegisterCaster(&instance, 1.0f) ? 1 : 0;
    }
    EXPECT_EQ(shadow.worldCasterCount, kShadowWorldCasters);
    EXPECT_EQ(accepted, kShadowWorldCasters - (taken + 1));
    // Disabled, nothing is taken.
    shadow.Draw();
    shadow.enabled = false;
    EXPECT_FALSE(shadow.RegisterCaster(&half, 1.0f));
}

TEST_F(ShadowTest, TheStrengthFadesWithDistanceAndGoesWithAFullHeightMapContrast) {
    Shadow shadow;
    // The contrast scales the faded strength by 1 - contrast: at 10 m, 0.5 gives 0.8 * 0.5 = 0.4
    // and 1 gives 0. A contrast of -2 would give 0.8 * 3 = 2.4, which is capped at 1.
    const struct {
        float distance;
        float contrast;
        float strength;
    } cases[] = {{0.0f, 0.0f, 0.8f}, {18.0f, 0.0f, 0.8f}, {20.0f, 0.0f, 0.4f}, {22.0f, 0.0f, 0.0f},
                 {10.0f, 0.5f, 0.4f}, {10.0f, 1.0f, 0.0f}, {10.0f, -2.0f, 1.0f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(shadow.ShadowStrength(c.distance, c.contrast), c.strength, 1e-5f) << c.distance << " " << c.contrast;
    }
}

TEST_F(ShadowTest, TheLightComesFromTheSunHeldAboveTheLowestElevationOrFromTheInteriorLight) {
    // The directions point from the light towards the ground, so y is minus the sine of the sun's
    // elevation: a sun 10 degrees high has y = -s10 and a horizontal part of c10.
    const float s10 = std::sin(10.0f * 3.14159265f / 180.0f);
    const float c10 = std::cos(10.0f * 3.14159265f / 180.0f);
    const float s40 = std::sin(40.0f * 3.14159265f / 180.0f);
    const float s45 = std::sin(45.0f * 3.14159265f / 180.0f);
    const auto normalised = [](float x, float y, float z) {
        const float l = std::sqrt(x * x + y * y + z * z);
        return qvMathVec{x / l, y / l, z / l, 0.0f};
    };
    // A sun that is too low has its y replaced by minus the sine of the lowest elevation while x
    // and z are kept, and the result is then normalised. For 10 degrees held at 40, (0, -0.643,
    // -0.985) has length 1.176 and becomes about (0, -0.547, -0.837). The fixed interior direction
    // ignores both the sun and the elevation.
    const struct {
        qvMathVec sun;
        float elevation;
        bool interior;
        qvMathVec expected;
    } cases[] = {
        {{0.0f, -1.0f, 0.0f, 0.0f}, 40.0f, false, {0.0f, -1.0f, 0.0f, 0.0f}},         // overhead: unchanged
        {{0.0f, -s10, -c10, 0.0f}, 40.0f, false, normalised(0.0f, -s40, -c10)},     // world: held at 40 degrees
        {{0.0f, -s10, -c10, 0.0f}, 45.0f, false, normalised(0.0f, -s45, -c10)},     // cockpit: at 45
        {{0.3f, -0.9f, 0.1f, 0.0f}, 40.0f, false, {0.3f, -0.9f, 0.1f, 0.0f}},       // high enough: not normalised
        {{0.0f, -s10, -c10, 0.0f}, 40.0f, true, normalised(0.1f, -1.0f, 0.1f)},     // an interior scene
    };
    for (const auto& c : cases) {
        const qvMathVec d = Shadow::LightDirection(c.sun, c.elevation, c.interior);
        EXPECT_NEAR(d.x, c.expected.x, 1e-5f) << c.elevation << " " << c.interior;
        EXPECT_NEAR(d.y, c.expected.y, 1e-5f) << c.elevation << " " << c.interior;
        EXPECT_NEAR(d.z, c.expected.z, 1e-5f) << c.elevation << " " << c.interior;
        // w stays 0 because this is a direction: a translation must not move it.
        EXPECT_FLOAT_EQ(d.w, 0.0f);
    }
}

TEST_F(ShadowTest, TheBoxIsWidenedForACarOrForPlainObjectsAndTheLightCameraIsFittedAroundIt) {
    // A car's box grows by 0.6 on each side. For plain objects the unit box grows by 0.7 in x and
    // z, but by 0.2 below and 1.7 above, so its centre moves up from 0.5 to 1.25.
    const struct {
        bool car;
        float low[3];
        float high[3];
    } cases[] = {
        {true, {-0.6f, -0.6f, -0.6f}, {1.6f, 1.6f, 1.6f}},
        {false, {-0.7f, -0.2f, -0.7f}, {1.7f, 2.7f, 1.7f}},
    };
    for (const auto& c : cases) {
        // A new box starts inverted, with its minimum above its maximum, so the first Extend sets
        // both corners and the second stretches them to the unit cube.
        ShadowBox box;
        box.Extend(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
        box.Extend(qvMathVec{1.0f, 1.0f, 1.0f, 1.0f});
        Shadow::WidenWorldBox(box, c.car);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(box.minimum[i], c.low[i]) << c.car << " " << i;
            EXPECT_FLOAT_EQ(box.maximum[i], c.high[i]) << c.car << " " << i;
            EXPECT_FLOAT_EQ(box.centre[i], (c.low[i] + c.high[i]) * 0.5f);
        }
        EXPECT_FLOAT_EQ(box.minimum.w, 1.0f);
        // The radius is the largest half extent and not the half diagonal: 2.2 / 2 = 1.1 for the
        // car, and for plain objects the height decides, 2.9 / 2 = 1.45 against 2.4 / 2 = 1.2 in x
        // and z.
        EXPECT_FLOAT_EQ(box.radius, c.car ? 1.1f : 1.45f);
    }
    // The sun straight overhead: the up vector becomes +x, so the light's x axis is +z; the window is the
    // box seen from above; a point of the box's centre reads the middle of the target.
    ShadowBox box;
    // The box is longer in z (4) than in x (2), so width and height differ and a swap of the
    // light's axes would show in the checks below.
    box.Extend(qvMathVec{-1.0f, 0.0f, -2.0f, 1.0f});
    box.Extend(qvMathVec{1.0f, 1.0f, 2.0f, 1.0f});
    Shadow::WidenWorldBox(box, true);
    ShadowLightFit fit;
    // 12 and 80 are the near and far distances and 1 is how far the eye stands back from the box's
    // centre; the depth check at the end uses all three.
    Shadow::FitLight(box, qvMathVec{0.0f, -1.0f, 0.0f, 0.0f}, 12.0f, 80.0f, 1.0f, fit);
    // An overhead light is parallel to the usual up vector, whose cross product with it would be
    // zero. This line checks that the replacement axis gives a usable view.
    const qvMathVec x = qvMathMat44TransformDir(qvMathVec{0.0f, 0.0f, 1.0f, 0.0f}, fit.view);
    EXPECT_NEAR(x.x, 1.0f, 1e-5f) << "world +z is the light's x axis";
    EXPECT_NEAR(fit.width, 4.0f + 1.2f, 1e-4f) << "along z";
    EXPECT_NEAR(fit.height, 2.0f + 1.2f, 1e-4f) << "along x";
    const qvMathVec uv = qvMathMat44TransformPoint(box.centre, fit.textureMatrix);
    EXPECT_NEAR(uv.x, 0.5f, 1e-5f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-5f);
    // The widened box reaches 2.6 in z and the window is 5.2 wide, so u = 2.6 / 5.2 + 0.5 = 1: the
    // box's edge falls exactly on the target's edge. The y given here has no effect on u, since
    // the light looks straight down.
    const qvMathVec corner = qvMathMat44TransformPoint(qvMathVec{box.maximum.x, 0.0f, box.maximum.z, 1.0f},
                                                       fit.textureMatrix);
    EXPECT_NEAR(corner.x, 1.0f, 1e-5f) << "u = x / width + 0.5";
    // The depth: a point 1 in front of the eye (the box's centre) at (1 + near) / (far - near).
    const qvMathVec depth = qvMathMat44TransformPoint(box.centre, fit.lightMatrix);
    // With near 12, far 80 and the eye 1 away this is (1 + 12) / (80 - 12) = 13 / 68, about 0.19.
    EXPECT_NEAR(depth.z, 13.0f / 68.0f, 1e-5f);
}

TEST_F(ShadowTest, UpdateFitsTheLightAndWritesTheReceiverParametersTransposedThenDrawEmptiesTheLists) {
    Shadow shadow;
    Ready(shadow);
    qvRenderInstance instance;
    // An off-centre position in all three axes brings the matrices' translation into play; at the
    // origin a lost translation could go unnoticed.
    Place(instance, 3.0f, 1.0f, -2.0f);
    ASSERT_TRUE(shadow.RegisterCaster(&instance, 1.0f));
    // The order within a frame is: register the casters, Update to fit the light and fill the
    // receivers' parameters, then Draw. Update keeps the list, because Draw still needs it, and
    // marks the frame as pending.
    shadow.Update(0.016f, 0.0f);
    EXPECT_TRUE(shadow.framePending);
    // These three kinds share the world's light, so each must carry the same values. The cockpit's
    // kinds have a light of their own and are checked in the last test.
    for (int32_t kind : {Shadow::kWorldPlain, Shadow::kWorldSkinned, Shadow::kHeightMap}) {
        const ShadowMaterial& m = shadow.receiverMaterials[kind];
        // Stored transposed: stored row c is column c, so the centre's u is its dot product with row 0.
        const qvMathVec& c = shadow.worldBox.centre;
        float u = 0.0f;
        float v = 0.0f;
        for (int32_t i = 0; i < 4; ++i) {
            // A stored row takes 16 bytes, so the four floats from byte 0 give u and those from
            // byte 16 give v. The centre of the box must land in the middle of the shadow texture,
            // at 0.5 in both.
            u += c[i] * ShadowFloat(m.parameters[0] + 4 * i);
            v += c[i] * ShadowFloat(m.parameters[0] + 16 + 4 * i);
        }
        EXPECT_NEAR(u, 0.5f, 1e-4f) << kind;
        EXPECT_NEAR(v, 0.5f, 1e-4f) << kind;
        EXPECT_FLOAT_EQ(ShadowFloat(m.parameters[0] + 4 * 4), shadow.worldLight.textureMatrix.row[1][0]) << kind;
        // The third float of the first stored row is row 2, column 0 of the light matrix, as the
        // transposing demands.
        EXPECT_FLOAT_EQ(ShadowFloat(m.parameters[1] + 4 * 2), shadow.worldLight.lightMatrix.row[2][0]) << kind;
        EXPECT_FLOAT_EQ(ShadowFloat(m.parameters[2]), 900.0f) << kind;
        EXPECT_FLOAT_EQ(ShadowFloat(m.parameters[2] + 4), 0.4f) << kind;
        EXPECT_FLOAT_EQ(ShadowFloat(m.parameters[2] + 8), 1.0f) << kind;
        EXPECT_FLOAT_EQ(ShadowFloat(m.parameters[3] + 4), shadow.worldLight.direction.y) << kind;
    }
    shadow.Draw();
    // Draw copies the count into worldCastersDrawn before it clears the list, so the number stays
    // readable after the frame. The box goes back to its inverted empty state, ready for the next
    // frame's first Extend.
    EXPECT_EQ(shadow.worldCastersDrawn, 1);
    EXPECT_EQ(shadow.worldCasterCount, 0);
    EXPECT_FALSE(shadow.framePending);
    EXPECT_FLOAT_EQ(shadow.worldBox.minimum.x, kShadowBoxEmpty);
}

TEST_F(ShadowTest, AFrameUpdatedButNotDrawnIsDiscardedByTheNextUpdate) {
    Shadow shadow;
    Ready(shadow);
    qvRenderInstance instance;
    ASSERT_TRUE(shadow.RegisterCaster(&instance, 1.0f));
    shadow.Update(0.016f, 0.0f);
    // After the first Update the caster is still listed, waiting for Draw; the count of 1 shows
    // that it is the second Update that removes it.
    ASSERT_EQ(shadow.worldCasterCount, 1);
    // The pending flag left by the first Update makes this one discard the old frame. Otherwise
    // casters from an undrawn frame would pile up, and their instances might no longer be the ones
    // to draw.
    shadow.Update(0.016f, 0.0f);
    EXPECT_EQ(shadow.worldCasterCount, 0) << "the second Update starts with empty lists";
    EXPECT_FALSE(shadow.carRegistered);
    EXPECT_FLOAT_EQ(shadow.worldBox.maximum.y, -kShadowBoxEmpty);
    shadow.Draw();
    // Nothing was registered after the discard, so this Draw has an empty list and reports 0, not
    // the caster of the abandoned frame.
    EXPECT_EQ(shadow.worldCastersDrawn, 0);
}

TEST_F(ShadowTest, TerrainCellsBecomeLiftedQuadsOfOneStrip) {
    qvMathVec cells[12];
    // Each cell has its own x, y and z, so a written vertex shows which cell it came from: vertex
    // 0 must be cell 1, lifted to (1, 11.01, -1).
    for (int32_t i = 0; i < 12; ++i) {
        cells[i] = qvMathVec{static_cast<float>(i), static_cast<float>(10 + i), static_cast<float>(-i), 1.0f};
    }
    // Room for two quads: four vertices of three floats and six indices each.
    float positions[3 * 8] = {};
    uint16_t indices[12] = {};
    // Six cells make one quad and an incomplete group is dropped: 3 cells give none, 7 give one
    // and 12 give two. The result is the number of quads.
    EXPECT_EQ(Shadow::WriteHeightMapQuads(cells, 3, 0.01f, positions, indices), 0);
    ASSERT_EQ(Shadow::WriteHeightMapQuads(cells, 7, 0.01f, positions, indices), 1) << "the seventh is ignored";
    // The strip takes cells 1, 5, 0 and 2 of the group in that order; cells 3 and 4 add no vertex
    // of their own.
    const int32_t order[4] = {1, 5, 0, 2};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(positions[3 * i], cells[order[i]].x);
        EXPECT_FLOAT_EQ(positions[3 * i + 1], cells[order[i]].y + 0.01f);
        EXPECT_FLOAT_EQ(positions[3 * i + 2], cells[order[i]].z);
    }
    // A quad needs four indices. The other two of its six repeat the last vertex here, since no
    // quad follows, and the triangles they form have no area.
    const uint16_t one[6] = {0, 1, 2, 3, 3, 3};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(indices[i], one[i]) << i;
    }
    ASSERT_EQ(Shadow::WriteHeightMapQuads(cells, 12, 0.01f, positions, indices), 2);
    // Between two quads the filler is the last vertex of the first and the first vertex of the
    // second (3, 4). The triangles 2-3-3, 3-3-4, 3-4-4 and 4-4-5 have no area and so draw nothing.
    // The second quad starts at index 6, an even place, which keeps its winding the same as the
    // first's.
    const uint16_t two[12] = {0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 7};
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(indices[i], two[i]) << i;
    }
}

TEST_F(ShadowTest, RoadTrianglesFacingAwayFromTheLightCollapseAndTheOthersAreLifted) {
    // A kerb's face: a vertical triangle whose normal is (1, 0, 0); the light's x sets the dot.
    const qvMathVec kerb[3] = {{2.0f, 5.0f, 0.0f, 1.0f}, {2.0f, 6.0f, 0.0f, 1.0f}, {2.0f, 5.0f, 1.0f, 1.0f}};
    // The road's surface, wound either way (its normal (0, -1, 0) or (0, 1, 0) by the cross product):
    // the sun above it lights its upper side.
    const qvMathVec down[3] = {{0.0f, 5.0f, 0.0f, 1.0f}, {1.0f, 5.0f, 0.0f, 1.0f}, {0.0f, 5.0f, 1.0f, 1.0f}};
    const qvMathVec up[3] = {down[0], down[2], down[1]};
    const float s40 = std::sin(40.0f * 3.14159265f / 180.0f);
    // The limit on the dot product lies between 0.34 and 0.35. The y of each kerb light is worked
    // out from its x so that the vector has length 1; otherwise the dot product would not be the
    // cosine that is compared.
    const struct {
        const qvMathVec* triangle;
        qvMathVec light;
        bool collapsed;
        float lift[3];
        const char* what;
    } cases[] = {
        {kerb, {0.35f, -std::sqrt(1.0f - 0.35f * 0.35f), 0.0f, 0.0f}, true, {}, "dot 0.35"},
        {kerb, {0.34f, -std::sqrt(1.0f - 0.34f * 0.34f), 0.0f, 0.0f}, false, {0.01f, 0.0f, 0.0f}, "dot 0.34"},
        {kerb, {-0.9f, -std::sqrt(1.0f - 0.81f), 0.0f, 0.0f}, false, {0.01f, 0.0f, 0.0f}, "dot -0.9"},
        {down, {0.0f, -s40, -std::cos(40.0f * 3.14159265f / 180.0f), 0.0f}, false, {0.0f, 0.01f, 0.0f}, "road wound down"},
        {up, {0.0f, -1.0f, 0.0f, 0.0f}, false, {0.0f, 0.01f, 0.0f}, "road wound up, sun overhead"},
    };
    for (const auto& c : cases) {
        float positions[9] = {};
        uint16_t indices[3] = {};
        // The fourth point starts a second triangle that is never completed. It must be left out,
        // so the count returned stays at 3, and the positions array has room for no more than
        // that.
        const qvMathVec four[4] = {c.triangle[0], c.triangle[1], c.triangle[2], c.triangle[0]};
        ASSERT_EQ(Shadow::WriteRoadTriangles(four, 4, c.light, 0.01f, positions, indices), 3) << "whole triangles";
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(indices[i], i);
            for (int32_t k = 0; k < 3; ++k) {
                // A collapsed triangle is still counted and indexed, but its three vertices all
                // lie at the origin, so it covers no area. The others move 0.01 along their
                // normal, which keeps them clear of the surface they lie on.
                const float expected = c.collapsed ? 0.0f : c.triangle[i][k] + c.lift[k];
                EXPECT_NEAR(positions[3 * i + k], expected, 1e-5f) << c.what << ", vertex " << i << ", axis " << k;
            }
        }
    }
}

}  // namespace

TEST_F(ShadowTest, AnObjectIsTakenAsAReceiverWhenItsScaledSphereReachesTheCastersSphere) {
    Shadow shadow;
    Ready(shadow);
    const std::vector<uint8_t> object = ObjectChunk("OBJ.", 1.0f);
    const std::vector<uint8_t> other = ObjectChunk("GEO.", 1.0f);
    // The contents of the palette don't matter here: an instance counts as skinned as soon as its
    // palette pointer isn't null.
    const qvMathMatrix palette[1];
    // The two spheres must overlap: the distance has to be less than the sum of the radii. At 5 m,
    // 1 + 4.01 reaches but 1 + 4 = 5 does not. With scale 2 the object's radius counts as 2, and 2
    // + 3.5 = 5.5 reaches although the casters' own sphere is smaller than before.
    const struct {
        const char* what;
        const std::vector<uint8_t>* geometry;
        float x;       // the sphere's centre, 1 m across at scale 1
        float scale;
        float radius;  // the casters' sphere about the origin
        bool skinned;
        bool taken;
    } cases[] = {
        {"just within", &object, 5.0f, 1.0f, 4.01f, false, true},
        {"touching only", &object, 5.0f, 1.0f, 4.0f, false, false},
        {"short of it", &object, 5.0f, 1.0f, 3.99f, false, false},
        {"reached by its scaled radius", &object, 5.0f, 2.0f, 3.5f, false, true},
        {"skinned", &object, 0.0f, 1.0f, 1.0f, true, true},
        {"not an object", &other, 0.0f, 1.0f, 1.0f, false, false},
        {"no geometry", nullptr, 0.0f, 1.0f, 1.0f, false, false},
    };
    qvRenderInstance instances[std::size(cases)];
    int32_t taken = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        qvRenderInstance& instance = instances[i];
        // Without geometry the instance keeps its default levels, which OfferReceiver has to
        // refuse before it looks for a sphere.
        if (c.geometry != nullptr) {
            Receiver(instance, *c.geometry, c.x);
        }
        instance.scale = c.scale;
        instance.palette = c.skinned ? palette : nullptr;
        EXPECT_EQ(shadow.OfferReceiver(&instance, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f}, c.radius), c.taken);
        if (!c.taken) {
            continue;
        }
        // The entries are packed in the order of acceptance, so taken advances for accepted
        // instances and not with i.
        const ShadowReceiverEntry& entry = shadow.worldReceivers[taken++];
        EXPECT_EQ(entry.instance, &instance);
        // Skinned and plain objects use different receiver materials, chosen by the palette.
        const int32_t kind = c.skinned ? Shadow::kWorldSkinned : Shadow::kWorldPlain;
        EXPECT_EQ(entry.material, shadow.receiverMaterials[kind].body);
    }
    EXPECT_EQ(shadow.worldReceiverCount, taken);
    // The list holds 30: the 31st is refused.
    qvRenderInstance more[kShadowWorldReceivers];
    for (qvRenderInstance& instance : more) {
        Receiver(instance, object, 0.0f);
        shadow.OfferReceiver(&instance, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f}, 1.0f);
    }
    EXPECT_EQ(shadow.worldReceiverCount, kShadowWorldReceivers);
    EXPECT_NE(shadow.worldReceivers[kShadowWorldReceivers - 1].instance, &more[kShadowWorldReceivers - taken])
        << "the 31st receiver was written over the last";
    EXPECT_EQ(shadow.worldReceivers[kShadowWorldReceivers - 1].instance, &more[kShadowWorldReceivers - taken - 1]);
}

TEST_F(ShadowTest, AHierarchyOffersItsVisibleNodesAndLeavesTheWaterOutWhenAsked) {
    Shadow shadow;
    Ready(shadow);
    const std::vector<uint8_t> object = ObjectChunk("OBJ.", 1.0f);
    const std::vector<uint8_t> wave = MaterialIndex("vague");
    const std::vector<uint8_t> shore = MaterialIndex("Bord_blanc");
    const std::vector<uint8_t> foam = MaterialIndex("Ecume");
    const std::vector<uint8_t> stone = MaterialIndex("Pierre");
    // The root and four children: plain stone, the waves, the shore, the foam, a hidden one and one
    // out of reach.
    constexpr int32_t kNodes = 7;
    qvRenderInstance instances[kNodes];
    qvRenderInstanceNode nodes[kNodes];
    // Node 1 is plain stone, 2 to 4 carry the water's materials, 5 will be hidden and 6 is placed
    // at x = 50, beyond the reach of 2 + 1 = 3. Any node taken by mistake therefore changes the
    // count.
    const std::vector<uint8_t>* materials[kNodes] = {&stone, &stone, &wave, &shore, &foam, &stone, &stone};
    for (int32_t i = 0; i < kNodes; ++i) {
        Receiver(instances[i], object, i == kNodes - 1 ? 50.0f : 0.0f);
        instances[i].materialIndex = materials[i]->data();
        nodes[i].Init();
        // The last argument is the number of nodes below this one: the root covers the six that
        // follow it and the others have none. Together with the next links this makes one flat run
        // that can be walked from the root.
        nodes[i].Setup(0, &instances[i], i == 0 ? kNodes - 1 : 0);
        nodes[i].next = i + 1 < kNodes ? &nodes[i + 1] : nullptr;
    }
    // The flag is set after the loop and stays set, so node 5 is left out in both passes below.
    instances[5].flags |= kRenderInstanceHidden;
    EXPECT_FALSE(Shadow::IsWaterModel(instances[0]));
    EXPECT_TRUE(Shadow::IsWaterModel(instances[2]));
    EXPECT_TRUE(Shadow::IsWaterModel(instances[3]));
    EXPECT_TRUE(Shadow::IsWaterModel(instances[4]));
    const qvMathVec centre{0.0f, 0.0f, 0.0f, 1.0f};
    // With the last argument true the three water nodes are passed over, though they are within
    // reach; the receivers stay in the order of the nodes.
    EXPECT_EQ(shadow.AddHierarchyReceivers(&nodes[0], centre, 2.0f, true), 2) << "the root and the stone child";
    EXPECT_EQ(shadow.worldReceivers[0].instance, &instances[0]);
    EXPECT_EQ(shadow.worldReceivers[1].instance, &instances[1]);
    // Draw clears the receivers between the two passes, so the second one fills an empty list and
    // its result stands by itself.
    shadow.Draw();
    EXPECT_EQ(shadow.worldReceiversDrawn, 2) << "the frame's count kept for the statistics";
    EXPECT_EQ(shadow.worldReceiverCount, 0);
    EXPECT_EQ(shadow.AddHierarchyReceivers(&nodes[0], centre, 2.0f, false), 5) << "the water taken too";
    // A missing hierarchy adds nothing and is no error.
    EXPECT_EQ(shadow.AddHierarchyReceivers(nullptr, centre, 2.0f, false), 0);
}

// A car at (x, y, z) from the focus: taken within the caster radius and less than 4 m above the focus,
// unless it is traffic towing its trailer.
TEST_F(ShadowTest, ACarIsTakenWithinTheCasterRadiusBelowFourMetresAboveTheFocusAndNotWithItsTrailer) {
    Shadow shadow;
    Ready(shadow);
    // The trailer needs no geometry: the case turns on the trailer node being set.
    qvRenderInstance trailer;
    qvRenderInstanceNode trailerNode;
    trailerNode.Init();
    trailerNode.Setup(0, &trailer, 0);
    const struct {
        const char* what;
        float x, y, z;
        bool traffic;
        bool towing;
        bool taken;
    } cases[] = {
        {"22 m away", 0.0f, 0.0f, -22.0f, false, false, true},
        {"22.01 m away", 22.01f, 0.0f, 0.0f, false, false, false},
        {"3.99 m above", 0.0f, 3.99f, 0.0f, false, false, true},
        {"4 m above", 0.0f, 4.0f, 0.0f, false, false, false},
        {"4 m below", 0.0f, -4.0f, 0.0f, false, false, true},
        {"traffic", 5.0f, 0.0f, 0.0f, true, false, true},
        {"traffic towing its trailer", 5.0f, 0.0f, 0.0f, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto model = std::make_unique<TrafficDisplayModel>();
        model->active = 1;
        model->trailerNode = c.towing ? &trailerNode : nullptr;
        CarState car;
        car.displayModel = model.get();
        car.driveMode = c.traffic ? kCarDriveAiTraffic : kCarDriveAiOpponent;
        // Two of the car's matrices get the same position, so the test doesn't depend on which of
        // them the distance is measured from.
        car.motion.matrices[1].row[3] = qvMathVec{c.x, c.y, c.z, 1.0f};
        car.motion.matrices[2].row[3] = car.motion.matrices[1].row[3];
        EXPECT_EQ(shadow.RegisterCar(car), c.taken);
        // The result is kept in three places that must agree: the return value, the model's
        // shadowCast flag and the manager's carRegistered. The flag on the model has to be 0 for a
        // refused car.
        EXPECT_EQ(model->shadowCast, c.taken ? 1 : 0);
        EXPECT_EQ(shadow.carRegistered, c.taken);
        // Ends the frame so that carRegistered is clear for the next case; the refused car at
        // 22.01 m follows an accepted one and expects false.
        shadow.Draw();
    }
}

namespace {

// A run of nodes as a hierarchy lays them out: each node names its instance and how many of the nodes
// after it lie below it.
struct NodeRun {
    struct Part {
        const char* name;
        uint16_t descendants;
        bool skinned = false;
        bool hidden = false;
        bool geometry = true;
    };
    // Both vectors get their final size before the body runs. The addresses handed to Setup and
    // next would dangle if the vectors grew later.
    explicit NodeRun(std::initializer_list<Part> parts) : instances(parts.size()), nodes(parts.size()) {
        size_t i = 0;
        for (const Part& p : parts) {
            qvRenderInstance& instance = instances[i];
            if (p.geometry) {
                Receiver(instance, object, 0.0f);
            }
            instance.name = qvRenderHashName(p.name);
            instance.palette = p.skinned ? palette : nullptr;
            if (p.hidden) {
                instance.flags |= kRenderInstanceHidden;
            }
            nodes[i].Init();
            // The caller gives the number of nodes below each part and nothing checks it here. In
            // {"A", 1}, {"B", 0} the 1 makes B a child of A.
            nodes[i].Setup(0, &instance, p.descendants);
            ++i;
        }
        // Links neighbours in order, whatever their depth; the last node keeps the null link from
        // Init. Writing the bound as k + 1 < size avoids the unsigned wrap of size - 1 for an
        // empty run.
        for (size_t k = 0; k + 1 < nodes.size(); ++k) {
            nodes[k].next = &nodes[k + 1];
        }
    }
    qvRenderInstanceNode* Root() { return &nodes[0]; }
    const std::vector<uint8_t> object = ObjectChunk("OBJ.", 0.5f);
    const qvMathMatrix palette[1];
    std::vector<qvRenderInstance> instances;
    std::vector<qvRenderInstanceNode> nodes;
};

// Searches by address and stops at the current count, since entries beyond it don't belong to this
// frame.
bool HasReceiver(const Shadow& shadow, const qvRenderInstance* instance) {
    for (int32_t i = 0; i < shadow.cockpitReceiverCount; ++i) {
        if (shadow.cockpitReceivers[i].instance == instance) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST_F(ShadowTest, ACockpitCasterIsAVisiblePlainObjectWhoseSphereFillsTheCockpitBoxUpToEight) {
    Shadow shadow;
    Ready(shadow);
    // One node for each reason to refuse: a palette, the hidden flag, and no geometry. The first
    // has none of them.
    NodeRun run{{"plain", 0}, {"skinned", 0, true}, {"hidden", 0, false, true}, {"empty", 0, false, false, false}};
    const struct {
        int32_t node;
        bool taken;
    } cases[] = {{0, true}, {1, false}, {2, false}, {3, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(shadow.AddCockpitCaster(&run.nodes[c.node]), c.taken) << c.node;
    }
    EXPECT_FALSE(shadow.AddCockpitCaster(nullptr));
    ASSERT_EQ(shadow.cockpitCasterCount, 1);
    // Cockpit casters use the last caster material. Its second term is 0, where a world caster at
    // full strength has 0.2, so there is no fade with distance here.
    const ShadowMaterial& material = shadow.casterMaterials[Shadow::kCasterMaterials - 1];
    EXPECT_EQ(shadow.cockpitCasters[0].instance, &run.instances[0]);
    EXPECT_EQ(shadow.cockpitCasters[0].material, material.body);
    const float terms[4] = {0.0f, 0.0f, 1.0f, 0.3f};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(ShadowFloat(material.parameters[0] + 4 * i), terms[i]) << i;
    }
    // The sphere (radius 0.5 about the instance at the origin) fills the box; the world's is untouched.
    EXPECT_FLOAT_EQ(shadow.cockpitBox.minimum.y, -0.5f);
    EXPECT_FLOAT_EQ(shadow.cockpitBox.maximum.x, 0.5f);
    EXPECT_FLOAT_EQ(shadow.worldBox.maximum.x, -kShadowBoxEmpty);
    // The list holds 8: the 9th is refused and nothing is written over the last.
    for (int32_t i = 1; i < kShadowCockpitCasters; ++i) {
        EXPECT_TRUE(shadow.AddCockpitCaster(&run.nodes[0])) << i;
    }
    // A separate run gives the ninth caster its own address, so that an overwritten last slot
    // would show up in the check that follows.
    NodeRun ninth{{"ninth", 0}};
    EXPECT_FALSE(shadow.AddCockpitCaster(ninth.Root()));
    EXPECT_EQ(shadow.cockpitCasterCount, kShadowCockpitCasters);
    EXPECT_EQ(shadow.cockpitCasters[kShadowCockpitCasters - 1].instance, &run.instances[0]);
    // As with the world's casters, the list has to be emptied before the flag is tested, or its
    // being full would explain the refusal.
    shadow.Draw();
    EXPECT_EQ(shadow.cockpitCastersDrawn, kShadowCockpitCasters);
    shadow.enabled = false;
    EXPECT_FALSE(shadow.AddCockpitCaster(&run.nodes[0])) << "disabled";
}

// The player's car seen from inside: its cast hull and steering wheel cast; the cockpit's other nodes but
// those under "NOREC", and the two interior halves, receive.
TEST_F(ShadowTest, TheCockpitCastsFromItsHullAndSteeringWheelAndReceivesOnItsOtherNodesButNoRec) {
    NodeRun hull{{"D_CAST_I", 0}};
    // The 2 on "NOREC" covers "Mirror" and "Visor", so a walk that leaves it out has to jump over
    // both and resume at "Seat". What remains to receive is "COCK_HR", "Dash" and "Seat", as
    // "Steer_HR" is used as a caster.
    NodeRun cockpit{{"COCK_HR", 6},   {"Dash", 0},  {"Steer_HR", 0}, {"NOREC", 2},
                    {"Mirror", 0},    {"Visor", 0}, {"Seat", 0, true}};
    NodeRun left{{"Int_HR_L", 1}, {"Door_L", 0}};
    NodeRun right{{"Int_HR_R", 0}};
    // A visible car gets three receivers from the cockpit and three from the halves: two on the
    // left, one on the right. When the model is hidden the halves drop out, leaving three
    // receivers and one caster. A bike registers nothing, even with the same nodes attached.
    const struct {
        const char* what;
        int32_t kind;
        bool hidden;
        int32_t casters;
        int32_t receivers;
    } cases[] = {
        {"a car's model", kVehicleModelCar, false, 2, 3 + 3},
        {"hidden: the cockpit list only", kVehicleModelCar, true, 1, 3},
        {"a bike's", kVehicleModelBike, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new manager and model, so its counts start at zero, while the node runs
        // are shared between the cases.
        Shadow shadow;
        Ready(shadow);
        auto model = std::make_unique<CarDisplayModel>();
        model->kind = c.kind;
        model->hidden = c.hidden ? 1 : 0;
        model->castHull = hull.Root();
        model->cockpit = cockpit.Root();
        model->interiorHalves[0] = left.Root();
        model->interiorHalves[1] = right.Root();
        CarState car;
        car.displayModel = model.get();
        shadow.RegisterCockpit(car);
        EXPECT_EQ(shadow.cockpitCasterCount, c.casters);
        EXPECT_EQ(shadow.cockpitReceiverCount, c.receivers);
        if (c.casters == 2) {
            EXPECT_EQ(shadow.cockpitCasters[0].instance, &hull.instances[0]);
            EXPECT_EQ(shadow.cockpitCasters[1].instance, &cockpit.instances[2]) << "the steering wheel";
        }
        if (c.receivers == 0) {
            continue;
        }
        EXPECT_TRUE(HasReceiver(shadow, &cockpit.instances[0]));
        EXPECT_TRUE(HasReceiver(shadow, &cockpit.instances[1]));
        EXPECT_FALSE(HasReceiver(shadow, &cockpit.instances[2])) << "the steering wheel only casts";
        for (int32_t i = 3; i <= 5; ++i) {
            EXPECT_FALSE(HasReceiver(shadow, &cockpit.instances[i])) << "NOREC and what lies below it: " << i;
        }
        EXPECT_TRUE(HasReceiver(shadow, &cockpit.instances[6])) << "the node after NOREC's run";
        // The halves depend on the model's hidden flag, unlike the cockpit's own nodes, which
        // receive in both car cases.
        EXPECT_EQ(HasReceiver(shadow, &left.instances[1]), !c.hidden);
        EXPECT_EQ(HasReceiver(shadow, &right.instances[0]), !c.hidden);
        for (int32_t i = 0; i < shadow.cockpitReceiverCount; ++i) {
            // "Seat" is the one skinned node in these runs, so it alone must have the skinned
            // cockpit material.
            const bool skinned = shadow.cockpitReceivers[i].instance == &cockpit.instances[6];
            const int32_t kind = skinned ? Shadow::kCockpitSkinned : Shadow::kCockpitPlain;
            EXPECT_EQ(shadow.cockpitReceivers[i].material, shadow.receiverMaterials[kind].body) << i;
        }
    }
}

TEST_F(ShadowTest, TheCockpitReceiversStopAtTwentyAndSkipWhatIsHiddenOrHasNoObject) {
    Shadow shadow;
    Ready(shadow);
    NodeRun hull{{"D_CAST_I", 0}};
    // Two of the three nodes are to be skipped, so the cockpit fills a single slot and leaves 19
    // for the left half.
    NodeRun cockpit{{"COCK_HR", 2}, {"Hidden", 0, false, true}, {"Empty", 0, false, false, false}};
    auto model = std::make_unique<CarDisplayModel>();
    model->castHull = hull.Root();
    model->cockpit = cockpit.Root();
    // The left half holds 21 receivers (a root and 20 below it).
    NodeRun many{{"Int_HR_L", kShadowCockpitReceivers}, {"T", 0}, {"T", 0}, {"T", 0}, {"T", 0}, {"T", 0}, {"T", 0},
                 {"T", 0}, {"T", 0}, {"T", 0}, {"T", 0}, {"T", 0}, {"T", 0}, {"T", 0}, {"T", 0}, {"T", 0}, {"T", 0},
                 {"T", 0}, {"T", 0}, {"T", 0}, {"T", 0}};
    // The parts are written out by hand and don't follow the constant. If the limit changes, this
    // stops the test before the root's count of descendants points past the end of the run.
    ASSERT_EQ(many.nodes.size(), static_cast<size_t>(kShadowCockpitReceivers + 1));
    model->interiorHalves[0] = many.Root();
    CarState car;
    car.displayModel = model.get();
    shadow.RegisterCockpit(car);
    EXPECT_EQ(shadow.cockpitReceiverCount, kShadowCockpitReceivers);
    EXPECT_EQ(shadow.cockpitReceivers[0].instance, &cockpit.instances[0]) << "the hidden and empty nodes skipped";
    EXPECT_EQ(shadow.cockpitReceivers[1].instance, &many.instances[0]);
    const qvRenderInstance* last = shadow.cockpitReceivers[kShadowCockpitReceivers - 1].instance;
    // Slot 0 belongs to the cockpit's root, so slot k holds many.instances[k - 1]: the last slot,
    // 19, holds number 18. The final two nodes of the run find no room.
    EXPECT_EQ(last, &many.instances[kShadowCockpitReceivers - 2])
        << "the 21st is refused, nothing written over the 20th";
}

TEST_F(ShadowTest, UpdateFitsTheCockpitLightAroundItsCastersAndDrawEmptiesTheirList) {
    Shadow shadow;
    Ready(shadow);
    NodeRun hull{{"D_CAST_I", 0}};
    // The cockpit's caster is registered by itself, with no world caster, to show that each light
    // is fitted from its own list.
    ASSERT_TRUE(shadow.AddCockpitCaster(hull.Root()));
    shadow.Update(0.016f, 0.0f);
    // The sphere's box (+/- 0.5) widened by 0.5 all round.
    EXPECT_FLOAT_EQ(shadow.cockpitBox.minimum.x, -1.0f);
    EXPECT_FLOAT_EQ(shadow.cockpitBox.maximum.y, 1.0f);
    EXPECT_FLOAT_EQ(shadow.cockpitBox.radius, 1.0f);
    // The cockpit's sun is held at least 45 degrees high (the world's at 40).
    const qvMathVec sun = GetWeatherService().GetLightingBlend().sunDirection;
    const qvMathVec held = Shadow::LightDirection(sun, 45.0f, false);
    // Guards the comparison below. If the sun stood above 45 degrees, both calls would return it
    // unchanged, and the test could not tell which of the two limits Update had used.
    ASSERT_NE(held.y, Shadow::LightDirection(sun, 40.0f, false).y) << "the weather's sun lies lower than 40 degrees";
    EXPECT_FLOAT_EQ(shadow.cockpitLight.direction.x, held.x);
    EXPECT_FLOAT_EQ(shadow.cockpitLight.direction.y, held.y);
    EXPECT_FLOAT_EQ(shadow.cockpitLight.direction.z, held.z);
    EXPECT_GT(shadow.cockpitLight.width, 0.0f);
    EXPECT_FLOAT_EQ(shadow.worldLight.width, 0.0f) << "no world caster: the world light is not fitted";
    for (int32_t kind : {Shadow::kCockpitPlain, Shadow::kCockpitSkinned}) {
        // Both cockpit kinds take their matrices from the cockpit's light, so it is the cockpit
        // box's centre that must land on u = 0.5. The terms of the third block are the same as for
        // the world's receivers.
        const ShadowMaterial& m = shadow.receiverMaterials[kind];
        float u = 0.0f;
        for (int32_t i = 0; i < 4; ++i) {
            u += shadow.cockpitBox.centre[i] * ShadowFloat(m.parameters[0] + 4 * i);
        }
        EXPECT_NEAR(u, 0.5f, 1e-4f) << kind;
        EXPECT_FLOAT_EQ(ShadowFloat(m.parameters[2]), 900.0f) << kind;
        EXPECT_FLOAT_EQ(ShadowFloat(m.parameters[2] + 4), 0.4f) << kind;
        EXPECT_FLOAT_EQ(ShadowFloat(m.parameters[3] + 4), shadow.cockpitLight.direction.y) << kind;
    }
    shadow.Draw();
    EXPECT_EQ(shadow.cockpitCastersDrawn, 1);
    EXPECT_EQ(shadow.cockpitCasterCount, 0);
    // The cockpit's box is emptied along with its list. Otherwise the next frame's box would still
    // include the casters of this one, and the light's window would grow too wide.
    EXPECT_FLOAT_EQ(shadow.cockpitBox.minimum.x, kShadowBoxEmpty);
}

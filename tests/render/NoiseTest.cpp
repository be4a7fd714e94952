// The noise service on the recording null device: the volume's smoothing against a reference, the
// slice animation and its weights, the four pushes of a frame, the layers nobody samples left undrawn,
// and a volume that cannot be made.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../support/TestLog.h"
#include "NullRenderServiceStart.h"
#include "frame/GGameLibrary.h"
#include "gfx/GfxDeviceNull.h"
#include "qvMath/qvCRand.h"
#include "qvRender/qvRenderSampleWatch.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderStateCache.h"
#include "render/GSNoise.h"
#include "render/GSRender.h"
#include "world/GSWeather.h"

namespace {

// The smoothing as a kernel table, written apart from the service's.
uint16_t Reference(const std::vector<uint16_t>& v, int x, int y, int z) {
    // The weights add up to 16, the divisor below, so a constant slice stays unchanged. A lone
    // 65535 gives 8 * 65535 / 16 = 32767 at its own place and 4095 at each of its eight
    // neighbours.
    static const int kernel[3][3] = {{1, 1, 1}, {1, 8, 1}, {1, 1, 1}};
    // The largest sum is 16 * 65535 = 1048560, far beyond 16 bits but well within 32.
    uint32_t sum = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            // Adding 32 first keeps the remainder non-negative: x = 0 with dx = -1 gives 31, where
            // -1 % 32 would give -1 and index outside the row.
            const int xx = (x + dx + 32) % 32;
            const int yy = (y + dy + 32) % 32;
            // Only x and y move. The slice z is fixed, so neighbouring slices never mix.
            sum += kernel[dy + 1][dx + 1] * static_cast<uint32_t>(v[(z * 32 + yy) * 32 + xx]);
        }
    }
    return static_cast<uint16_t>(sum / 16);
}

TEST(NoiseVolumeTest, SmoothingMatchesTheKernelWithWrapAndKeepsThePitches) {
    qvCRandSeed(7);
    std::vector<uint16_t> values(kNoiseValues);
    GSNoise::FillRandom(values.data());
    // These three are neighbours, so at (0, 0, 0) they alone add 10 * 65535 = 655350, or 40959
    // after the division; a 16-bit accumulator would overflow.
    values[0] = 65535;  // the largest sums stay in range
    values[1] = 65535;
    values[32] = 65535;
    // A row holds 32 values of two bytes, 64 in all, so 16 bytes of each row are gap.
    const uint32_t rowPitch = 80;  // wider than a row: the gaps stay untouched
    // One row more than the 32 in use, so code that derives the slice pitch from the row pitch
    // would write to the wrong place.
    const uint32_t slicePitch = rowPitch * 33;
    std::vector<uint8_t> out(slicePitch * 32, 0xAB);
    GSNoise::Smooth(values.data(), out.data(), rowPitch, slicePitch);
    for (int z = 0; z < 32; ++z) {
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const uint8_t* p = &out[z * slicePitch + y * rowPitch + 2 * x];
                // Puts the value together low byte first, the order the volume's texels must have
                // in memory.
                ASSERT_EQ(p[0] | p[1] << 8, Reference(values, x, y, z)) << x << "," << y << "," << z;
            }
            // Byte 64 is the first one after the row's data, where an overrun would show first.
            EXPECT_EQ(out[z * slicePitch + y * rowPitch + 64], 0xAB);
        }
    }
    // trunc(r / 32767 x 65535) of the same draws.
    qvCRandSeed(7);
    std::vector<uint16_t> again(kNoiseValues);
    GSNoise::FillRandom(again.data());
    // Seeded once more, because FillRandom has used up draws; the loop then sees the same sequence
    // from its start.
    qvCRandSeed(7);
    for (int i = 0; i < 100; ++i) {
        // For draws below 32767 this comes to twice the draw, so 16384 gives 32768, and 32767
        // gives 65535, the full range.
        EXPECT_EQ(again[i], static_cast<uint16_t>(static_cast<int64_t>(qvCRand()) * 65535 / 32767));
    }
}

// The three slices are the whole part of the position and the next two, wrapping at 32: 30.5 takes
// 30, 31 and 0. Floats 0 to 2 of the block hold them divided by 32, and floats 4 to 6 hold their
// weights, which must add up to 1.
TEST(NoiseVolumeTest, SliceBlocksWrapAndWeightTheThreeSlices) {
    struct Case {
        float position;
        float s0, s1, s2;
        // A negative w0 means the row checks only the sum of the weights, not each one.
        float w0, w1, w2;
    };
    const Case cases[] = {
        {0.0f, 0, 1, 2, 0.5f, 0.5f, 0.0f},
        {29.0f, 29, 30, 31, 0.5f, 0.5f, 0.0f},
        {30.5f, 30, 31, 0, 1.0f / 6.0f, 2.0f / 3.0f, 1.0f / 6.0f},
        {31.75f, 31, 0, 1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        float block[kNoiseSliceFloats] = {};
        GSNoise::SliceBlock(c.position, block);
        EXPECT_FLOAT_EQ(block[0], c.s0 / 32.0f);
        EXPECT_FLOAT_EQ(block[1], c.s1 / 32.0f);
        EXPECT_FLOAT_EQ(block[2], c.s2 / 32.0f);
        EXPECT_NEAR(block[4] + block[5] + block[6], 1.0f, 1e-5f);
        if (c.w0 >= 0.0f) {
            EXPECT_NEAR(block[4], c.w0, 1e-5f);
            EXPECT_NEAR(block[5], c.w1, 1e-5f);
            EXPECT_NEAR(block[6], c.w2, 1e-5f);
        }
    }
}

// Runs each test against a started render service. The noise switch is a global, so it is set on
// both sides of a test; otherwise the test that turns it off would stop the animation in later
// ones.
class NoiseServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_noiseEnabled = true;
        ASSERT_TRUE(renderStart.Start());
    }
    void TearDown() override {
        // The noise service ends first, while the render service whose passes and targets it uses
        // still runs. This also comes after a test that has called Term itself or whose volume
        // failed, so Term must cope with both.
        noise.Term();
        renderStart.Stop();
        g_noiseEnabled = true;
    }
    // Reads one float of the layer's slice block from its little-endian bytes: index 0 to 2 for
    // the slices, 4 to 6 for the weights.
    static float SliceValue(const GSNoiseLayer& layer, int index) {
        const uint8_t* p = layer.sliceBlock + 4 * index;
        const uint32_t bits = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
        float f;
        memcpy(&f, &bits, 4);
        return f;
    }

    GSNoise noise;
    NullRenderServiceStart renderStart;
};

TEST_F(NoiseServiceTest, InitBuildsTheVolumeMaterialsAndQuads) {
    ASSERT_TRUE(noise.Init(nullptr));
    ASSERT_TRUE(noise.IsActive());
    EXPECT_STREQ(noise.GetName(), "GSNoise");
    ASSERT_NE(noise.Volume().bitmap, nullptr);
    EXPECT_EQ(qvRenderBitmap::Depth(noise.Volume().bitmap), 32);
    EXPECT_EQ(qvRenderBitmap::Format(noise.Volume().bitmap), kNoiseVolumeFormat);
    for (int i = 0; i < kNoiseLayers; ++i) {
        const GSNoiseLayer& layer = noise.Layer(i);
        // Layer 0 is the fast one and moves one slice per second, layer 1 only 0.3.
        EXPECT_EQ(layer.speed, i == 0 ? 1.0f : 0.3f);
        EXPECT_EQ(layer.compose.SubBatchesUsed(), 1);
        EXPECT_EQ(layer.assembly.SubBatchesUsed(), 1);
        EXPECT_EQ(layer.compose.VerticesUsed(), 4);
        EXPECT_STREQ(layer.compose.Name(), "NoiseCompose");
        EXPECT_STREQ(layer.assembly.Name(), "NoiseAssembly");
        // Both quads cover their whole target: corner (0, 0) at (0, 0), corner (1, 1) at (1, 1) (the GL
        // device's pixel centres lie on the texel centres, no half-texel shift).
        for (const qvRenderHelperBatch* quad : {&layer.compose, &layer.assembly}) {
            float first[2];
            float last[2];
            memcpy(first, quad->StreamData(0, 0), sizeof first);
            // Vertices are 12 bytes apart, so this is the last of the four, the corner opposite
            // the first.
            memcpy(last, quad->StreamData(0, 0) + 3 * 12, sizeof last);
            EXPECT_FLOAT_EQ(first[0], 0.0f);
            EXPECT_FLOAT_EQ(first[1], 0.0f);
            EXPECT_FLOAT_EQ(last[0], 1.0f);
            EXPECT_FLOAT_EQ(last[1], 1.0f);
        }
        ASSERT_NE(layer.sliceBlock, nullptr);
        ASSERT_NE(layer.composeBlock, nullptr);
        // The slice material samples the volume; the compose material the NOISE_COMPOSITE target.
        const qvRenderModel slice = qvRenderModel::FromBank(layer.sliceMaterial, layer.sliceModel);
        const qvRenderModel compose = qvRenderModel::FromBank(layer.composeMaterial, layer.composeModel);
        EXPECT_EQ(slice.GetMeshLayer(0, 0), noise.Volume().bitmap);
        // Passes 2 and 3 compose and assemble the fast layer, 0 and 1 the slow one.
        qvRenderTarget* composite = GetRenderService().Pass(i == 0 ? 2 : 0).targets[0];
        ASSERT_NE(composite, nullptr);
        EXPECT_EQ(compose.GetMeshLayer(0, 0), qvRenderTarget::GetTexture(composite)->bitmap);
        EXPECT_EQ(slice.GetObject(0).Family(), 0xFACAA9CACABDBAAFull);
        EXPECT_EQ(compose.GetObject(0).Family(), 0xFACAA9CACA2DBAAFull);
    }
}

TEST_F(NoiseServiceTest, TheFastLayerWrapsAndTheSlicesFollow) {
    ASSERT_TRUE(noise.Init(nullptr));
    // 31.9 + 0.2 * 1.0 = 32.1 wraps to 0.1, while the slow layer goes from 0 to 0.2 * 0.3 = 0.06.
    noise.Layer(0).position = 31.9f;
    noise.Update(0.2f, 0.0f);
    EXPECT_NEAR(noise.Layer(0).position, 0.1f, 1e-4f);
    EXPECT_NEAR(noise.Layer(1).position, 0.06f, 1e-5f);
    EXPECT_FLOAT_EQ(SliceValue(noise.Layer(0), 0), 0.0f);
    EXPECT_FLOAT_EQ(SliceValue(noise.Layer(0), 1), 1.0f / 32.0f);
    noise.Layer(0).position = 31.0f;
    // A step of zero still rewrites the slice block from the position set by hand. From 31 the
    // slices are 31, 0 and 1, so the wrap falls inside the block.
    noise.Update(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(SliceValue(noise.Layer(0), 0), 31.0f / 32.0f);
    EXPECT_FLOAT_EQ(SliceValue(noise.Layer(0), 1), 0.0f);
    EXPECT_FLOAT_EQ(SliceValue(noise.Layer(0), 2), 1.0f / 32.0f);
    EXPECT_NEAR(SliceValue(noise.Layer(0), 4), 0.5f, 1e-6f);
    EXPECT_NEAR(SliceValue(noise.Layer(0), 6), 0.0f, 1e-6f);

    g_noiseEnabled = false;  // the switch stops the animation
    noise.Update(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(noise.Layer(0).position, 31.0f);
}

TEST_F(NoiseServiceTest, DrawPushesTheFourBatchesIntoTheNoisePasses) {
    ASSERT_TRUE(noise.Init(nullptr));
    GSRender& render = GetRenderService();
    // The list mutex counts its locks over its whole life, so only the difference matters: one
    // lock for each of the four pushes.
    const uint32_t locksBefore = static_cast<uint32_t>(qvRenderGetLibrary().renderListMutex.GetLockCount());
    noise.Draw();
    EXPECT_EQ(static_cast<uint32_t>(qvRenderGetLibrary().renderListMutex.GetLockCount()) - locksBefore, 4u);
    const struct {
        int pass;
        const qvRenderBatch* batch;
    } want[] = {{2, &noise.Layer(0).compose}, {3, &noise.Layer(0).assembly},
                {0, &noise.Layer(1).compose}, {1, &noise.Layer(1).assembly}};
    for (const auto& w : want) {
        const qvRenderNodeList& list = render.Scene(w.pass)->listSet->lists[kRenderListFrameBatches];
        // Count and Find together show that each pass holds its own batch and nothing else.
        EXPECT_EQ(list.count, 1u) << render.Pass(w.pass).name;
        EXPECT_NE(list.Find(w.batch), nullptr) << render.Pass(w.pass).name;
    }
    EXPECT_STREQ(render.Pass(2).name, "NOISE_COMP_F");
    EXPECT_STREQ(render.Pass(1).name, "NOISE_ASS_S");
}

// After its first frame a layer is drawn only in the frame after one that sampled its 256 x 256 texture
// (NOISE_ASSEMBLE_F for the fast layer, NOISE_ASSEMBLE_S for the slow one), as a material binds it.
TEST_F(NoiseServiceTest, ALayerIsDrawnAgainOnlyAfterItsTextureWasSampled) {
    ASSERT_TRUE(noise.Init(nullptr));
    GSRender& render = GetRenderService();
    auto pushed = [&render](int pass) {
        return render.Scene(pass)->listSet->lists[kRenderListFrameBatches].count;
    };
    // No frame is rendered here, so the per-frame lists must be emptied by hand or the counts
    // would add up from one Draw to the next.
    auto endFrame = [&render] {
        for (int pass = 0; pass < 4; ++pass) {
            qvRenderGetSceneList().ClearFrameLists(*render.Scene(pass));
        }
    };
    auto textureOf = [&render](int pass) { return qvRenderTarget::GetTexture(render.Pass(pass).targets[0])->bitmap; };
    noise.Draw();
    EXPECT_EQ(pushed(0) + pushed(1) + pushed(2) + pushed(3), 4u) << "the first frame draws both layers";
    endFrame();

    const struct {
        const char* what;
        int sampledPass;  // the assembly pass whose texture a material binds, or -1
        unsigned fast;    // pushes into NOISE_COMP_F and NOISE_ASS_F
        unsigned slow;    // into NOISE_COMP_S and NOISE_ASS_S
    } frames[] = {
        {"nothing sampled", -1, 0, 0},
        {"NOISE_ASSEMBLE_F sampled", 3, 2, 0},
        {"the frame after: nothing sampled again", -1, 0, 0},
        {"NOISE_ASSEMBLE_S sampled", 1, 0, 2},
    };
    for (const auto& frame : frames) {
        if (frame.sampledPass >= 0) {
            qvRenderStateCache::SetTextureCached(0, textureOf(frame.sampledPass));
            // Unbinding leaves slot 0 empty, so a later bind is a real change for the state cache.
            qvRenderStateCache::SetTextureCached(0, nullptr);
        }
        noise.Draw();
        EXPECT_EQ(pushed(2) + pushed(3), frame.fast) << frame.what;
        EXPECT_EQ(pushed(0) + pushed(1), frame.slow) << frame.what;
        endFrame();
    }
    // Binding the compose target does not count for the assembly texture.
    qvRenderStateCache::SetTextureCached(0, textureOf(0));
    noise.Draw();
    EXPECT_EQ(pushed(0) + pushed(1) + pushed(2) + pushed(3), 0u);
    endFrame();
    const int32_t watched = qvRenderSampleWatch::Count();
    noise.Term();
    // One watch per layer ends, so the count drops by two.
    EXPECT_EQ(qvRenderSampleWatch::Count(), watched - 2) << "Term stops watching both textures";
}

TEST_F(NoiseServiceTest, AVolumeThatCannotBeMadeLeavesTheServiceOffButInitSucceeds) {
    ScopedLogCapture log(g_gameLibrary);
    // Set after the render service has started, so the failure hits the noise volume and not one
    // of the service's own textures.
    GfxNullGetState().textureFailures = 1;
    // Init reports success without a volume, so callers must ask IsActive to learn whether there
    // is noise.
    EXPECT_TRUE(noise.Init(nullptr));
    EXPECT_FALSE(noise.IsActive());
    EXPECT_GT(log.channel.CountAtLevel(QV_LOG_ERROR), 0);
    noise.Layer(0).position = 3.0f;
    noise.Update(1.0f, 0.0f);
    // An active fast layer would have moved from 3 to 4 in this step.
    EXPECT_EQ(noise.Layer(0).position, 3.0f);
    noise.Draw();
    EXPECT_EQ(GetRenderService().Scene(2)->listSet->lists[kRenderListFrameBatches].count, 0u);
}

}  // namespace

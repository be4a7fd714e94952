// The screen read-back, the supersampled capture and its accumulation buffer.

#include <vector>

#include "../support/TestLog.h"
#include "RenderNullFixture.h"
#include "qvRender/qvRenderAccumBuffer.h"
#include "qvRender/qvRenderScaleRect.h"

namespace {

TEST(RenderScaleRectTest, NearestSamplingPicksEveryOtherTexel) {
    uint8_t source[4 * 4 * 4];
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) {
            source[4 * i + c] = static_cast<uint8_t>(i);
        }
    }
    uint8_t out[2 * 2 * 4] = {};
    qvRenderScaleRect(out, 2, 2, source, 0, 0, 4, 4, 16);
    EXPECT_EQ(out[0], 0);    // (0, 0)
    EXPECT_EQ(out[4], 2);    // (2, 0)
    EXPECT_EQ(out[8], 8);    // (0, 2)
    EXPECT_EQ(out[12], 10);  // (2, 2)
    uint8_t untouched[4] = {7, 7, 7, 7};
    qvRenderScaleRect(untouched, 0, 1, source, 0, 0, 4, 4, 16);
    EXPECT_EQ(untouched[0], 7);
}

TEST(RenderAccumBufferTest, FramesAddAndScaleToTheirAverage) {
    qvRenderAccumBuffer sum(2, 1);
    const uint8_t white[8] = {255, 255, 255, 255, 255, 255, 255, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(sum.Add(white, 2));
    }
    sum.Scale(4.0f);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(sum.Data()[i], 1.0f, 1e-6f);
    }
    EXPECT_FALSE(sum.Add(white, 3)) << "a frame of another size adds nothing";
    EXPECT_NEAR(sum.Data()[0], 1.0f, 1e-6f);
    EXPECT_FALSE(sum.Create(4, 4));
    EXPECT_EQ(sum.Width(), 2);
    sum.Clear();
    EXPECT_EQ(sum.Data()[5], 0.0f);
}

using RenderCaptureTest = RenderNullTest;

struct Tiles {
    std::vector<int32_t> indices;
    std::vector<float> firstPixel;
};

void CollectTile(const float* pixels, int32_t, int32_t, int32_t tile, void* context) {
    Tiles* tiles = static_cast<Tiles*>(context);
    tiles->indices.push_back(tile);
    tiles->firstPixel.push_back(pixels[0]);
}

TEST_F(RenderCaptureTest, TheFrontBufferIsReadScaledToTheAskedSize) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    Null().frontBufferColour = 0xFF102030;
    std::vector<uint8_t> pixels(8 * 6 * 4);
    ASSERT_TRUE(Renderer().ReadFrontBuffer(8, 6, pixels.data()));
    EXPECT_EQ(pixels[0], 0x30);
    EXPECT_EQ(pixels[1], 0x20);
    EXPECT_EQ(pixels[2], 0x10);
    EXPECT_EQ(pixels[pixels.size() - 1], 0xFF);
    EXPECT_FALSE(Renderer().ReadFrontBuffer(0, 6, pixels.data()));
}

TEST_F(RenderCaptureTest, EveryTileIsDrawnOncePerSampleAndHandedOver) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    Null().calls.clear();
    Tiles tiles;
    ScopedLogCapture log(qvRenderGetLibrary());
    // Samples 0.25 apart: a handful fit in the unit square, never fewer than five.
    ASSERT_TRUE(Renderer().Capture(16, 8, 4, 0.25f, 1.0, CollectTile, &tiles));
    EXPECT_EQ(tiles.indices, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(log.channel.Contains("STARTING CAPTURE!"));
    EXPECT_TRUE(log.channel.Contains("SAMPLES PER PIX"));
    const int32_t presents = Null().Count(kGfxNullPresent);
    EXPECT_GT(presents, 0);
    EXPECT_EQ(presents % 4, 0) << "the same number of samples per tile";
    EXPECT_EQ(Null().Count(kGfxNullGetFrontBuffer), presents);
    EXPECT_EQ(Renderer().captureSide, 0) << "the projection is put back";
    for (float first : tiles.firstPixel) {
        EXPECT_NEAR(first, 0.0f, 1e-6f);  // the cleared frame is black
    }
}

TEST_F(RenderCaptureTest, WithoutSamplesToDrawNothingIsCaptured) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    Null().calls.clear();
    Tiles tiles;
    ScopedLogCapture log(qvRenderGetLibrary());
    // No two points of the unit square are 1.5 apart: one sample is accepted, -1 are left to draw.
    EXPECT_FALSE(Renderer().Capture(16, 8, 4, 1.5f, 1.0, CollectTile, &tiles));
    EXPECT_TRUE(tiles.indices.empty());
    EXPECT_EQ(Null().Count(kGfxNullPresent), 0);
    EXPECT_TRUE(log.channel.Contains("USING -1 SAMPLES PER PIX"));
}

TEST(RenderCaptureSamplesTest, DartThrowingStopsAtItsCapacityOrAfterTooManyMisses) {
    std::vector<float> xs(1000);
    std::vector<float> ys(1000);
    EXPECT_EQ(qvRenderer::ThrowSamples(0.0f, xs.data(), ys.data(), 1000), 1000);
    EXPECT_EQ(qvRenderer::ThrowSamples(2.0f, xs.data(), ys.data(), 1000), 1);
    const int32_t spread = qvRenderer::ThrowSamples(0.3f, xs.data(), ys.data(), 1000);
    for (int32_t i = 0; i < spread; ++i) {
        for (int32_t j = 0; j < i; ++j) {
            const float dx = xs[i] - xs[j];
            const float dy = ys[i] - ys[j];
            EXPECT_GE(dx * dx + dy * dy, 0.09f - 1e-6f);
        }
    }
}

}  // namespace

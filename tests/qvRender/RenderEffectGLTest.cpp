// Effect graphs and the debug font on OpenGL under the offscreen driver: a blur graph over a known
// picture gives the Gaussian's pixels where the picture has them, a screen blit puts a node's output on
// the screen the same way up, and a debug line queued during a frame is in the presented picture. The
// pictures are lopsided on purpose: a pass that turned them over would move every pixel checked.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "RenderGLFixture.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderEffectTypes.h"
#include "qvRender/qvRenderFont.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvRender/qvRenderPassRegistry.h"
#include "qvRender/qvRenderPassConstants.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderScreenQuad.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderTextureCache.h"
#include "qvRender/qvRenderer.h"

namespace {

constexpr int32_t kWidth = 96;
constexpr int32_t kHeight = 64;
constexpr int32_t kImage = 17;  // edge of the effect targets
constexpr float kByte = 255.0f;

// A render-target texture and the target drawn into it.
struct TargetTexture {
    TargetTexture(int32_t width, int32_t height, int32_t format = kRenderFormatA8R8G8B8) {
        const uint32_t size = qvRenderTextureGetSize(width, height, 1, 1, format, kBitmapRenderTarget);
        memory.resize(size + 16);
        handle.bitmap = qvRenderTextureBuild(memory.data(), static_cast<uint32_t>(memory.size()), width, height, 1, 1,
                                             format, kBitmapRenderTarget, 1) +
                        kRenderRootHeaderSize;
        qvRenderGetTextureCache().CreateTexture2D(handle.bitmap);
        target = qvRenderTarget::CreateFromTexture(&handle, kRenderTargetNoDepth);
    }
    ~TargetTexture() {
        qvRenderTarget::Delete(target);
        qvRenderGetTextureCache().ReleaseTexture2D(handle.bitmap);
    }
    void Fill(uint8_t grey, const GfxRect* rect = nullptr) {
        const uint8_t colour[4] = {grey, grey, grey, 255};
        target->Fill(colour, rect);
    }
    // The target's pixels as A8R8G8B8, rows top first.
    std::vector<uint32_t> Read() const {
        std::vector<uint32_t> pixels(static_cast<size_t>(target->width) * target->height);
        EXPECT_EQ(qvRenderGetRenderer().device->GetRenderTargetData(target->colour,
                                                                    reinterpret_cast<uint8_t*>(pixels.data()),
                                                                    static_cast<int32_t>(target->width) * 4),
                  kGfxOk);
        return pixels;
    }

    std::vector<uint8_t> memory;
    qvRenderTexture handle;
    qvRenderTarget* target = nullptr;
};

int32_t Red(uint32_t argb) { return static_cast<int32_t>((argb >> 16) & 0xFF); }
int32_t Green(uint32_t argb) { return static_cast<int32_t>((argb >> 8) & 0xFF); }
int32_t Blue(uint32_t argb) { return static_cast<int32_t>(argb & 0xFF); }

class RenderEffectGLTest : public RenderGLFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Start(kWidth, kHeight, kDeviceAndEffectLayers, [](qvRenderConfig& config) {
            config.passBinderCapacity = kRenderPassPoolLimit;
        }));
    }

    void TearDown() override {
        nodes.clear();
        targets.clear();
        RenderGLFixture::TearDown();
    }

    template <class T>
    T* Make() {
        nodes.emplace_back(new T);
        return static_cast<T*>(nodes.back().get());
    }
    TargetTexture* Target(int32_t width = kImage, int32_t height = kImage, int32_t format = kRenderFormatA8R8G8B8) {
        targets.push_back(std::make_unique<TargetTexture>(width, height, format));
        EXPECT_NE(targets.back()->target, nullptr);
        return targets.back().get();
    }
    // A black picture with one white texel.
    TargetTexture* Dot(int32_t x, int32_t y) {
        TargetTexture* picture = Target();
        picture->Fill(0);
        const GfxRect texel{x, y, x + 1, y + 1};
        picture->Fill(255, &texel);
        return picture;
    }
    qvRenderEffectSource* SourceOf(TargetTexture* picture) {
        qvRenderEffectSource* source = Make<qvRenderEffectSource>();
        source->SetParamHandle(0, picture->target);
        return source;
    }

    // One evaluation inside a scene, as the scene list makes it.
    static bool Evaluate(qvRenderEffect* root) {
        qvRenderer& renderer = qvRenderGetRenderer();
        EXPECT_EQ(renderer.CheckDevice(), QV_RENDER_DEVICE_USABLE);
        const bool drawn = qvRenderEffectEvaluateGraph(root);
        renderer.EndScene(false);
        return drawn;
    }

    std::vector<uint8_t> Presented() {
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
        EXPECT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));
        return pixels;
    }

    std::vector<std::unique_ptr<qvRenderEffect>> nodes;
    std::vector<std::unique_ptr<TargetTexture>> targets;
};

// The 5-tap cross over one white texel near the top left: the centre keeps c N, its four neighbours
// e N, the rest nothing.
TEST_F(RenderEffectGLTest, ACrossBlurOfOneTexelGivesTheKernelsWeights) {
    constexpr int32_t kX = 5;
    constexpr int32_t kY = 3;
    TargetTexture* picture = Dot(kX, kY);
    TargetTexture* output = Target();
    output->Fill(128);
    qvRenderEffectBlurCross* blur = Make<qvRenderEffectBlurCross>();
    ASSERT_TRUE(blur->Connect(SourceOf(picture), 0, 0));
    blur->SetOutputTarget(0, output->target);
    ASSERT_TRUE(Evaluate(blur));
    qvMathVec weights[2];
    qvRenderBlurWeights(kBlurKindCross, 1.0f, weights);
    const std::vector<uint32_t> pixels = output->Read();
    const auto at = [&](int32_t x, int32_t y) { return Red(pixels[static_cast<size_t>(y) * kImage + x]); };
    EXPECT_NEAR(at(kX, kY), weights[0].x * kByte, 2);
    for (const auto& [x, y] : {std::pair{kX - 1, kY}, {kX + 1, kY}, {kX, kY - 1}, {kX, kY + 1}}) {
        EXPECT_NEAR(at(x, y), weights[0].y * kByte, 2) << x << "," << y;
        EXPECT_EQ(Green(pixels[static_cast<size_t>(y) * kImage + x]), at(x, y));
    }
    int32_t lit = 0;
    for (int32_t y = 0; y < kImage; ++y) {
        for (int32_t x = 0; x < kImage; ++x) {
            lit += at(x, y) > 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(lit, 5);
}

// The separable 5-tap blur goes through its temporary: each texel of the result is the product of the
// two one-dimensional weights of its offsets from the white texel, and nothing else is lit.
TEST_F(RenderEffectGLTest, ASeparableBlurOfOneTexelIsTheProductOfItsWeights) {
    constexpr int32_t kX = 11;
    constexpr int32_t kY = 4;
    TargetTexture* picture = Dot(kX, kY);
    TargetTexture* output = Target();
    TargetTexture* t0 = Target();
    TargetTexture* t1 = Target();
    qvRenderTarget* temps[2] = {t0->target, t1->target};
    qvRenderEffectBlurSep5* blur = Make<qvRenderEffectBlurSep5>();
    ASSERT_TRUE(blur->Connect(SourceOf(picture), 0, 0));
    blur->SetOutputTarget(0, output->target);
    blur->SetParamHandle(2, temps);
    blur->SetParam(1, 1.5f);
    ASSERT_TRUE(Evaluate(blur));
    qvMathVec w[2];
    qvRenderBlurWeights(kBlurKindSep5, 1.5f, w);
    const float g[3] = {w[0].x, w[0].y, w[0].z};
    const std::vector<uint32_t> pixels = output->Read();
    for (int32_t y = 0; y < kImage; ++y) {
        for (int32_t x = 0; x < kImage; ++x) {
            const int32_t dx = std::abs(x - kX);
            const int32_t dy = std::abs(y - kY);
            const float expected = (dx <= 2 && dy <= 2) ? g[dx] * g[dy] : 0.0f;
            const uint32_t argb = pixels[static_cast<size_t>(y) * kImage + x];
            EXPECT_NEAR(Red(argb), expected * kByte, 2) << x << "," << y;
        }
    }
    // Without its temporaries the blur fails and leaves its output alone.
    blur->SetParamHandle(2, nullptr);
    output->Fill(77);
    EXPECT_FALSE(Evaluate(blur));
    EXPECT_EQ(Red(output->Read()[0]), 77);
}

// A node's channel limits what its draw writes.
TEST_F(RenderEffectGLTest, TheChannelLimitsTheColourWrites) {
    TargetTexture* picture = Target();
    picture->Fill(200);
    TargetTexture* output = Target();
    output->Fill(10);
    qvRenderEffectCopy* copy = Make<qvRenderEffectCopy>();
    ASSERT_TRUE(copy->Connect(SourceOf(picture), 0, 0));
    copy->SetOutputTarget(0, output->target);
    copy->channel = 2;  // blue only
    ASSERT_TRUE(Evaluate(copy));
    const uint32_t argb = output->Read()[17];
    EXPECT_EQ(Red(argb), 10);
    EXPECT_EQ(Green(argb), 10);
    EXPECT_EQ(Blue(argb), 200);
}

// A blit without blending into every channel of a target of its input's size and format gives what
// the same blit drawn through the quad gives (blending one and zero), texel for texel; alpha too where
// the format has it (a texture without alpha reads 1 there whatever it stores). Each texel differs from
// its neighbours, so a filtered or shifted copy would show. A half-float picture into eight bits a
// channel is drawn, into either format.
TEST_F(RenderEffectGLTest, AnUnblendedBlitGivesThePixelsOfTheDrawnOne) {
    constexpr int32_t kAdd = 1;
    const struct {
        int32_t picture;
        int32_t format;  // the output's
    } cases[] = {{kRenderFormatA8R8G8B8, kRenderFormatA8R8G8B8},
                 {kRenderFormatX8R8G8B8, kRenderFormatX8R8G8B8},
                 {kRenderFormatA16B16G16R16F, kRenderFormatA8R8G8B8},
                 {kRenderFormatA16B16G16R16F, kRenderFormatX8R8G8B8}};
    for (const auto& [pictureFormat, format] : cases) {
        SCOPED_TRACE(testing::Message() << pictureFormat << " into " << format);
        TargetTexture* picture = Target(kImage, kImage, pictureFormat);
        for (int32_t y = 0; y < kImage; ++y) {
            for (int32_t x = 0; x < kImage; ++x) {
                const uint8_t colour[4] = {static_cast<uint8_t>(x * 15), static_cast<uint8_t>(y * 15),
                                           static_cast<uint8_t>((x * 7 + y * 3) & 0xFF),
                                           static_cast<uint8_t>(40 + x + y * kImage % 200)};
                const GfxRect texel{x, y, x + 1, y + 1};
                picture->target->Fill(colour, &texel);
            }
        }
        std::vector<uint32_t> results[2];
        for (const bool blended : {false, true}) {
            TargetTexture* output = Target(kImage, kImage, format);
            output->Fill(99);
            qvRenderEffectBlit* blit = Make<qvRenderEffectBlit>();
            ASSERT_TRUE(blit->Connect(SourceOf(picture), 0, 0));
            blit->SetOutputTarget(0, output->target);
            blit->SetParamInt(0, blended ? kAdd : kQuadBlendOff);
            blit->SetParamInt(1, kGfxBlendOne);
            blit->SetParamInt(2, kGfxBlendZero);
            ASSERT_TRUE(Evaluate(blit));
            results[blended ? 1 : 0] = output->Read();
        }
        const uint32_t kept = format == kRenderFormatX8R8G8B8 ? 0x00FFFFFFu : 0xFFFFFFFFu;
        const std::vector<uint32_t> source = picture->Read();
        for (size_t i = 0; i < source.size(); ++i) {
            ASSERT_EQ(results[1][i] & kept, source[i] & kept) << "drawn, texel " << i;
            ASSERT_EQ(results[0][i] & kept, source[i] & kept) << "copied, texel " << i;
        }
    }
}

// A graph entered into the scene list: a scalar threshold node, then a screen blit onto the back buffer.
// Only the top-left quarter of the picture is bright, and only the top-left quarter of the screen is.
TEST_F(RenderEffectGLTest, AScreenBlitPutsTheGraphOnThePresentedPicture) {
    TargetTexture* picture = Target(16, 16);
    picture->Fill(0);
    const GfxRect topLeft{0, 0, 8, 8};
    picture->Fill(240, &topLeft);
    TargetTexture* thresholded = Target(16, 16);
    qvRenderEffectScalar* threshold = Make<qvRenderEffectScalar>();
    ASSERT_TRUE(threshold->Connect(SourceOf(picture), 0, 0));
    threshold->SetOutputTarget(0, thresholded->target);
    threshold->SetParam(0, 40.0f / kByte);
    qvRenderEffectScreenBlit* blit = Make<qvRenderEffectScreenBlit>();
    ASSERT_TRUE(blit->Connect(threshold, 0, 0));
    ASSERT_TRUE(qvRenderEffectAddToSceneList(blit, true));
    // As a camera scene drawn before the graph would leave it: the back buffer bound.
    qvRenderStateCache::BindOutputTarget(qvRenderGetDefaultTarget(), kWidth, kHeight);
    EXPECT_EQ(qvRenderLibraryDrawFrame(qvRenderGetLibrary(), true), QV_RENDER_READY);
    qvRenderEffectRemoveFromSceneList(blit);
    EXPECT_EQ(threshold->evalState, kEffectDrawn);
    EXPECT_EQ(blit->evalState, kEffectDrawn);
    const std::vector<uint8_t> pixels = Presented();
    const auto red = [&](int32_t x, int32_t y) { return static_cast<int32_t>(pixels[(y * kWidth + x) * 4 + 2]); };
    EXPECT_NEAR(red(kWidth / 4, kHeight / 4), 200, 2);
    EXPECT_EQ(red(kWidth * 3 / 4, kHeight / 4), 0);
    EXPECT_EQ(red(kWidth / 4, kHeight * 3 / 4), 0);
    EXPECT_EQ(red(kWidth * 3 / 4, kHeight * 3 / 4), 0);
}

// Bound with the copy flag, a target with a surface of its own gets its source texture drawn into it,
// the same way up.
TEST_F(RenderEffectGLTest, BindingWithTheCopyFlagPutsTheSourcePictureInTheTarget) {
    TargetTexture* picture = Dot(3, 2);
    qvRenderTarget* target = qvRenderTarget::Create(kImage, kImage, kRenderFormatA8R8G8B8, 0, kRenderTargetNoDepth);
    ASSERT_NE(target, nullptr);
    target->sourceTexture = &picture->handle;
    GfxDevice* device = qvRenderGetRenderer().device;
    ASSERT_EQ(device->ColorFill(target->colour, nullptr, 0xFF808080), kGfxOk);
    ASSERT_EQ(qvRenderGetRenderer().CheckDevice(), QV_RENDER_DEVICE_USABLE);
    qvRenderStateCache::BindRenderTarget(0, target, 1);
    qvRenderGetRenderer().EndScene(false);
    std::vector<uint32_t> pixels(kImage * kImage);
    ASSERT_EQ(device->GetRenderTargetData(target->colour, reinterpret_cast<uint8_t*>(pixels.data()), kImage * 4),
              kGfxOk);
    for (int32_t y = 0; y < kImage; ++y) {
        for (int32_t x = 0; x < kImage; ++x) {
            EXPECT_EQ(Red(pixels[static_cast<size_t>(y) * kImage + x]), x == 3 && y == 2 ? 255 : 0) << x << "," << y;
        }
    }
    qvRenderTarget::Delete(target);
}

// The quarter-size reduction of a half-float picture into a half-float target without depth, each texel
// the average of its four by four block, after a pass drew into a small target with a depth surface of
// its own (as the luminance reductions do): the depth surface left bound does not cut the draw down.
TEST_F(RenderEffectGLTest, AQuarterSizeReductionAfterASmallTargetAveragesEveryBlock) {
    constexpr int32_t kSourceWidth = 32;
    constexpr int32_t kSourceHeight = 16;
    constexpr int32_t kSmall = 2;
    const auto grey = [](int32_t x, int32_t y) { return (x * 7 + y * 13) % 256; };
    TargetTexture* picture = Target(kSourceWidth, kSourceHeight, kRenderFormatA16B16G16R16F);
    for (int32_t y = 0; y < kSourceHeight; ++y) {
        for (int32_t x = 0; x < kSourceWidth; ++x) {
            const uint8_t g = static_cast<uint8_t>(grey(x, y));
            const uint8_t colour[4] = {g, g, g, 255};
            const GfxRect texel{x, y, x + 1, y + 1};
            picture->target->Fill(colour, &texel);
        }
    }
    qvRenderTarget* small = qvRenderTarget::Create(kSmall, kSmall, kRenderFormatA8R8G8B8, 0, 0);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(small->depth.id, 0u);
    qvRenderEffectCopy* copy = Make<qvRenderEffectCopy>();
    ASSERT_TRUE(copy->Connect(SourceOf(picture), 0, 0));
    copy->SetOutputTarget(0, small);
    TargetTexture* quarter = Target(kSourceWidth / 4, kSourceHeight / 4, kRenderFormatA16B16G16R16F);
    quarter->Fill(7);
    qvRenderEffectDown16* down = Make<qvRenderEffectDown16>();
    ASSERT_TRUE(down->Connect(SourceOf(picture), 0, 0));
    down->SetOutputTarget(0, quarter->target);
    ASSERT_TRUE(Evaluate(copy));
    ASSERT_TRUE(Evaluate(down));
    const std::vector<uint32_t> pixels = quarter->Read();
    for (int32_t by = 0; by < kSourceHeight / 4; ++by) {
        for (int32_t bx = 0; bx < kSourceWidth / 4; ++bx) {
            float sum = 0.0f;
            for (int32_t y = 0; y < 4; ++y) {
                for (int32_t x = 0; x < 4; ++x) {
                    sum += static_cast<float>(grey(bx * 4 + x, by * 4 + y));
                }
            }
            const uint32_t argb = pixels[static_cast<size_t>(by) * (kSourceWidth / 4) + bx];
            EXPECT_NEAR(Red(argb), sum / 16.0f, 1.0f) << bx << "," << by;
            EXPECT_EQ(Blue(argb), Red(argb)) << bx << "," << by;
        }
    }
    qvRenderTarget::Delete(small);
}

// The debug print queued during a frame is drawn at the end of the scene, in its colour, at its place.
TEST_F(RenderEffectGLTest, DebugTextIsInThePresentedFrame) {
    const qvRenderFont& font = qvRenderGetFont();
    ASSERT_NE(font.texture.id, 0u);
    ASSERT_NE(font.vertexBuffer.id, 0u);
    const uint32_t before = qvRenderStateCache::RenderState(kGfxStateCullMode);
    qvRenderDebugSetColor(0xFF00FF00);
    qvRenderDebugPrint(8, 20, "HELLO");
    qvRenderDebugSetColor(kFontDefaultColour);
    ASSERT_EQ(qvRenderLibraryDrawFrame(qvRenderGetLibrary(), true), QV_RENDER_READY);
    EXPECT_EQ(font.queueCount, 0u);
    EXPECT_EQ(qvRenderStateCache::RenderState(kGfxStateCullMode), before) << "the text put the state back";
    float width = 0.0f;
    float height = 0.0f;
    ASSERT_TRUE(font.MeasureText("HELLO", &width, &height));
    const std::vector<uint8_t> pixels = Presented();
    int32_t inside = 0;
    int32_t outside = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
            const bool green = p[1] > 128 && p[0] < 64 && p[2] < 64;
            const bool inBox = x >= 8 - 1 && x < 8 + width + 1 && y >= 20 - 1 && y < 20 + height + 1;
            (inBox ? inside : outside) += green ? 1 : 0;
        }
    }
    EXPECT_GT(inside, 40) << "five bold capitals";
    EXPECT_EQ(outside, 0);
}

}  // namespace

// Effect graphs and the debug font on OpenGL under the offscreen driver: a blur graph over a known
// picture gives the Gaussian's pixels where the picture has them, a screen blit puts a node's output on
// the screen the same way up, and a debug line queued during a frame is in the presented picture. The
// pictures are lopsided on purpose: a pass that turned them over would move every pixel checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// The radial blur toward the middle of a lopsided picture, through a mask whose alpha is 0 over the
// left half and 255 over the right: the left half keeps the picture's own pixels exactly, the right
// half takes the blur.
TEST_F(RenderEffectGLTest, ARadialBlurKeepsThePixelsWhereItsMaskIsClear) {
    constexpr int32_t kSharpColumns = 8;
    TargetTexture* picture = Target();
    for (int32_t y = 0; y < kImage; ++y) {
        for (int32_t x = 0; x < kImage; ++x) {
            const uint8_t colour[4] = {static_cast<uint8_t>(x * 15), static_cast<uint8_t>((x * y * 11) & 0xFF),
                                       static_cast<uint8_t>(y * 15), 255};
            const GfxRect texel{x, y, x + 1, y + 1};
            picture->target->Fill(colour, &texel);
        }
    }
    TargetTexture* mask = Target();
    const uint8_t clear[4] = {255, 255, 255, 0};
    const uint8_t blurred[4] = {255, 255, 255, 255};
    const GfxRect left{0, 0, kSharpColumns, kImage};
    const GfxRect right{kSharpColumns, 0, kImage, kImage};
    mask->target->Fill(clear, &left);
    mask->target->Fill(blurred, &right);
    TargetTexture* output = Target();
    output->Fill(99);
    qvRenderEffectDualTexture* blur = Make<qvRenderEffectDualTexture>();
    ASSERT_TRUE(blur->Connect(SourceOf(picture), 0, 0));
    blur->SetOutputTarget(0, output->target);
    blur->SetParam(0, 0.5f);
    blur->SetParam(1, 0.5f);
    blur->SetParam(2, 1.0f);  // the taps half a texel apart at the edges, toward the middle
    blur->SetParamHandle(4, &mask->handle);
    ASSERT_TRUE(Evaluate(blur));
    const std::vector<uint32_t> source = picture->Read();
    const std::vector<uint32_t> result = output->Read();
    size_t changed = 0;
    for (int32_t y = 0; y < kImage; ++y) {
        for (int32_t x = 0; x < kImage; ++x) {
            const size_t i = static_cast<size_t>(y) * kImage + x;
            if (x < kSharpColumns - 1) {
                ASSERT_EQ(result[i], source[i]) << "sharp texel " << x << "," << y;
            } else if (x > kSharpColumns) {
                changed += result[i] != source[i] ? 1 : 0;
            }
        }
    }
    EXPECT_GT(changed, static_cast<size_t>(kImage * (kImage - kSharpColumns - 1) / 2)) << "the blurred half";
}

// The star streaks over a lopsided picture, the temporaries of its size, with one and with three passes a
// streak: every texel of the output is the mean of the four directions' streaks, each pass summing four
// taps a whole number of texels apart along its direction (clamped at the edges), weighted by 0.9 to the
// power of the reach and tinted, each stored in eight bits before the next reads it.
TEST_F(RenderEffectGLTest, StarStreaksSumTheirTapsAlongEachDiagonal) {
    constexpr int32_t kW = 24;
    constexpr int32_t kH = 20;
    using Picture = std::vector<std::array<float, 3>>;  // 0..255 a channel, rows top first
    const auto at = [](const Picture& p, int32_t x, int32_t y) {
        return p[static_cast<size_t>(std::clamp(y, 0, kH - 1)) * kW + std::clamp(x, 0, kW - 1)];
    };
    // One pass of the streak of direction (dx, dy) reaching `reach` texels a step.
    const auto pass = [&](const Picture& source, int32_t dx, int32_t dy, int32_t reach) {
        const float tints[4][3] = {{1.0f, 1.0f, 1.0f}, {1.0f, 0.7f, 0.7f}, {0.7f, 1.0f, 0.7f}, {0.7f, 0.7f, 1.0f}};
        Picture out(source.size());
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                for (int32_t c = 0; c < 3; ++c) {
                    float sum = 0.0f;
                    for (int32_t j = 0; j < 4; ++j) {
                        const float weight = std::pow(0.9f, static_cast<float>(j * reach)) * tints[j][c];
                        sum += at(source, x + j * dx * reach, y + j * dy * reach)[c] * weight;
                    }
                    out[static_cast<size_t>(y) * kW + x][c] = std::round(std::min(sum, kByte));
                }
            }
        }
        return out;
    };
    TargetTexture* input = Target(kW, kH);
    Picture picture(static_cast<size_t>(kW) * kH);
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            // Mostly dark, with bright texels scattered unevenly: the streaks stay below saturation.
            const bool bright = (x * 7 + y * 3) % 11 == 0 && x < 17;
            const uint8_t colour[4] = {static_cast<uint8_t>(bright ? 120 + x * 3 : (x * y) % 9),
                                       static_cast<uint8_t>(bright ? 90 + y * 2 : x % 5),
                                       static_cast<uint8_t>(bright ? 60 : y % 7), 255};
            const GfxRect texel{x, y, x + 1, y + 1};
            input->target->Fill(colour, &texel);
            picture[static_cast<size_t>(y) * kW + x] = {static_cast<float>(colour[0]), static_cast<float>(colour[1]),
                                                        static_cast<float>(colour[2])};
        }
    }
    struct Case {
        int32_t passes;
        int32_t tolerance;  // eight-bit rounding, once a pass
    };
    for (const Case c : {Case{1, 1}, Case{3, 3}}) {
        SCOPED_TRACE(c.passes);
        TargetTexture* output = Target(kW, kH);
        qvRenderTarget* temps[kStreakTargets];
        for (qvRenderTarget*& t : temps) {
            t = Target(kW, kH)->target;
        }
        qvRenderEffectStreaks* streaks = Make<qvRenderEffectStreaks>();
        ASSERT_TRUE(streaks->Connect(SourceOf(input), 0, 0));
        streaks->SetOutputTarget(0, output->target);
        streaks->SetParamHandle(0, temps);
        streaks->SetParamInt(1, c.passes);
        ASSERT_TRUE(Evaluate(streaks));
        Picture sum(picture.size(), {0.0f, 0.0f, 0.0f});
        for (int32_t direction = 0; direction < 4; ++direction) {
            const int32_t dx = (direction & 1) ? -1 : 1;
            const int32_t dy = (direction & 2) ? -1 : 1;
            Picture streak = picture;
            for (int32_t t = 0, reach = 1; t < c.passes; ++t, reach *= 4) {
                streak = pass(streak, dx, dy, reach);
            }
            for (size_t i = 0; i < sum.size(); ++i) {
                for (int32_t ch = 0; ch < 3; ++ch) {
                    sum[i][ch] += streak[i][ch];
                }
            }
        }
        const std::vector<uint32_t> pixels = output->Read();
        int32_t lit = 0;
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const size_t i = static_cast<size_t>(y) * kW + x;
                const int32_t got[3] = {Red(pixels[i]), Green(pixels[i]), Blue(pixels[i])};
                for (int32_t ch = 0; ch < 3; ++ch) {
                    ASSERT_NEAR(got[ch], sum[i][ch] / 4.0f, c.tolerance) << x << "," << y << " channel " << ch;
                }
                lit += got[0] > 40 ? 1 : 0;
            }
        }
        EXPECT_GT(lit, 20);
    }
}

// The tone map of a lopsided half-float picture, with bloom and streaks of its size, for an eye adapted to
// a dim and to a bright scene (the adapted luminance the one texel of a 1 x 1 target, as the luminance
// chain leaves it): every pixel is the picture scaled to the key by the adapted luminance, compressed, plus
// the weighted bloom and streaks (the colour balance neutral); the dimmer eye sees the picture brighter.
TEST_F(RenderEffectGLTest, TheToneMapScalesEveryPixelByTheAdaptedLuminance) {
    constexpr int32_t kW = 24;
    constexpr int32_t kH = 20;
    constexpr float kKey = 0.18f;
    constexpr float kBloomWeight = 0.5f;
    constexpr float kStreakWeight = 0.25f;
    using Colour = std::array<uint8_t, 3>;
    using ColourAt = Colour (*)(int32_t, int32_t);
    const ColourAt scene = [](int32_t x, int32_t y) {
        return Colour{static_cast<uint8_t>(x * 10), static_cast<uint8_t>((x * y * 7) & 0xFF),
                      static_cast<uint8_t>(40 + y * 11)};
    };
    const ColourAt bloom = [](int32_t x, int32_t y) {
        return Colour{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 5), static_cast<uint8_t>((x + y) % 9 * 10)};
    };
    const ColourAt streak = [](int32_t x, int32_t y) {
        return Colour{static_cast<uint8_t>((x * y) % 50), static_cast<uint8_t>(kW - x), static_cast<uint8_t>(y * 3)};
    };
    const auto painted = [&](ColourAt colourAt, int32_t format) {
        TargetTexture* picture = Target(kW, kH, format);
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const Colour c = colourAt(x, y);
                const uint8_t colour[4] = {c[0], c[1], c[2], 255};
                const GfxRect texel{x, y, x + 1, y + 1};
                picture->target->Fill(colour, &texel);
            }
        }
        return picture;
    };
    TargetTexture* picture = painted(scene, kRenderFormatA16B16G16R16F);
    TargetTexture* bloomPicture = painted(bloom, kRenderFormatA8R8G8B8);
    TargetTexture* streakPicture = painted(streak, kRenderFormatA8R8G8B8);
    int64_t brightness[2] = {};
    for (const int32_t adapted : {64, 255}) {
        SCOPED_TRACE(testing::Message() << "adapted to " << adapted);
        TargetTexture* eye = Target(1, 1);
        eye->Fill(static_cast<uint8_t>(adapted));
        TargetTexture* output = Target(kW, kH);
        output->Fill(99);
        qvRenderEffectToneMap* tone = Make<qvRenderEffectToneMap>();
        ASSERT_TRUE(tone->Connect(SourceOf(picture), 0, 0));
        ASSERT_TRUE(tone->Connect(SourceOf(eye), 0, 1));
        ASSERT_TRUE(tone->Connect(SourceOf(bloomPicture), 0, 2));
        ASSERT_TRUE(tone->Connect(SourceOf(streakPicture), 0, 3));
        tone->SetOutputTarget(0, output->target);
        tone->SetParam(0, kKey);
        tone->SetParam(6, kBloomWeight);
        tone->SetParam(7, kStreakWeight);
        ASSERT_TRUE(Evaluate(tone));
        const float scale = kKey / (static_cast<float>(adapted) / kByte + 0.001f);
        const std::vector<uint32_t> pixels = output->Read();
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const uint32_t argb = pixels[static_cast<size_t>(y) * kW + x];
                const int32_t got[3] = {Red(argb), Green(argb), Blue(argb)};
                for (int32_t ch = 0; ch < 3; ++ch) {
                    const float c = static_cast<float>(scene(x, y)[ch]) / kByte * scale;
                    const float expected = c / (1.0f + c) + static_cast<float>(bloom(x, y)[ch]) / kByte * kBloomWeight +
                                           static_cast<float>(streak(x, y)[ch]) / kByte * kStreakWeight;
                    ASSERT_NEAR(got[ch], std::min(expected, 1.0f) * kByte, 2) << x << "," << y << " channel " << ch;
                    brightness[adapted == 64 ? 0 : 1] += got[ch];
                }
            }
        }
    }
    EXPECT_GT(brightness[0], brightness[1] + kW * kH * 3 * 20) << "the dimmer eye sees the picture brighter";
}

// A graph entered into the scene list: a luminance filter, then a screen blit onto the back buffer. Only
// the top-left quarter of the picture is bright and passes whole; the top-right quarter is dim and the
// bottom-left one deep blue, whose blue channel alone lies above the threshold but not its luminance:
// both come out black, and only the top-left quarter of the screen is lit.
TEST_F(RenderEffectGLTest, AScreenBlitPutsTheGraphOnThePresentedPicture) {
    TargetTexture* picture = Target(16, 16);
    picture->Fill(0);
    const GfxRect topLeft{0, 0, 8, 8};
    picture->Fill(240, &topLeft);
    const GfxRect topRight{8, 0, 16, 8};
    picture->Fill(30, &topRight);
    const GfxRect bottomLeft{0, 8, 8, 16};
    const uint8_t deepBlue[4] = {0, 0, 200, 255};
    picture->target->Fill(deepBlue, &bottomLeft);
    TargetTexture* filtered = Target(16, 16);
    qvRenderEffectScalar* filter = Make<qvRenderEffectScalar>();
    ASSERT_TRUE(filter->Connect(SourceOf(picture), 0, 0));
    filter->SetOutputTarget(0, filtered->target);
    filter->SetParam(0, 40.0f / kByte);
    qvRenderEffectScreenBlit* blit = Make<qvRenderEffectScreenBlit>();
    ASSERT_TRUE(blit->Connect(filter, 0, 0));
    ASSERT_TRUE(qvRenderEffectAddToSceneList(blit, true));
    // As a camera scene drawn before the graph would leave it: the back buffer bound.
    qvRenderStateCache::BindOutputTarget(qvRenderGetDefaultTarget(), kWidth, kHeight);
    EXPECT_EQ(qvRenderLibraryDrawFrame(qvRenderGetLibrary(), true), QV_RENDER_READY);
    qvRenderEffectRemoveFromSceneList(blit);
    EXPECT_EQ(filter->evalState, kEffectDrawn);
    EXPECT_EQ(blit->evalState, kEffectDrawn);
    const std::vector<uint8_t> pixels = Presented();
    const auto channel = [&](int32_t x, int32_t y, int32_t c) {
        return static_cast<int32_t>(pixels[(y * kWidth + x) * 4 + c]);
    };
    for (int32_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(channel(kWidth / 4, kHeight / 4, c), 240, 2);
        EXPECT_EQ(channel(kWidth * 3 / 4, kHeight / 4, c), 0);
        EXPECT_EQ(channel(kWidth / 4, kHeight * 3 / 4, c), 0);
        EXPECT_EQ(channel(kWidth * 3 / 4, kHeight * 3 / 4, c), 0);
    }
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

// The alpha test of the OpenGL backend: a draw with the test on keeps only the pixels whose alpha passes
// the function against the reference, and a draw with it off (or always passing) keeps every pixel. The
// states may change between draws while one shader pair stays bound, and each draw follows the states
// it finds.

#include <gtest/gtest.h>

#include <vector>

#include "GfxGLFixture.h"

namespace {

using namespace gfx_gl_test;

constexpr int32_t kWidth = 16;
constexpr int32_t kHeight = 12;
constexpr float kCorners[4][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};

struct AlphaTestCase {
    const char* what;
    bool enabled;
    uint32_t function;
    uint32_t reference;
    uint8_t alpha;  // the written alpha, out of 255
    bool drawn;
};
constexpr AlphaTestCase kCases[] = {
    {"off, an alpha that would fail", false, kGfxCmpGreater, 128, 0, true},
    {"greater, below", true, kGfxCmpGreater, 128, 100, false},
    {"greater, above", true, kGfxCmpGreater, 128, 200, true},
    {"greater, equal", true, kGfxCmpGreater, 128, 128, false},
    {"off again", false, kGfxCmpGreater, 128, 100, true},
    {"always", true, kGfxCmpAlways, 255, 0, true},
    {"never", true, kGfxCmpNever, 0, 255, false},
    {"less or equal, equal", true, kGfxCmpLessEqual, 100, 100, true},
    {"less, equal", true, kGfxCmpLess, 100, 100, false},
    {"off after a failing test", false, kGfxCmpLess, 100, 100, true},
};

class GfxGLAlphaTestTest : public GfxGLFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kWidth, kHeight, false));
        ASSERT_EQ(device->CreateVertexShader(kFlatVertexSource, sizeof kFlatVertexSource - 1, &vertexShader), kGfxOk)
            << GfxLastError();
        ASSERT_EQ(device->CreatePixelShader(kSolidSource, sizeof kSolidSource - 1, &pixelShader), kGfxOk)
            << GfxLastError();
        ASSERT_NO_FATAL_FAILURE(BindPositionMesh(kCorners, sizeof kCorners, kQuadIndices, sizeof kQuadIndices));
        ASSERT_EQ(device->GetBackBuffer(&back), kGfxOk);
        ASSERT_EQ(device->BeginScene(), kGfxOk);
    }

    GfxShader vertexShader;
    GfxShader pixelShader;
    GfxSurface back;
};

TEST_F(GfxGLAlphaTestTest, EachDrawOfOneBoundPairFollowsTheAlphaTestItFinds) {
    ASSERT_EQ(device->SetVertexShader(vertexShader), kGfxOk);
    ASSERT_EQ(device->SetPixelShader(pixelShader), kGfxOk);
    for (const AlphaTestCase& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(device->Clear(kGfxClearTarget, kBlack, 1.0f, 0), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateAlphaTestEnable, c.enabled ? 1 : 0), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateAlphaFunc, c.function), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateAlphaRef, c.reference), kGfxOk);
        const float colour[4] = {1, 0, 0, static_cast<float>(c.alpha) / 255.0f};
        ASSERT_EQ(device->SetPixelShaderConstants(0, colour, 1), kGfxOk);
        ASSERT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 0, 0, 4, 0, 2), kGfxOk);
        std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
        ASSERT_EQ(device->GetRenderTargetData(back, reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4), kGfxOk);
        size_t red = 0;
        size_t black = 0;
        for (const uint32_t p : pixels) {
            red += (p & 0xFFFFFF) == (kRed & 0xFFFFFF) ? 1 : 0;
            black += (p & 0xFFFFFF) == 0 ? 1 : 0;
        }
        EXPECT_EQ(c.drawn ? red : black, pixels.size());
    }
}

}  // namespace

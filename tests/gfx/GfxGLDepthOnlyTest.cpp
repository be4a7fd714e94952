// Draws that write no colour go through a depth-only twin of their program in the OpenGL backend: the
// depth they leave must be the depth the whole program leaves, and a draw whose pixel shader or alpha
// test may discard keeps its own program.

#include <gtest/gtest.h>

#include <vector>

#include "GfxGLFixture.h"

namespace {

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;

// A slanted triangle of three depths, then a quad over the whole target at depth 0.5.
constexpr float kCorners[7][3] = {{-0.9f, -0.8f, 0.1f}, {0.8f, -0.3f, 0.9f}, {-0.2f, 0.9f, 0.45f},
                                  {-1, -1, 0.5f},       {1, -1, 0.5f},       {-1, 1, 0.5f},
                                  {1, 1, 0.5f}};
constexpr uint16_t kIndices[9] = {0, 1, 2, 3, 4, 5, 5, 4, 6};

// The positions pass through vc[0], so a program that lacks the registers draws nothing.
const char kVertexSource[] = R"(layout(location = 0) in vec3 position;
void main() { gl_Position = gfxClip(vec4(position * vc[0].xyz, 1.0)); }
)";
const char kSolidSource[] = R"(void main() { gfxWrite(pc[0]); }
)";
// The same colour from a shader that could discard (it never does while pc[1].x is 0).
const char kMayDiscardSource[] = R"(void main() { if (pc[1].x > 0.5) discard; gfxWrite(pc[0]); }
)";

class GfxGLDepthOnlyTest : public GfxGLFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kWidth, kHeight, true));
        ASSERT_EQ(device->CreateVertexShader(kVertexSource, sizeof kVertexSource - 1, &vertexShader), kGfxOk)
            << GfxLastError();
        ASSERT_EQ(device->CreatePixelShader(kSolidSource, sizeof kSolidSource - 1, &solid), kGfxOk) << GfxLastError();
        ASSERT_EQ(device->CreatePixelShader(kMayDiscardSource, sizeof kMayDiscardSource - 1, &mayDiscard), kGfxOk)
            << GfxLastError();
        ASSERT_NO_FATAL_FAILURE(BindPositionMesh(kCorners, sizeof kCorners, kIndices, sizeof kIndices));
        const float scale[4] = {1, 1, 1, 1};
        ASSERT_EQ(device->SetVertexShaderConstants(0, scale, 1), kGfxOk);
        ASSERT_EQ(device->SetVertexShader(vertexShader), kGfxOk);
        ASSERT_EQ(device->GetBackBuffer(&back), kGfxOk);
        ASSERT_EQ(device->BeginScene(), kGfxOk);
    }

    // The triangle written into depth alone by `pixel` (colour writes off, always passing), then the
    // red quad drawn where it lies nearer: red around the triangle and over its far part, black over its
    // near part.
    std::vector<uint32_t> DrawMaskedQuad(GfxShader pixel, bool alphaTest) {
        EXPECT_EQ(device->Clear(kGfxClearTarget | kGfxClearDepth, kBlack, 1.0f, 0), kGfxOk);
        EXPECT_EQ(device->SetPixelShader(pixel), kGfxOk);
        const float transparent[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(device->SetPixelShaderConstants(0, transparent, 2), kGfxOk);
        EXPECT_EQ(device->SetRenderState(kGfxStateZEnable, 1), kGfxOk);
        EXPECT_EQ(device->SetRenderState(kGfxStateZWriteEnable, 1), kGfxOk);
        EXPECT_EQ(device->SetRenderState(kGfxStateZFunc, kGfxCmpAlways), kGfxOk);
        EXPECT_EQ(device->SetRenderState(kGfxStateColorWriteEnable, 0), kGfxOk);
        // With the test on, an alpha of 0 fails "greater than 0": nothing of the triangle is written.
        EXPECT_EQ(device->SetRenderState(kGfxStateAlphaTestEnable, alphaTest ? 1 : 0), kGfxOk);
        EXPECT_EQ(device->SetRenderState(kGfxStateAlphaFunc, kGfxCmpGreater), kGfxOk);
        EXPECT_EQ(device->SetRenderState(kGfxStateAlphaRef, 0), kGfxOk);
        EXPECT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 0, 0, 3, 0, 1), kGfxOk);
        EXPECT_EQ(device->SetRenderState(kGfxStateAlphaTestEnable, 0), kGfxOk);
        EXPECT_EQ(device->SetRenderState(kGfxStateColorWriteEnable, 0xF), kGfxOk);
        EXPECT_EQ(device->SetRenderState(kGfxStateZFunc, kGfxCmpLess), kGfxOk);
        const float red[4] = {1, 0, 0, 1};
        EXPECT_EQ(device->SetPixelShaderConstants(0, red, 1), kGfxOk);
        EXPECT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 0, 3, 4, 3, 2), kGfxOk);
        std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
        EXPECT_EQ(device->GetRenderTargetData(back, reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4), kGfxOk);
        return pixels;
    }

    GfxShader vertexShader;
    GfxShader solid;
    GfxShader mayDiscard;
    GfxSurface back;
};

size_t Count(const std::vector<uint32_t>& pixels, uint32_t colour) {
    size_t count = 0;
    for (const uint32_t p : pixels) {
        count += p == colour ? 1 : 0;
    }
    return count;
}

TEST_F(GfxGLDepthOnlyTest, ADrawWithoutColourLeavesTheDepthOfTheWholeProgram) {
    const std::vector<uint32_t> depthOnly = DrawMaskedQuad(solid, false);
    const std::vector<uint32_t> whole = DrawMaskedQuad(mayDiscard, false);
    // The near part of the triangle hides the quad, its far part and the rest do not.
    EXPECT_GT(Count(whole, kBlack), 50u);
    EXPECT_GT(Count(whole, kRed), 50u);
    EXPECT_EQ(Count(whole, kBlack) + Count(whole, kRed), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        ASSERT_EQ(depthOnly[i], whole[i]) << "pixel " << i % kWidth << ", " << i / kWidth;
    }
}

TEST_F(GfxGLDepthOnlyTest, TheAlphaTestStillDiscardsADrawWithoutColour) {
    for (const GfxShader pixel : {solid, mayDiscard}) {
        const std::vector<uint32_t> pixels = DrawMaskedQuad(pixel, true);
        EXPECT_EQ(Count(pixels, kRed), pixels.size());
    }
}

}  // namespace

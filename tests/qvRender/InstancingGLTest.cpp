// Instancing on OpenGL (llvmpipe under the offscreen driver): one hundred copies of one mesh drawn by a
// single instanced call, each where its record puts it and in its own tint.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RenderGLFixture.h"
#include "qvRender/qvRenderGeometry.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderInstancing.h"
#include "qvRender/qvRenderStateCache.h"

namespace {

// Checks instancing end to end by reading pixels back. A ten by ten grid of squares is queued
// through the instancing calls, each with its own translation and tint, and a single draw is made
// at the point where the queue reports that it is full. The frame is then read back and the centre
// of each cell is compared with the tint computed for that index.
constexpr int32_t kSize = 80;
constexpr int32_t kGrid = 10;
constexpr float kCell = 2.0f / kGrid;
// The square is 0.12 wide in a cell of 0.2, which on 80 pixels is 4.8 of 8, so the clear colour
// stays visible around each one.
constexpr float kHalf = 0.06f;

const char kVertex[] = R"(
layout(location = 0) in vec3 position;
layout(location = 2) in vec4 colour;
layout(location = 4) in vec4 column0;
layout(location = 5) in vec4 column1;
layout(location = 6) in vec4 column2;
out vec4 tint;
void main() {
    vec4 p = vec4(position, 1.0);
    gl_Position = gfxClip(vec4(dot(p, column0), dot(p, column1), 0.5, 1.0));
    tint = colour;
}
)";
const char kPixel[] = R"(
in vec4 tint;
void main() { gfxWrite(tint); }
)";

class InstancingGLTest : public RenderGLFixture {};

TEST_F(InstancingGLTest, AHundredInstancesDrawInOneCallWithTheirOwnTints) {
    Start(kSize, kSize, kDeviceLayer);
    GfxDevice* device = qvRenderGetRenderer().device;
    ASSERT_NE(device, nullptr);
    GfxShader vs, ps;
    ASSERT_EQ(device->CreateVertexShader(kVertex, sizeof kVertex - 1, &vs), kGfxOk) << GfxLastError();
    ASSERT_EQ(device->CreatePixelShader(kPixel, sizeof kPixel - 1, &ps), kGfxOk) << GfxLastError();

    // A small square: positions then zero DEC3N normals; a four-index strip.
    qvRenderGeometry quad;
    quad.vertexCount = 4;
    quad.format.slots[0] = {1, 0, {}};
    quad.format.slots[1] = {1, kRenderKindDec3N, {}};
    std::vector<uint8_t> vertices(qvRenderVertexDataSize(quad.format, 4), 0);
    const float corners[12] = {-kHalf, -kHalf, 0, -kHalf, kHalf, 0, kHalf, -kHalf, 0, kHalf, kHalf, 0};
    // Only the 48 bytes of positions are filled; the rest of the zeroed buffer serves as the
    // second stream.
    std::memcpy(vertices.data(), corners, sizeof corners);
    qvRenderComputeStreamOffsets(quad.streamOffsets, quad.format, 4);
    quad.vertexData = vertices.data();
    uint16_t strip[4] = {0, 1, 2, 3};
    quad.indexData = reinterpret_cast<uint8_t*>(strip);
    quad.indexCount = 4;
    quad.indexFormat = kRenderIndex16;

    std::vector<qvRenderInstance> instances(kGrid * kGrid);
    ASSERT_EQ(device->BeginScene(), kGfxOk);
    qvRenderStateCache::SetRenderStateCached(kGfxStateCullMode, 1);
    qvRenderStateCache::SetRenderStateCached(kGfxStateZEnable, 0);
    qvRenderStateCache::SetRenderStateCached(kGfxStateAlphaBlendEnable, 0);
    device->Clear(kGfxClearTarget, 0xFF000000u, 1.0f, 0);
    qvRenderStateCache::SetVertexShaderCached(vs);
    qvRenderStateCache::SetPixelShaderCached(ps);
    ASSERT_TRUE(quad.Bind());
    qvRenderInstancing::SelectDeclaration(quad);
    int32_t flushes = 0;
    for (int32_t i = 0; i < kGrid * kGrid; ++i) {
        qvRenderInstance& instance = instances[i];
        instance.flags = 0x08;
        // Red climbs from 10 to 208 and green falls from 240 to 42, so each value fits a byte and
        // no two instances share a tint.
        const uint8_t colour[4] = {static_cast<uint8_t>(2 * i + 10), static_cast<uint8_t>(240 - 2 * i), 0x40, 0xFF};
        std::memcpy(instance.colour, colour, 4);
        const float x = -1.0f + kCell * (static_cast<float>(i % kGrid) + 0.5f);
        const float y = -1.0f + kCell * (static_cast<float>(i / kGrid) + 0.5f);
        const qvMathMatrix m{{qvMathVec(1, 0, 0, 0), qvMathVec(0, 1, 0, 0), qvMathVec(0, 0, 1, 0), qvMathVec(x, y, 0, 1)}};
        // Add returns false when it has flushed and a draw is due. The forcing argument stays
        // false, so the one draw comes from the hundredth record filling the batch.
        if (!qvRenderInstancing::Add(m, &instance, false)) {
            ++flushes;
            qvRenderPrimitiveDraw draw;
            draw.kind = kRenderPrimTriangleStrip;
            draw.indexCount = 4;
            draw.vertexCount = 4;
            qvRenderDrawPrimitive(draw);
        }
    }
    // Without this the streams would keep their instancing frequencies for whatever is drawn next.
    qvRenderInstancing::ResetFrequencies();
    ASSERT_EQ(device->EndScene(), kGfxOk);
    ASSERT_EQ(device->Present(), kGfxOk);
    EXPECT_EQ(flushes, 1) << "one instanced call for the hundred";

    std::vector<uint32_t> pixels(kSize * kSize);
    ASSERT_EQ(device->GetFrontBufferData(reinterpret_cast<uint8_t*>(pixels.data()), kSize * 4), kGfxOk);
    for (int32_t i = 0; i < kGrid * kGrid; ++i) {
        const int32_t px = static_cast<int32_t>((static_cast<float>(i % kGrid) + 0.5f) * kSize / kGrid);
        // Clip-space y grows upwards while the rows are read from the top, hence the flip:
        // instance 0 is at column 4 and row 79 - 4 = 75.
        const int32_t row = kSize - 1 - static_cast<int32_t>((static_cast<float>(i / kGrid) + 0.5f) * kSize / kGrid);
        // Instance 3, for example, has red 16 and green 234, which gives 0xFF10EA40.
        const uint32_t expected = 0xFF000000u | static_cast<uint32_t>(2 * i + 10) << 16 |
                                  static_cast<uint32_t>(240 - 2 * i) << 8 | 0x40u;
        EXPECT_EQ(pixels[row * kSize + px], expected) << i;
    }
    EXPECT_EQ(pixels[0], 0xFF000000u) << "between the instances the clear stays";
    quad.Uninstall();
    device->ReleaseShader(vs);
    device->ReleaseShader(ps);
}

}  // namespace

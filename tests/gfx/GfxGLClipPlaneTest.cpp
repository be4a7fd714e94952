// The user clip plane of the OpenGL backend: measured in the projected space the vertex shaders hand
// gfxClip (y = +w at the top of the picture), it keeps what lies on its positive side while its bit is
// on, for the programs of bound shaders and for the fallback alike, and clips nothing once it is off.

#include <gtest/gtest.h>

#include <vector>

#include "GfxGLFixture.h"

namespace {

using namespace gfx_gl_test;

constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;
constexpr float kCorners[4][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};

class GfxGLClipPlaneTest : public GfxGLFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kWidth, kHeight, false));
        ASSERT_NO_FATAL_FAILURE(BindPositionMesh(kCorners, sizeof kCorners, kQuadIndices, sizeof kQuadIndices));
        ASSERT_EQ(device->CreateVertexShader(kFlatVertexSource, sizeof kFlatVertexSource - 1, &flat), kGfxOk)
            << GfxLastError();
        ASSERT_EQ(device->CreatePixelShader(kSolidSource, sizeof kSolidSource - 1, &solid), kGfxOk) << GfxLastError();
        // The fallback places the positions by registers 0..3: the identity.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        ASSERT_EQ(device->SetVertexShaderConstants(0, identity, 4), kGfxOk);
        const float red[4] = {1, 0, 0, 1};
        ASSERT_EQ(device->SetPixelShaderConstants(0, red, 1), kGfxOk);
        ASSERT_EQ(device->GetBackBuffer(&back), kGfxOk);
        ASSERT_EQ(device->BeginScene(), kGfxOk);
    }

    // The quad over the whole picture, drawn on black; the picture read back.
    std::vector<uint32_t> DrawQuad() {
        EXPECT_EQ(device->Clear(kGfxClearTarget, kBlack, 1.0f, 0), kGfxOk);
        EXPECT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 0, 0, 4, 0, 2), kGfxOk);
        std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
        EXPECT_EQ(device->GetRenderTargetData(back, reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4), kGfxOk);
        return pixels;
    }

    GfxShader flat;
    GfxShader solid;
    GfxSurface back;
};

TEST_F(GfxGLClipPlaneTest, WhatLiesBelowThePlaneIsNotDrawnWhileItIsOn) {
    struct Case {
        const char* name;
        float plane[4];
        int32_t keptX, keptY;      // a pixel on the plane's positive side
        int32_t clippedX, clippedY;
    };
    const Case cases[] = {
        {"x >= 0: the right half", {1, 0, 0, 0}, 50, 24, 10, 24},
        {"y <= 0: the bottom half", {0, -1, 0, 0}, 32, 40, 32, 6},
        {"x <= 0.5 w", {-1, 0, 0, 0.5f}, 40, 24, 56, 24},
    };
    for (const bool shaders : {false, true}) {
        EXPECT_EQ(device->SetVertexShader(shaders ? flat : GfxShader{}), kGfxOk);
        EXPECT_EQ(device->SetPixelShader(shaders ? solid : GfxShader{}), kGfxOk);
        const uint32_t drawn = shaders ? kRed : 0xFFFFFFFF;  // the fallback's white without colours
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (shaders ? ", bound shaders" : ", fallback"));
            ASSERT_EQ(device->SetClipPlane(0, c.plane), kGfxOk);
            ASSERT_EQ(device->SetRenderState(kGfxStateClipPlaneEnable, 1), kGfxOk);
            std::vector<uint32_t> pixels = DrawQuad();
            EXPECT_EQ(pixels[c.keptY * kWidth + c.keptX], drawn);
            EXPECT_EQ(pixels[c.clippedY * kWidth + c.clippedX], kBlack);
            ASSERT_EQ(device->SetRenderState(kGfxStateClipPlaneEnable, 0), kGfxOk);
            pixels = DrawQuad();
            EXPECT_EQ(pixels[c.clippedY * kWidth + c.clippedX], drawn) << "off, the plane clips nothing";
        }
    }
}

TEST_F(GfxGLClipPlaneTest, OnlyTheDevicesPlanesAreTaken) {
    const float plane[4] = {0, 1, 0, 0};
    EXPECT_EQ(device->SetClipPlane(kGfxClipPlanes, plane), kGfxInvalidCall);
    EXPECT_EQ(device->SetClipPlane(-1, plane), kGfxInvalidCall);
    EXPECT_EQ(device->SetClipPlane(0, nullptr), kGfxInvalidCall);
}

}  // namespace

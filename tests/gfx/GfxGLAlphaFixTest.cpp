// A copy from a texture without alpha into a surface that keeps alpha gives that surface alpha 1. The
// OpenGL backend puts that 1 off until something could see it: every way of looking at the surface (a
// read-back, a copy on, a draw that blends with it, a partial fill or clear, a present) must find the
// 1 there, and a whole overwrite must not get it afterwards.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GfxGLFixture.h"
#include "gfx/GfxAlphaFixes.h"

namespace {

using namespace gfx_gl_test;

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 24;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
constexpr uint32_t kStored = 0x40302010;  // what the texture without alpha stores: alpha 0x40
constexpr uint32_t kOpaque = 0xFF302010;  // what the copy leaves

constexpr float kCorners[4][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
// The alpha stage 0's texture reads, in every channel.
const char kTextureAlphaSource[] = R"(uniform sampler2D s0;
void main() { gfxWrite(vec4(texture(s0, vec2(0.5)).a)); }
)";

TEST(GfxAlphaFixes, OwesUntilSettledOrForgotten) {
    GfxAlphaFixes fixes;
    const GfxStorageKey back{7};
    const GfxStorageKey level0{0, 3, 0};
    const GfxStorageKey level1{0, 3, 1};
    fixes.Owe(back);
    fixes.Owe(back);
    fixes.Owe(level0);
    fixes.Owe(level1);
    EXPECT_EQ(fixes.Size(), 3u);
    EXPECT_TRUE(fixes.Owes(level1));
    EXPECT_EQ(fixes.OfTexture(3).size(), 2u);
    EXPECT_TRUE(fixes.OfTexture(0).empty());  // renderbuffers are no texture's levels
    EXPECT_TRUE(fixes.Settle(back));
    EXPECT_FALSE(fixes.Settle(back));
    EXPECT_FALSE(fixes.Owes(back));
    fixes.ForgetTexture(3);
    EXPECT_EQ(fixes.Size(), 0u);
}

class GfxGLAlphaFixTest : public GfxGLFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kWidth, kHeight, false));
        ASSERT_EQ(device->GetBackBuffer(&back), kGfxOk);
        source = MakeTexture(kGfxFormatX8R8G8B8);
        Upload(source, kStored);
        ASSERT_EQ(device->GetTextureSurface(source, 0, &sourceLevel), kGfxOk);
        ASSERT_EQ(device->BeginScene(), kGfxOk);
    }
    void TearDown() override {
        if (device) {
            device->ReleaseSurface(sourceLevel);
            device->ReleaseTexture(source);
        }
        GfxGLFixture::TearDown();
    }

    GfxTexture MakeTexture(GfxFormat format) { return MakeTargetTexture(kWidth, kHeight, format); }
    void Upload(GfxTexture texture, uint32_t argb) {
        GfxLockedBox box;
        ASSERT_EQ(device->LockTexture(texture, 0, 0, kGfxLockDiscard, &box), kGfxOk);
        for (int32_t y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(box.bits) + static_cast<size_t>(y) * box.rowPitch);
            for (int32_t x = 0; x < kWidth; ++x) {
                row[x] = argb;
            }
        }
        ASSERT_EQ(device->UnlockTexture(texture, 0, 0), kGfxOk);
    }
    std::vector<uint32_t> Read(GfxSurface surface) {
        std::vector<uint32_t> pixels(kPixels);
        EXPECT_EQ(device->GetRenderTargetData(surface, reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4), kGfxOk);
        return pixels;
    }
    std::vector<uint32_t> ReadLocked(GfxTexture texture) {
        std::vector<uint32_t> pixels(kPixels);
        GfxLockedBox box;
        EXPECT_EQ(device->LockTexture(texture, 0, 0, kGfxLockReadOnly, &box), kGfxOk);
        for (int32_t y = 0; y < kHeight; ++y) {
            memcpy(&pixels[static_cast<size_t>(y) * kWidth], static_cast<uint8_t*>(box.bits) + static_cast<size_t>(y) * box.rowPitch,
                   kWidth * 4);
        }
        EXPECT_EQ(device->UnlockTexture(texture, 0, 0), kGfxOk);
        return pixels;
    }
    static size_t Count(const std::vector<uint32_t>& pixels, uint32_t colour) {
        size_t count = 0;
        for (const uint32_t p : pixels) {
            count += p == colour ? 1 : 0;
        }
        return count;
    }
    // A white quad over the whole back buffer, scaled by the alpha the back buffer holds.
    void DrawScaledByDestinationAlpha() {
        ASSERT_EQ(device->SetRenderState(kGfxStateAlphaBlendEnable, 1), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateSrcBlend, kGfxBlendDestAlpha), kGfxOk);
        ASSERT_EQ(device->SetRenderState(kGfxStateDestBlend, kGfxBlendZero), kGfxOk);
        ASSERT_NO_FATAL_FAILURE(DrawQuad(kSolidSource, sizeof kSolidSource - 1));
        ASSERT_EQ(device->SetRenderState(kGfxStateAlphaBlendEnable, 0), kGfxOk);
    }
    // A quad over the whole back buffer with this pixel shader (white in pc[0]).
    void DrawQuad(const char* pixelSource, size_t length) {
        GfxShader vertexShader;
        GfxShader solid;
        ASSERT_EQ(device->CreateVertexShader(kFlatVertexSource, sizeof kFlatVertexSource - 1, &vertexShader), kGfxOk);
        ASSERT_EQ(device->CreatePixelShader(pixelSource, length, &solid), kGfxOk) << GfxLastError();
        ASSERT_NO_FATAL_FAILURE(BindPositionMesh(kCorners, sizeof kCorners, kQuadIndices, sizeof kQuadIndices));
        ASSERT_EQ(device->SetVertexShader(vertexShader), kGfxOk);
        ASSERT_EQ(device->SetPixelShader(solid), kGfxOk);
        const float white[4] = {1, 1, 1, 1};
        ASSERT_EQ(device->SetPixelShaderConstants(0, white, 1), kGfxOk);
        EXPECT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 0, 0, 4, 0, 2), kGfxOk);
    }

    GfxSurface back;
    GfxTexture source;
    GfxSurface sourceLevel;
};

// Each way of looking at the copy finds alpha 1 (the colour channels as the texture stores them).
TEST_F(GfxGLAlphaFixTest, EveryLookAtTheCopyFindsAlphaOne) {
    ASSERT_EQ(device->StretchRect(sourceLevel, back), kGfxOk);
    EXPECT_EQ(Count(Read(back), kOpaque), kPixels) << "read back";

    // Handed on through a copy into a texture without alpha, seen when that texture is locked.
    ASSERT_EQ(device->StretchRect(sourceLevel, back), kGfxOk);
    const GfxTexture opaque = MakeTexture(kGfxFormatX8R8G8B8);
    GfxSurface opaqueLevel;
    ASSERT_EQ(device->GetTextureSurface(opaque, 0, &opaqueLevel), kGfxOk);
    ASSERT_EQ(device->StretchRect(back, opaqueLevel), kGfxOk);
    EXPECT_EQ(Count(ReadLocked(opaque), kOpaque), kPixels) << "locked copy of a copy";
    ASSERT_EQ(device->StretchRect(back, opaqueLevel), kGfxOk);
    EXPECT_EQ(Count(Read(opaqueLevel), kOpaque), kPixels) << "read-back copy of a copy";

    // A texture that reads its alpha gets the 1 with the copy.
    const GfxTexture withAlpha = MakeTexture(kGfxFormatA8R8G8B8);
    GfxSurface withAlphaLevel;
    ASSERT_EQ(device->GetTextureSurface(withAlpha, 0, &withAlphaLevel), kGfxOk);
    ASSERT_EQ(device->StretchRect(sourceLevel, back), kGfxOk);
    ASSERT_EQ(device->StretchRect(back, withAlphaLevel), kGfxOk);
    EXPECT_EQ(Count(ReadLocked(withAlpha), kOpaque), kPixels) << "copy into a texture with alpha";
    ASSERT_EQ(device->StretchRect(sourceLevel, back), kGfxOk);
    ASSERT_EQ(device->StretchRect(back, withAlphaLevel), kGfxOk);
    ASSERT_EQ(device->SetTexture(0, withAlpha), kGfxOk);
    ASSERT_NO_FATAL_FAILURE(DrawQuad(kTextureAlphaSource, sizeof kTextureAlphaSource - 1));
    ASSERT_EQ(device->SetTexture(0, GfxTexture{}), kGfxOk);
    EXPECT_EQ(Count(Read(back), 0xFFFFFFFF), kPixels) << "the alpha a copy into a texture with alpha reads";

    // A fill of part of the surface leaves the rest with alpha 1.
    ASSERT_EQ(device->StretchRect(sourceLevel, back), kGfxOk);
    const GfxRect left{0, 0, kWidth / 2, kHeight};
    ASSERT_EQ(device->ColorFill(back, &left, kGreen), kGfxOk);
    std::vector<uint32_t> pixels = Read(back);
    EXPECT_EQ(Count(pixels, kGreen), kPixels / 2) << "partial fill";
    EXPECT_EQ(Count(pixels, kOpaque), kPixels / 2) << "partial fill";

    // A clear under a colour mask keeps the alpha it does not write.
    ASSERT_EQ(device->StretchRect(sourceLevel, back), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateColorWriteEnable, 0x2), kGfxOk);  // green alone
    ASSERT_EQ(device->Clear(kGfxClearTarget, kGreen, 1.0f, 0), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateColorWriteEnable, 0xF), kGfxOk);
    EXPECT_EQ(Count(Read(back), 0xFF30FF10), kPixels) << "masked clear";

    // A draw that blends with the surface's alpha sees 1: white stays white.
    ASSERT_EQ(device->StretchRect(sourceLevel, back), kGfxOk);
    ASSERT_NO_FATAL_FAILURE(DrawScaledByDestinationAlpha());
    EXPECT_EQ(Count(Read(back), 0xFFFFFFFF), kPixels) << "blend with the destination's alpha";

    // The front buffer after a present.
    ASSERT_EQ(device->StretchRect(sourceLevel, back), kGfxOk);
    ASSERT_EQ(device->EndScene(), kGfxOk);
    ASSERT_EQ(device->Present(), kGfxOk);
    ASSERT_EQ(device->BeginScene(), kGfxOk);
    pixels.assign(kPixels, 0);
    ASSERT_EQ(device->GetFrontBufferData(reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4), kGfxOk);
    EXPECT_EQ(Count(pixels, kOpaque), kPixels) << "front buffer";

    device->ReleaseSurface(opaqueLevel);
    device->ReleaseSurface(withAlphaLevel);
    device->ReleaseTexture(opaque);
    device->ReleaseTexture(withAlpha);
}

// What overwrites the whole copy before anyone looks keeps its own alpha: no 1 is given afterwards.
TEST_F(GfxGLAlphaFixTest, AWholeOverwriteCancelsTheOne) {
    const GfxTexture withAlpha = MakeTexture(kGfxFormatA8R8G8B8);
    Upload(withAlpha, kStored);
    GfxSurface withAlphaLevel;
    ASSERT_EQ(device->GetTextureSurface(withAlpha, 0, &withAlphaLevel), kGfxOk);
    ASSERT_EQ(device->StretchRect(sourceLevel, back), kGfxOk);
    ASSERT_EQ(device->StretchRect(withAlphaLevel, back), kGfxOk);
    EXPECT_EQ(Count(Read(back), kStored), kPixels) << "copy with alpha over it";

    ASSERT_EQ(device->StretchRect(sourceLevel, back), kGfxOk);
    ASSERT_EQ(device->Clear(kGfxClearTarget, 0x20FF0000, 1.0f, 0), kGfxOk);
    EXPECT_EQ(Count(Read(back), 0x20FF0000), kPixels) << "whole clear";

    ASSERT_EQ(device->StretchRect(sourceLevel, back), kGfxOk);
    ASSERT_EQ(device->ColorFill(back, nullptr, 0x10FF0000), kGfxOk);
    EXPECT_EQ(Count(Read(back), 0x10FF0000), kPixels) << "whole fill";

    // The texture that was handed the 1 and then overwritten by an upload keeps what was sent.
    const GfxTexture opaque = MakeTexture(kGfxFormatX8R8G8B8);
    GfxSurface opaqueLevel;
    ASSERT_EQ(device->GetTextureSurface(opaque, 0, &opaqueLevel), kGfxOk);
    ASSERT_EQ(device->StretchRect(sourceLevel, back), kGfxOk);
    ASSERT_EQ(device->StretchRect(back, opaqueLevel), kGfxOk);
    Upload(opaque, kStored);
    EXPECT_EQ(Count(ReadLocked(opaque), kStored), kPixels) << "upload";

    device->ReleaseSurface(opaqueLevel);
    device->ReleaseSurface(withAlphaLevel);
    device->ReleaseTexture(opaque);
    device->ReleaseTexture(withAlpha);
}

// Under a scissor the copy and its 1 both stay inside it, as they always have.
TEST_F(GfxGLAlphaFixTest, AScissoredCopyGivesTheOneInsideIt) {
    ASSERT_EQ(device->ColorFill(back, nullptr, 0x10FF0000), kGfxOk);
    // A clear leaves the scissor box at the viewport: the left half.
    ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kWidth / 2, kHeight, 0.0f, 1.0f}), kGfxOk);
    ASSERT_EQ(device->Clear(kGfxClearTarget, 0x10FF0000, 1.0f, 0), kGfxOk);
    ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f}), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateScissorTestEnable, 1), kGfxOk);
    ASSERT_EQ(device->StretchRect(sourceLevel, back), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateScissorTestEnable, 0), kGfxOk);
    std::vector<uint32_t> pixels = Read(back);
    EXPECT_EQ(Count(pixels, kOpaque), kPixels / 2);
    EXPECT_EQ(Count(pixels, 0x10FF0000), kPixels / 2);

    // A scissored copy over a surface still owed its 1: the part outside the scissor gets it.
    const GfxTexture withAlpha = MakeTexture(kGfxFormatA8R8G8B8);
    Upload(withAlpha, kStored);
    GfxSurface withAlphaLevel;
    ASSERT_EQ(device->GetTextureSurface(withAlpha, 0, &withAlphaLevel), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateScissorTestEnable, 0), kGfxOk);
    ASSERT_EQ(device->StretchRect(sourceLevel, back), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateScissorTestEnable, 1), kGfxOk);
    ASSERT_EQ(device->StretchRect(withAlphaLevel, back), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateScissorTestEnable, 0), kGfxOk);
    pixels = Read(back);
    EXPECT_EQ(Count(pixels, kStored), kPixels / 2);
    EXPECT_EQ(Count(pixels, kOpaque), kPixels / 2);
    EXPECT_EQ(pixels[0], kStored);
    device->ReleaseSurface(withAlphaLevel);
    device->ReleaseTexture(withAlpha);
}

}  // namespace

// A whole copy out of a surface whose content is one clear colour becomes a fill of that colour, and a
// present of a front of one clear colour becomes a clear of the window. Each case writes into the source
// in a way the clear does not cover (a draw, a partial or masked clear, a fill), and the copy
// and the window must then show what the source holds, not the colour of its last whole clear.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <GL/glcorearb.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "GfxGLFixture.h"

namespace {

using namespace gfx_gl_test;

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 24;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
constexpr uint32_t kWhite = 0xFFFFFFFF;

constexpr float kLeftHalf[4][3] = {{-1, -1, 0}, {0, -1, 0}, {-1, 1, 0}, {0, 1, 0}};

class GfxGLOneColourCopyTest : public GfxGLFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kWidth, kHeight, false));
        ASSERT_EQ(device->GetBackBuffer(&back), kGfxOk);
        ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, kGfxFormatA8R8G8B8, 0, &source), kGfxOk);
        ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, kGfxFormatA8R8G8B8, 0, &destination), kGfxOk);
        ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, kGfxFormatA16B16G16R16F, 0, &halfSource), kGfxOk);
        ASSERT_EQ(device->CreateVertexShader(kFlatVertexSource, sizeof kFlatVertexSource - 1, &vertexShader), kGfxOk);
        ASSERT_EQ(device->CreatePixelShader(kSolidSource, sizeof kSolidSource - 1, &solid), kGfxOk)
            << GfxLastError();
        ASSERT_EQ(device->BeginScene(), kGfxOk);
    }
    void TearDown() override {
        if (device) {
            device->SetRenderTarget(0, back);
            device->ReleaseSurface(source);
            device->ReleaseSurface(destination);
            device->ReleaseSurface(halfSource);
            device->ReleaseShader(vertexShader);
            device->ReleaseShader(solid);
        }
        GfxGLFixture::TearDown();
    }

    std::vector<uint32_t> Read(GfxSurface surface) {
        std::vector<uint32_t> pixels(kPixels);
        EXPECT_EQ(device->GetRenderTargetData(surface, reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4), kGfxOk);
        return pixels;
    }
    // What the window shows after a present (the offscreen window keeps its pixels over the swap).
    static std::vector<uint32_t> ReadWindow() {
        auto bind = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(dlsym(RTLD_DEFAULT, "glBindFramebuffer"));
        auto readBuffer = reinterpret_cast<PFNGLREADBUFFERPROC>(dlsym(RTLD_DEFAULT, "glReadBuffer"));
        auto readPixels = reinterpret_cast<PFNGLREADPIXELSPROC>(dlsym(RTLD_DEFAULT, "glReadPixels"));
        std::vector<uint32_t> pixels(kPixels);
        if (!bind || !readBuffer || !readPixels) {
            ADD_FAILURE() << "no GL entry points to read the window with";
            return pixels;
        }
        bind(GL_READ_FRAMEBUFFER, 0);
        readBuffer(GL_BACK);
        readPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // The colour channels alone: the back buffer and the window have no alpha of their own.
    static size_t Count(const std::vector<uint32_t>& pixels, uint32_t colour) {
        size_t count = 0;
        for (const uint32_t p : pixels) {
            count += ((p ^ colour) & 0x00FFFFFF) == 0 ? 1 : 0;
        }
        return count;
    }
    // A quad over the left half of the bound target in `colour`.
    void DrawLeftHalf(uint32_t colour) {
        ASSERT_NO_FATAL_FAILURE(BindPositionMesh(kLeftHalf, sizeof kLeftHalf, kQuadIndices, sizeof kQuadIndices));
        ASSERT_EQ(device->SetVertexShader(vertexShader), kGfxOk);
        ASSERT_EQ(device->SetPixelShader(solid), kGfxOk);
        const float constant[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                                   static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                                   static_cast<float>(colour & 0xFF) / 255.0f, 1.0f};
        ASSERT_EQ(device->SetPixelShaderConstants(0, constant, 1), kGfxOk);
        EXPECT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 0, 0, 4, 0, 2), kGfxOk);
    }
    void ClearLeftHalf(uint32_t colour) {
        ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kWidth / 2, kHeight, 0.0f, 1.0f}), kGfxOk);
        ASSERT_EQ(device->Clear(kGfxClearTarget, colour, 1.0f, 0), kGfxOk);
        ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f}), kGfxOk);
    }

    // What is written into a target after its whole blue clear, and the pixels of each colour it leaves.
    struct Case {
        const char* what;
        std::function<void()> write;
        size_t blue;
        size_t other;
        uint32_t otherColour;
    };
    std::vector<Case> Cases() {
        return {
            {"nothing", [] {}, kPixels, 0, kRed},
            {"a draw", [this] { DrawLeftHalf(kGreen); }, kPixels / 2, kPixels / 2, kGreen},
            {"a partial clear", [this] { ClearLeftHalf(kRed); }, kPixels / 2, kPixels / 2, kRed},
            {"a masked clear",
             [this] {
                 ASSERT_EQ(device->SetRenderState(kGfxStateColorWriteEnable, 0x1), kGfxOk);  // red alone
                 ASSERT_EQ(device->Clear(kGfxClearTarget, kWhite, 1.0f, 0), kGfxOk);
                 ASSERT_EQ(device->SetRenderState(kGfxStateColorWriteEnable, 0xF), kGfxOk);
             },
             0, kPixels, 0xFFFF00FF},
            {"a fill", [this] { ASSERT_EQ(device->ColorFill(CurrentTarget(), nullptr, kRed), kGfxOk); }, 0, kPixels, kRed},
        };
    }
    GfxSurface CurrentTarget() const { return current; }

    GfxSurface back;
    GfxSurface source;
    GfxSurface destination;
    GfxSurface halfSource;  // a floating-point picture, copied into eight bits a channel
    GfxSurface current;
    GfxShader vertexShader;
    GfxShader solid;
};

// The source of the destination's format, and a floating-point one.
TEST_F(GfxGLOneColourCopyTest, ACopyCarriesWhatWasWrittenAfterTheSourcesClear) {
    for (const GfxSurface from : {source, halfSource}) {
        for (const Case& c : Cases()) {
            SCOPED_TRACE(testing::Message() << c.what << (from.id == halfSource.id ? ", half-float source" : ""));
            // The destination holds the source's clear colour already, or another one.
            for (const uint32_t before : {kBlue, kWhite}) {
                ASSERT_EQ(device->SetRenderTarget(0, destination), kGfxOk);
                ASSERT_EQ(device->Clear(kGfxClearTarget, before, 1.0f, 0), kGfxOk);
                ASSERT_EQ(device->SetRenderTarget(0, from), kGfxOk);
                current = from;
                ASSERT_EQ(device->Clear(kGfxClearTarget, kBlue, 1.0f, 0), kGfxOk);
                ASSERT_NO_FATAL_FAILURE(c.write());
                ASSERT_EQ(device->StretchRect(from, destination), kGfxOk);
                const std::vector<uint32_t> pixels = Read(destination);
                EXPECT_EQ(Count(pixels, kBlue), c.blue) << "before " << std::hex << before;
                EXPECT_EQ(Count(pixels, c.otherColour), c.other) << "before " << std::hex << before;
            }
        }
    }
}

// A whole clear of a floating-point or 16-bit picture copied into eight bits a channel arrives as the
// clear's colour, every level of every channel, alpha included: what a copy of its pixels gives.
TEST_F(GfxGLOneColourCopyTest, AWiderClearCopiedIntoEightBitsIsItsColour) {
    for (const GfxFormat format : {kGfxFormatA16B16G16R16F, kGfxFormatA32B32G32R32F, kGfxFormatA16B16G16R16}) {
        SCOPED_TRACE(format);
        GfxSurface wide;
        ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, format, 0, &wide), kGfxOk);
        for (uint32_t level = 0; level < 256; ++level) {
            const uint32_t colour = (level << 24) | ((255 - level) << 16) | ((level ^ 0x5A) << 8) | ((level * 7) & 0xFF);
            ASSERT_EQ(device->SetRenderTarget(0, wide), kGfxOk);
            ASSERT_EQ(device->Clear(kGfxClearTarget, colour, 1.0f, 0), kGfxOk);
            ASSERT_EQ(device->StretchRect(wide, destination), kGfxOk);
            const std::vector<uint32_t> pixels = Read(destination);
            size_t same = 0;
            for (const uint32_t p : pixels) {
                same += p == colour ? 1 : 0;
            }
            ASSERT_EQ(same, kPixels) << std::hex << colour << " first " << pixels[0];
        }
        ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
        device->ReleaseSurface(wide);
    }
}

// A whole clear of eight bits a channel copied into a half-float texture (the HDR picture's copy of the
// back buffer) holds the halves a copy of its pixels gives, every level of every channel: the copy made
// as a fill against the one a scissor over the whole picture makes pixel by pixel.
TEST_F(GfxGLOneColourCopyTest, AnEightBitClearCopiedIntoHalfFloatsHoldsWhatACopyGives) {
    const GfxTexture filled = MakeTargetTexture(kWidth, kHeight, kGfxFormatA16B16G16R16F);
    const GfxTexture copied = MakeTargetTexture(kWidth, kHeight, kGfxFormatA16B16G16R16F);
    GfxSurface opaque;
    ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, kGfxFormatX8R8G8B8, 0, &opaque), kGfxOk);
    ASSERT_FALSE(HasFailure());
    GfxSurface filledLevel;
    GfxSurface copiedLevel;
    ASSERT_EQ(device->GetTextureSurface(filled, 0, &filledLevel), kGfxOk);
    ASSERT_EQ(device->GetTextureSurface(copied, 0, &copiedLevel), kGfxOk);
    auto lock = [this](GfxTexture texture) {
        GfxLockedBox box;
        std::vector<uint8_t> bytes;
        EXPECT_EQ(device->LockTexture(texture, 0, 0, kGfxLockReadOnly, &box), kGfxOk);
        if (box.bits) {
            const auto* rows = static_cast<const uint8_t*>(box.bits);
            bytes.assign(rows, rows + static_cast<size_t>(box.rowPitch) * kHeight);
        }
        EXPECT_EQ(device->UnlockTexture(texture, 0, 0), kGfxOk);
        return bytes;
    };
    for (const GfxSurface from : {source, opaque}) {
        for (uint32_t level = 0; level < 256; ++level) {
            const uint32_t colour = (level << 24) | ((255 - level) << 16) | ((level ^ 0x5A) << 8) | ((level * 7) & 0xFF);
            SCOPED_TRACE(testing::Message() << std::hex << colour << (from.id == opaque.id ? " without alpha" : ""));
            ASSERT_EQ(device->SetRenderTarget(0, from), kGfxOk);
            ASSERT_EQ(device->Clear(kGfxClearTarget, colour, 1.0f, 0), kGfxOk);
            ASSERT_EQ(device->StretchRect(from, filledLevel), kGfxOk);
            // The clear left the scissor box at its viewport: the whole picture.
            ASSERT_EQ(device->SetRenderState(kGfxStateScissorTestEnable, 1), kGfxOk);
            ASSERT_EQ(device->StretchRect(from, copiedLevel), kGfxOk);
            ASSERT_EQ(device->SetRenderState(kGfxStateScissorTestEnable, 0), kGfxOk);
            const std::vector<uint8_t> fill = lock(filled);
            ASSERT_FALSE(fill.empty());
            ASSERT_EQ(fill, lock(copied));
        }
    }
    ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
    device->ReleaseSurface(filledLevel);
    device->ReleaseSurface(copiedLevel);
    device->ReleaseSurface(opaque);
    device->ReleaseTexture(filled);
    device->ReleaseTexture(copied);
}

// The destination written after a fill-copy is copied into again: the second copy is made.
TEST_F(GfxGLOneColourCopyTest, ADestinationWrittenAfterTheCopyIsFilledAgain) {
    ASSERT_EQ(device->SetRenderTarget(0, source), kGfxOk);
    ASSERT_EQ(device->Clear(kGfxClearTarget, kBlue, 1.0f, 0), kGfxOk);
    ASSERT_EQ(device->StretchRect(source, destination), kGfxOk);
    ASSERT_EQ(device->SetRenderTarget(0, destination), kGfxOk);
    ASSERT_NO_FATAL_FAILURE(DrawLeftHalf(kGreen));
    ASSERT_EQ(Count(Read(destination), kGreen), kPixels / 2);
    ASSERT_EQ(device->StretchRect(source, destination), kGfxOk);
    EXPECT_EQ(Count(Read(destination), kBlue), kPixels);
    // Under a scissor only its part is copied (a clear leaves the scissor at its viewport: the left half).
    ASSERT_EQ(device->ColorFill(destination, nullptr, kRed), kGfxOk);
    ASSERT_NO_FATAL_FAILURE(ClearLeftHalf(kRed));
    ASSERT_EQ(device->SetRenderState(kGfxStateScissorTestEnable, 1), kGfxOk);
    ASSERT_EQ(device->StretchRect(source, destination), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateScissorTestEnable, 0), kGfxOk);
    const std::vector<uint32_t> pixels = Read(destination);
    EXPECT_EQ(Count(pixels, kBlue), kPixels / 2);
    EXPECT_EQ(Count(pixels, kRed), kPixels / 2);
    // Half of it red still: a whole copy covers it all.
    ASSERT_EQ(device->StretchRect(source, destination), kGfxOk);
    EXPECT_EQ(Count(Read(destination), kBlue), kPixels);
}

// A whole copy asked again while neither end was written since is left out; after any write into
// either end (a draw, a partial or masked clear, a fill, an upload into a source texture) the copy is
// made again and the destination holds what the source holds.
TEST_F(GfxGLOneColourCopyTest, ACopyAskedAgainAfterAWriteIntoEitherEndIsMade) {
    const GfxTexture texture = MakeTargetTexture(kWidth, kHeight, kGfxFormatA8R8G8B8);
    GfxSurface level;
    ASSERT_EQ(device->GetTextureSurface(texture, 0, &level), kGfxOk);
    // Half blue, half red: not one colour, so the copy is a copy and not a fill.
    const auto paint = [this](GfxSurface target) {
        ASSERT_EQ(device->SetRenderTarget(0, target), kGfxOk);
        ASSERT_EQ(device->Clear(kGfxClearTarget, kBlue, 1.0f, 0), kGfxOk);
        ASSERT_NO_FATAL_FAILURE(DrawLeftHalf(kRed));
    };
    // Between surfaces, out of a texture's level, and into one (a copy the device puts off).
    const GfxSurface ends[][2] = {{source, destination}, {level, destination}, {source, level}};
    for (size_t e = 0; e < std::size(ends); ++e) {
        const GfxSurface from = ends[e][0];
        const GfxSurface to = ends[e][1];
        for (const bool intoSource : {true, false}) {
            for (const Case& c : Cases()) {
                const std::string name = std::string(c.what) + (intoSource ? " into the source" : " into the copy") +
                                         ", ends " + std::to_string(e);
                ASSERT_NO_FATAL_FAILURE(paint(from));
                ASSERT_EQ(device->StretchRect(from, to), kGfxOk);
                ASSERT_EQ(device->StretchRect(from, to), kGfxOk) << "the same copy again";
                ASSERT_EQ(Count(Read(to), kRed), kPixels / 2) << name;
                current = intoSource ? from : to;
                ASSERT_EQ(device->SetRenderTarget(0, current), kGfxOk);
                c.write();
                ASSERT_EQ(device->StretchRect(from, to), kGfxOk);
                EXPECT_EQ(Read(to), Read(from)) << name;
            }
        }
    }
    // An upload into the source texture.
    ASSERT_NO_FATAL_FAILURE(paint(level));
    ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
    ASSERT_EQ(device->StretchRect(level, destination), kGfxOk);
    GfxLockedBox box;
    ASSERT_EQ(device->LockTexture(texture, 0, 0, kGfxLockDiscard, &box), kGfxOk);
    for (int32_t y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(box.bits) + static_cast<size_t>(y) * box.rowPitch);
        std::fill(row, row + kWidth, kGreen);
    }
    ASSERT_EQ(device->UnlockTexture(texture, 0, 0), kGfxOk);
    ASSERT_EQ(device->StretchRect(level, destination), kGfxOk);
    EXPECT_EQ(Count(Read(destination), kGreen), kPixels) << "an upload into the source";
    device->ReleaseSurface(level);
    device->ReleaseTexture(texture);
}

// A texture without alpha reads 1 there: copied into a surface that keeps alpha, the 1 goes with the
// colour; copied into a texture with alpha, the bits stored go as they are.
TEST_F(GfxGLOneColourCopyTest, TheAlphaOfACopiedClearIsTheAlphaACopyWouldGive) {
    const GfxTexture opaque = MakeTargetTexture(kWidth, kHeight, kGfxFormatX8R8G8B8);
    const GfxTexture withAlpha = MakeTargetTexture(kWidth, kHeight, kGfxFormatA8R8G8B8);
    ASSERT_FALSE(HasFailure());
    GfxSurface opaqueLevel;
    GfxSurface alphaLevel;
    ASSERT_EQ(device->GetTextureSurface(opaque, 0, &opaqueLevel), kGfxOk);
    ASSERT_EQ(device->GetTextureSurface(withAlpha, 0, &alphaLevel), kGfxOk);
    constexpr uint32_t kClearBlue = 0x000000FF;  // no alpha
    for (const GfxSurface into : {destination, alphaLevel}) {
        ASSERT_EQ(device->SetRenderTarget(0, opaqueLevel), kGfxOk);
        ASSERT_EQ(device->Clear(kGfxClearTarget, kClearBlue, 1.0f, 0), kGfxOk);
        ASSERT_EQ(device->StretchRect(opaqueLevel, into), kGfxOk);
        const uint32_t expected = into.id == destination.id ? kBlue : kClearBlue;
        const std::vector<uint32_t> pixels = Read(into);
        size_t same = 0;
        for (const uint32_t p : pixels) {
            same += p == expected ? 1 : 0;
        }
        EXPECT_EQ(same, kPixels) << std::hex << expected << " first " << pixels[0];
        // Copied on, the destination gives the same alpha again.
        ASSERT_EQ(device->StretchRect(into, source), kGfxOk);
        const std::vector<uint32_t> again = Read(source);
        same = 0;
        for (const uint32_t p : again) {
            same += p == expected ? 1 : 0;
        }
        EXPECT_EQ(same, kPixels) << "copied on: " << std::hex << expected << " first " << again[0];
    }
    ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
    device->ReleaseSurface(opaqueLevel);
    device->ReleaseSurface(alphaLevel);
    device->ReleaseTexture(opaque);
    device->ReleaseTexture(withAlpha);
}

// The window shows the back buffer as presented, one clear colour or not, frame after frame: each
// case twice, then the blue of "nothing" again after it.
TEST_F(GfxGLOneColourCopyTest, TheWindowShowsWhatThePresentedPictureHolds) {
    const std::vector<Case> cases = Cases();
    for (const Case& shown : cases) {
        for (const Case* c : {&shown, &shown, &cases.front()}) {
            SCOPED_TRACE(std::string(c->what) + " after " + shown.what);
            ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
            current = back;
            ASSERT_EQ(device->Clear(kGfxClearTarget, kBlue, 1.0f, 0), kGfxOk);
            ASSERT_NO_FATAL_FAILURE(c->write());
            ASSERT_EQ(device->EndScene(), kGfxOk);
            ASSERT_EQ(device->Present(), kGfxOk);
            const std::vector<uint32_t> pixels = ReadWindow();
            EXPECT_EQ(Count(pixels, kBlue), c->blue);
            EXPECT_EQ(Count(pixels, c->otherColour), c->other);
            ASSERT_EQ(device->BeginScene(), kGfxOk);
        }
    }
    // A copy of one colour into the back buffer is what the window shows.
    ASSERT_EQ(device->SetRenderTarget(0, source), kGfxOk);
    ASSERT_EQ(device->Clear(kGfxClearTarget, kGreen, 1.0f, 0), kGfxOk);
    ASSERT_EQ(device->StretchRect(source, back), kGfxOk);
    ASSERT_EQ(device->EndScene(), kGfxOk);
    ASSERT_EQ(device->Present(), kGfxOk);
    EXPECT_EQ(Count(ReadWindow(), kGreen), kPixels);
    ASSERT_EQ(device->BeginScene(), kGfxOk);
}

}  // namespace

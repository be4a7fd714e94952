// A whole copy from a renderbuffer into a texture level waits until something could see it. Every way of
// reading the texture must find the copy as the source was when it was asked for, whatever is written
// into the source afterwards; a new whole copy or overwrite takes its place.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "GfxGLFixture.h"
#include "gfx/GfxPendingCopies.h"

namespace {

using namespace gfx_gl_test;

// Checks copies that are put off: first the list that holds them, by itself, then the device that
// has to carry them out in time. The fixture keeps a source surface and a texture whose level 0 is
// also held as a surface, so the same pixels can be reached by copy, lock, sampler or read-back.
// Most device tests fill the source red, ask for the copy, do something that could lose or spoil
// it, and count the pixels of each colour in the level. The colours are chosen so that a copy
// lost, made too late or made over newer content gives a different count.
constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 24;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
constexpr uint32_t kGrey = 0xFF808080;

// Clip-space corners of the whole target: a draw with them covers all 768 pixels unless a scissor
// cuts it.
constexpr float kCorners[4][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
// Each pixel samples the same point in the middle of the texture, so the whole target takes the
// colour found there. It tells a red level from a grey one, but not a level that is only partly
// red.
const char kSampledSource[] = R"(uniform sampler2D s0;
void main() { gfxWrite(texture(s0, vec2(0.5))); }
)";

// Runs the list through its calls without a device. Four copies are put, but two share the
// destination level0, so three remain. The Take calls both return and remove entries, which is why
// each later expectation depends on the calls before it.
TEST(GfxPendingCopies, ANewCopyReplacesTheOneIntoItsDestination) {
    GfxPendingCopies copies;
    const GfxStorageKey back{7};
    const GfxStorageKey other{8};
    const GfxStorageKey level0{0, 3, 0};
    const GfxStorageKey level1{0, 3, 1};
    const GfxStorageKey elsewhere{0, 4, 0};
    copies.Put(GfxPendingCopy{back, level0, 4, 4});
    copies.Put(GfxPendingCopy{other, level0, 4, 4});  // replaces the first
    copies.Put(GfxPendingCopy{back, level1, 2, 2});
    copies.Put(GfxPendingCopy{back, elsewhere, 4, 4});
    EXPECT_EQ(copies.Size(), 3u);
    EXPECT_TRUE(copies.TakeInto(back).empty());  // a renderbuffer is no copy's destination here
    // Finds entries by the texture number 3 in their destination, whatever the level: level0 and
    // level1 come out, the copy into texture 4 stays.
    const std::vector<GfxPendingCopy> into = copies.TakeIntoTexture(3);
    ASSERT_EQ(into.size(), 2u);
    EXPECT_EQ(into[0].source, other);
    EXPECT_EQ(into[0].destination, level0);
    EXPECT_EQ(into[1].destination, level1);
    EXPECT_FALSE(copies.Waits(level0));
    EXPECT_TRUE(copies.Waits(elsewhere));
    // The only copy left from this source went out with texture 3; its earlier rival from `back`
    // was replaced and does not return.
    EXPECT_TRUE(copies.TakeFrom(other).empty());
    EXPECT_EQ(copies.TakeFrom(back).size(), 1u);
    EXPECT_TRUE(copies.Empty());
    copies.Put(GfxPendingCopy{back, level0, 4, 4});
    // Drop tells whether a copy was waiting there, so the second call on the same key gives false.
    EXPECT_TRUE(copies.Drop(level0));
    EXPECT_FALSE(copies.Drop(level0));
    copies.Put(GfxPendingCopy{back, level0, 4, 4});
    EXPECT_EQ(copies.TakeTouching(level0).size(), 1u);
    EXPECT_TRUE(copies.Empty());
}

// Each test starts inside an open scene with the back buffer as target, so a test that presents
// has to end the scene first and begin another. Tests may release and remake `source`, but its id
// must be zero while there is none.
class GfxGLPendingCopyTest : public GfxGLFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kWidth, kHeight, false));
        ASSERT_EQ(device->GetBackBuffer(&back), kGfxOk);
        ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, kGfxFormatA8R8G8B8, 0, &source), kGfxOk);
        texture = MakeTexture();
        ASSERT_EQ(device->GetTextureSurface(texture, 0, &level), kGfxOk);
        ASSERT_EQ(device->BeginScene(), kGfxOk);
    }
    void TearDown() override {
        if (device) {
            // The target and the sampler are unbound first, since a test that stopped half-way may
            // have left the level or the source bound.
            device->SetRenderTarget(0, back);
            device->SetTexture(0, GfxTexture{});
            device->ReleaseSurface(level);
            device->ReleaseTexture(texture);
            // Zero if a test released the source and could not make the new one; this keeps it
            // from being released twice.
            if (source.id != 0) {
                device->ReleaseSurface(source);
            }
            for (const GfxShader shader : shaders) {
                device->ReleaseShader(shader);
            }
        }
        GfxGLFixture::TearDown();
    }

    GfxTexture MakeTexture() { return MakeTargetTexture(kWidth, kHeight, kGfxFormatA8R8G8B8); }
    std::vector<uint32_t> Read(GfxSurface surface) {
        std::vector<uint32_t> pixels(kPixels);
        EXPECT_EQ(device->GetRenderTargetData(surface, reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4), kGfxOk);
        return pixels;
    }
    // Reads through the texture's lock and not through its surface. The locked rows may lie
    // further apart than 128 bytes, so they are copied one at a time into the tightly packed
    // result.
    std::vector<uint32_t> ReadLocked(GfxTexture from) {
        std::vector<uint32_t> pixels(kPixels);
        GfxLockedBox box;
        EXPECT_EQ(device->LockTexture(from, 0, 0, kGfxLockReadOnly, &box), kGfxOk);
        for (int32_t y = 0; y < kHeight; ++y) {
            memcpy(&pixels[static_cast<size_t>(y) * kWidth],
                   static_cast<uint8_t*>(box.bits) + static_cast<size_t>(y) * box.rowPitch, kWidth * 4);
        }
        EXPECT_EQ(device->UnlockTexture(from, 0, 0), kGfxOk);
        return pixels;
    }
    // The colour channels alone: the back buffer has no alpha of its own.
    static size_t Count(const std::vector<uint32_t>& pixels, uint32_t colour) {
        size_t count = 0;
        for (const uint32_t p : pixels) {
            count += ((p ^ colour) & 0x00FFFFFF) == 0 ? 1 : 0;
        }
        return count;
    }
    // A quad over the bound target with this pixel shader (pc[0] = `colour`).
    void DrawQuad(const char* pixelSource, size_t length, uint32_t colour) {
        // The vertex shader is made on the first draw and reused, while each call makes a new
        // pixel shader. Both go into `shaders`, so a draw that fails later on still leaves them to
        // TearDown.
        if (vertexShader.id == 0) {
            ASSERT_EQ(device->CreateVertexShader(kFlatVertexSource, sizeof kFlatVertexSource - 1, &vertexShader), kGfxOk);
            shaders.push_back(vertexShader);
        }
        GfxShader pixelShader;
        ASSERT_EQ(device->CreatePixelShader(pixelSource, length, &pixelShader), kGfxOk) << GfxLastError();
        shaders.push_back(pixelShader);
        ASSERT_NO_FATAL_FAILURE(BindPositionMesh(kCorners, sizeof kCorners, kQuadIndices, sizeof kQuadIndices));
        ASSERT_EQ(device->SetVertexShader(vertexShader), kGfxOk);
        ASSERT_EQ(device->SetPixelShader(pixelShader), kGfxOk);
        // Unpacks 0xAARRGGBB into red, green, blue order: 0xFF0000FF becomes 0, 0, 1. Alpha is set
        // to 1 whatever the colour says.
        const float constant[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                                   static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                                   static_cast<float>(colour & 0xFF) / 255.0f, 1.0f};
        ASSERT_EQ(device->SetPixelShaderConstants(0, constant, 1), kGfxOk);
        EXPECT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 0, 0, 4, 0, 2), kGfxOk);
    }
    // The source red, copied into the texture's level.
    void CopyRed() {
        // The source stays red after this, so a test that wants to catch a late copy must write
        // another colour into it before reading the level.
        ASSERT_EQ(device->ColorFill(source, nullptr, kRed), kGfxOk);
        ASSERT_EQ(device->StretchRect(source, level), kGfxOk);
    }

    GfxSurface back;
    GfxSurface source;
    GfxTexture texture;
    GfxSurface level;
    GfxShader vertexShader;
    std::vector<GfxShader> shaders;
};

// However the level is read, it holds the copy (it held grey before).
TEST_F(GfxGLPendingCopyTest, EveryReadOfTheLevelFindsTheCopy) {
    GfxSurface other;
    ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, kGfxFormatA8R8G8B8, 0, &other), kGfxOk);
    const GfxTexture copyOfCopy = MakeTexture();
    struct Look {
        const char* name;
        std::function<std::vector<uint32_t>()> read;  // the level's pixels, one way or another
    };
    const std::vector<Look> looks = {
        {"read-back", [&] { return Read(level); }},
        {"lock", [&] { return ReadLocked(texture); }},
        {"sampled by a draw", [&] {
             EXPECT_EQ(device->SetTexture(0, texture), kGfxOk);
             // The sampling shader uses no constant, so the colour passed is of no account. The
             // draw lands in the back buffer, which is what is read next.
             DrawQuad(kSampledSource, sizeof kSampledSource - 1, 0);
             EXPECT_EQ(device->SetTexture(0, GfxTexture{}), kGfxOk);
             return Read(back);
         }},
        {"copied on", [&] {
             EXPECT_EQ(device->StretchRect(level, other), kGfxOk);
             return Read(other);
         }},
        {"texture copied on", [&] {
             EXPECT_EQ(device->StretchTexture(texture, nullptr, copyOfCopy, nullptr, kGfxFilterPoint), kGfxOk);
             return ReadLocked(copyOfCopy);
         }},
        {"mipmaps made", [&] {
             // Smaller levels are made from level 0, so the copy must be in place before that.
             // Only level 0 is checked here.
             EXPECT_EQ(device->GenerateMipSubLevels(texture), kGfxOk);
             return Read(level);
         }},
    };
    for (const Look& look : looks) {
        // The look before left the level red; without the grey a copy that was never made would
        // pass unnoticed.
        ASSERT_EQ(device->ColorFill(level, nullptr, kGrey), kGfxOk);
        ASSERT_NO_FATAL_FAILURE(CopyRed());
        EXPECT_EQ(Count(look.read(), kRed), kPixels) << look.name;
    }
    // Sampled while the texture was already bound when the copy was asked for.
    ASSERT_EQ(device->ColorFill(level, nullptr, kGrey), kGfxOk);
    // No SetTexture comes between the copy and the draw here, so the draw itself has to see that a
    // copy into a bound texture is waiting.
    ASSERT_EQ(device->SetTexture(0, texture), kGfxOk);
    ASSERT_NO_FATAL_FAILURE(CopyRed());
    ASSERT_NO_FATAL_FAILURE(DrawQuad(kSampledSource, sizeof kSampledSource - 1, 0));
    ASSERT_EQ(device->SetTexture(0, GfxTexture{}), kGfxOk);
    EXPECT_EQ(Count(Read(back), kRed), kPixels) << "bound before the copy";
    device->ReleaseTexture(copyOfCopy);
    device->ReleaseSurface(other);
}

// Whatever is written into the source after the copy, the level holds the source as it was.
TEST_F(GfxGLPendingCopyTest, WritesIntoTheSourceAfterTheCopyDoNotReachIt) {
    struct Case {
        const char* name;
        std::function<void()> write;  // into the source
    };
    // Right and bottom are exclusive: 16 columns by 24 rows, 384 of the 768 pixels.
    const GfxRect left{0, 0, kWidth / 2, kHeight};
    const std::vector<Case> writes = {
        {"whole fill", [&] { ASSERT_EQ(device->ColorFill(source, nullptr, kGreen), kGfxOk); }},
        {"partial fill", [&] { ASSERT_EQ(device->ColorFill(source, &left, kGreen), kGfxOk); }},
        {"clear", [&] {
             ASSERT_EQ(device->SetRenderTarget(0, source), kGfxOk);
             ASSERT_EQ(device->Clear(kGfxClearTarget, kGreen, 1.0f, 0), kGfxOk);
             ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
         }},
        {"draw", [&] {
             ASSERT_EQ(device->SetRenderTarget(0, source), kGfxOk);
             ASSERT_NO_FATAL_FAILURE(DrawQuad(kSolidSource, sizeof kSolidSource - 1, kGreen));
             ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
         }},
        {"scissored draw", [&] {
             // A clear leaves the scissor box at the viewport: the left half.
             ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kWidth / 2, kHeight, 0.0f, 1.0f}), kGfxOk);
             // The back buffer is still the target, so this clear sets the scissor box without
             // writing into the source.
             ASSERT_EQ(device->Clear(kGfxClearTarget, kBlue, 1.0f, 0), kGfxOk);
             // The viewport goes back to full size so that the scissor alone cuts the draw.
             ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, kWidth, kHeight, 0.0f, 1.0f}), kGfxOk);
             // The scissor is on when the draw changes the source, yet the waiting copy must
             // arrive whole: cut by the same box, it would leave only 384 red pixels in the level.
             ASSERT_EQ(device->SetRenderState(kGfxStateScissorTestEnable, 1), kGfxOk);
             ASSERT_EQ(device->SetRenderTarget(0, source), kGfxOk);
             ASSERT_NO_FATAL_FAILURE(DrawQuad(kSolidSource, sizeof kSolidSource - 1, kGreen));
             ASSERT_EQ(device->SetRenderState(kGfxStateScissorTestEnable, 0), kGfxOk);
             ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
             EXPECT_EQ(Count(Read(source), kGreen), kPixels / 2) << "the draw itself is scissored";
         }},
        {"copy into it", [&] {
             // Here the source of the waiting copy becomes the destination of another one.
             ASSERT_EQ(device->ColorFill(back, nullptr, kGreen), kGfxOk);
             ASSERT_EQ(device->StretchRect(back, source), kGfxOk);
         }},
        {"released", [&] {
             device->ReleaseSurface(source);
             // Cleared at once, so that TearDown does not release the old surface again if the
             // next line fails.
             source = GfxSurface{};
             ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, kGfxFormatA8R8G8B8, 0, &source), kGfxOk);
             ASSERT_EQ(device->ColorFill(source, nullptr, kGreen), kGfxOk);
         }},
    };
    for (const Case& write : writes) {
        // Grey hides the red left by the case before. After the write the source holds green, so a
        // copy made too late would bring green into the level.
        ASSERT_EQ(device->ColorFill(level, nullptr, kGrey), kGfxOk);
        ASSERT_NO_FATAL_FAILURE(CopyRed());
        ASSERT_NO_FATAL_FAILURE(write.write());
        EXPECT_EQ(Count(ReadLocked(texture), kRed), kPixels) << write.name;
    }
}

// A write to part of the level keeps the copy everywhere else.
TEST_F(GfxGLPendingCopyTest, APartialWriteIntoTheLevelKeepsTheRestOfTheCopy) {
    const GfxRect left{0, 0, kWidth / 2, kHeight};
    ASSERT_NO_FATAL_FAILURE(CopyRed());
    // The fill covers only half, so the waiting copy may not be dropped as overwritten: 384 pixels
    // turn blue and 384 must be red.
    ASSERT_EQ(device->ColorFill(level, &left, kBlue), kGfxOk);
    std::vector<uint32_t> pixels = Read(level);
    EXPECT_EQ(Count(pixels, kBlue), kPixels / 2) << "partial fill";
    EXPECT_EQ(Count(pixels, kRed), kPixels / 2) << "partial fill";

    ASSERT_NO_FATAL_FAILURE(CopyRed());
    ASSERT_EQ(device->SetRenderTarget(0, level), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateColorWriteEnable, 0x2), kGfxOk);  // green alone
    // The clear covers the whole level but writes one channel. Red 0xFF0000 from the copy and the
    // new green give 0xFFFF00; without the copy underneath, the red channel would be wrong.
    ASSERT_EQ(device->Clear(kGfxClearTarget, kGreen, 1.0f, 0), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateColorWriteEnable, 0xF), kGfxOk);
    ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
    EXPECT_EQ(Count(Read(level), 0xFFFFFF00), kPixels) << "masked clear";

    // A blended draw into the level sees the copy under it.
    ASSERT_NO_FATAL_FAILURE(CopyRed());
    ASSERT_EQ(device->SetRenderTarget(0, level), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateAlphaBlendEnable, 1), kGfxOk);
    // One and one add up: red 0xFF0000 under blue 0x0000FF gives 0xFF00FF. The quad covers the
    // level, but its result still depends on what was there.
    ASSERT_EQ(device->SetRenderState(kGfxStateSrcBlend, kGfxBlendOne), kGfxOk);
    ASSERT_EQ(device->SetRenderState(kGfxStateDestBlend, kGfxBlendOne), kGfxOk);
    ASSERT_NO_FATAL_FAILURE(DrawQuad(kSolidSource, sizeof kSolidSource - 1, kBlue));
    ASSERT_EQ(device->SetRenderState(kGfxStateAlphaBlendEnable, 0), kGfxOk);
    ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
    EXPECT_EQ(Count(Read(level), 0xFFFF00FF), kPixels) << "blended draw";
}

// A later whole copy or overwrite of the level wins over the copy still waiting.
TEST_F(GfxGLPendingCopyTest, AWholeOverwriteTakesThePlaceOfTheWaitingCopy) {
    GfxSurface second;
    ASSERT_EQ(device->CreateRenderTarget(kWidth, kHeight, kGfxFormatA8R8G8B8, 0, &second), kGfxOk);
    ASSERT_NO_FATAL_FAILURE(CopyRed());
    ASSERT_EQ(device->ColorFill(second, nullptr, kGreen), kGfxOk);
    ASSERT_EQ(device->StretchRect(second, level), kGfxOk);
    // Both sources turn blue after the copies were asked for. Green is then the only right answer:
    // red would mean the first copy won, blue that the second was made too late.
    ASSERT_EQ(device->ColorFill(source, nullptr, kBlue), kGfxOk);
    ASSERT_EQ(device->ColorFill(second, nullptr, kBlue), kGfxOk);
    EXPECT_EQ(Count(Read(level), kGreen), kPixels) << "second copy";

    // A copy from a texture's level, which is made at once.
    const GfxTexture other = MakeTexture();
    GfxSurface otherLevel;
    ASSERT_EQ(device->GetTextureSurface(other, 0, &otherLevel), kGfxOk);
    ASSERT_EQ(device->ColorFill(otherLevel, nullptr, kBlue), kGfxOk);
    ASSERT_NO_FATAL_FAILURE(CopyRed());
    // The red copy asked for just before must not land on top of this one afterwards.
    ASSERT_EQ(device->StretchRect(otherLevel, level), kGfxOk);
    EXPECT_EQ(Count(Read(level), kBlue), kPixels) << "copy from a texture";
    device->ReleaseSurface(otherLevel);
    device->ReleaseTexture(other);

    ASSERT_NO_FATAL_FAILURE(CopyRed());
    ASSERT_EQ(device->ColorFill(level, nullptr, kGrey), kGfxOk);
    // Writing into the source is a moment when a waiting copy from it would have to be made; if
    // the fill had not taken its place, red would cover the grey.
    ASSERT_EQ(device->ColorFill(source, nullptr, kBlue), kGfxOk);
    EXPECT_EQ(Count(Read(level), kGrey), kPixels) << "whole fill";

    ASSERT_NO_FATAL_FAILURE(CopyRed());
    ASSERT_EQ(device->SetRenderTarget(0, level), kGfxOk);
    ASSERT_EQ(device->Clear(kGfxClearTarget, kGrey, 1.0f, 0), kGfxOk);
    ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
    EXPECT_EQ(Count(Read(level), kGrey), kPixels) << "whole clear";

    // Written whole by an upload.
    ASSERT_NO_FATAL_FAILURE(CopyRed());
    GfxLockedBox box;
    // The old content is given up, so the loop has to write all 768 pixels, stepping by the row
    // pitch and not by the width.
    ASSERT_EQ(device->LockTexture(texture, 0, 0, kGfxLockDiscard, &box), kGfxOk);
    for (int32_t y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(box.bits) + static_cast<size_t>(y) * box.rowPitch);
        for (int32_t x = 0; x < kWidth; ++x) {
            row[x] = kGrey;
        }
    }
    ASSERT_EQ(device->UnlockTexture(texture, 0, 0), kGfxOk);
    EXPECT_EQ(Count(Read(level), kGrey), kPixels) << "upload";
    device->ReleaseSurface(second);
}

// The back buffer copied into a texture, as a frame resolves its picture: the present hands the back
// buffer over to the front and the next frame draws into the other one; the copy keeps the picture.
TEST_F(GfxGLPendingCopyTest, TheResolvedPictureOutlivesThePresents) {
    ASSERT_EQ(device->ColorFill(back, nullptr, kRed), kGfxOk);
    ASSERT_EQ(device->StretchRect(back, level), kGfxOk);
    ASSERT_EQ(device->EndScene(), kGfxOk);
    ASSERT_EQ(device->Present(), kGfxOk);
    // With two buffers changing places, the first frame draws into the other one and the second
    // into the one the copy was taken from, so both have been overwritten by the time the level is
    // read.
    for (int32_t frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(device->BeginScene(), kGfxOk);
        ASSERT_EQ(device->Clear(kGfxClearTarget, kGreen, 1.0f, 0), kGfxOk);
        // Neither the green clear nor the blue quad matches the red picture, so a copy taken from
        // a later frame would show.
        ASSERT_NO_FATAL_FAILURE(DrawQuad(kSolidSource, sizeof kSolidSource - 1, kBlue));
        ASSERT_EQ(device->EndScene(), kGfxOk);
        ASSERT_EQ(device->Present(), kGfxOk);
    }
    // Opens a scene again, the state in which SetUp hands over to a test.
    ASSERT_EQ(device->BeginScene(), kGfxOk);
    EXPECT_EQ(Count(ReadLocked(texture), kRed), kPixels);
}

}  // namespace

// Textures and shaders of the OpenGL backend: locked levels go to the driver and come back, compressed
// levels keep their blocks, copies between textures, and what the device refuses.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GfxGLFixture.h"

namespace {

// Runs an OpenGL device against real textures and shaders and compares what comes back with what
// went in. The fixture opens a small device for each test, and two helpers carry most of the
// traffic: one makes a plain texture, the other writes a level under a discarding lock and reads
// it again under a read-only one. Since the device allows one lock at a time, a test that locks by
// hand has to unlock before it locks anything else. Later tests reach the same texels through
// level surfaces, fills, clears and copies, so a wrong path shows up as different bytes. The
// refusal tests change a description or a call until it breaks a rule and check the result code.
constexpr int32_t kSize = 32;

class GfxGLTextureTest : public GfxGLFixture {
protected:
    // A fatal failure inside Open ends SetUp here, and gtest then skips the test body, so no test
    // runs on a device that failed to open.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kSize, kSize, false)); }

    // The usage is left at its default, so the target tests build their own descriptions. A
    // refused creation is reported with EXPECT, because a function that returns a value cannot use
    // ASSERT; the caller then gets the handle as CreateTexture left it.
    GfxTexture Make(GfxFormat format, int32_t width, int32_t height, int32_t levels,
                    GfxTextureType type = kGfxTexture2D) {
        GfxTextureDesc desc;
        desc.type = type;
        desc.width = width;
        desc.height = height;
        desc.levels = levels;
        desc.format = format;
        GfxTexture texture;
        EXPECT_EQ(device->CreateTexture(desc, &texture), kGfxOk) << GfxLastError();
        return texture;
    }

    // Writes a level whole, then reads it back.
    std::vector<uint8_t> RoundTrip(GfxTexture texture, int32_t level, int32_t face, const std::vector<uint8_t>& bytes,
                                   int32_t* pitch) {
        GfxLockedBox box;
        EXPECT_EQ(device->LockTexture(texture, level, face, kGfxLockDiscard, &box), kGfxOk);
        *pitch = box.rowPitch;
        // The caller's vector must be exactly one level long, since the copy below takes its
        // length from the vector. For a 2 x 1 level of 4-byte texels that is 8 bytes.
        EXPECT_EQ(static_cast<size_t>(box.slicePitch), bytes.size());
        memcpy(box.bits, bytes.data(), bytes.size());
        EXPECT_EQ(device->UnlockTexture(texture, level, face), kGfxOk);
        // The second lock can only succeed after the unlock above, as a texture with a locked
        // level refuses another lock.
        EXPECT_EQ(device->LockTexture(texture, level, face, kGfxLockReadOnly, &box), kGfxOk);
        // The bytes are copied out while the lock is still held; box.bits belongs to the lock and
        // is not used after the unlock.
        std::vector<uint8_t> back(box.bits, box.bits + box.slicePitch);
        EXPECT_EQ(device->UnlockTexture(texture, level, face), kGfxOk);
        return back;
    }
};

TEST_F(GfxGLTextureTest, LockedLevelsReachTheDriverAndComeBack) {
    // Two levels: level 0 is 4 x 2 and level 1 is 2 x 1, so level 1 takes 2 * 4 = 8 bytes, which
    // is both its row pitch and its whole size.
    const GfxTexture texture = Make(kGfxFormatA8R8G8B8, 4, 2, 2);
    std::vector<uint8_t> level1(8);
    for (size_t i = 0; i < level1.size(); ++i) {
        level1[i] = static_cast<uint8_t>(0x10 + i);
    }
    int32_t pitch = 0;
    EXPECT_EQ(RoundTrip(texture, 1, 0, level1, &pitch), level1);
    EXPECT_EQ(pitch, 8);
    GfxLockedBox box;
    // This lock on level 1 stays open over the next two calls, which are refused because of it,
    // and is closed by the matching unlock after them.
    ASSERT_EQ(device->LockTexture(texture, 1, 0, 0, &box), kGfxOk);
    EXPECT_EQ(device->LockTexture(texture, 0, 0, 0, &box), kGfxInvalidCall) << "one lock at a time";
    EXPECT_EQ(device->UnlockTexture(texture, 0, 0), kGfxInvalidCall) << "not the locked level";
    EXPECT_EQ(device->UnlockTexture(texture, 1, 0), kGfxOk);
    EXPECT_EQ(device->LockTexture(texture, 2, 0, 0, &box), kGfxInvalidCall) << "past the last level";
    device->ReleaseTexture(texture);
    // Level 0 existed a moment ago, so the refusal comes from the handle, which is dead after the
    // release.
    EXPECT_EQ(device->LockTexture(texture, 0, 0, 0, &box), kGfxInvalidCall);
}

TEST_F(GfxGLTextureTest, CompressedLevelsKeepTheirBlocks) {
    // The levels are 8, 4, 2 and 1 texels wide. A DXT1 block covers 4 x 4 texels in 8 bytes, so
    // level 0 is 2 x 2 blocks: 32 bytes with a row pitch of 16.
    const GfxTexture dxt1 = Make(kGfxFormatDXT1, 8, 8, 4);
    std::vector<uint8_t> blocks(32);
    for (size_t i = 0; i < blocks.size(); ++i) {
        // The largest value is 31 * 7 = 217, which fits a byte, so the 32 bytes all differ and a
        // swapped or repeated block would be noticed.
        blocks[i] = static_cast<uint8_t>(i * 7);
    }
    int32_t pitch = 0;
    EXPECT_EQ(RoundTrip(dxt1, 0, 0, blocks, &pitch), blocks);
    EXPECT_EQ(pitch, 16) << "two blocks a row";
    const std::vector<uint8_t> tiny = {0x1F, 0, 0x1F, 0, 0, 0, 0, 0};
    EXPECT_EQ(RoundTrip(dxt1, 3, 0, tiny, &pitch), tiny) << "a 1 x 1 level still holds a block";
    // A DXT3 block takes 16 bytes, so a 4 x 4 face is one block. Face 5 is the last of a cube's
    // six faces, counted from 0.
    const GfxTexture cube = Make(kGfxFormatDXT3, 4, 4, 1, kGfxTextureCube);
    std::vector<uint8_t> face(16, 0xAB);
    EXPECT_EQ(RoundTrip(cube, 0, 5, face, &pitch), face);
}

TEST_F(GfxGLTextureTest, StretchTextureCopiesLevelZero) {
    const GfxTexture from = Make(kGfxFormatA8R8G8B8, 2, 2, 1);
    const GfxTexture to = Make(kGfxFormatA8R8G8B8, 2, 2, 1);
    const std::vector<uint8_t> texels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    int32_t pitch = 0;
    // The returned bytes are not needed; the call only loads the source. Its four texels of 4
    // bytes use 16 different values, so a flipped or shifted copy cannot pass.
    RoundTrip(from, 0, 0, texels, &pitch);
    ASSERT_EQ(device->StretchTexture(from, nullptr, to, nullptr, kGfxFilterPoint), kGfxOk);
    GfxLockedBox box;
    ASSERT_EQ(device->LockTexture(to, 0, 0, kGfxLockReadOnly, &box), kGfxOk);
    EXPECT_EQ(std::vector<uint8_t>(box.bits, box.bits + 16), texels);
    device->UnlockTexture(to, 0, 0);
    const GfxTexture compressed = Make(kGfxFormatDXT1, 4, 4, 1);
    // Only the source changes from the copy that worked: the same destination, unlocked again, now
    // gets a compressed source.
    EXPECT_EQ(device->StretchTexture(compressed, nullptr, to, nullptr, kGfxFilterPoint), kGfxInvalidCall);
}

// A render-target texture's levels are made at its first use, whichever use that is: each first use of a
// new target texture gives what it gives on one whose levels exist (a write or copy into a level with
// no storage would fail on the driver, a fill or draw into it would leave nothing to read back).
TEST_F(GfxGLTextureTest, ATargetTexturesFirstUseFindsItsLevels) {
    // The word is alpha, red, green, blue from the high byte down, so this is opaque red.
    constexpr uint32_t kRed = 0xFFFF0000;
    const std::vector<uint8_t> texels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Each call gives a new 2 x 2 render target with a 1 x 1 second level. The blocks below must
    // each take a new one, because a texture that has been used once can no longer show what a
    // first use does.
    auto target = [this] {
        GfxTextureDesc desc;
        desc.width = 2;
        desc.height = 2;
        desc.levels = 2;
        desc.usage = kGfxUsageRenderTarget;
        desc.format = kGfxFormatA8R8G8B8;
        GfxTexture texture;
        EXPECT_EQ(device->CreateTexture(desc, &texture), kGfxOk) << GfxLastError();
        return texture;
    };
    // Level 0 as A8R8G8B8 words, read through its surface.
    auto read = [this](GfxTexture texture) {
        GfxSurface level;
        EXPECT_EQ(device->GetTextureSurface(texture, 0, &level), kGfxOk);
        // Level 0 is 2 x 2, so four words, and the pitch passed below is 2 * 4 = 8 bytes.
        std::vector<uint32_t> pixels(4);
        EXPECT_EQ(device->GetRenderTargetData(level, reinterpret_cast<uint8_t*>(pixels.data()), 8), kGfxOk);
        device->ReleaseSurface(level);
        return pixels;
    };
    const std::vector<uint32_t> allRed(4, kRed);
    GfxSurface back;
    // The back buffer is fetched before any block changes the target, so the block that binds a
    // texture level can put it back.
    ASSERT_EQ(device->GetBackBuffer(&back), kGfxOk);
    ASSERT_EQ(device->BeginScene(), kGfxOk);
    {
        SCOPED_TRACE("written through a lock");
        const GfxTexture texture = target();
        int32_t pitch = 0;
        // The discarding lock in RoundTrip is this texture's first use, so its write must already
        // find storage for level 0.
        EXPECT_EQ(RoundTrip(texture, 0, 0, texels, &pitch), texels);
        device->ReleaseTexture(texture);
    }
    {
        SCOPED_TRACE("filled through its level's surface");
        const GfxTexture texture = target();
        GfxSurface level;
        ASSERT_EQ(device->GetTextureSurface(texture, 0, &level), kGfxOk);
        // The fill through the surface is the first write. With a null rectangle it must cover the
        // whole level, as the check wants all four texels red.
        ASSERT_EQ(device->ColorFill(level, nullptr, kRed), kGfxOk);
        device->ReleaseSurface(level);
        EXPECT_EQ(read(texture), allRed);
        device->ReleaseTexture(texture);
    }
    {
        SCOPED_TRACE("cleared as the bound target");
        const GfxTexture texture = target();
        GfxSurface level;
        ASSERT_EQ(device->GetTextureSurface(texture, 0, &level), kGfxOk);
        // The level is bound before the viewport and the clear, so both act on the 2 x 2 texture
        // and not on the back buffer.
        ASSERT_EQ(device->SetRenderTarget(0, level), kGfxOk);
        ASSERT_EQ(device->SetViewport(GfxViewport{0, 0, 2, 2, 0.0f, 1.0f}), kGfxOk);
        ASSERT_EQ(device->Clear(kGfxClearTarget, kRed, 1.0f, 0), kGfxOk);
        // The back buffer goes back in before the level's surface is released and read, so the
        // texture is no longer the bound target by then.
        ASSERT_EQ(device->SetRenderTarget(0, back), kGfxOk);
        device->ReleaseSurface(level);
        EXPECT_EQ(read(texture), allRed);
        device->ReleaseTexture(texture);
    }
    {
        SCOPED_TRACE("copied into from another texture, then copied on");
        const GfxTexture from = Make(kGfxFormatA8R8G8B8, 2, 2, 1);
        int32_t pitch = 0;
        RoundTrip(from, 0, 0, texels, &pitch);
        const GfxTexture texture = target();
        // Here the new target is first used as the destination of a copy. It then serves as the
        // source for a second new target, so the bytes pass through two textures that had not been
        // used before.
        ASSERT_EQ(device->StretchTexture(from, nullptr, texture, nullptr, kGfxFilterPoint), kGfxOk);
        const GfxTexture next = target();
        ASSERT_EQ(device->StretchTexture(texture, nullptr, next, nullptr, kGfxFilterPoint), kGfxOk);
        GfxLockedBox box;
        ASSERT_EQ(device->LockTexture(next, 0, 0, kGfxLockReadOnly, &box), kGfxOk);
        EXPECT_EQ(std::vector<uint8_t>(box.bits, box.bits + 16), texels);
        EXPECT_EQ(device->UnlockTexture(next, 0, 0), kGfxOk);
        for (const GfxTexture t : {from, texture, next}) {
            device->ReleaseTexture(t);
        }
    }
    {
        SCOPED_TRACE("sampled, its mips made, then written");
        const GfxTexture texture = target();
        // Binding to a sampler slot is the first use here, with no draw behind it. The default
        // handle on the next line empties the slot again before the mips are made and the level is
        // written.
        EXPECT_EQ(device->SetTexture(0, texture), kGfxOk);
        EXPECT_EQ(device->SetTexture(0, GfxTexture{}), kGfxOk);
        EXPECT_EQ(device->GenerateMipSubLevels(texture), kGfxOk);
        int32_t pitch = 0;
        EXPECT_EQ(RoundTrip(texture, 0, 0, texels, &pitch), texels);
        device->ReleaseTexture(texture);
    }
    EXPECT_EQ(device->EndScene(), kGfxOk);
}

// A target texture's level taken and given back every frame (a resolve into it) keeps one surface slot:
// the device's surface table does not grow frame after frame, and the level surface is still the texture.
TEST_F(GfxGLTextureTest, ALevelSurfaceTakenAndGivenBackKeepsItsSlot) {
    GfxTextureDesc desc;
    desc.width = desc.height = 8;
    desc.format = kGfxFormatA8R8G8B8;
    desc.usage = kGfxUsageRenderTarget;
    GfxTexture texture;
    ASSERT_EQ(device->CreateTexture(desc, &texture), kGfxOk) << GfxLastError();
    // The id of this first surface is the one each later take must return, even though the surface
    // is released before the loop starts.
    GfxSurface first;
    ASSERT_EQ(device->GetTextureSurface(texture, 0, &first), kGfxOk);
    device->ReleaseSurface(first);
    for (int32_t frame = 0; frame < 100; ++frame) {
        GfxSurface again;
        ASSERT_EQ(device->GetTextureSurface(texture, 0, &again), kGfxOk);
        // ASSERT ends the test at the first frame with a new id, so a growing table gives one
        // failure and not a hundred.
        ASSERT_EQ(again.id, first.id) << "frame " << frame;
        device->ReleaseSurface(again);
    }
    GfxSurface held;
    ASSERT_EQ(device->GetTextureSurface(texture, 0, &held), kGfxOk);
    ASSERT_EQ(device->ColorFill(held, nullptr, 0xFF00FF00u), kGfxOk) << "the slot's surface is the texture's level";
    GfxLockedBox box;
    // The fill went through the surface and the read goes through a texture lock, so equal values
    // show that both reach the same level. The surface is still held meanwhile.
    ASSERT_EQ(device->LockTexture(texture, 0, 0, kGfxLockReadOnly, &box), kGfxOk);
    uint32_t texel = 0;
    memcpy(&texel, box.bits, sizeof texel);
    device->UnlockTexture(texture, 0, 0);
    EXPECT_EQ(texel, 0xFF00FF00u);
    device->ReleaseSurface(held);
    device->ReleaseTexture(texture);
}

TEST_F(GfxGLTextureTest, TheDeviceRefusesWhatItCannotMake) {
    GfxTextureDesc desc;
    desc.width = desc.height = 4;
    GfxTexture texture;
    // Three formats refused for a texture that is otherwise a plain 4 x 4. Only a result other
    // than kGfxOk is asked for, so the exact code is left to the device.
    for (GfxFormat format : {kGfxFormatA8R3G3B2, kGfxFormatD24S8, kGfxFormatUnknown}) {
        desc.format = format;
        EXPECT_NE(device->CreateTexture(desc, &texture), kGfxOk) << format;
    }
    desc.format = kGfxFormatA8R8G8B8;
    desc.type = kGfxTextureCube;
    // The width is still 4, so the face is 4 x 8. The format was set back to a good one first,
    // which leaves the shape as the only fault.
    desc.height = 8;
    EXPECT_NE(device->CreateTexture(desc, &texture), kGfxOk) << "a cube's faces are square";
    desc.type = kGfxTextureVolume;
    desc.format = kGfxFormatDXT1;
    EXPECT_NE(device->CreateTexture(desc, &texture), kGfxOk) << "no compressed volumes";
    desc.type = kGfxTexture2D;
    desc.format = kGfxFormatA8R8G8B8;
    // Type and format are valid again and 4 x 8 is fine for a flat texture, so the zero level
    // count alone is refused.
    desc.levels = 0;
    EXPECT_EQ(device->CreateTexture(desc, &texture), kGfxInvalidCall);
    // Slot 16 is refused and slot 0 accepted below, so the slot number is checked, not the state.
    EXPECT_EQ(device->SetSamplerState(16, kGfxSampMinFilter, 1), kGfxInvalidCall);
    EXPECT_EQ(device->SetSamplerState(0, kGfxSampMinFilter, kGfxFilterLinear), kGfxOk);
    // The count is one past the last render state, the smallest number that has to be refused.
    EXPECT_EQ(device->SetRenderState(static_cast<GfxRenderState>(kGfxRenderStateCount), 0), kGfxInvalidCall);
}

TEST_F(GfxGLTextureTest, ShadersCompileBehindThePreludeOrAreRefused) {
    // The text has no version line and uses gfxClip and vc without declaring them; it compiles
    // only because the device puts its prelude in front. The pixel shader leans on gfxWrite and pc
    // in the same way.
    const std::string vertex = "layout(location = 0) in vec3 position;\n"
                               "void main() { gl_Position = gfxClip(vec4(position, 1.0) * vc[0].x); }\n";
    const std::string pixel = "uniform sampler2D s0;\nvoid main() { gfxWrite(texture(s0, vec2(0.5)) * pc[3]); }\n";
    GfxShader vs;
    GfxShader ps;
    ASSERT_EQ(device->CreateVertexShader(vertex.data(), static_cast<uint32_t>(vertex.size()), &vs), kGfxOk)
        << GfxLastError();
    ASSERT_EQ(device->CreatePixelShader(pixel.data(), static_cast<uint32_t>(pixel.size()), &ps), kGfxOk)
        << GfxLastError();
    EXPECT_EQ(device->SetVertexShader(vs), kGfxOk);
    EXPECT_EQ(device->SetPixelShader(ps), kGfxOk) << GfxLastError();
    // The handle is live and was accepted as a vertex shader just above, so the device must tell
    // the two kinds apart and not just look the number up.
    EXPECT_EQ(device->SetPixelShader(vs), kGfxInvalidCall) << "a vertex shader is not a pixel shader";
    GfxShader broken;
    // GLSL rejects a call to a function nobody declared, so this text fails in the compiler even
    // with the prelude ahead of it.
    const std::string bad = "void main() { undefined(); }\n";
    EXPECT_EQ(device->CreatePixelShader(bad.data(), static_cast<uint32_t>(bad.size()), &broken), kGfxInvalidCall);
    EXPECT_NE(std::string(GfxLastError()).find("does not compile"), std::string::npos);
    // The shader is released while it is the bound pixel shader; its handle must be refused from
    // then on.
    device->ReleaseShader(ps);
    EXPECT_EQ(device->SetPixelShader(ps), kGfxInvalidCall) << "released";
}

}  // namespace

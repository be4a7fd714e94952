// The null graphics backend: the backend table, and what the null device refuses and records.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "gfx/GfxDeviceNull.h"

namespace {

// Drives the null device through its public calls and checks both the result codes and the record
// it keeps in one global state. That state is reset before each test, and tests also write to it,
// to lose the device or to shrink the video memory. The fixture makes the system and good present
// parameters but no device, so a test can first change the parameters or the limits and then call
// Create. Refusals, surface counts, lock contents and the presented picture are each followed
// through a short series of calls whose order matters.
class GfxNullTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The state outlives a test, so counts, limits and a lost device from the test before must
        // be cleared before a system is made.
        GfxNullResetState();
        system = GfxCreateSystem(kGfxBackendNull);
        ASSERT_NE(system, nullptr);
        params.backBufferWidth = 64;
        params.backBufferHeight = 32;
        params.backBufferFormat = kGfxFormatX8R8G8B8;
        params.autoDepthStencil = true;
        params.depthStencilFormat = kGfxFormatD24S8;
    }
    void TearDown() override {
        // Some tests never call Create, so there may be no device. When there is one it goes
        // before the system that made it.
        if (device) {
            device->Release();
        }
        system->Release();
    }
    // The result is kept in the member so that TearDown releases it. Callers check the returned
    // pointer with ASSERT_NE, since the EXPECT here does not stop them.
    GfxDevice* Create() {
        EXPECT_EQ(system->CreateDevice(0, kGfxDeviceHardware, 0, params, &device), kGfxOk);
        return device;
    }

    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
    GfxPresentParams params;
};

TEST(GfxBackendTest, EveryBackendHasItsName) {
    EXPECT_STREQ(GfxBackendName(kGfxBackendOpenGL), "opengl");
    EXPECT_STREQ(GfxBackendName(kGfxBackendNull), "null");
    EXPECT_STREQ(GfxBackendName(kGfxBackendCount), "");
    // No backend has the number 7, so the cast gives a value outside the table, and the answer is
    // a null system.
    EXPECT_EQ(GfxCreateSystem(static_cast<GfxBackend>(7)), nullptr);
    EXPECT_STRNE(GfxLastError(), "");
}

TEST_F(GfxNullTest, CreationRefusesWhatTheAdapterCannotDo) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t samples;
        int32_t adapter;
        GfxResult expected;
    };
    // Two kinds of refusal: a sample count the adapter lacks gives kGfxNotAvailable, while a zero
    // width or an unknown adapter is a bad call. Each row names both width and samples, so nothing
    // carries over from the row before.
    const Case cases[] = {
        {"plain", 64, 0, 0, kGfxOk},
        {"four samples", 64, 4, 0, kGfxOk},
        {"three samples", 64, 3, 0, kGfxNotAvailable},
        {"no width", 0, 0, 0, kGfxInvalidCall},
        {"no such adapter", 64, 0, 1, kGfxInvalidCall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params.backBufferWidth = c.width;
        params.multisampleSamples = c.samples;
        // A local pointer, not the fixture's, so each device is released within its own turn and
        // TearDown has none left to release.
        GfxDevice* made = nullptr;
        EXPECT_EQ(system->CreateDevice(c.adapter, kGfxDeviceHardware, 0, params, &made), c.expected);
        // A refused creation must leave the pointer null, not just return an error.
        EXPECT_EQ(made != nullptr, c.expected == kGfxOk);
        if (made) {
            made->Release();
        }
    }
    // The two accepted devices were released and the refused ones must not have been counted.
    EXPECT_EQ(GfxNullGetState().liveDevices, 0);
}

TEST_F(GfxNullTest, AResetIsRefusedWhileSurfacesLiveOrTheDeviceIsStillLost) {
    ASSERT_NE(Create(), nullptr);
    GfxSurface surface;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, kGfxFormatA8R8G8B8, 0, &surface), kGfxOk);
    EXPECT_EQ(device->Reset(params), kGfxInvalidCall);
    device->ReleaseSurface(surface);
    device->ReleaseSurface(surface);  // a second release changes nothing
    // Zero with the device still alive: the back buffer and the automatic depth buffer are not
    // part of this count, and the second release did not take it below zero.
    EXPECT_EQ(GfxNullGetState().liveSurfaces, 0);
    // Writing the state plays the part of the system losing the device. While it reads lost, Reset
    // and Present both report that; once it reads not reset, the same Reset goes through.
    GfxNullGetState().cooperative = kGfxDeviceLost;
    EXPECT_EQ(device->Reset(params), kGfxDeviceLost);
    EXPECT_EQ(device->Present(), kGfxDeviceLost);
    GfxNullGetState().cooperative = kGfxDeviceNotReset;
    params.backBufferWidth = 128;
    EXPECT_EQ(device->Reset(params), kGfxOk);
    // The test never sets the level back to kGfxOk; the successful Reset does that, and it also
    // records the new width of 128.
    EXPECT_EQ(device->TestCooperativeLevel(), kGfxOk);
    EXPECT_EQ(GfxNullGetState().params.backBufferWidth, 128);
}

// A texture level's surface given back and taken again (a resolve every frame) is the same surface, live
// once more: the device's records do not grow frame after frame.
TEST_F(GfxNullTest, ALevelSurfaceTakenAgainAfterItsReleaseIsTheSameSurface) {
    ASSERT_NE(Create(), nullptr);
    GfxTextureDesc desc;
    desc.width = desc.height = 8;
    desc.format = kGfxFormatA8R8G8B8;
    desc.usage = kGfxUsageRenderTarget;
    GfxTexture texture;
    ASSERT_EQ(device->CreateTexture(desc, &texture), kGfxOk);
    GfxSurface first;
    ASSERT_EQ(device->GetTextureSurface(texture, 0, &first), kGfxOk);
    device->ReleaseSurface(first);
    EXPECT_EQ(GfxNullGetState().liveSurfaces, 0);
    for (int32_t frame = 0; frame < 3; ++frame) {
        GfxSurface again;
        ASSERT_EQ(device->GetTextureSurface(texture, 0, &again), kGfxOk);
        EXPECT_EQ(again.id, first.id) << frame;
        EXPECT_EQ(GfxNullGetState().liveSurfaces, 1) << frame;
        // A second take while the first is held must not count as another surface. The count stays
        // 1 through this take and its release, and drops to 0 only when the first holder lets go
        // too.
        GfxSurface shared;
        ASSERT_EQ(device->GetTextureSurface(texture, 0, &shared), kGfxOk);
        device->ReleaseSurface(shared);
        EXPECT_EQ(GfxNullGetState().liveSurfaces, 1) << "a second holder's release leaves it live";
        device->ReleaseSurface(again);
        EXPECT_EQ(GfxNullGetState().liveSurfaces, 0) << frame;
    }
    device->ReleaseTexture(texture);
}

// What a lock hands out: zeroes for a level never written, a discarded level's filler, the bytes the last
// writing lock left (a read-only lock's writes are dropped), each level of each face on its own.
TEST_F(GfxNullTest, ALockHandsOutWhatTheLastWritingLockLeft) {
    ASSERT_NE(Create(), nullptr);
    GfxTextureDesc desc;
    desc.width = desc.height = 8;
    desc.levels = 2;
    desc.format = kGfxFormatA8R8G8B8;
    desc.type = kGfxTextureCube;
    GfxTexture texture;
    ASSERT_EQ(device->CreateTexture(desc, &texture), kGfxOk);
    struct Step {
        int32_t level;
        int32_t face;
        uint32_t flags;
        uint8_t expected;  // every byte handed out
        uint8_t written;   // written into the whole box before the unlock
    };
    // The rows run in order on one texture and each depends on those before it. Level 0 of face 0
    // starts at 0x00, takes 0x11, ignores the read-only 0x22, takes 0x33, shows 0xCD and not 0x33
    // when discarded, then takes 0x66. The last row still finds 0x44 in level 1 of face 0,
    // although face 1 of that level was written in between.
    const Step steps[] = {
        {0, 0, 0, 0x00, 0x11},                 // never written: zeroes
        {0, 0, kGfxLockReadOnly, 0x11, 0x22},  // the last writing lock's bytes; these writes are dropped
        {0, 0, 0, 0x11, 0x33},
        {1, 0, 0, 0x00, 0x44},                 // another level, untouched
        {0, 3, 0, 0x00, 0x55},                 // another face, untouched
        {0, 0, kGfxLockDiscard, 0xCD, 0x66},   // a discarded level's filler
        {0, 0, 0, 0x66, 0x00},
        {1, 1, kGfxLockDiscard, 0xCD, 0x77},   // a discarded level never written
        {1, 1, kGfxLockReadOnly, 0x77, 0x00},
        {1, 0, kGfxLockReadOnly, 0x44, 0x00},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        GfxLockedBox box{};
        ASSERT_EQ(device->LockTexture(texture, step.level, step.face, step.flags, &box), kGfxOk) << i;
        const int32_t rows = 8 >> step.level;
        // The pitch may be larger than a row, which is 32 bytes at level 0 and 16 at level 1. The
        // loops below therefore take their size from rowPitch, and padding is checked as well.
        ASSERT_GE(box.rowPitch, (8 >> step.level) * 4) << i;
        uint8_t* bytes = box.bits;
        bool same = true;
        for (int32_t b = 0; b < box.rowPitch * rows; ++b) {
            // The result is gathered in one flag so that a wrong level gives a single failure, not
            // one for each byte.
            same = same && bytes[b] == step.expected;
        }
        EXPECT_TRUE(same) << "step " << i << " hands out " << int(step.expected);
        // Read-only locks are written to as well; without that, the second step could not show
        // that such writes are dropped.
        std::fill(bytes, bytes + box.rowPitch * rows, step.written);
        ASSERT_EQ(device->UnlockTexture(texture, step.level, step.face), kGfxOk) << i;
    }
    device->ReleaseTexture(texture);
}

TEST_F(GfxNullTest, SurfacesPastTheVideoMemoryOrTheLargestSizeAreRefused) {
    // Room for exactly three 16 x 16 surfaces of 4 bytes a pixel: 3 * 1024 = 3072 bytes.
    GfxNullGetState().videoMemory = 3 * 16 * 16 * 4;
    GfxNullGetState().maxSurfaceSize = 32;
    ASSERT_NE(Create(), nullptr);
    GfxSurface surfaces[4];
    // This surface breaks both limits: 64 is over the largest size of 32, and 64 * 64 * 4 = 16384
    // bytes is over the memory.
    EXPECT_EQ(device->CreateRenderTarget(64, 64, kGfxFormatA8R8G8B8, 0, &surfaces[0]), kGfxOutOfVideoMemory);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(device->CreateRenderTarget(16, 16, kGfxFormatA8R8G8B8, 0, &surfaces[i]), kGfxOk);
    }
    EXPECT_EQ(device->CreateRenderTarget(16, 16, kGfxFormatA8R8G8B8, 0, &surfaces[3]), kGfxOutOfVideoMemory);
    // Three surfaces use up the whole 3072 bytes, so the back buffer and depth buffer made with
    // the device are not charged here.
    EXPECT_EQ(device->GetAvailableTextureMemory(), 0u);
    // Giving one back frees 1024 bytes, and the request refused just above now succeeds.
    device->ReleaseSurface(surfaces[1]);
    EXPECT_EQ(device->CreateRenderTarget(16, 16, kGfxFormatA8R8G8B8, 0, &surfaces[3]), kGfxOk);
}

TEST_F(GfxNullTest, ConstantRegistersOutsideTheFileAreRefused) {
    ASSERT_NE(Create(), nullptr);
    // Eight floats fill two registers of four, which is the largest count the table below asks
    // for.
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        int32_t start;
        int32_t count;
        GfxResult expected;
    };
    const Case cases[] = {
        {0, 2, kGfxOk},
        {kGfxConstantRegisters - 2, 2, kGfxOk},  // exact fit
        {kGfxConstantRegisters - 1, 2, kGfxInvalidCall},
        {-1, 1, kGfxInvalidCall},
        {0, -1, kGfxInvalidCall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(device->SetVertexShaderConstants(c.start, values, c.count), c.expected);
        EXPECT_EQ(device->SetPixelShaderConstants(c.start, values, c.count), c.expected);
    }
    // The exact fit put 5 to 8 into the last register. Had the refused call that starts there
    // written its first register, this would read 4, so a refused call leaves the constants alone.
    EXPECT_EQ(GfxNullGetState().vertexConstants[kGfxConstantRegisters - 1][3], 8.0f);
    EXPECT_EQ(device->SetVertexShaderConstants(0, nullptr, 1), kGfxInvalidCall);
}

TEST_F(GfxNullTest, ThePresentedPictureIsTheLastClearBeforeThePresent) {
    ASSERT_NE(Create(), nullptr);
    std::vector<uint8_t> pixels(64 * 32 * 4);
    // The clear only reaches the back buffer; the front buffer read next must still be black until
    // Present.
    device->Clear(kGfxClearTarget | kGfxClearDepth, 0xFF336699, 1.0f, 0);
    ASSERT_EQ(device->GetFrontBufferData(pixels.data(), 64 * 4), kGfxOk);
    EXPECT_EQ(pixels[0], 0) << "not shown before the present";
    ASSERT_EQ(device->Present(), kGfxOk);
    ASSERT_EQ(device->GetFrontBufferData(pixels.data(), 64 * 4), kGfxOk);
    // The colour 0xFF336699 lies in memory lowest byte first: blue 0x99, green 0x66, red 0x33,
    // then alpha.
    EXPECT_EQ(pixels[0], 0x99);
    EXPECT_EQ(pixels[1], 0x66);
    EXPECT_EQ(pixels[2], 0x33);
    EXPECT_EQ(pixels[3], 0xFF);
    // A row is 64 * 4 = 256 bytes and this pitch is 252, so rows would overlap.
    EXPECT_EQ(device->GetFrontBufferData(pixels.data(), 63 * 4), kGfxInvalidCall) << "a pitch below a row";
}

}  // namespace

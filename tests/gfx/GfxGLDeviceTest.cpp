// The OpenGL backend on Mesa's software rasteriser under the SDL offscreen driver: the device is made
// on a real (unseen) window, clears, presents, and the presented pixels are read back.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GfxGLFixture.h"

namespace {

// The tests create a device from the fixture's present parameters, clear its back buffer to known
// colours, present, and compare single pixels of the front buffer with those colours. Set-up stops
// at the window and the graphics system, so a test can change the parameters before it creates or
// resets the device. Clears land in the back buffer and the front changes at a present, so the
// order of clear, present and read decides what a test sees. The adapter test makes no device and
// puts its questions to the system alone.
constexpr int32_t kWidth = 64;
constexpr int32_t kHeight = 48;

class GfxGLTest : public GfxGLFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenSystem(kWidth, kHeight, true)); }

    // Expects tightly packed rows of width * 4 bytes, top row first. With a width of 64, the pixel
    // at 16, 8 starts at byte (8 * 64 + 16) * 4 = 2112. The width must be that of the buffer read,
    // which changes after a reset.
    uint32_t PixelAt(const std::vector<uint8_t>& pixels, int32_t width, int32_t x, int32_t y) {
        uint32_t value = 0;
        memcpy(&value, pixels.data() + (static_cast<size_t>(y) * width + x) * 4, 4);
        return value;  // A8R8G8B8 on a little-endian machine
    }

    // Asks the device for the front buffer's size instead of using kWidth and kHeight, so it also
    // works after a reset to another size. A failed read is reported with EXPECT, because gtest's
    // ASSERT macros need a function that returns void.
    std::vector<uint8_t> Presented() {
        int32_t w = 0;
        int32_t h = 0;
        device->GetFrontBufferSize(&w, &h);
        std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
        EXPECT_EQ(device->GetFrontBufferData(pixels.data(), w * 4), kGfxOk);
        return pixels;
    }
};

TEST_F(GfxGLTest, TheAdapterIsAShaderModel3OpenGLDevice) {
    GfxAdapterIdentifier identifier;
    ASSERT_EQ(system->GetAdapterIdentifier(0, &identifier), kGfxOk);
    EXPECT_NE(strstr(identifier.description, "OpenGL"), nullptr) << identifier.description;
    GfxCaps caps;
    ASSERT_EQ(system->GetDeviceCaps(0, kGfxDeviceHardware, &caps), kGfxOk);
    EXPECT_EQ(caps.vertexShaderMajor, 3);
    EXPECT_EQ(caps.pixelShaderMajor, 3);
    EXPECT_GE(caps.maxTextureWidth, 2048);
    EXPECT_EQ(system->CheckDeviceFormat(0, kGfxDeviceHardware, kGfxFormatX8R8G8B8, kGfxUsageRenderTarget,
                                        kGfxResourceTexture, kGfxFormatA16B16G16R16F), kGfxOk);
    // A block-compressed format cannot be rendered to, so the answer must be a refusal and not a
    // blanket yes.
    EXPECT_EQ(system->CheckDeviceFormat(0, kGfxDeviceHardware, kGfxFormatX8R8G8B8, kGfxUsageRenderTarget,
                                        kGfxResourceSurface, kGfxFormatDXT1), kGfxNotAvailable);
    EXPECT_EQ(system->CheckDepthStencilMatch(0, kGfxDeviceHardware, kGfxFormatX8R8G8B8, kGfxFormatX8R8G8B8,
                                             kGfxFormatD24S8), kGfxOk);
    EXPECT_EQ(system->CheckDepthStencilMatch(0, kGfxDeviceHardware, kGfxFormatX8R8G8B8, kGfxFormatX8R8G8B8,
                                             kGfxFormatD15S1), kGfxNotAvailable);
}

TEST_F(GfxGLTest, AClearedAndPresentedFrameIsReadBack) {
    ASSERT_EQ(system->CreateDevice(0, kGfxDeviceHardware, 0, params, &device), kGfxOk) << GfxLastError();
    EXPECT_EQ(device->TestCooperativeLevel(), kGfxOk);
    ASSERT_EQ(device->BeginScene(), kGfxOk);
    ASSERT_EQ(device->Clear(kGfxClearTarget | kGfxClearDepth | kGfxClearStencil, 0xFFFF0000, 1.0f, 0), kGfxOk);
    // A green rectangle 16 pixels from the left and 8 from the top: rows run top first.
    ASSERT_EQ(device->SetViewport(GfxViewport{16, 8, 16, 8, 0.0f, 1.0f}), kGfxOk);
    // A clear is confined to the viewport, here columns 16 to 31 and rows 8 to 15. The reads below
    // take its first and last pixel and the neighbours just outside. Were the rows upside down,
    // the rectangle would lie in rows 32 to 39 and the pixel at 16, 8 would be red.
    ASSERT_EQ(device->Clear(kGfxClearTarget, 0xFF00FF00, 1.0f, 0), kGfxOk);
    ASSERT_EQ(device->EndScene(), kGfxOk);
    ASSERT_EQ(device->Present(), kGfxOk);
    const std::vector<uint8_t> pixels = Presented();
    EXPECT_EQ(PixelAt(pixels, kWidth, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(pixels, kWidth, kWidth - 1, kHeight - 1), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(pixels, kWidth, 16, 8), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(pixels, kWidth, 31, 15), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(pixels, kWidth, 32, 15), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(pixels, kWidth, 16, 16), 0xFFFF0000u);
    EXPECT_EQ(PixelAt(pixels, kWidth, 15, 8), 0xFFFF0000u);
}

TEST_F(GfxGLTest, OnlyTheNextPresentShowsANewClear) {
    ASSERT_EQ(system->CreateDevice(0, kGfxDeviceHardware, 0, params, &device), kGfxOk) << GfxLastError();
    device->Clear(kGfxClearTarget, 0xFF0000FF, 1.0f, 0);
    device->Present();
    device->Clear(kGfxClearTarget, 0xFFFFFFFF, 1.0f, 0);
    // The white clear above has not been presented, so the front still holds the blue of the first
    // present.
    EXPECT_EQ(PixelAt(Presented(), kWidth, 3, 3), 0xFF0000FFu);
    device->Clear(kGfxClearTarget, 0xFF000000, 1.0f, 0);
    device->SetRenderState(kGfxStateColorWriteEnable, 0x1 | 0x8);  // red and alpha only
    // White through the red and alpha mask over black leaves 0xFFFF0000 in the back buffer. If the
    // mask also applied to the present, the blue already in the front would survive and the pixel
    // would read 0xFFFF00FF.
    device->Clear(kGfxClearTarget, 0xFFFFFFFF, 1.0f, 0);
    device->Present();
    EXPECT_EQ(PixelAt(Presented(), kWidth, 3, 3), 0xFFFF0000u) << "the mask holds for clears, not for presents";
    device->SetRenderState(kGfxStateColorWriteEnable, 0xF);
    device->Clear(kGfxClearTarget, 0xFF123456, 1.0f, 0);
    device->Present();
    EXPECT_EQ(PixelAt(Presented(), kWidth, 3, 3), 0xFF123456u);
}

// The front can be read before anything was presented, and after a reset that made the buffers anew;
// the first present then shows what was drawn.
TEST_F(GfxGLTest, TheFrontReadsBeforeTheFirstPresent) {
    ASSERT_EQ(system->CreateDevice(0, kGfxDeviceHardware, 0, params, &device), kGfxOk) << GfxLastError();
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    // Only the success of the call is checked, since no frame has given the front a defined colour
    // yet.
    EXPECT_EQ(device->GetFrontBufferData(pixels.data(), kWidth * 4), kGfxOk);
    device->Clear(kGfxClearTarget, 0xFF2040A0, 1.0f, 0);
    ASSERT_EQ(device->Present(), kGfxOk);
    EXPECT_EQ(PixelAt(Presented(), kWidth, 5, 5), 0xFF2040A0u);

    // The back buffer becomes smaller than the 64 by 48 window, and the front buffer follows the
    // back buffer's size, so the reads below use rows of 32 pixels.
    params.backBufferWidth = 32;
    params.backBufferHeight = 16;
    ASSERT_EQ(device->Reset(params), kGfxOk);
    std::vector<uint8_t> small(32u * 16u * 4u);
    EXPECT_EQ(device->GetFrontBufferData(small.data(), 32 * 4), kGfxOk);
    device->Clear(kGfxClearTarget, 0xFF00A040, 1.0f, 0);
    ASSERT_EQ(device->Present(), kGfxOk);
    device->Clear(kGfxClearTarget, 0xFFFFFFFF, 1.0f, 0);  // the next frame's back buffer
    EXPECT_EQ(PixelAt(Presented(), 32, 31, 15), 0xFF00A040u);
    ASSERT_EQ(device->Present(), kGfxOk);
    EXPECT_EQ(PixelAt(Presented(), 32, 0, 0), 0xFFFFFFFFu);
}

TEST_F(GfxGLTest, AMultisampledDeviceResolvesWhatItPresentsAndResetsToANewSize) {
    params.multisampleSamples = 4;
    ASSERT_EQ(system->CheckDeviceMultiSampleType(0, kGfxDeviceHardware, kGfxFormatX8R8G8B8, true, 4), kGfxOk);
    ASSERT_EQ(system->CreateDevice(0, kGfxDeviceHardware, 0, params, &device), kGfxOk) << GfxLastError();
    device->Clear(kGfxClearTarget, 0xFF808080, 1.0f, 0);
    ASSERT_EQ(device->Present(), kGfxOk);
    EXPECT_EQ(PixelAt(Presented(), kWidth, 10, 10), 0xFF808080u);

    // The reset changes the sample count and the size together, so the multisampled storage has to
    // give way to a plain one of 32 by 16.
    params.multisampleSamples = 0;
    params.backBufferWidth = 32;
    params.backBufferHeight = 16;
    ASSERT_EQ(device->Reset(params), kGfxOk);
    // The reset also sets the viewport to the new back buffer; the clear that follows depends on
    // it to reach the last pixel at 31, 15.
    EXPECT_EQ(device->GetViewport().width, 32);
    device->Clear(kGfxClearTarget, 0xFF00FFFF, 1.0f, 0);
    ASSERT_EQ(device->Present(), kGfxOk);
    int32_t w = 0;
    int32_t h = 0;
    device->GetFrontBufferSize(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(PixelAt(Presented(), 32, 31, 15), 0xFF00FFFFu);
}

TEST_F(GfxGLTest, AResetThatKeepsTheBackBufferKeepsWhatItHolds) {
    ASSERT_EQ(system->CreateDevice(0, kGfxDeviceHardware, 0, params, &device), kGfxOk) << GfxLastError();
    device->Clear(kGfxClearTarget, 0xFF123456, 1.0f, 0);
    // The reset falls between the clear and the present, so the colour can reach the front only if
    // the back buffer's contents outlive the reset.
    ASSERT_EQ(device->Reset(params), kGfxOk);
    ASSERT_EQ(device->Present(), kGfxOk);
    EXPECT_EQ(PixelAt(Presented(), kWidth, 3, 3), 0xFF123456u) << "the same size, formats and samples: the same storage";
}

TEST_F(GfxGLTest, ASecondDeviceOrOneWithoutAWindowIsRefused) {
    GfxPresentParams windowless = params;
    windowless.window = nullptr;
    // This has to come before the valid creation: with a device already alive, the call would be
    // refused for that reason and would say nothing about the missing window.
    EXPECT_EQ(system->CreateDevice(0, kGfxDeviceHardware, 0, windowless, &device), kGfxInvalidCall);
    ASSERT_EQ(system->CreateDevice(0, kGfxDeviceHardware, 0, params, &device), kGfxOk) << GfxLastError();
    GfxDevice* second = nullptr;
    EXPECT_EQ(system->CreateDevice(0, kGfxDeviceHardware, 0, params, &second), kGfxInvalidCall);
    EXPECT_EQ(second, nullptr);
    // Columns 60 to 67 are asked for, and the last column of the back buffer is 63.
    EXPECT_EQ(device->SetViewport(GfxViewport{60, 0, 8, 8, 0.0f, 1.0f}), kGfxInvalidCall) << "past the back buffer";
    GfxSurface surface;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, kGfxFormatA8R8G8B8, 0, &surface), kGfxOk);
    EXPECT_EQ(device->Reset(params), kGfxInvalidCall) << "a live surface blocks the reset";
    device->ReleaseSurface(surface);
    EXPECT_EQ(device->Reset(params), kGfxOk);
}

}  // namespace

// A picture presented on a window of another shape keeps its shape: scaled to fit whole, centred, with
// black bars where it does not reach, never stretched to the window. The place it takes is GfxLetterBox's.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <GL/glcorearb.h>

#include <vector>

#include "GfxGLFixture.h"

namespace {

using namespace gfx_gl_test;

// Checks the letter-box arithmetic alone, then on a real window. The first test calls GfxLetterBox
// with fixed sizes and compares the four edges of the rectangle it returns. The fixture opens a
// square window with a back buffer half as high, so the picture fits at a scale of 1 and leaves
// rows to spare. Its tests render a scene, present it, read the window back through raw GL and
// compare pixel by pixel; the read has to follow the present.
TEST(GfxLetterBoxTest, APictureFitsWholeCentredWithItsShapeKept) {
    struct Case {
        const char* what;
        int32_t width, height, windowWidth, windowHeight;
        GfxRect shown;
    };
    // For 1024x768 on 1280x720 the height is the limit: 720 * 1024 / 768 gives 960 columns, and
    // the 320 left over split into 160 on either side, hence 160 to 1120. For 4x3 on 11x3 the 7
    // spare columns split into 3 before and 4 after. Right and bottom lie one past the last pixel.
    const Case cases[] = {
        {"the same size", 1024, 768, 1024, 768, {0, 0, 1024, 768}},
        {"the same shape, larger", 640, 480, 1024, 768, {0, 0, 1024, 768}},
        {"4:3 on 16:9: bars beside", 1024, 768, 1280, 720, {160, 0, 1120, 720}},
        {"16:9 on 4:3: bars above and below", 1280, 720, 1024, 768, {0, 96, 1024, 672}},
        {"an odd remainder stays on the far side", 4, 3, 11, 3, {3, 0, 7, 3}},
        {"no picture: the whole window", 0, 768, 1280, 720, {0, 0, 1280, 720}},
        {"no window", 1024, 768, 0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GfxRect r = GfxLetterBox(c.width, c.height, c.windowWidth, c.windowHeight);
        EXPECT_EQ(r.left, c.shown.left);
        EXPECT_EQ(r.top, c.shown.top);
        EXPECT_EQ(r.right, c.shown.right);
        EXPECT_EQ(r.bottom, c.shown.bottom);
    }
}

constexpr int32_t kWindow = 32;
constexpr int32_t kBackWidth = 32;
constexpr int32_t kBackHeight = 16;  // twice as wide as high: bars of 8 rows above and below

class GfxGLLetterBoxTest : public GfxGLFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenSystem(kWindow, kWindow, false));
        // CreateDevice is handed params, so the back buffer's size has to be set first.
        params.backBufferWidth = kBackWidth;
        params.backBufferHeight = kBackHeight;
        ASSERT_EQ(system->CreateDevice(0, kGfxDeviceHardware, 0, params, &device), kGfxOk) << GfxLastError();
        ASSERT_EQ(device->CreateVertexShader(kFlatVertexSource, sizeof kFlatVertexSource - 1, &vertexShader), kGfxOk);
        ASSERT_EQ(device->CreatePixelShader(kSolidSource, sizeof kSolidSource - 1, &solid), kGfxOk) << GfxLastError();
    }
    void TearDown() override {
        // gtest runs TearDown after a failed SetUp too, so there may be no device here.
        if (device) {
            device->ReleaseShader(vertexShader);
            device->ReleaseShader(solid);
        }
        GfxGLFixture::TearDown();
    }
    // What the window shows after a present, rows bottom first.
    static std::vector<uint32_t> ReadWindow() {
        auto bind = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(dlsym(RTLD_DEFAULT, "glBindFramebuffer"));
        auto readBuffer = reinterpret_cast<PFNGLREADBUFFERPROC>(dlsym(RTLD_DEFAULT, "glReadBuffer"));
        auto readPixels = reinterpret_cast<PFNGLREADPIXELSPROC>(dlsym(RTLD_DEFAULT, "glReadPixels"));
        std::vector<uint32_t> pixels(kWindow * kWindow);
        // A fatal assertion cannot stand in a function that returns a value, so this adds a
        // failure and hands back zeros.
        if (!bind || !readBuffer || !readPixels) {
            ADD_FAILURE() << "no GL entry points to read the window with";
            return pixels;
        }
        bind(GL_READ_FRAMEBUFFER, 0);
        readBuffer(GL_BACK);
        // BGRA bytes seen as a little-endian uint32_t give 0xAARRGGBB, which is how the expected
        // colours are laid out. A row is 128 bytes, so GL's default pack alignment of 4 adds no
        // padding.
        readPixels(0, 0, kWindow, kWindow, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // Rows 8 to 23 carry the picture, the rest is black; the picture's own left half is `left`.
    static void ExpectLetterBoxed(const std::vector<uint32_t>& window, uint32_t left, uint32_t right) {
        int32_t wrong = 0;
        for (int32_t row = 0; row < kWindow; ++row) {
            for (int32_t column = 0; column < kWindow; ++column) {
                const bool inside = row >= 8 && row < 24;
                const uint32_t expected = !inside ? kBlack : (column < kWindow / 2 ? left : right);
                const uint32_t seen = window[static_cast<size_t>(row * kWindow + column)];
                // Alpha is masked out. The count rises only on a mismatch and goes on rising after
                // the first four, which alone are printed.
                if (((seen ^ expected) & 0x00FFFFFF) != 0 && wrong++ < 4) {
                    ADD_FAILURE() << "row " << row << " column " << column << ": " << std::hex << seen << " for "
                                  << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    GfxShader vertexShader;
    GfxShader solid;
};

TEST_F(GfxGLLetterBoxTest, APictureWiderThanTheWindowShowsBetweenBlackBars) {
    ASSERT_EQ(device->BeginScene(), kGfxOk);
    ASSERT_EQ(device->Clear(kGfxClearTarget, kBlue, 1.0f, 0), kGfxOk);
    // Clip-space x from -1 to 0 is columns 0 to 15 of 32, so the blue clear stays visible on the
    // right.
    const float leftHalf[4][3] = {{-1, -1, 0}, {0, -1, 0}, {-1, 1, 0}, {0, 1, 0}};
    ASSERT_NO_FATAL_FAILURE(BindPositionMesh(leftHalf, sizeof leftHalf, kQuadIndices, sizeof kQuadIndices));
    ASSERT_EQ(device->SetVertexShader(vertexShader), kGfxOk);
    ASSERT_EQ(device->SetPixelShader(solid), kGfxOk);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    ASSERT_EQ(device->SetPixelShaderConstants(0, green, 1), kGfxOk);
    ASSERT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 0, 0, 4, 0, 2), kGfxOk);
    ASSERT_EQ(device->EndScene(), kGfxOk);
    ASSERT_EQ(device->Present(), kGfxOk);
    ExpectLetterBoxed(ReadWindow(), kGreen, kBlue);
}

// A picture of one clear colour is not spread over the whole window either.
TEST_F(GfxGLLetterBoxTest, APictureOfOneClearColourKeepsItsBarsToo) {
    // Neighbouring colours differ, so a picture left over from the present before would be caught.
    for (const uint32_t colour : {kRed, kBlue, kRed}) {
        ASSERT_EQ(device->BeginScene(), kGfxOk);
        ASSERT_EQ(device->Clear(kGfxClearTarget, colour, 1.0f, 0), kGfxOk);
        ASSERT_EQ(device->EndScene(), kGfxOk);
        ASSERT_EQ(device->Present(), kGfxOk);
        ExpectLetterBoxed(ReadWindow(), colour, colour);
    }
}

}  // namespace

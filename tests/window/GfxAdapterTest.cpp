#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/GfxAdapter.h"

namespace {

TEST(GfxAdapterSystem, AnswersUnderTheOffscreenDriver) {
    GfxAdapter& adapter = GfxGetSystemAdapter();
    ASSERT_TRUE(adapter.Create());
    int32_t vertexMajor = 0;
    int32_t pixelMajor = 0;
    adapter.GetShaderVersions(&vertexMajor, &pixelMajor);
    EXPECT_TRUE(vertexMajor == 2 || vertexMajor == 3) << vertexMajor;
    EXPECT_EQ(pixelMajor, vertexMajor);
    GfxDisplayMode desktop;
    ASSERT_TRUE(adapter.GetCurrentDisplayMode(&desktop));
    EXPECT_GT(desktop.width, 0);
    EXPECT_GT(desktop.height, 0);
    // Modes of other formats and the empty modes some drivers list are left out; the desktop's mode is
    // offered at least.
    ASSERT_GE(adapter.GetDisplayModeCount(), 1);
    bool desktopListed = false;
    for (int32_t i = 0; i < adapter.GetDisplayModeCount(); ++i) {
        GfxDisplayMode mode;
        ASSERT_TRUE(adapter.GetDisplayMode(i, &mode));
        EXPECT_GT(mode.width, 0);
        EXPECT_GT(mode.height, 0);
        desktopListed = desktopListed || (mode.width == desktop.width && mode.height == desktop.height);
    }
    EXPECT_TRUE(desktopListed) << desktop.width << " x " << desktop.height;
    GfxDisplayMode none;
    EXPECT_FALSE(adapter.GetDisplayMode(adapter.GetDisplayModeCount(), &none));
    EXPECT_FALSE(adapter.GetDisplayMode(-1, &none));
    adapter.Release();
    EXPECT_FALSE(adapter.GetCurrentDisplayMode(&desktop));
}

// Under the offscreen driver the software rasteriser draws on the calling thread, unless the user
// chose its thread count; the variable is put back afterwards.
TEST(GfxAdapterSystem, OffscreenDriverRasterisesOnTheCallingThread) {
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (!driver || strcmp(driver, "offscreen") != 0) {
        GTEST_SKIP() << "runs under the offscreen driver only";
    }
    const char* before = getenv("LP_NUM_THREADS");
    const bool hadValue = before != nullptr;
    const std::string saved = hadValue ? before : "";
    GfxAdapter& adapter = GfxGetSystemAdapter();
    const struct {
        const char* set;       // null: unset before the start
        const char* expected;  // the value after the start
    } cases[] = {{nullptr, "0"}, {"3", "3"}, {"", ""}};
    for (const auto& c : cases) {
        if (c.set) {
            setenv("LP_NUM_THREADS", c.set, 1);
        } else {
            unsetenv("LP_NUM_THREADS");
        }
        ASSERT_TRUE(adapter.Create());
        const char* now = getenv("LP_NUM_THREADS");
        adapter.Release();
        ASSERT_NE(now, nullptr) << (c.set ? c.set : "(unset)");
        EXPECT_STREQ(now, c.expected);
    }
    if (hadValue) {
        setenv("LP_NUM_THREADS", saved.c_str(), 1);
    } else {
        unsetenv("LP_NUM_THREADS");
    }
}

}  // namespace

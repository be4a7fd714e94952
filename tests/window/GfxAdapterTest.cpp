#include <gtest/gtest.h>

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
    // Modes of other formats and the empty modes some drivers list are left out.
    for (int32_t i = 0; i < adapter.GetDisplayModeCount(); ++i) {
        GfxDisplayMode mode;
        ASSERT_TRUE(adapter.GetDisplayMode(i, &mode));
        EXPECT_GT(mode.width, 0);
        EXPECT_GT(mode.height, 0);
    }
    GfxDisplayMode none;
    EXPECT_FALSE(adapter.GetDisplayMode(adapter.GetDisplayModeCount(), &none));
    EXPECT_FALSE(adapter.GetDisplayMode(-1, &none));
    adapter.Release();
    EXPECT_FALSE(adapter.GetCurrentDisplayMode(&desktop));
}

}  // namespace

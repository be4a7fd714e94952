// The photo album's render buffers on the recording null device: four thumbnails and a full-size buffer
// at the configured display size, the published manager, and the teardown.

#include <gtest/gtest.h>

#include "NullRenderServiceStart.h"
#include "gfx/GfxDeviceNull.h"
#include "frame/GraphicsOptions.h"
#include "hud/MngCollection.h"
#include "qvRender/qvRender.h"
#include "render/GSRender.h"
#include "world/GSWeather.h"

namespace {

class CollectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(renderStart.Start());
    }
    void TearDown() override {
        renderStart.Stop();
        GetGraphicsOptions() = GraphicsOptions{};
    }
    NullRenderServiceStart renderStart;
};

TEST_F(CollectionTest, InitMakesFourThumbnailsAndOneBufferAtTheConfiguredDisplaySize) {
    EXPECT_EQ(GetGraphicsOptions().displayWidth, GetRenderService().screenWidth) << "the render service tells it";
    // Configured, while the back buffer stays as it is.
    const int32_t width = qvRenderGetRenderer().ScreenWidth() + 128;
    const int32_t height = qvRenderGetRenderer().ScreenHeight() + 64;
    GetGraphicsOptions().displayWidth = width;
    GetGraphicsOptions().displayHeight = height;
    MngCollection collection;
    EXPECT_EQ(GetCollectionManager(), &collection);
    EXPECT_STREQ(collection.GetName(), "MngCollection");
    collection.Init();
    for (const PhotoCaptureBuffer& thumbnail : collection.thumbnails) {
        ASSERT_TRUE(thumbnail.Made());
        EXPECT_EQ(qvRenderTarget::GetWidth(thumbnail.target), 256u);
        EXPECT_EQ(qvRenderTarget::GetHeight(thumbnail.target), 128u);
        EXPECT_EQ(qvRenderBitmap::Format(thumbnail.texture.bitmap), 2);
        EXPECT_EQ(qvRenderBitmap::Key(thumbnail.texture.bitmap), qvRenderHashName("LOADBUFF"));
    }
    ASSERT_TRUE(collection.fullSize.Made());
    EXPECT_EQ(qvRenderTarget::GetWidth(collection.fullSize.target), static_cast<uint32_t>(width));
    EXPECT_EQ(qvRenderTarget::GetHeight(collection.fullSize.target), static_cast<uint32_t>(height));
}

TEST_F(CollectionTest, TheDestructorUnpublishesFreesTheBuffersAndClearsTheBackPointer) {
    MngCollection* backPointer = nullptr;
    {
        MngCollection collection;
        collection.LinkTo(&backPointer);
        EXPECT_EQ(backPointer, &collection);
        collection.Init();
    }
    EXPECT_EQ(GetCollectionManager(), nullptr);
    EXPECT_EQ(backPointer, nullptr);
    // A buffer the device refuses is logged and left unmade; the others are made.
    GfxNullGetState().textureFailures = 1;
    MngCollection again;
    again.Init();
    int made = 0;
    for (const PhotoCaptureBuffer& thumbnail : again.thumbnails) {
        made += thumbnail.Made() ? 1 : 0;
    }
    EXPECT_EQ(made, 3);
    EXPECT_TRUE(again.fullSize.Made());
}

}  // namespace

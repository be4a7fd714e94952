// A movie's batch writer on the null device: the rectangle a mask pass opens in the depth buffer, and
// the one that erases it, shrink to what is drawn while the mask stands; a rectangle standing when the
// frame ends, or written with fitting off, keeps the size the player gave it. The movie's picture of
// its unchanged lower layers is taken, kept and given up as its frames repeat and change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../qvRender/DeviceLayerFixture.h"
#include "flash/FlashMovieBatch.h"
#include "flash/FlashRenderHost.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderPrimitive.h"

namespace {

constexpr float kMaskMargin = 1.0f / 256.0f;  // what the writer leaves around the bounds it fits to

struct MaskBounds {
    float x0, x1, y0, y1;
};

// The device layer: the movie's picture is a texture and a render target of the device.
class FlashMovieBatchTest : public DeviceLayerTest {
protected:
    void SetUp() override {
        DeviceLayerTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        const uint32_t size = qvRenderBatch::GetMemorySize(16, 256, 0, nullptr, false);
        memory.resize(size);
        ASSERT_TRUE(batch.Create(memory.data(), size, 16, 256, 0, true, nullptr, "FlashRes", false));
        writer.Attach(&batch);
        writer.ResetColourMatrix();  // as the draw walk does before drawing
    }
    void TearDown() override {
        batch.Destroy();
        DeviceLayerTest::TearDown();
    }

    // The mask pass's rectangle strip at a depth: corners (x, y), (x, y + h), (x + w, y), (x + w, y + h).
    void Strip(const MaskBounds& r, float depth) {
        writer.SetTexture(kFlashMaskTexture);
        ASSERT_TRUE(writer.Begin(kFlashPrimTriangleStrip, 4));
        writer.AddVertex(r.x0, r.y0, depth);
        writer.AddVertex(r.x0, r.y1, depth);
        writer.AddVertex(r.x1, r.y0, depth);
        writer.AddVertex(r.x1, r.y1, depth);
        writer.End();
    }
    // The mask's own triangle, at the erasing depth.
    void MaskTriangle(float x, float y, float size) {
        writer.SetTexture(kFlashMaskTexture);
        ASSERT_TRUE(writer.Begin(kFlashPrimTriangleList, 3));
        writer.AddVertex(x, y, kFlashMaskEraseDepth);
        writer.AddVertex(x + size, y, kFlashMaskEraseDepth);
        writer.AddVertex(x, y + size, kFlashMaskEraseDepth);
        writer.End();
    }
    // A shape's triangle in the plain texture.
    void Shape(const MaskBounds& r, float depth) {
        writer.SetTexture(kFlashPlainTexture);
        ASSERT_TRUE(writer.Begin(kFlashPrimTriangleList, 3));
        writer.AddVertex(r.x0, r.y0, depth);
        writer.AddVertex(r.x1, r.y0, depth);
        writer.AddVertex(r.x0, r.y1, depth);
        writer.End();
    }

    // The x and y extent of the written vertices at a depth, over every sub-batch.
    MaskBounds WrittenAt(float depth) const {
        MaskBounds b{1e9f, -1e9f, 1e9f, -1e9f};
        for (int32_t sub = 0; sub < batch.SubBatchesUsed(); ++sub) {
            uint32_t count = 0;
            std::memcpy(&count, batch.Record(sub) + kPrimVertexCount, sizeof count);
            for (uint32_t i = 0; i < count; ++i) {
                float p[3];
                std::memcpy(p, batch.StreamData(sub, 0) + 12 * i, sizeof p);
                if (p[2] == depth) {
                    b = {std::min(b.x0, p[0]), std::max(b.x1, p[0]), std::min(b.y0, p[1]), std::max(b.y1, p[1])};
                }
            }
        }
        return b;
    }

    std::vector<uint8_t> memory;
    qvRenderBatch batch;
    FlashMovieBatch writer;
};

void ExpectMaskBounds(const MaskBounds& got, const MaskBounds& want, const char* what) {
    EXPECT_FLOAT_EQ(got.x0, want.x0) << what;
    EXPECT_FLOAT_EQ(got.x1, want.x1) << what;
    EXPECT_FLOAT_EQ(got.y0, want.y0) << what;
    EXPECT_FLOAT_EQ(got.y1, want.y1) << what;
}

// A mask over the whole screen with two shapes drawn under it, one of them reaching past the screen's
// right edge: the opening and the erasing rectangle cover the shapes' bounds and the margin, inside the
// rectangle the player gave.
TEST_F(FlashMovieBatchTest, AMaskRectangleShrinksToWhatIsDrawnUnderIt) {
    const MaskBounds screen{0.0f, 1.0f, 0.0f, 1.0f};
    Strip(screen, kFlashMaskClearDepth);
    MaskTriangle(0.4f, 0.4f, 0.2f);
    Shape({0.3f, 0.5f, 0.25f, 0.45f}, -0.0001f);
    Shape({0.45f, 1.2f, 0.35f, 0.6f}, -0.0002f);
    Strip(screen, kFlashMaskEraseDepth);
    Shape({0.05f, 0.1f, 0.05f, 0.1f}, -0.0003f);  // after the mask: no part of it
    writer.Flush();
    const MaskBounds fitted{0.3f - kMaskMargin, 1.0f, 0.25f - kMaskMargin, 0.6f + kMaskMargin};
    ExpectMaskBounds(WrittenAt(kFlashMaskClearDepth), fitted, "the opening rectangle");
    // The erasing strip and the mask's own triangle share the erasing depth; the triangle lies inside.
    ExpectMaskBounds(WrittenAt(kFlashMaskEraseDepth), fitted, "the erasing rectangle");
}

// Which rectangles keep the player's size, and the one that has nothing under it.
TEST_F(FlashMovieBatchTest, RectanglesThatCannotShrinkKeepTheirSize) {
    const MaskBounds screen{0.0f, 1.0f, 0.0f, 1.0f};
    const struct Case {
        const char* what;
        bool fitting;
        bool erased;
        bool shapeUnder;
        MaskBounds opening;
    } cases[] = {
        {"standing when the frame ends", true, false, true, screen},
        {"fitting off", false, true, true, screen},
        {"nothing drawn under it: a point", true, true, false, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        batch.Clear();
        writer.Attach(&batch);
        writer.ResetColourMatrix();
        writer.SetMaskFitting(c.fitting);
        Strip(screen, kFlashMaskClearDepth);
        MaskTriangle(0.4f, 0.4f, 0.2f);
        if (c.shapeUnder) {
            Shape({0.3f, 0.5f, 0.25f, 0.45f}, -0.0001f);
        }
        if (c.erased) {
            Strip(screen, kFlashMaskEraseDepth);
        }
        writer.Flush();
        ExpectMaskBounds(WrittenAt(kFlashMaskClearDepth), c.opening, c.what);
    }
    writer.SetMaskFitting(true);
}


// The movie's picture of its unchanged lower layers: a frame of four shapes repeated, then changed the
// way a movie changes (a clip placed or removed, an animation's next frame, a text the game sets, a
// button's highlight), or the screen taking a new size.
class FlashPictureTest : public FlashMovieBatchTest {
protected:
    void SetUp() override {
        FlashMovieBatchTest::SetUp();
        ASSERT_TRUE(screen.Setup(nullptr, nullptr, nullptr, 0, "2D", 0, true, nullptr));
        FlashSet2DScene(&screen);
    }
    void TearDown() override {
        FlashSet2DScene(nullptr);
        screen.Destroy();
        FlashMovieBatchTest::TearDown();
    }

    enum Change { kNone, kPlaced, kRemoved, kAnimated, kTextSet, kHighlighted };

    void Rect(float x, float y, uint32_t colour, float u = 0.0f) {
        writer.SetTexture(kFlashPlainTexture);
        writer.SetColour(colour);
        writer.SetUV(u, 0.0f);
        ASSERT_TRUE(writer.Begin(kFlashPrimTriangleStrip, 4));
        writer.AddVertex(x, y, -0.0001f);
        writer.AddVertex(x, y + 0.1f, -0.0001f);
        writer.AddVertex(x + 0.1f, y, -0.0001f);
        writer.AddVertex(x + 0.1f, y + 0.1f, -0.0001f);
        writer.End();
    }

    // One frame as the render host draws it.
    void Frame(Change change) {
        batch.Clear();
        writer.BeginFrame();
        Rect(0.0f, 0.0f, 0xFF102030);                                    // a panel
        Rect(0.2f, 0.0f, 0xFFFFFFFF, change == kTextSet ? 0.5f : 0.25f);  // a glyph of a text
        if (change == kPlaced) {
            Rect(0.3f, 0.3f, 0xFF00FF00);
        }
        if (change != kRemoved) {
            Rect(0.4f, 0.0f, change == kHighlighted ? 0xFF3CC83C : 0xFF288C28);  // a button
        }
        Rect(change == kAnimated ? 0.65f : 0.6f, 0.0f, 0xFFFF0000);  // a sprite's shape
        writer.FlushFrame();
    }

    qvRenderScene screen;
};

TEST_F(FlashPictureTest, AChangedLayerIsDrawnStraightAndThePictureTakenAgain) {
    const struct Case {
        const char* what;
        Change change;
        int32_t firstChanged;  // the primitive the change reaches first
        int32_t primitives;    // in the changed frame
    } cases[] = {
        {"a clip placed", kPlaced, 2, 5},         {"a clip removed", kRemoved, 2, 3},
        {"an animation's next frame", kAnimated, 3, 4}, {"a text set by the game", kTextSet, 1, 4},
        {"a button's highlight", kHighlighted, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writer.SetPictureCaching(false);
        writer.SetPictureCaching(true);
        const int32_t redraws = writer.PictureRedraws();
        Frame(kNone);
        EXPECT_EQ(writer.PictureLayers(), 0) << "the first frame has nothing to repeat";
        Frame(kNone);
        EXPECT_EQ(writer.PictureLayers(), 4) << "the repeated frame goes into the picture";
        EXPECT_EQ(writer.PictureRedraws(), redraws + 1);
        Frame(kNone);
        EXPECT_EQ(writer.PictureLayers(), 4);
        EXPECT_EQ(writer.PictureRedraws(), redraws + 1) << "an unchanged picture is not drawn again";
        Frame(c.change);
        EXPECT_EQ(writer.PictureLayers(), 0) << "the changed frame is drawn whole";
        EXPECT_EQ(writer.PictureRedraws(), redraws + 1);
        Frame(c.change);
        EXPECT_EQ(writer.PictureLayers(), c.firstChanged) << "the layers under the change make the picture again";
        EXPECT_EQ(writer.PictureRedraws(), redraws + 2);
        // Still for a second of frames: the picture takes every layer again.
        for (int32_t i = 0; i < kFlashPictureRetakeFrames; ++i) {
            Frame(c.change);
        }
        EXPECT_EQ(writer.PictureLayers(), c.primitives);
        EXPECT_EQ(writer.PictureRedraws(), redraws + 3);
    }
}

TEST_F(FlashPictureTest, ANewScreenSizeMakesThePictureAgain) {
    qvRenderTarget* back = qvRenderGetDefaultTarget();
    ASSERT_NE(back, nullptr);
    const uint32_t width = back->width;
    writer.SetPictureCaching(true);
    Frame(kNone);
    Frame(kNone);
    Frame(kNone);
    ASSERT_EQ(writer.PictureRedraws(), 1);
    back->width = width + 16;  // as a reset to another mode leaves it
    Frame(kNone);
    back->width = width;
    EXPECT_EQ(writer.PictureLayers(), 4);
    EXPECT_EQ(writer.PictureRedraws(), 2) << "the picture at the new size is drawn again";
}

}  // namespace

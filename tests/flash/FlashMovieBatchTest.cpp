// A movie's batch writer on the null device: the rectangle a mask pass opens in the depth buffer, and
// the one that erases it, shrink to what is drawn while the mask stands; a rectangle standing when the
// frame ends, or written with fitting off, keeps the size the player gave it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "flash/FlashMovieBatch.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderPrimitive.h"

namespace {

constexpr float kMaskMargin = 1.0f / 256.0f;  // what the writer leaves around the bounds it fits to

struct MaskBounds {
    float x0, x1, y0, y1;
};

class FlashMovieBatchTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        const uint32_t size = qvRenderBatch::GetMemorySize(16, 256, 0, nullptr, false);
        memory.resize(size);
        ASSERT_TRUE(batch.Create(memory.data(), size, 16, 256, 0, true, nullptr, "FlashRes", false));
        writer.Attach(&batch);
        writer.ResetColourMatrix();  // as the draw walk does before drawing
    }
    void TearDown() override {
        batch.Destroy();
        RenderNullTest::TearDown();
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

}  // namespace

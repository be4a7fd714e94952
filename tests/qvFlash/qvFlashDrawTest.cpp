// Drawing through a recording batch: the render callbacks, the draw walk with its masks, culling and
// hooks, and shapes, morphs and bitmap fills.

#include <cmath>
#include <string>

#include "FlashRecordingBatch.h"
#include "FlashTestHost.h"

namespace {

// Names handed to the draw hook, in call order. It lives outside the fixture because the hook
// lambda captures nothing, and SetUp empties it so that one test's names don't reach the next.
std::vector<std::string> g_hooks;

// Fixture for movies that draw into a recording batch instead of a real renderer. LoadDrawn ties a
// movie to the batch, Draw fills the batch, and the tests then read the recorded primitives.
class FlashDrawTest : public FlashTest {
protected:
    // The base class sets up first. The host then in force is copied, one callback is replaced and
    // the copy is installed, so the base's other callbacks stay in place.
    void SetUp() override {
        FlashTest::SetUp();
        g_hooks.clear();
        qvFlashHost host = qvFlashGetHost();
        host.drawHooks = [](qvFlashHandle, const char* name) { g_hooks.push_back(name); };
        qvFlashInstallHost(&host);
    }

    // Loads a movie drawn at one batch unit per stage pixel.
    qvFlashHandle LoadDrawn(const std::string& body) {
        qvFlashHandle h = Load(std::string(kMovieHead) + body);
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns a handle. A failed load therefore still reaches the caller as
        // null.
        EXPECT_NE(h, nullptr);
        if (h) {
            qvFlashRenderContext* ctx = qvFlashGetRenderContext(h);
            ctx->x = 0;
            ctx->y = 0;
            ctx->width = 320;
            ctx->height = 240;
            // Movies of one test share this batch. It is a member of the fixture, so the pointer
            // stays valid for the whole test body.
            ctx->batch = &batch;
        }
        return h;
    }

    // Forgets the previous drawing's primitives first, so indices such as prims[0] refer to this
    // draw alone. The batch's call counter is left as it is.
    void Draw(qvFlashHandle h) {
        batch.prims.clear();
        qvFlashDraw(h);
    }

    RecordingBatch batch;
};

// ---- Render callbacks ------------------------------------------------------------------------

TEST_F(FlashDrawTest, QuadsBecomeTwoTrianglesEach) {
    qvFlashHandle h = LoadDrawn("frame\n");
    ASSERT_TRUE(qvFlashBeginPrimitive(h, 8, kFlashPrimQuads));
    // Vertex i carries x = i and u = i / 10, so the recorded x values tell directly which source
    // vertex ended up where, and u shows that the texture coordinates moved with it.
    for (int i = 0; i < 8; ++i) {
        qvFlashEmitVertex(h, static_cast<float>(i), 0.0f, static_cast<float>(i) / 10.0f, 0.0f);
    }
    qvFlashEndPrimitive(h);
    ASSERT_EQ(batch.prims.size(), 1u);
    EXPECT_EQ(batch.prims[0].kind, kFlashPrimTriangleList);
    // The batch is opened with the count after conversion: 8 vertices are 2 quads, and 2 quads at
    // 6 vertices each make 12.
    EXPECT_EQ(batch.prims[0].reserved, 12);
    ASSERT_EQ(batch.prims[0].vertices.size(), 12u);
    // A quad a, b, c, d becomes the triangles a b d and b c d. The second quad repeats the pattern
    // shifted by 4, so its 0, 1, 3 turns into 4, 5, 7.
    const int order[12] = {0, 1, 3, 1, 2, 3, 4, 5, 7, 5, 6, 7};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(batch.prims[0].vertices[i].x, static_cast<float>(order[i])) << i;
        EXPECT_FLOAT_EQ(batch.prims[0].vertices[i].u, static_cast<float>(order[i]) / 10.0f) << i;
    }
}

TEST_F(FlashDrawTest, CallbackModesAndDepths) {
    struct Case {
        int renderMode;
        int kind;
        int expectKind;  // -1: no call at all
    };
    // Mode 0 passes the requested kind through, mode 1 turns lists and strips alike into line
    // strips, and mode 2 sends nothing to the batch.
    const Case cases[] = {{0, kFlashPrimTriangleList, kFlashPrimTriangleList},
                          {1, kFlashPrimTriangleList, kFlashPrimLineStrip},
                          {1, kFlashPrimTriangleStrip, kFlashPrimLineStrip},
                          {2, kFlashPrimTriangleList, -1}};
    for (const Case& c : cases) {
        qvFlashHandle h = LoadDrawn("frame\n");
        qvFlashGetSettings(h)->renderMode = c.renderMode;
        // Assigning a fresh batch resets the call counter as well as the primitives, and keeps the
        // object's address, which the render context already holds.
        batch = RecordingBatch();
        qvFlashGetRenderContext(h)->depth = 0.0f;
        for (int prim = 0; prim < 2; ++prim) {
            qvFlashBeginPrimitive(h, 6, c.kind);
            qvFlashSetColor(h, 1, 2, 3, 4);
            for (int i = 0; i < 6; ++i) {
                qvFlashEmitVertex(h, 0, 0, 0, 0);
            }
            qvFlashEndPrimitive(h);
        }
        if (c.expectKind < 0) {
            // Counts calls and not primitives, so in mode 2 even an empty begin and end pair would
            // fail.
            EXPECT_EQ(batch.calls, 0);
            continue;
        }
        ASSERT_EQ(batch.prims.size(), 2u);
        EXPECT_EQ(batch.prims[0].kind, c.expectKind);
        EXPECT_EQ(batch.prims[0].vertices.size(), 6u);
        // Alpha sits in the top byte, followed by red, green and blue: red 1, green 2, blue 3,
        // alpha 4 gives 0x04010203.
        EXPECT_EQ(batch.prims[0].vertices[0].colour, 0x04010203u);
        // The context's depth starts at 0 and moves by -0.0001 before a primitive's vertices are
        // emitted, so the first primitive lies at -0.0001 and the second at -0.0002. Later
        // primitives thus get their own depth.
        EXPECT_FLOAT_EQ(batch.prims[0].vertices[0].z, -0.0001f);
        EXPECT_FLOAT_EQ(batch.prims[1].vertices[0].z, -0.0002f);
    }
}

TEST_F(FlashDrawTest, MaskPassRunsOnlyOnAChange) {
    qvFlashHandle h = LoadDrawn("frame\n");
    const float tri[6] = {0, 0, 20, 0, 0, 20};
    // Position and then size, not two corners: the erase at the end finds the last corner at x 1 +
    // 3 = 4 and y 2 + 4 = 6.
    const float rect[4] = {1, 2, 3, 4};
    qvFlashDrawMaskPass(h, tri, 1, 0.5f, 0.5f, rect);
    // A new mask: the rectangle opened at -0.5, then its triangle at 0.
    ASSERT_EQ(batch.prims.size(), 2u);
    EXPECT_EQ(batch.prims[0].kind, kFlashPrimTriangleStrip);
    EXPECT_FLOAT_EQ(batch.prims[0].vertices[0].z, kFlashMaskClearDepth);
    EXPECT_EQ(batch.prims[1].vertices.size(), 3u);
    // The mask's points are multiplied by the two scale arguments: x 20 at 0.5 gives 10.
    EXPECT_FLOAT_EQ(batch.prims[1].vertices[1].x, 10.0f);
    EXPECT_FLOAT_EQ(batch.prims[1].vertices[1].z, 0.0f);
    // The same mask again adds nothing, so the count stays at 2. The pass depends on state kept
    // from the call before.
    qvFlashDrawMaskPass(h, tri, 1, 0.5f, 0.5f, rect);
    EXPECT_EQ(batch.prims.size(), 2u);
    // Back to no mask: only the old rectangle is erased.
    qvFlashDrawMaskPass(h, nullptr, 0, 0.5f, 0.5f, rect);
    ASSERT_EQ(batch.prims.size(), 3u);
    EXPECT_FLOAT_EQ(batch.prims[2].vertices[3].x, 4.0f);
    EXPECT_FLOAT_EQ(batch.prims[2].vertices[3].y, 6.0f);
}

// ---- Shapes ------------------------------------------------------------------------------------

constexpr const char* kRedRect = "shape 1\nfill solid 255 0 0 255\nrect 1 10,20 30,40\nend\n";

TEST_F(FlashDrawTest, SolidFillThroughTheColourTransform) {
    struct Case {
        const char* place;
        uint32_t colour;
    };
    // Multipliers are in 256ths and are followed by the offsets, both as red, green, blue, alpha.
    // In the second case red and alpha are 255 * 128 / 256 = 127 (0x7F) and green is 0 + 64
    // (0x40). In the third, red is 255 - 300, which is held at 0 and doesn't wrap.
    const Case cases[] = {
        {"place 1 1", 0xFFFF0000u},
        {"place 1 1 colour=128,256,256,128,0,64,0,0", 0x7F7F4000u},
        {"place 1 1 colour=256,256,256,256,-300,0,0,0", 0xFF000000u},
    };
    for (const Case& c : cases) {
        qvFlashHandle h = LoadDrawn(std::string(kRedRect) + c.place + "\nframe\n");
        Draw(h);
        const auto drawn = batch.Drawn();
        ASSERT_EQ(drawn.size(), 1u) << c.place;
        EXPECT_EQ(drawn[0].kind, kFlashPrimTriangleStrip);
        ASSERT_EQ(drawn[0].vertices.size(), 4u);
        EXPECT_EQ(drawn[0].vertices[0].colour, c.colour) << c.place;
        EXPECT_EQ(drawn[0].texture, kFlashPlainTexture);
        // The strip starts at the rectangle's top left corner and ends at its bottom right, so
        // vertices 0 and 3 are enough to check both extremes.
        EXPECT_FLOAT_EQ(drawn[0].vertices[0].x, 10.0f);
        EXPECT_FLOAT_EQ(drawn[0].vertices[3].y, 40.0f);
    }
}

TEST_F(FlashDrawTest, PlacedMatrixAndOutlineMode) {
    // Scale applies before the translation: x 10 * 2 + 100 = 120 and 30 * 2 + 100 = 160, while y
    // is 40 * 1 + 50 = 90.
    qvFlashHandle h = LoadDrawn(std::string(kRedRect) + "place 1 1 x=100 y=50 scale=2,1\nframe\n");
    Draw(h);
    auto drawn = batch.Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].vertices[0].x, 120.0f);
    EXPECT_FLOAT_EQ(drawn[0].vertices[3].x, 160.0f);
    EXPECT_FLOAT_EQ(drawn[0].vertices[3].y, 90.0f);
    // The mode is changed on a movie that has already been drawn, so it has to be read again at
    // every draw and not just at load.
    qvFlashGetSettings(h)->renderMode = 1;
    Draw(h);
    drawn = batch.Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].kind, kFlashPrimLineStrip);
    qvFlashGetSettings(h)->renderMode = 2;
    Draw(h);
    EXPECT_TRUE(batch.prims.empty());
}

// A "table" line starts a new list of fills and numbering begins again at 1. "rect 2" before it is
// green, the second of the first list, and "rect 1" after it is blue. The line carries its own
// colour and joins its three points in one strip, and the primitives keep the order of the source.
TEST_F(FlashDrawTest, FillIndicesFollowTheTableInForce) {
    qvFlashHandle h = LoadDrawn(
        "shape 1\nfill solid 255 0 0 255\nfill solid 0 255 0 255\nrect 2 0,0 10,10\n"
        "table\nfill solid 0 0 255 255\nrect 1 0,0 10,10\nline 1 2 3 4 0,0 5,5 9,0\nend\nplace 1 1\nframe\n");
    Draw(h);
    const auto drawn = batch.Drawn();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].vertices[0].colour, 0xFF00FF00u);
    EXPECT_EQ(drawn[1].vertices[0].colour, 0xFF0000FFu);
    EXPECT_EQ(drawn[2].kind, kFlashPrimLineStrip);
    EXPECT_EQ(drawn[2].vertices.size(), 3u);
    EXPECT_EQ(drawn[2].vertices[0].colour, 0x04010203u);
}

TEST_F(FlashDrawTest, PolygonAndEllipseAreTriangulated) {
    qvFlashHandle h = LoadDrawn(
        "shape 1\nfill solid 9 9 9 255\npolygon 1 0,0 20,0 20,20 10,5 0,20\nellipse 1 50,50 10,5 8\nend\n"
        "place 1 1\nframe\n");
    Draw(h);
    const auto drawn = batch.Drawn();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].vertices.size(), 9u);   // five corners, three triangles
    EXPECT_EQ(drawn[1].vertices.size(), 24u);  // eight segments
    // The concave polygon's area is kept: no triangle covers the notch at (10, 15).
    float area = 0;
    for (size_t t = 0; t < 3; ++t) {
        const auto* v = &drawn[0].vertices[3 * t];
        // Half the cross product of two edges, made positive so that winding doesn't matter.
        // Overlaps then add up instead of cancelling: a simple fan from the first corner would
        // give 200 + 50 + 100 = 350 here, not 250.
        area += std::fabs((v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y)) / 2;
    }
    // The square is 20 * 20 = 400, and the notch between (20, 20), (10, 5) and (0, 20) takes away
    // 20 * 15 / 2 = 150.
    EXPECT_FLOAT_EQ(area, 400.0f - 150.0f);
}

TEST_F(FlashDrawTest, BitmapFillUVsStayInsideTheSubRectangle) {
    // A 10x10 bitmap in the quarter (0.5..0.75) of its texture, mapped onto the left half of a 20-wide rect.
    qvFlashHandle h = LoadDrawn(
        "bitmap 5 10 10 0.5 0.5 0.75 0.75\nshape 1\nfill bitmap 5 1 2 0 0 0 0\nrect 1 0,0 20,20\nend\n"
        "place 1 1\nframe\n");
    qvFlashBindBitmap(h, 5, 77, false);
    Draw(h);
    const auto drawn = batch.Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].texture, 77u);
    const auto& v = drawn[0].vertices;
    ASSERT_EQ(v.size(), 4u);
    // The texture supplies the colours, so without a colour transform the vertices are opaque
    // white.
    EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
    // Within the bitmap u is 0.5 + x / 10 * 0.25. Without the clamp x 20 would give 1.0, well
    // outside the part of the texture that belongs to this bitmap.
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    EXPECT_FLOAT_EQ(v[0].v, 0.5f);
    EXPECT_FLOAT_EQ(v[1].u, 0.75f);  // x 20 lies past the bitmap's 10 pixels: clamped to its edge
    EXPECT_FLOAT_EQ(v[3].v, 0.75f);  // y 20 is the bitmap's bottom (y scale 2)
}

TEST_F(FlashDrawTest, BitmapCharacterOfAClipReplacedAndPutBack) {
    // "needle" holds a plain shape and then the bitmap-filled one; "plain" holds no bitmap.
    qvFlashHandle h = LoadDrawn(
        "bitmap 5 10 10 0.5 0.5 0.75 0.75\nshape 1\nfill solid 255 0 0 255\nrect 1 40,0 50,10\nend\n"
        "shape 2\nfill bitmap 5 1 1 0 0 0 0\nrect 1 0,0 10,10\nend\n"
        "sprite 3\nplace 1 1\nplace 2 2\nframe\nend\nsprite 4\nplace 1 1\nframe\nend\n"
        "place 1 3 name=needle\nplace 2 4 name=plain\nframe\n");
    qvFlashBindBitmap(h, 5, 77, false);
    qvFlashAdvance(h, 0, false, false);
    qvFlashClipHandle needle, plain;
    ASSERT_TRUE(qvFlashGetTarget(&needle, h, "/needle"));
    ASSERT_TRUE(qvFlashGetTarget(&plain, h, "/plain"));
    uint32_t id = 0;
    EXPECT_FALSE(qvFlashClipGetBitmapCharacter(plain, &id));
    // The search passes over the solid shape at depth 1 and goes through the second shape's fill
    // to the bitmap, so the id is the bitmap's own and not that of the shape using it.
    ASSERT_TRUE(qvFlashClipGetBitmapCharacter(needle, &id));
    EXPECT_EQ(id, 5u);
    EXPECT_EQ(qvFlashClipGetBitmapTexture(needle), 77u);

    qvFlashBitmapCharacter own;
    ASSERT_TRUE(qvFlashGetBitmapCharacter(h, id, &own));
    EXPECT_EQ(own.width, 10u);
    EXPECT_FLOAT_EQ(own.uMin, 0.5f);
    EXPECT_EQ(own.texture, 77u);
    // Starts from the movie's own values, so width and height stay 10 and just the texture and its
    // corners differ.
    qvFlashBitmapCharacter swapped = own;
    swapped.texture = 88;
    swapped.uMin = swapped.vMin = 0.0f;
    swapped.uMax = swapped.vMax = 1.0f;
    ASSERT_TRUE(qvFlashSetBitmapCharacter(h, id, swapped));
    EXPECT_FALSE(qvFlashSetBitmapCharacter(h, 1, swapped));  // a shape, not a bitmap
    // The unknown id is refused, and "own" must survive the failed call, since the loop below uses
    // it to put the movie's values back.
    EXPECT_FALSE(qvFlashGetBitmapCharacter(h, 999, &own));

    struct Case {
        uint32_t texture;
        float u0, u1;
    };
    // The order matters: the first pass draws the replacement and restores the original at its
    // end, and the second pass draws that.
    const Case cases[] = {{88, 0.0f, 1.0f}, {77, 0.5f, 0.75f}};
    for (const Case& c : cases) {
        Draw(h);
        const auto drawn = batch.Drawn();
        ASSERT_EQ(drawn.size(), 3u) << c.texture;  // red rect of "needle", the bitmap, red rect of "plain"
        EXPECT_EQ(drawn[1].texture, c.texture);
        // The rectangle is exactly as wide as the bitmap, so its left and right corners show uMin
        // and uMax unclamped.
        EXPECT_FLOAT_EQ(drawn[1].vertices[0].u, c.u0) << c.texture;
        EXPECT_FLOAT_EQ(drawn[1].vertices[1].u, c.u1) << c.texture;
        ASSERT_TRUE(qvFlashSetBitmapCharacter(h, id, own));  // the second pass draws the movie's own again
    }
}

TEST_F(FlashDrawTest, BitmapFillWithoutBitmapDrawsWhite) {
    qvFlashHandle h = LoadDrawn("shape 1\nfill bitmap 9 1 1 0 0 0 0\nrect 1 0,0 20,20\nend\nplace 1 1 colour=256,128,256,256,0,0,0,0\nframe\n");
    Draw(h);
    const auto drawn = batch.Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].texture, kFlashPlainTexture);
    // The missing bitmap counts as white and still goes through the colour transform: green is 255
    // * 128 / 256 = 127, or 0x7F.
    EXPECT_EQ(drawn[0].vertices[0].colour, 0xFFFF7FFFu);
    EXPECT_FLOAT_EQ(drawn[0].vertices[2].u, 0.0f);
    EXPECT_EQ(log.CountAtLevel(QV_LOG_ERROR), 1);
    Draw(h);
    EXPECT_EQ(log.CountAtLevel(QV_LOG_ERROR), 1);  // logged once
}

TEST_F(FlashDrawTest, MorphAtItsRatio) {
    struct Case {
        const char* place;
        float x0;
        uint32_t colour;
    };
    // The ratio counts in 65536ths. At 32768 red and blue are both 127.5, cut to 0x7F. At 65535
    // blue is 255 * 65535 / 65536, just under 255 and cut to 0xFE, so the end colour is not quite
    // reached.
    const Case cases[] = {{"place 1 1", 0.0f, 0xFFFF0000u},
                          {"place 1 1 ratio=32768", 10.0f, 0xFF7F007Fu},
                          {"place 1 1 ratio=65535", 20.0f, 0xFF0000FEu}};
    for (const Case& c : cases) {
        // Each "a>b" is one corner moving from its start to its end position. The first corner
        // goes from 0 to 20, which puts it at 10 halfway.
        qvFlashHandle h = LoadDrawn(std::string("morph 1\nfill solid 255 0 0 255 0 0 255 255\n"
                                                "rect 1 0,0>20,20 10,10>30,30\nend\n") +
                                    c.place + "\nframe\n");
        Draw(h);
        const auto drawn = batch.Drawn();
        ASSERT_EQ(drawn.size(), 1u) << c.place;
        EXPECT_NEAR(drawn[0].vertices[0].x, c.x0, 0.06f) << c.place;
        EXPECT_EQ(drawn[0].vertices[0].colour, c.colour) << c.place;
    }
}

// ---- Walks -------------------------------------------------------------------------------------

TEST_F(FlashDrawTest, MaskCoversItsDepthRange) {
    // The mask at depth 2 reaches depth 5: entries 3..5 draw under it, 6 closes it.
    std::string body = kRedRect;
    body += "shape 2\nfill solid 1 1 1 255\nrect 1 0,0 100,100\nend\nplace 2 2 clipdepth=5\n";
    for (int d = 3; d <= 6; ++d) {
        body += "place " + std::to_string(d) + " 1\n";
    }
    body += "frame\n";
    qvFlashHandle h = LoadDrawn(body);
    Draw(h);
    // Prims in order: mask opened (rect + triangles) before depth 3, drawn 3, 4, 5, erased before 6, drawn 6.
    std::vector<int> sequence;
    for (const auto& p : batch.prims) {
        // Reduces the primitives to a readable order: -2 opens a mask, -1 is another mask
        // primitive, 1 is visible drawing. The erase also reads as -1, because its rectangle
        // doesn't lie at the clear depth.
        sequence.push_back(p.texture == kFlashMaskTexture ? (p.vertices[0].z == kFlashMaskClearDepth ? -2 : -1) : 1);
    }
    // The mask is drawn once for depths 3 to 5, since it doesn't change between them.
    const std::vector<int> expected = {-2, -1, 1, 1, 1, -1, 1};
    EXPECT_EQ(sequence, expected);
    // The mask holds the 100x100 rectangle: two triangles in stage pixels.
    EXPECT_EQ(batch.prims[1].vertices.size(), 6u);
    EXPECT_FLOAT_EQ(batch.prims[1].vertices[1].x, 100.0f);
}

TEST_F(FlashDrawTest, SixtyFifthMaskIsDrawnButNotKept) {
    std::string body = "shape 2\nfill solid 1 1 1 255\nrect 1 0,0 100,100\nend\n" + std::string(kRedRect);
    for (int d = 1; d <= 65; ++d) {
        // A clip depth of 1000 keeps the masks open beyond depth 66, so none is closed before the
        // red rectangle is drawn.
        body += "place " + std::to_string(d) + " 2 clipdepth=1000\n";
    }
    body += "place 66 1\nframe\n";
    qvFlashHandle h = LoadDrawn(body);
    Draw(h);
    // One mask pass for the innermost of the 64 kept masks, then the red rectangle.
    const auto drawn = batch.Drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(batch.MaskPrims(), 2);
    // Six vertices are the two triangles of a single 100x100 rectangle, so the geometry of the
    // nested masks isn't added together.
    EXPECT_EQ(batch.prims[1].vertices.size(), 6u);
    EXPECT_EQ(log.CountAtLevel(QV_LOG_ERROR), 1);
}

TEST_F(FlashDrawTest, HooksCullingAndBounds) {
    const std::string body = std::string(kRedRect) +
                             "sprite 3\nplace 1 1\nframe\nend\n"
                             "place 1 3 name=inside\nplace 2 3 name=off x=400\nplace 3 3 name=\xB5secret x=50\nframe\n";
    qvFlashHandle h = LoadDrawn(body);
    Draw(h);
    // The clip moved to x=400 is culled before its hook runs. The one whose name starts with byte
    // 0xB5 is drawn, as the two primitives below show, but its name isn't reported.
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"root", "inside"}));
    EXPECT_EQ(batch.Drawn().size(), 2u);  // "off" lies right of the stage
    qvFlashClipHandle clip;
    ASSERT_TRUE(qvFlashGetTarget(&clip, h, "/inside"));
    EXPECT_FLOAT_EQ(qvFlashClipGetProperty(clip, kFlashPropWidth), 20.0f);
    EXPECT_FLOAT_EQ(qvFlashClipGetProperty(clip, kFlashPropHeight), 20.0f);
    ASSERT_TRUE(qvFlashGetTarget(&clip, h, "/off"));
    // Culling affects drawing alone: the clip off the stage still measures 30 - 10 = 20.
    EXPECT_FLOAT_EQ(qvFlashClipGetProperty(clip, kFlashPropWidth), 20.0f);
}

TEST_F(FlashDrawTest, EmptyClipMeasuresAsItsPoint) {
    qvFlashHandle h = LoadDrawn("sprite 3\nframe\nend\nplace 1 3 name=a x=30 y=40\nframe\n");
    Draw(h);
    qvFlashClipHandle clip;
    ASSERT_TRUE(qvFlashGetTarget(&clip, h, "/a"));
    qvFlashRect r;
    qvFlashClipGetRect(clip, kFlashPropScreenRect, &r);
    EXPECT_FLOAT_EQ(r.x, 30.0f);
    EXPECT_FLOAT_EQ(r.y, 40.0f);
    EXPECT_FLOAT_EQ(r.width, 0.0f);
    // A clip without content has a point as its bounds. With that point on the stage it isn't
    // culled, so its hook still runs.
    EXPECT_EQ(g_hooks, (std::vector<std::string>{"root", "a"}));
}

TEST_F(FlashDrawTest, DamagedShapeIsRefusedOnce) {
    // A sub-record claiming 200 triangles in a short record.
    qvFlashHandle h = LoadDrawn(
        "record 2 01000000000000000000000000000000000000001c000000080000000800c80001000000\n"
        "place 1 1\nframe\n");
    // LoadDrawn expects a handle, so the damage doesn't stop the movie from loading. Two draws
    // show that the shape stays refused without a second error.
    Draw(h);
    Draw(h);
    EXPECT_TRUE(batch.Drawn().empty());
    EXPECT_EQ(log.CountAtLevel(QV_LOG_ERROR), 1);
}

}  // namespace

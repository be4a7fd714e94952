// A 2-D picture drawn into a premultiplied-alpha target and laid over the back buffer with the 2-D
// template's composite kind, against the same picture drawn straight onto the back buffer, on OpenGL
// under the offscreen driver. The picture is a movie's kind of drawing: overlapping translucent quads
// of the plain kind at falling depths, and one quad clipped by a mask written into the depth buffer.
//
// Tolerance: each blend rounds to 8 bits (half a step). Drawn straight, a pixel under n layers carries
// n roundings; drawn into the target, its colour and its coverage carry n each, and the composite one
// more, each attenuated by what lies over it. With at most three layers on a pixel the two differ by no
// more than 3 + 1 steps; a target whose alpha is blended as its colour (no premultiplied pass) is off
// by tens of steps wherever a translucent layer lies on the background.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RenderGLFixture.h"
#include "SceneFixture.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRender2D.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderer.h"
#include "resimagebuilder/TextureImageWriter.h"

// A namespace of its own: the unity batch holds other tests' kWidth and Quad.
namespace render2dcomposite {

constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 96;
constexpr int32_t kColourKind = 2;   // the default format's colour stream
constexpr int32_t kTextureKind = 4;  // its texture coordinates
constexpr int32_t kTolerance = 4;    // 8-bit steps per channel (see above)
constexpr int32_t kBadAlphaDifference = 16;
constexpr float kDepthStep = -0.0001f;

struct Quad {
    float x0, y0, x1, y1;
    uint32_t argb;
    int32_t kind;  // kRender2DPlain or kRender2DMask
    float z;
};

// Three translucent layers and an opaque one over a part of them; then a mask (its rectangle at the
// far depth, its triangle-pair at 0, as a movie's mask pass writes it) clipping a quad that covers the
// whole rectangle, so that only the mask's inner square shows it.
const Quad kPicture[] = {
    {0.10f, 0.10f, 0.60f, 0.60f, 0x80FF2010, kRender2DPlain, 1 * kDepthStep},
    {0.30f, 0.30f, 0.90f, 0.80f, 0x4010E040, kRender2DPlain, 2 * kDepthStep},
    {0.20f, 0.50f, 0.70f, 0.95f, 0xC02040FF, kRender2DPlain, 3 * kDepthStep},
    {0.05f, 0.70f, 0.35f, 0.90f, 0xFFFFFF00, kRender2DPlain, 4 * kDepthStep},
    {0.60f, 0.05f, 0.95f, 0.45f, 0x00000000, kRender2DMask, -0.5f},
    {0.70f, 0.15f, 0.85f, 0.35f, 0x00000000, kRender2DMask, 0.0f},
    {0.55f, 0.00f, 1.00f, 0.50f, 0xA0F0F0F0, kRender2DPlain, 7 * kDepthStep},
};

class Render2DCompositeGLTest : public RenderGLFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Start(kWidth, kHeight, kDeviceLayer));
        ASSERT_TRUE(plain.Create(kRender2DPlain));
        ASSERT_TRUE(mask.Create(kRender2DMask));
        std::string error;
        TexturePixels p;
        p.width = kWidth;
        p.height = kHeight;
        p.argb.assign(static_cast<size_t>(kWidth) * kHeight, 0);
        image = std::make_unique<ResImageBuffer>(TextureBuildImage({p}, TextureImageDesc{0xCAC4Eull, 31, 1, 0x200}, &error));
        ASSERT_TRUE(qvRenderResource::Load2DB(pictureTexture, image->Data(), image->Size())) << error;
        picture = qvRenderTarget::CreateFromTexture(&pictureTexture, 0);
        ASSERT_NE(picture, nullptr);
        ASSERT_TRUE(composite.Create(kRender2DComposite, pictureTexture.bitmap));
        ASSERT_TRUE(MakeBatch(drawing, 16, 64));
        ASSERT_TRUE(MakeBatch(overlay, 1, 6));
        camera.SetProjection(kRenderCameraFov, static_cast<float>(kWidth) / kHeight);
        // The picture's own target starts transparent black with its depth cleared; the screen holds an
        // opaque colour.
        pictureClear.clearFlags = 0x3;
        screenClear.clearFlags = 0x3;
        screenClear.colour[0] = 0x30;
        screenClear.colour[1] = 0x60;
        screenClear.colour[2] = 0x90;
        screenClear.colour[3] = 0xFF;
    }

    void TearDown() override {
        drawing.Destroy();
        overlay.Destroy();
        composite.Release();
        plain.Release();
        mask.Release();
        qvRenderTarget::Delete(picture);
        pictureTexture.Unload();
        RenderGLFixture::TearDown();
    }

    bool MakeBatch(qvRenderBatch& batch, int32_t subs, int32_t vertices) {
        const uint32_t size = qvRenderBatch::GetMemorySize(subs, vertices, 0, nullptr, false);
        memory.emplace_back(size + 16);
        return batch.Create(memory.back().data(), size + 16, subs, vertices, 0, true, nullptr, "picture", false);
    }

    static void AddQuad(qvRenderBatch& batch, const Quad& q, uint8_t* material, float u0 = 0.0f, float v0 = 0.0f,
                        float u1 = 0.0f, float v1 = 0.0f) {
        batch.SetMaterial(material);
        batch.SetAttribute(kColourKind, 0, &q.argb);
        ASSERT_TRUE(batch.Begin(kGfxTriangleStrip, 4));
        const float corners[4][4] = {{q.x0, q.y0, u0, v0}, {q.x0, q.y1, u0, v1}, {q.x1, q.y0, u1, v0}, {q.x1, q.y1, u1, v1}};
        for (const auto& c : corners) {
            const float uv[2] = {c[2], c[3]};
            batch.SetAttribute(kTextureKind, 0, uv);
            batch.AddVertex(c[0], c[1], q.z);
        }
        ASSERT_GE(batch.End(), 0);
    }

    void FillPicture() {
        drawing.Clear();
        for (const Quad& q : kPicture) {
            ASSERT_NO_FATAL_FAILURE(AddQuad(drawing, q, q.kind == kRender2DMask ? mask.Body() : plain.Body()));
        }
    }

    // A screen scene over the back buffer, or (with a target) the picture's own. The scene keeps the
    // address of the target array.
    void SetupScene(qvRenderScene& scene, qvRenderTarget* target, uint32_t flags, const char* name) {
        if (target) {
            targets[0] = target;
        }
        ASSERT_TRUE(scene.Setup(&camera, target ? &pictureClear : &screenClear, target ? targets : nullptr, flags,
                                name, 0, true, nullptr));
        scene.word = 1;
    }

    void ReadFrame(std::vector<uint8_t>& out) {
        ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
        out.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0);
        ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, out.data()));
    }

    void DrawStraight(std::vector<uint8_t>& out) {
        qvRenderScene screen;
        ASSERT_NO_FATAL_FAILURE(SetupScene(screen, nullptr, 0, "SCREEN"));
        ASSERT_NO_FATAL_FAILURE(FillPicture());
        ASSERT_TRUE(screen.AddBatch(&drawing, true));
        ReadFrame(out);
        screen.Destroy();
    }

    void DrawComposited(uint32_t pictureFlags, std::vector<uint8_t>& out) {
        qvRenderScene own;
        qvRenderScene screen;
        ASSERT_NO_FATAL_FAILURE(SetupScene(own, picture, pictureFlags, "PICTURE"));
        ASSERT_NO_FATAL_FAILURE(SetupScene(screen, nullptr, 0, "SCREEN"));
        ASSERT_NO_FATAL_FAILURE(FillPicture());
        ASSERT_TRUE(own.AddBatch(&drawing, true));
        overlay.Clear();
        const Quad whole{0.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFFFF, kRender2DComposite, kDepthStep};
        ASSERT_NO_FATAL_FAILURE(AddQuad(overlay, whole, composite.Body(), 0.0f, 0.0f, 1.0f, 1.0f));
        ASSERT_TRUE(screen.AddBatch(&overlay, true));
        ReadFrame(out);
        own.Destroy();
        screen.Destroy();
    }

    // The largest difference of a colour channel over the picture.
    static int32_t LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        int32_t largest = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            if (i % 4 != 3) {
                largest = std::max(largest, std::abs(static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i])));
            }
        }
        return largest;
    }

    static uint32_t Pixel(const std::vector<uint8_t>& p, float x, float y) {
        const size_t at = (static_cast<size_t>(y * kHeight) * kWidth + static_cast<size_t>(x * kWidth)) * 4;
        uint32_t value = 0;
        memcpy(&value, p.data() + at, 4);
        return value & 0xFFFFFF;
    }

    qvRender2DMaterial plain;
    qvRender2DMaterial mask;
    qvRender2DMaterial composite;
    std::unique_ptr<ResImageBuffer> image;
    qvRenderTexture pictureTexture;
    qvRenderTarget* picture = nullptr;
    qvRenderTarget* targets[kRenderSceneTargets] = {};
    qvRenderBatch drawing;
    qvRenderBatch overlay;
    qvRenderCamera camera;
    qvRenderViewportClear pictureClear;
    qvRenderViewportClear screenClear;
    std::vector<std::vector<uint8_t>> memory;
};

TEST_F(Render2DCompositeGLTest, APictureCompositedFromAPremultipliedTargetShowsAsDrawnStraight) {
    std::vector<uint8_t> straight;
    std::vector<uint8_t> composited;
    ASSERT_NO_FATAL_FAILURE(DrawStraight(straight));
    ASSERT_NO_FATAL_FAILURE(DrawComposited(kRenderPassPremultiplied, composited));
    // The drawing is there at all: the background, a layer, the masked quad inside and outside its mask.
    EXPECT_EQ(Pixel(straight, 0.02f, 0.02f), 0x306090u) << "the background";
    EXPECT_NE(Pixel(straight, 0.15f, 0.15f), 0x306090u) << "the first layer";
    EXPECT_NE(Pixel(straight, 0.77f, 0.25f), Pixel(straight, 0.62f, 0.08f)) << "the mask clips the last quad";
    EXPECT_LE(LargestDifference(straight, composited), kTolerance);

    std::vector<uint8_t> plainAlpha;
    ASSERT_NO_FATAL_FAILURE(DrawComposited(0, plainAlpha));
    EXPECT_GT(LargestDifference(straight, plainAlpha), kBadAlphaDifference)
        << "without the premultiplied pass the target's alpha is not the picture's coverage";
}

}  // namespace render2dcomposite

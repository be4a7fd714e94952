// The whole road on OpenGL under the offscreen driver: an object bank written by our tools (quads and a
// height grid) is loaded, its instances are drawn through a camera scene, and the presented pixels show
// each object where the camera puts it, and nothing where an instance is hidden or beyond its levels.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RenderGLFixture.h"
#include "SceneFixture.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderHeightGrid.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderer.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
// Colours are compared as whole 32-bit values with alpha in the top byte, so black here means
// opaque black; a pixel of 0x00000000 would not match.
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kYellow = 0xFFFFFF00;

class SceneGLTest : public RenderGLFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Start(kWidth, kHeight, kNoLayers, [](qvRenderConfig& config) {
            config.instances = 64;
            config.hierarchyNodes = 16;
        }));
        // No material layer here: every face is drawn, whatever its winding.
        qvRenderStateCache::SetRenderStateCached(kGfxStateCullMode, 1);
    }

    // Finds the pixel of a world point through the camera and returns its four bytes as one value.
    // The point has to lie in view, because the offset comes straight from the projected position:
    // at px 10, py 2 it is (2 * 160 + 10) * 4 = 1320 bytes.
    uint32_t Probe(const std::vector<uint8_t>& pixels, const qvRenderCamera& camera, float x, float y, float z) {
        int32_t px = 0;
        int32_t py = 0;
        EXPECT_TRUE(ProjectToPixel(camera, qvMathVec{x, y, z, 1.0f}, kWidth, kHeight, &px, &py));
        uint32_t value = 0;
        memcpy(&value, pixels.data() + (static_cast<size_t>(py) * kWidth + px) * 4, 4);
        return value;
    }
};

TEST_F(SceneGLTest, AnObjectBankOfOurToolsDrawsWhereTheCameraSays) {
    const uint64_t red = qvRenderHashName("RedQuad");
    const uint64_t green = qvRenderHashName("GreenQuad");
    const uint64_t yellow = qvRenderHashName("YellowQuad");
    const uint64_t ground = qvRenderHashName("Ground");
    ObjectBankWriter writer;
    writer.AddObject(QuadObject(red, 1.5f, kRed));
    writer.AddObject(QuadObject(green, 1.5f, kGreen));
    writer.AddObject(QuadObject(yellow, 1.5f, kYellow));
    writer.AddHeightMap(FlatHeightMap(ground, 2, 4, 2.0f, 0.0f, kBlue));
    writer.AddTemplate(PlacedTemplate(qvRenderHashName("Left"), red, -5.0f, 3.0f, 0.0f));
    writer.AddTemplate(PlacedTemplate(qvRenderHashName("Right"), green, 5.0f, 3.0f, 0.0f));
    // Drawn only while its measure stays below 0.5: far too close a limit for where it stands.
    writer.AddTemplate(PlacedTemplate(qvRenderHashName("Far"), yellow, 0.0f, 3.0f, 0.0f, {0.5f}));
    // The map is 2 tiles of 4 cells of 2 units, so 16 units a side. Placed at -8, -8 it runs from
    // -8 to 8 in x and z, with its surface at y = -2.
    writer.AddTemplate(PlacedTemplate(qvRenderHashName("Floor"), ground, -8.0f, -2.0f, -8.0f));
    LoadedBank loaded(writer.Build());
    ASSERT_TRUE(loaded.loaded);

    qvRenderInstanceSet set;
    set.AddModel(&loaded.bank);
    qvRenderInstance* left = set.CreateInstanceOf(qvRenderHashName("Left"));
    qvRenderInstance* right = set.CreateInstanceOf(qvRenderHashName("Right"));
    qvRenderInstance* far = set.CreateInstanceOf(qvRenderHashName("Far"));
    qvRenderInstance* floor = set.CreateInstanceOf(qvRenderHashName("Floor"));
    ASSERT_TRUE(left && right && far && floor);
    std::vector<uint8_t> tileBytes(16);
    qvRenderHeightGrid grid;
    ASSERT_TRUE(grid.Setup(*floor, 0, tileBytes.data(), static_cast<uint32_t>(tileBytes.size())));

    qvRenderCamera camera;
    // The cast comes before the division: 160 / 120 in integers would give an aspect of 1 instead
    // of 1.333.
    camera.SetProjection(kRenderCameraFov, static_cast<float>(kWidth) / kHeight);
    camera.SetFromEyeTarget(qvMathVec{0.0f, 6.0f, 20.0f, 1.0f}, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    qvRenderViewportClear viewport;
    viewport.clearFlags = 0x3;
    // Alpha 255 in the clear colour is what lets untouched pixels equal kBlack.
    viewport.colour[3] = 255;
    qvRenderScene scene;
    ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "World", 0, true, nullptr));
    for (qvRenderInstance* instance : {left, right, far, floor}) {
        ASSERT_TRUE(scene.AddInstance(instance, false));
    }

    ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));
    EXPECT_EQ(Probe(pixels, camera, -5.0f, 3.0f, 0.0f), kRed);
    EXPECT_EQ(Probe(pixels, camera, 5.0f, 3.0f, 0.0f), kGreen);
    EXPECT_EQ(Probe(pixels, camera, 0.0f, -2.0f, 4.0f), kBlue) << "the height grid's ground";
    EXPECT_EQ(Probe(pixels, camera, 0.0f, 3.0f, 0.0f), kBlack) << "beyond its only level";
    // A black pixel alone could also mean that the quad was drawn elsewhere; the level shows that
    // none was chosen for the instance.
    EXPECT_EQ(far->level, kRenderLevelNone);
    EXPECT_EQ(Probe(pixels, camera, 0.0f, 8.0f, 0.0f), kBlack);

    // Hidden, the left quad goes; moved, the right one follows its matrix.
    left->flags |= kRenderInstanceHidden;
    // Row 3 of the matrix holds the position. Raised from y 3 to 6, the quad of half size 1.5
    // covers 4.5 to 7.5, so the probe at y 2, inside the old span of 1.5 to 4.5, must now find
    // black. The floor does not show there: the line from the eye through that point reaches y =
    // -2 at z = -20, past the floor's edge at -8.
    right->matrix[3] = qvMathVec{5.0f, 6.0f, 0.0f, 1.0f};
    ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));
    EXPECT_EQ(Probe(pixels, camera, -5.0f, 3.0f, 0.0f), kBlack);
    EXPECT_EQ(Probe(pixels, camera, 5.0f, 6.0f, 0.0f), kGreen);
    EXPECT_EQ(Probe(pixels, camera, 5.0f, 2.0f, 0.0f), kBlack);
    // The expected height is the level of the samples, 0, and not the -2 at which the floor's
    // template places it.
    EXPECT_FLOAT_EQ(grid.GetHeight(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f}), 0.0f);

    // Taken down from user to owner: the scene refers to the instances, and the instances come
    // from the bank. The loaded bank was declared before the set and the scene, so its destructor
    // runs after theirs.
    scene.Destroy();
    for (qvRenderInstance* instance : {left, right, far, floor}) {
        set.FreeInstance(instance);
    }
    set.RemoveModel(&loaded.bank);
}

}  // namespace

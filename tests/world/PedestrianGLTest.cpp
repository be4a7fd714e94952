// Pedestrians on OpenGL under the offscreen driver: two characters of a bank written by our writer,
// given looks and left in their bind pose, are submitted each frame and show where they stand; both
// are handed to the shadow manager as casters.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/WorldEffectLinks.h"
#include "world/WorldEffectHooks.h"
#include "../data/DataTestSupport.h"
#include "../qvRender/SceneFixture.h"
#include "GLRenderLibrary.h"
#include "RecordingShadowSink.h"
#include "pedestrianwriter/PedestrianBankWriter.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderLifecycle.h"
#include "qvRender/qvRenderTextureCache.h"
#include "window/Window.h"
#include "world/GServicePedestrian.h"

namespace {

// Draws two pedestrians into a small offscreen GL target and judges the result by single pixels of
// the front buffer. Each frame evaluates an animation record, links its bones to the pedestrian,
// submits the pedestrian to the scene and then draws. The probe points are given in world space
// and projected through the same camera that the scene uses, so the checks follow the camera if it
// moves.
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;  // the writer's characters are red quads 1 wide, 1.8 high

class PedestrianGLTest : public FileServiceTest {
protected:
    void SetUp() override {
        FileServiceTest::SetUp();
        InstallWorldEffectHooks();
        ASSERT_NO_FATAL_FAILURE(gl.Start(kWidth, kHeight, 64));
    }
    void TearDown() override {
        GetPedestrianService().Term();
        // The sink is a local of the test body and is already gone here, so the global pointer
        // must not keep its address.
        g_shadowCasterSink = nullptr;
        SetWorldEffectHooks(WorldEffectHooks{});
        gl.Stop();
        FileServiceTest::TearDown();
    }

    // Turns a world point into a pixel and reads its four bytes as one number. With a width of
    // 160, pixel x 10, y 2 starts at byte (2 * 160 + 10) * 4 = 1320. On a little-endian machine
    // the bytes blue, green, red, alpha read as 0xAARRGGBB, the form of kRed and kBlack.
    uint32_t Probe(const std::vector<uint8_t>& pixels, const qvRenderCamera& camera, float x, float y, float z) {
        int32_t px = 0;
        int32_t py = 0;
        EXPECT_TRUE(ProjectToPixel(camera, qvMathVec{x, y, z, 1.0f}, kWidth, kHeight, &px, &py));
        uint32_t value = 0;
        memcpy(&value, pixels.data() + (static_cast<size_t>(py) * kWidth + px) * 4, 4);
        return value;
    }

    GLRenderLibrary gl;
};

TEST_F(PedestrianGLTest, TwoPedestriansInTheirBindPoseDrawWhereTheyStand) {
    Write(DataRoot() + "CHARACTERS/PEDESTRIANS.bnk", BuildPedestrianBank(PedestrianBankDesc{}));
    GServicePedestrian& service = GetPedestrianService();
    ASSERT_TRUE(service.Init(nullptr));
    RecordingShadowSink shadows;
    g_shadowCasterSink = &shadows;

    qvRenderCamera camera;
    camera.SetProjection(kRenderCameraFov, static_cast<float>(kWidth) / kHeight);
    camera.SetFromEyeTarget(qvMathVec{0.0f, 1.0f, 8.0f, 1.0f}, qvMathVec{0.0f, 1.0f, 0.0f, 1.0f});
    qvRenderViewportClear viewport;
    viewport.clearFlags = 0x3;
    // Opaque alpha, so that a pixel nothing was drawn on equals kBlack, whose top byte is 0xFF.
    viewport.colour[3] = 255;
    qvRenderScene scene;
    ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "World", 0, true, nullptr));

    const float places[2] = {-2.0f, 2.0f};
    PedestrianInstance* pedestrians[2];
    PedestrianAnimRecord* records[2];
    for (int i = 0; i < 2; ++i) {
        pedestrians[i] = service.AcquireInstance(i);
        records[i] = service.AcquireAnimRecord(i);
        ASSERT_TRUE(pedestrians[i] && records[i]);
        PedestrianLook look;
        look.Randomise();
        // Replaces the set that Randomise may have picked, so the look and the skeleton bound
        // below use the same index.
        look.set = i;
        pedestrians[i]->SetLook(look);
        ASSERT_NE(pedestrians[i]->renderInstance, nullptr);
        ASSERT_TRUE(records[i]->BindSkeleton(i));
        pedestrians[i]->castsShadow = 1;
        // Row 3 of the matrix holds the position, which puts the two at x -2 and 2, clear of the
        // middle.
        pedestrians[i]->renderInstance->matrix[3] = qvMathVec{places[i], 0.0f, 0.0f, 1.0f};
    }
    for (int frame = 0; frame < 2; ++frame) {
        // Starts the caster count afresh each frame, so the check after the loop sees the 2
        // casters of the last frame and not 4 from both.
        shadows.NewFrame();
        for (int i = 0; i < 2; ++i) {
            records[i]->Evaluate(0.016f);
            // Linking comes after Evaluate and before Submit, so the pedestrian is submitted with
            // this frame's bones.
            pedestrians[i]->LinkBones(records[i]);
            pedestrians[i]->Submit(&scene);
        }
        ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));
    // Height 0.9 is half of the 1.8 high quads, so the probes aim at the middle of each figure
    // rather than at an edge.
    EXPECT_EQ(Probe(pixels, camera, -2.0f, 0.9f, 0.0f), kRed);
    EXPECT_EQ(Probe(pixels, camera, 2.0f, 0.9f, 0.0f), kRed);
    EXPECT_EQ(Probe(pixels, camera, 0.0f, 0.9f, 0.0f), kBlack) << "nobody between them";
    EXPECT_EQ(shadows.casterCount, 2);
    // The addresses are compared: the render instance points at the record's own matrices, so the
    // record must stay alive while the pedestrian is drawn.
    EXPECT_EQ(pedestrians[1]->renderInstance->palette, records[1]->GetBoneMatrices());

    // A pedestrian that stops is no longer drawn.
    pedestrians[0]->Release();
    ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    // Only the second pedestrian is submitted again, so the pixels read below come from a frame in
    // which the released one has no part.
    pedestrians[1]->Submit(&scene);
    ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));
    EXPECT_EQ(Probe(pixels, camera, -2.0f, 0.9f, 0.0f), kBlack);
    EXPECT_EQ(Probe(pixels, camera, 2.0f, 0.9f, 0.0f), kRed);
    // The scene is destroyed inside the test body, while GL still runs; TearDown stops it
    // afterwards.
    scene.Destroy();
}

}  // namespace

// A traffic vehicle of a generated bank on OpenGL under the offscreen driver: built by the car-state
// service, posted by its model into the world's scene, it shows in its own colour where the camera puts
// it, and the lamps of its light bar light and go dark in turn at their pixels over the frames.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "../qvRender/RenderGLFixture.h"
#include "../qvRender/SceneFixture.h"
#include "CarsTestSupport.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/TrafficDisplayModel.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderStateCache.h"
#include "world/WorldRenderScene.h"

namespace {

using namespace cars_test;

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr uint32_t kBody = 0xFF2850C8;
constexpr uint32_t kLampRed = 0xFFFF0000;
constexpr uint32_t kLampGreen = 0xFF00FF00;
constexpr uint32_t kLampBlue = 0xFF0000FF;
constexpr uint32_t kLampAmber = 0xFFFFA000;
constexpr float kBodyHeight = 0.8f;
constexpr float kRoof = 1.5f;

// The render library on OpenGL, started after the car world and stopped after it.
class GLRenderer : public RenderGLFixture {
public:
    void TestBody() override {}
    void Begin() {
        Start(kWidth, kHeight, kNoLayers, [](qvRenderConfig& config) {
            config.instances = 512;
            config.hierarchyNodes = 512;
        });
        qvRenderStateCache::SetRenderStateCached(kGfxStateCullMode, 1);
    }
    void End() { RenderGLFixture::TearDown(); }
};

// A coloured square of the body, level at `height`.
MeshDesc Square(float half, float height, uint32_t argb) {
    MeshDesc mesh;
    mesh.positions = {-half, height, -half, half, height, -half, half, height, half, -half, height, half};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    mesh.colours.assign(4, argb);
    return mesh;
}

class TrafficModelGL : public CarWorld {
protected:
    void SetUp() override {
        CarWorld::SetUp();
        renderer.Begin();
    }
    void TearDown() override {
        SetWorldRenderScene(nullptr);
        scene.Destroy();
        if (car) {
            service->ReleaseCarStateEx(car, false, false);
        }
        CarWorld::TearDown();
        renderer.End();
    }
    uint32_t Probe(const std::vector<uint8_t>& pixels, float x, float y, float z) {
        int32_t px = 0;
        int32_t py = 0;
        EXPECT_TRUE(ProjectToPixel(camera, qvMathVec{x, y, z, 1.0f}, kWidth, kHeight, &px, &py));
        uint32_t value = 0;
        std::memcpy(&value, pixels.data() + (static_cast<size_t>(py) * kWidth + px) * 4, 4);
        return value;
    }

    GLRenderer renderer;
    qvRenderCamera camera;
    qvRenderViewportClear viewport;
    qvRenderScene scene;
    CarState* car = nullptr;
};

TEST_F(TrafficModelGL, AGeneratedTrafficVehicleDrawsInItsColourAndItsLampsTakeTurns) {
    TrafficBankSpec spec;
    spec.models = {Square(1.2f, kBodyHeight, kBody), Square(1.2f, kBodyHeight, kBody)};
    spec.lampColours = {kLampRed, kLampGreen, kLampBlue, kLampAmber};
    spec.roofHeight = kRoof;
    std::string error;
    const ByteBuffer bank = BuildTrafficBank(spec, &error);
    ASSERT_FALSE(bank.empty()) << error;
    WriteBank("Traffic/TR_Van", bank);
    car = service->CreateCar(kSampleTraffic, -1, -1, 0, false, kCarLoadNoSound | kCarLoadNoPhysics, false, nullptr,
                             kCarCreateTraffic, -1, true);
    ASSERT_NE(car, nullptr);
    auto* model = static_cast<TrafficDisplayModel*>(car->GetTrafficModel());
    ASSERT_NE(model, nullptr);
    for (uint32_t type : {static_cast<uint32_t>(kObjectImageType), static_cast<uint32_t>(kResourceImageType)}) {
        uint32_t size = 0;
        ASSERT_NE(model->banks[0].handle->FindFirst(kResourceImageKind, type, &size), nullptr);
        EXPECT_LE(size, kSharedImageSize);
    }
    EXPECT_TRUE(model->banks[0].IsObjectImageBound());
    ASSERT_TRUE(model->installed);
    ASSERT_NE(model->lampFlares[3][3], nullptr);

    camera.SetProjection(kRenderCameraFov, static_cast<float>(kWidth) / kHeight);
    camera.SetFromEyeTarget(qvMathVec{0.0f, 7.0f, 4.0f, 1.0f}, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    viewport.clearFlags = 0x3;
    viewport.colour[3] = 255;
    ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "World", 0, true, nullptr));
    SetWorldRenderScene(&scene);

    // Near and forced visible: the detailed body and its light bar; the bar switched on.
    car->motion.forceVisible = 1;
    car->motion.lights[kCarLightGyro] = 1;
    model->poseFlag = 1;  // no shadow planes over the body
    model->UpdateNodes(*car->GetWorldTransform());
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    std::set<uint32_t> seen[kTrafficLampCount];
    bool bodySeen = true;
    for (int32_t frame = 0; frame < 24; ++frame) {
        model->Update(0.05f, 0.05f * static_cast<float>(frame));
        model->Draw();
        ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
        ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));
        bodySeen = bodySeen && Probe(pixels, 0.8f, kBodyHeight, 0.8f) == kBody;
        for (int32_t lamp = 0; lamp < kTrafficLampCount; ++lamp) {
            seen[lamp].insert(Probe(pixels, -0.9f + 0.6f * static_cast<float>(lamp), kRoof, 0.0f));
        }
    }
    EXPECT_TRUE(bodySeen) << "the body in its own colour on every frame";
    for (int32_t lamp = 0; lamp < kTrafficLampCount; ++lamp) {
        SCOPED_TRACE(lamp);
        // Lit with the first pair (green over red) or the second (amber over blue), and dark between.
        EXPECT_TRUE(seen[lamp].count(kLampGreen) || seen[lamp].count(kLampAmber));
        EXPECT_TRUE(seen[lamp].count(kBody)) << "dark at times: the body shows through";
        EXPECT_EQ(seen[lamp].count(kLampRed), 0u);
        EXPECT_EQ(seen[lamp].count(kLampBlue), 0u);
    }
    // Switched off, the bar stays dark.
    car->motion.lights[kCarLightGyro] = 0;
    model->Update(0.05f, 2.0f);
    model->Draw();
    ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));
    for (int32_t lamp = 0; lamp < kTrafficLampCount; ++lamp) {
        EXPECT_EQ(Probe(pixels, -0.9f + 0.6f * static_cast<float>(lamp), kRoof, 0.0f), kBody);
    }
}

}  // namespace

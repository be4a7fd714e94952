// A traffic vehicle of a generated bank on OpenGL under the offscreen driver: built by the car-state
// service, posted by its model into the world's scene, it shows in its own colour where the camera puts
// it, and the lamps of its light bar light and go dark in turn at their pixels over the frames, over its
// detailed body and over its low-detail one alike; its parts draw in the vehicle's own colour.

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
#include "qvRender/qvRenderShaderRegistry.h"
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
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBankGrey = 0xFF808080;  // the generated banks' texture
constexpr uint32_t kDeviceStateBytes = 614400;  // the game's figure
constexpr float kBodyHeight = 0.8f;
constexpr float kPartHeight = 1.0f;
constexpr float kRoof = 1.5f;

// The render library on OpenGL, started after the car world and stopped after it.
class GLRenderer : public RenderGLFixture {
public:
    void TestBody() override {}
    // Without the device layer the device draws its fixed pipeline; with it, the materials' shaders.
    void Begin(bool shaders) {
        const Layers layers = shaders ? kDeviceLayer : kNoLayers;
        Start(kWidth, kHeight, layers, [](qvRenderConfig& config) {
            config.instances = 512;
            config.hierarchyNodes = 512;
            config.deviceStateBytes = kDeviceStateBytes;  // room for the shaders' constant maps
        });
        qvRenderStateCache::SetRenderStateCached(kGfxStateCullMode, 1);
    }
    void End() { RenderGLFixture::TearDown(); }
};

class TrafficModelGL : public CarWorld {
protected:
    void SetUp() override {
        CarWorld::SetUp();
        renderer.Begin(WithShaders());
    }
    virtual bool WithShaders() const { return false; }
    void TearDown() override {
        SetWorldRenderScene(nullptr);
        scene.Destroy();
        if (car) {
            service->ReleaseCarStateEx(car, false, false);
        }
        CarWorld::TearDown();
        renderer.End();
    }
    // The model of a traffic car of a bank built from `spec`, in the world scene under the camera.
    TrafficDisplayModel* CreateInScene(const TrafficBankSpec& spec) {
        std::string error;
        const ByteBuffer bank = BuildTrafficBank(spec, &error);
        EXPECT_FALSE(bank.empty()) << error;
        WriteBank("Traffic/TR_Van", bank);
        car = service->CreateCar(kSampleTraffic, -1, -1, 0, false, kCarLoadNoSound | kCarLoadNoPhysics, false, nullptr,
                                 kCarCreateTraffic, -1, true);
        auto* model = car ? static_cast<TrafficDisplayModel*>(car->GetTrafficModel()) : nullptr;
        if (!model) {
            return nullptr;
        }
        camera.SetProjection(kRenderCameraFov, static_cast<float>(kWidth) / kHeight);
        camera.SetFromEyeTarget(qvMathVec{0.0f, 7.0f, 4.0f, 1.0f}, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
        viewport.clearFlags = 0x3;
        viewport.colour[3] = 255;
        EXPECT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "World", 0, true, nullptr));
        SetWorldRenderScene(&scene);
        model->poseFlag = 1;  // no shadow planes over the body
        model->UpdateNodes(*car->GetWorldTransform());
        return model;
    }
    // One frame of the model drawn and read back.
    void RunFrame(TrafficDisplayModel* model, float t, std::vector<uint8_t>& pixels) {
        model->Update(0.05f, t);
        model->Draw();
        ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
        ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));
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
    spec.models = {LevelRectangle(1.2f, 1.2f, kBodyHeight, kBody), LevelRectangle(1.2f, 1.2f, kBodyHeight, kBody)};
    spec.lampColours = {kLampRed, kLampGreen, kLampBlue, kLampAmber};
    spec.roofHeight = kRoof;
    TrafficDisplayModel* model = CreateInScene(spec);
    ASSERT_NE(model, nullptr);
    for (uint32_t type : {static_cast<uint32_t>(kObjectImageType), static_cast<uint32_t>(kResourceImageType)}) {
        uint32_t size = 0;
        ASSERT_NE(model->banks[0].handle->FindFirst(kResourceImageKind, type, &size), nullptr);
        EXPECT_LE(size, kSharedImageSize);
    }
    EXPECT_TRUE(model->banks[0].IsObjectImageBound());
    ASSERT_TRUE(model->installed);
    ASSERT_NE(model->lampFlares[3][3], nullptr);

    // Near: forced visible it shows its detailed body, else its low-detail one; the light bar stands on
    // either and, switched on, its lamps take turns.
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    car->motion.lights[kCarLightGyro] = 1;
    for (const uint8_t forced : {1, 0}) {
        SCOPED_TRACE(forced ? "the detailed body" : "the low-detail body");
        car->motion.forceVisible = forced;
        std::set<uint32_t> seen[kTrafficLampCount];
        bool bodySeen = true;
        for (int32_t frame = 0; frame < 24; ++frame) {
            RunFrame(model, 0.05f * static_cast<float>(frame), pixels);
            ASSERT_EQ(model->lod, 3) << "the near level";
            ASSERT_EQ(model->EffectiveLod(), forced ? 3 : 2);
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
    }
    // Switched off, the bar stays dark.
    car->motion.lights[kCarLightGyro] = 0;
    RunFrame(model, 2.0f, pixels);
    for (int32_t lamp = 0; lamp < kTrafficLampCount; ++lamp) {
        EXPECT_EQ(Probe(pixels, -0.9f + 0.6f * static_cast<float>(lamp), kRoof, 0.0f), kBody);
    }
}

// The same with the device layer: the materials draw with their shaders.
class TrafficModelShadersGL : public TrafficModelGL {
protected:
    bool WithShaders() const override { return true; }
};

// A part draws the vehicle's own copy of its material, in the colour the part materials were given as far
// as that colour's alpha says; a damaged part shows its bank's material again.
TEST_F(TrafficModelShadersGL, APartDrawsInItsVehiclesColourAndDamagedInItsBanksMaterial) {
    TrafficBankSpec spec;
    spec.models = {LevelRectangle(1.2f, 1.2f, kBodyHeight, kBody), LevelRectangle(1.2f, 1.2f, kBodyHeight, kBody)};
    spec.gyro = false;
    spec.partModels = {{"HO", LevelRectangle(0.5f, 0.5f, kPartHeight, kWhite)}};
    TrafficDisplayModel* model = CreateInScene(spec);
    ASSERT_NE(model, nullptr);
    constexpr int32_t kHood = 1;  // "HO"
    ASSERT_TRUE(model->partClones[kHood].Valid());
    EXPECT_EQ(qvRenderGetShaderRegistry().FindShaders(model->partClones[kHood], nullptr, nullptr), kRenderFamilyTinted);
    car->motion.forceVisible = 1;  // the detailed body, which carries the parts
    struct Case {
        const char* name;
        uint8_t colour[4];
        bool damaged;
        uint32_t expected;
    };
    const Case cases[] = {
        {"never given a colour: as its bank's material", {0, 0, 0, 0}, false, kBankGrey},
        {"an opaque colour, whole", {255, 0, 0, 255}, false, 0xFF800000},
        {"a clear colour, not at all", {0, 255, 0, 0}, false, kBankGrey},
        {"damaged: the bank's material", {255, 0, 0, 255}, true, kBankGrey},
    };
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->SetGroupColours(c.colour, c.colour, 0.0f, 0, true);
        model->colourApplied = 1;
        if (c.damaged) {
            model->SetPartDamaged(kHood, true);
        }
        RunFrame(model, 0.0f, pixels);
        EXPECT_EQ(Probe(pixels, 0.0f, kPartHeight, 0.2f), c.expected);
        EXPECT_EQ(Probe(pixels, 0.9f, kBodyHeight, 0.9f), kBody) << "the body keeps its own colour";
    }
}

// A lamp part's copy glows while its light function is on: the headlights light the front-left part
// (its "P_FL" material's third intensity) up to full brightness, and it is its own grey again once off.
TEST_F(TrafficModelShadersGL, ALampPartGlowsWhileItsLightIsOn) {
    TrafficBankSpec spec;
    spec.models = {LevelRectangle(1.2f, 1.2f, kBodyHeight, kBody), LevelRectangle(1.2f, 1.2f, kBodyHeight, kBody)};
    spec.gyro = false;
    spec.partModels = {{"FL", LevelRectangle(0.5f, 0.5f, kPartHeight, kWhite)}};
    TrafficDisplayModel* model = CreateInScene(spec);
    ASSERT_NE(model, nullptr);
    constexpr int32_t kFrontLeft = 7;  // "FL"
    ASSERT_TRUE(model->partClones[kFrontLeft].Valid());
    car->motion.forceVisible = 1;
    const uint8_t none[4] = {0, 0, 0, 0};
    model->SetGroupColours(none, none, 0.0f, 0, true);
    model->colourApplied = 1;  // the copies follow their sources each frame
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    struct Case {
        const char* name;
        uint8_t headlights;
        uint32_t expected;
    };
    const Case cases[] = {
        {"off: its own grey", 0, kBankGrey},
        {"on: lit up to white", 1, kWhite},
        {"off again", 0, kBankGrey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        car->motion.lights[kCarLightHeadlight] = c.headlights;
        RunFrame(model, 0.0f, pixels);
        EXPECT_EQ(Probe(pixels, 0.0f, kPartHeight, 0.2f), c.expected);
        EXPECT_EQ(Probe(pixels, 0.9f, kBodyHeight, 0.9f), kBody) << "the body does not glow";
    }
}

}  // namespace

// The car and motorbike display models of generated banks on OpenGL under the offscreen driver: built by
// the car-state service and seen by a fixed camera, the car shows its body in its own colour and its
// four wheels where the camera puts them, is drawn at its new place once it has moved, and is not drawn
// as the player's car while the view hides the player's body; the bike likewise, its fork rising with
// its suspension; the player's own bike shows the rider's helmet across the top of the picture in the
// helmet view only. With the device layer's shaders, a body
// drawn in its bank's "PAINT" material shows the body colour the model gave its paint, as far as that
// colour's alpha says, and one drawn in its dirty "GLASS" gathers the windscreens' dirt.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../qvRender/RenderGLFixture.h"
#include "../qvRender/SceneFixture.h"
#include "CarsTestSupport.h"
#include "cars/BikeDisplayModel.h"
#include "cars/CarDisplayModel.h"
#include "cars/CarDisplayTuning.h"
#include "cars/CarHooks.h"
#include "cars/GSCarCommon.h"
#include "cars/GServiceCarColors.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/VehicleMaterialTypes.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderStateCache.h"
#include "vehiclebankwriter/CarColorsBankWriter.h"
#include "vehiclebankwriter/CommonCarBankWriter.h"
#include "world/WorldRenderScene.h"

namespace {

using namespace cars_test;

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr uint32_t kPaint = 0xFFC83228;
constexpr uint32_t kHelmet = 0xFF3050A0;
constexpr float kBodyHeight = 0.8f;
constexpr float kWheelX = 0.8f;   // the generated body's brake discs, rims and tyres
constexpr float kWheelY = 0.35f;
constexpr float kWheelZ = 1.3f;
constexpr float kBodyProbeX = 0.38f;
constexpr float kBodyProbeZ = 0.85f;
constexpr float kMove = 1.5f;

constexpr uint32_t kDeviceStateBytes = 614400;  // the game's figure: room for the shaders' constant maps

class GLRenderer : public RenderGLFixture {
public:
    void TestBody() override {}
    // Without the device layer the device draws its fixed pipeline; with it, the materials' shaders.
    void Begin(bool shaders) {
        Start(kWidth, kHeight, shaders ? kDeviceLayer : kNoLayers, [](qvRenderConfig& config) {
            config.instances = 1024;
            config.hierarchyNodes = 1024;
            config.deviceStateBytes = kDeviceStateBytes;
        });
        qvRenderStateCache::SetRenderStateCached(kGfxStateCullMode, 1);
    }
    void End() { RenderGLFixture::TearDown(); }
};

CarState* g_player = nullptr;

class DisplayModelGL : public CarWorld {
protected:
    void SetUp() override {
        CarWorld::SetUp();
        renderer.Begin(WithShaders());
        camera.SetProjection(kRenderCameraFov, static_cast<float>(kWidth) / kHeight);
        camera.SetFromEyeTarget(qvMathVec{0.0f, 7.0f, 4.0f, 1.0f}, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
        clear.clearFlags = 0x3;
        clear.colour[3] = 255;
        ASSERT_TRUE(world.Setup(&camera, &clear, nullptr, 0, "World", 0, true, nullptr));
        SetWorldRenderScene(&world);
        CarHooks hooks;
        hooks.playerCarState = [] { return g_player; };
        SetCarHooks(hooks);
        for (const char* rim : {"rim/Sport/Star_F", "rim/Sport/Star_R", "rim/Sport/Mesh_FR"}) {
            WritePart(rim);
        }
    }
    virtual bool WithShaders() const { return false; }
    void TearDown() override {
        g_player = nullptr;
        SetWorldRenderScene(nullptr);
        SetHelmetRenderScene(nullptr);
        world.Destroy();
        helmet.Destroy();
        if (car) {
            service->ReleaseCarStateEx(car, false, false);
        }
        display->FreeHelmet();
        GetCarCommonService().Term();
        CarWorld::TearDown();
        renderer.End();
    }
    CarState* Create(int32_t id) {
        return service->CreateCar(id, -1, -1, 0, false, kCarLoadNoSound | kCarLoadNoPhysics, true, nullptr,
                                  kCarCreateAiOpponent, -1, true);
    }
    // Draws the model's frame and reads it back.
    void DrawFrame(VehicleDisplayModel& model) {
        model.Update(0.02f, 0.0f);
        model.Draw();
        ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
        pixels.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0);
        ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));
    }
    uint32_t Pixel(int32_t x, int32_t y) const {
        uint32_t value = 0;
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || pixels.empty()) {
            ADD_FAILURE() << "no pixel at " << x << ", " << y;
            return value;
        }
        std::memcpy(&value, pixels.data() + (static_cast<size_t>(y) * kWidth + x) * 4, 4);
        return value;
    }
    uint32_t Probe(float x, float y, float z) {
        int32_t px = 0;
        int32_t py = 0;
        if (!ProjectToPixel(camera, qvMathVec{x, y, z, 1.0f}, kWidth, kHeight, &px, &py)) {
            ADD_FAILURE() << "not in view: " << x << ", " << y << ", " << z;
            return 0;
        }
        return Pixel(px, py);
    }
    uint32_t Clear() const { return Pixel(0, kHeight - 1); }
    // The last frame as a PPM picture under the build's picture folder, for a person to look at.
    void KeepPicture(const std::string& name) const {
        std::filesystem::create_directories(MRV_TEST_PICTURES);
        std::ofstream out(std::string(MRV_TEST_PICTURES) + "/" + name, std::ios::binary);
        out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint32_t argb = Pixel(x, y);
                const char rgb[3] = {static_cast<char>(argb >> 16), static_cast<char>(argb >> 8), static_cast<char>(argb)};
                out.write(rgb, 3);
            }
        }
    }

    // The sample car with a body of two level rectangles of `colour` drawn in `material`, its interior
    // written, created and installed; null, with the failure said, otherwise.
    CarDisplayModel* CreateCarDrawnIn(const char* material, uint32_t colour = 0xFFFFFFFF) {
        VehicleBankSpec spec;
        spec.models = {LevelRectangle(0.45f, 1.0f, kBodyHeight, colour), LevelRectangle(0.45f, 1.0f, kBodyHeight, colour),
                       LevelRectangle(0.1f, 0.1f, 0.0f, kPaint), LevelRectangle(0.1f, 0.1f, 0.0f, kPaint)};
        spec.modelMaterials = {material, material};
        WriteBody("forge_falcon", spec);
        WriteInterior("forge_falcon_I");
        car = Create(kSampleCar);
        auto* model = car != nullptr ? dynamic_cast<CarDisplayModel*>(car->displayModel) : nullptr;
        if (model == nullptr || !model->installed) {
            ADD_FAILURE() << "the car drawn in " << material << " was not made and installed";
            return nullptr;
        }
        return model;
    }

    GLRenderer renderer;
    qvRenderCamera camera;
    qvRenderCamera second;
    qvRenderViewportClear clear;
    qvRenderViewportClear depthOnly;
    qvRenderScene world;
    qvRenderScene helmet;
    CarState* car = nullptr;
    std::vector<uint8_t> pixels;
};

TEST_F(DisplayModelGL, TheCarShowsItsBodyAndWheelsFollowsItsCarAndHidesAsThePlayersUnseenBody) {
    VehicleBankSpec spec;
    spec.models = {LevelRectangle(0.45f, 1.0f, kBodyHeight, kPaint), LevelRectangle(0.45f, 1.0f, kBodyHeight, kPaint),
                   LevelRectangle(0.1f, 0.1f, 0.0f, kPaint), LevelRectangle(0.1f, 0.1f, 0.0f, kPaint)};
    WriteBody("forge_falcon", spec);
    WriteInterior("forge_falcon_I");
    car = Create(kSampleCar);
    ASSERT_NE(car, nullptr);
    auto* model = dynamic_cast<CarDisplayModel*>(car->displayModel);
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->installed);
    model->poseFlag = 1;  // no shadow plane over the wheels
    model->PoseFromCarState(*car);

    DrawFrame(*model);
    EXPECT_EQ(model->lod, 4) << "near: the brake discs and their rims";
    const uint32_t background = Clear();
    // Points of the body that nothing else covers: parts drawn without a material do not test depth.
    EXPECT_EQ(Probe(kBodyProbeX, kBodyHeight, kBodyProbeZ), kPaint);
    EXPECT_EQ(Probe(-kBodyProbeX, kBodyHeight, -kBodyProbeZ), kPaint);
    for (float x : {-kWheelX, kWheelX}) {
        for (float z : {-kWheelZ, kWheelZ}) {
            SCOPED_TRACE(testing::Message() << "wheel at " << x << ", " << z);
            const uint32_t wheel = Probe(x, kWheelY, z);
            EXPECT_NE(wheel, background);
            EXPECT_NE(wheel, kPaint);
        }
    }

    // Forward: drawn at its new place, gone from the old one's rear.
    car->motion.matrices[1].row[3].z += kMove;
    model->PoseFromCarState(*car);
    DrawFrame(*model);
    EXPECT_EQ(Probe(kBodyProbeX, kBodyHeight, kBodyProbeZ + kMove), kPaint);
    EXPECT_EQ(Probe(-kBodyProbeX, kBodyHeight, -kBodyProbeZ), background);
    EXPECT_NE(Probe(kWheelX, kWheelY, kWheelZ + kMove), background);
    EXPECT_EQ(Probe(kWheelX, kWheelY, -kWheelZ), background);

    // The player's own car while the view hides the player's body, then shows it again.
    car->local = 1;
    car->driveMode = kCarDriveHuman;
    display->viewFlags = 0;
    DrawFrame(*model);
    EXPECT_EQ(Probe(kBodyProbeX, kBodyHeight, kBodyProbeZ + kMove), background);
    EXPECT_EQ(Probe(kWheelX, kWheelY, kWheelZ + kMove), background);
    display->viewFlags = kViewFlagPlayerBody;
    DrawFrame(*model);
    EXPECT_EQ(Probe(kBodyProbeX, kBodyHeight, kBodyProbeZ + kMove), kPaint);
}

// The bike seen from its right side, far enough for its middle level of detail (the bike itself, not
// the rider view): its body, fork and wheels show in their colours where the camera puts them; the fork
// rises with the front suspension; the bike is drawn at its new place once it has moved, and not drawn
// as the player's bike while the view hides the player's body.
TEST_F(DisplayModelGL, TheBikeShowsItsBodyForkAndWheelsFollowsItsCarAndHidesAsThePlayersUnseenBody) {
    BikeLook look;
    look.body = kPaint;
    const GDatabaseCarSummary* row = GetDatabaseService().FindRecord(kSampleBike);
    ASSERT_NE(row, nullptr);
    VehicleBankSpec spec;
    spec.bike = true;
    spec.bikeModels = BikeSideMeshes(look);
    WriteBody(row->bankName, spec);
    InteriorBankSpec interior;
    interior.bike = true;
    WriteInterior(std::string(row->bankName) + "_I", interior);
    car = Create(kSampleBike);
    ASSERT_NE(car, nullptr);
    auto* bike = dynamic_cast<BikeDisplayModel*>(car->displayModel);
    ASSERT_NE(bike, nullptr);
    ASSERT_TRUE(bike->installed);
    ASSERT_NE(bike->cockpit, nullptr) << "with its rider view";
    bike->poseFlag = 1;  // no shadow plane under the wheels
    camera.SetProjection(0.25f, static_cast<float>(kWidth) / kHeight);
    camera.SetFromEyeTarget(qvMathVec{16.0f, 0.55f, 0.5f, 1.0f}, qvMathVec{0.0f, 0.55f, 0.5f, 1.0f});

    // The front suspension sets how far the fork stands above its rest (the fork is upright: up 1).
    car->wheelCount = 2;
    const float forkRest = bike->classFloats[kBikeForkLength] * bike->classFloats[kBikeForkUp];
    auto suspend = [&](float lift) {
        for (int32_t i = 0; i < 2; ++i) {
            car->wheels[i].values[4] = forkRest + (i == 0 ? lift : 0.0f) - car->GetBoxSize()[1] * 0.5f -
                                       car->wheels[i].hubHeightOffset;
        }
        bike->UpdateWheels(*car, 0.02f);
    };
    const float forkZ = kBikeForkAt[2];
    const float forkLow = kBikeForkAt[1] - look.forkHalf[1] + 0.1f;   // the fork's at rest, the wheel's raised
    const float forkHigh = kBikeForkAt[1] + look.forkHalf[1] + 0.12f;  // above the fork at rest, its top raised
    const float bodyY = look.bodyCentreY;
    const float wheelY = kBikeFrontWheelAt[1] - 0.13f;  // clear of the fork and of the flat rims and tyres
    const float wheelZ = 0.15f;                         // from the wheel's centre, away from the fork
    suspend(0.0f);
    DrawFrame(*bike);
    EXPECT_EQ(bike->lod, 3);
    const uint32_t background = Clear();
    EXPECT_EQ(Probe(0.0f, bodyY, 0.0f), kPaint);
    EXPECT_EQ(Probe(0.0f, bodyY, -0.3f), kPaint);
    EXPECT_EQ(Probe(0.0f, forkLow, forkZ), look.fork);
    EXPECT_EQ(Probe(0.0f, forkHigh, forkZ), background);
    EXPECT_EQ(Probe(0.0f, wheelY, kBikeFrontWheelAt[2] + wheelZ), look.wheel);
    EXPECT_EQ(Probe(0.0f, wheelY, kBikeRearWheelAt[2] - wheelZ), look.wheel);

    // The fork rises with its suspension and the wheel shows under it.
    suspend(0.2f);
    DrawFrame(*bike);
    EXPECT_EQ(Probe(0.0f, forkHigh, forkZ), look.fork);
    EXPECT_EQ(Probe(0.0f, forkLow, forkZ), look.wheel);
    EXPECT_EQ(Probe(0.0f, bodyY, 0.0f), kPaint) << "the body stays";

    // Forward: drawn at its new place, gone from the old one's rear.
    constexpr float kBikeMove = 1.0f;
    car->motion.matrices[1].row[3].z += kBikeMove;
    suspend(0.2f);
    DrawFrame(*bike);
    EXPECT_EQ(bike->lod, 3);
    EXPECT_EQ(Probe(0.0f, bodyY, kBikeMove), kPaint);
    EXPECT_EQ(Probe(0.0f, bodyY, -0.3f), background);
    EXPECT_EQ(Probe(0.0f, forkHigh, forkZ + kBikeMove), look.fork);
    EXPECT_EQ(Probe(0.0f, wheelY, kBikeFrontWheelAt[2] + wheelZ + kBikeMove), look.wheel);
    EXPECT_EQ(Probe(0.0f, wheelY, kBikeRearWheelAt[2] - wheelZ), background);

    // The player's own bike while the view hides the player's body, then shows it again.
    car->local = 1;
    car->driveMode = kCarDriveHuman;
    display->viewFlags = 0;
    DrawFrame(*bike);
    EXPECT_EQ(Probe(0.0f, bodyY, kBikeMove), background);
    EXPECT_EQ(Probe(0.0f, forkHigh, forkZ + kBikeMove), background);
    EXPECT_EQ(Probe(0.0f, wheelY, kBikeFrontWheelAt[2] + wheelZ + kBikeMove), background);
    display->viewFlags = kViewFlagPlayerBody;
    DrawFrame(*bike);
    EXPECT_EQ(Probe(0.0f, bodyY, kBikeMove), kPaint);
    EXPECT_EQ(Probe(0.0f, forkHigh, forkZ + kBikeMove), look.fork);
}

TEST_F(DisplayModelGL, ThePlayersBikeShowsTheHelmetInTheHelmetViewOnly) {
    CommonCarBankDesc desc;
    std::string error;
    ASSERT_TRUE(AddCommonCarHelmet(desc, kHelmet, &error)) << error;
    ByteBuffer bank;
    ASSERT_TRUE(BuildCommonCarBank(desc, bank, &error)) << error;
    Write(DataRoot() + "Vehicules/common_Car.bnk", bank);
    ASSERT_TRUE(GetCarCommonService().Init(nullptr));
    display->CreateHelmet();
    ASSERT_NE(display->helmet, nullptr);
    // The second view draws after the world over its depth, near enough for what sits before the eye.
    depthOnly.clearFlags = 0x2;
    ASSERT_TRUE(helmet.Setup(&second, &depthOnly, nullptr, 0, "Helmet", 0, true, nullptr));
    helmet.view.SetNearFar(0.1f, 3.0f);
    SetHelmetRenderScene(&helmet);

    const GDatabaseCarSummary* row = GetDatabaseService().FindRecord(kSampleBike);
    ASSERT_NE(row, nullptr);
    VehicleBankSpec spec;
    spec.bike = true;
    WriteBody(row->bankName, spec);
    InteriorBankSpec interior;
    interior.bike = true;
    WriteInterior(std::string(row->bankName) + "_I", interior);
    car = Create(kSampleBike);
    ASSERT_NE(car, nullptr);
    auto* bike = dynamic_cast<BikeDisplayModel*>(car->displayModel);
    ASSERT_NE(bike, nullptr);
    bike->poseFlag = 1;
    bike->PoseFromCarState(*car);
    car->local = 1;
    car->driveMode = kCarDriveHuman;
    g_player = car;

    struct Case {
        uint32_t flags;
        bool player;
        bool helmetShown;
    };
    for (const Case& c : {Case{kViewFlagPlayerBody | kViewFlagFirstPerson, true, true},
                          Case{kViewFlagPlayerBody, true, false},
                          Case{kViewFlagPlayerBody | kViewFlagFirstPerson, false, false}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " player " << c.player);
        display->viewFlags = c.flags;
        g_player = c.player ? car : nullptr;
        DrawFrame(*bike);
        const uint32_t top = Pixel(kWidth / 2, 3);
        const uint32_t bottom = Pixel(kWidth / 2, kHeight - 3);
        EXPECT_EQ(top == kHelmet, c.helmetShown);
        EXPECT_NE(bottom, kHelmet) << "the helmet's band covers the top of the view only";
    }
}

// The body's windows draw the body's glass, but the interior's on the player's car seen from inside
// close up; other cars, views from outside and far views keep the body's.
TEST_F(DisplayModelGL, ThePlayersWindowsShowTheInteriorGlassFromInsideCloseUp) {
    CarDisplayModel* model = CreateCarDrawnIn("GLASS");
    ASSERT_NE(model, nullptr);
    model->poseFlag = 1;
    model->PoseFromCarState(*car);
    ASSERT_TRUE(model->glass.Valid());
    ASSERT_TRUE(model->interiorGlass.Valid());
    ASSERT_NE(model->glass.body, model->interiorGlass.body);
    const qvRenderInstance* body = model->nodes[kNodeRoot].node->instance;
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->Material(0), model->glass.body) << "the template names the body's glass";

    struct Case {
        const char* name;
        bool player;
        uint32_t flags;
        float eyeHeight;
        bool interior;
    };
    const Case cases[] = {
        {"the player's, from the cockpit", true, kViewFlagPlayerBody | kViewFlagFirstPerson, 1.5f, true},
        {"the player's, from inside", true, kViewFlagPlayerBody | kViewFlagInside, 1.5f, true},
        {"the player's, from outside", true, kViewFlagPlayerBody, 1.5f, false},
        {"the player's, from the cockpit but far", true, kViewFlagPlayerBody | kViewFlagFirstPerson, 7.0f, false},
        {"another car, from the cockpit", false, kViewFlagPlayerBody | kViewFlagFirstPerson, 1.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        car->local = c.player ? 1 : 0;
        car->driveMode = c.player ? kCarDriveHuman : kCarDriveAiOpponent;
        display->viewFlags = c.flags;
        camera.SetFromEyeTarget(qvMathVec{0.0f, c.eyeHeight, 1.0f, 1.0f}, qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
        DrawFrame(*model);
        EXPECT_EQ(body->Material(0), c.interior ? model->interiorGlass.body : model->glass.body);
    }
    // Without the interior's glass the windows keep what they draw.
    model->interiorGlass = qvRenderModel{};
    model->SwapMaterial(false);
    EXPECT_EQ(body->Material(0), model->glass.body);
    display->viewFlags = kViewFlagPlayerBody;
}

class DisplayModelShadersGL : public DisplayModelGL {
protected:
    bool WithShaders() const override { return true; }
};

// The body drawn in the paint material its bank names: the paint draws the body's own look tinted by
// the body colour the model's paint group was given, as far as its alpha says.
TEST_F(DisplayModelShadersGL, AnUnpaintedBodyShowsItsOwnLookAndAPaintedOneItsBodyColour) {
    CarDisplayModel* model = CreateCarDrawnIn("PAINT");
    ASSERT_NE(model, nullptr);
    const qvRenderModel paint = qvRenderModel::Find(model->banks[0].resource, qvRenderHashName("PAINT"));
    ASSERT_TRUE(paint.Valid());
    EXPECT_EQ(qvRenderGetShaderRegistry().FindShaders(paint, nullptr, nullptr), kRenderFamilyPaint);
    qvRenderInstanceNode* root = model->nodes[kNodeRoot].node;
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->instance, nullptr);
    EXPECT_EQ(root->instance->Material(0), paint.body) << "the body's template names the bank's paint";
    EXPECT_EQ(root->instance->materialOverride, nullptr);
    model->poseFlag = 1;
    model->PoseFromCarState(*car);

    const uint8_t none[4] = {0, 0, 0, 0};
    model->SetGroupColour(none, 3, false);
    DrawFrame(*model);
    const uint32_t background = Clear();
    const uint32_t plain = Probe(kBodyProbeX, kBodyHeight, kBodyProbeZ);
    ASSERT_NE(plain, background);
    // Channel 0 red, 1 green, 2 blue, 3 alpha of a pixel read as 0xAARRGGBB.
    auto channel = [](uint32_t pixel, int32_t c) {
        const int32_t shift = c == 3 ? 24 : 16 - 8 * c;
        return static_cast<int32_t>((pixel >> shift) & 0xFF);
    };
    struct Case {
        const char* name;
        uint8_t colour[4];
    };
    const Case cases[] = {
        {"opaque red: red whole", {255, 0, 0, 255}},
        {"opaque blue-green", {0, 128, 255, 255}},
        {"half-clear green: half way", {0, 255, 0, 128}},
        {"clear: as unpainted", {255, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->SetGroupColour(c.colour, 3, false);
        DrawFrame(*model);
        const uint32_t painted = Probe(kBodyProbeX, kBodyHeight, kBodyProbeZ);
        const float a = c.colour[3] / 255.0f;
        for (int32_t ch = 0; ch < 3; ++ch) {
            const float tint = 1.0f + (c.colour[ch] / 255.0f - 1.0f) * a;
            EXPECT_NEAR(channel(painted, ch), channel(plain, ch) * tint, 2.0f) << "channel " << ch;
        }
        EXPECT_EQ(channel(painted, 3), 255);
    }
}

// A body given the model's own copy of its paint draws that copy: the bank's paint turned red leaves it
// as it was, and the copy turned red paints it.
TEST_F(DisplayModelShadersGL, ABodyDrawsTheModelsOwnCopyOfItsPaint) {
    CarDisplayModel* model = CreateCarDrawnIn("PAINT");
    ASSERT_NE(model, nullptr);
    model->poseFlag = 1;
    model->PoseFromCarState(*car);
    const uint8_t none[4] = {0, 0, 0, 0};
    model->SetGroupColour(none, 3, false);
    qvRenderInstance* body = model->nodes[kNodeRoot].node->instance;
    ASSERT_NE(body, nullptr);
    model->CloneInstanceMaterials(&body, 1);
    ASSERT_TRUE(model->clones[0].Valid());
    ASSERT_EQ(body->Material(0), model->clones[0].body);
    DrawFrame(*model);
    const uint32_t plain = Probe(kBodyProbeX, kBodyHeight, kBodyProbeZ);
    ASSERT_NE(plain, Clear());
    ASSERT_GT((plain >> 8) & 0xFF, 16u) << "a look with green in it";

    const uint8_t red[4] = {255, 0, 0, 255};
    model->SetGroupColour(red, 3, false);
    DrawFrame(*model);
    EXPECT_EQ(Probe(kBodyProbeX, kBodyHeight, kBodyProbeZ), plain) << "the bank's paint is not the model's";

    const float copyRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(model->clones[0].GetObject(0).ParameterByIdentifier(213), copyRed, sizeof copyRed);
    DrawFrame(*model);
    const uint32_t painted = Probe(kBodyProbeX, kBodyHeight, kBodyProbeZ);
    EXPECT_NEAR(static_cast<int32_t>((painted >> 16) & 0xFF), static_cast<int32_t>((plain >> 16) & 0xFF), 2);
    EXPECT_LE(painted & 0xFF, 2u) << "no blue left";
    EXPECT_LE((painted >> 8) & 0xFF, 2u) << "no green left";
}

// A part drawn in the interior colour's satin "C1_SAT" (a bike's body, which its interior colours reach)
// shows the satin's first colour; repainted in a paint, the group's materials draw the model's clone of
// the paint, and the part shows the paint's body colour.
TEST_F(DisplayModelShadersGL, ASatinPartRepaintedInAPaintDrawsThePaintsColour) {
    CarColorDesc blue;
    blue.name = "BLUE_SATIN";
    blue.first.family = kMaterialSatin;
    blue.first.parameters = {{122, {0.0f, 0.0f, 1.0f, 1.0f}}};
    blue.second = blue.first;
    CarColorDesc red;
    red.name = "RED";
    red.first.family = kMaterialPaint;
    red.first.parameters = {{213, {1.0f, 0.0f, 0.0f, 1.0f}}};
    red.second = red.first;
    red.second.family = kMaterialPaintN;
    ByteBuffer bank;
    std::string error;
    ASSERT_TRUE(BuildCarColorsBank({blue, red}, bank, &error)) << error;
    Write(DataRoot() + "Vehicules/colors.bnk", bank);
    ASSERT_TRUE(GetCarColorsService().Init(nullptr));
    struct ColoursTerm {
        ~ColoursTerm() { GetCarColorsService().Term(); }
    } term;
    CarDisplayModel* model = CreateCarDrawnIn("C1_SAT");
    ASSERT_NE(model, nullptr);
    model->poseFlag = 1;
    model->PoseFromCarState(*car);
    model->kind = kVehicleModelBike;
    auto red8 = [](uint32_t p) { return (p >> 16) & 0xFF; };
    auto green8 = [](uint32_t p) { return (p >> 8) & 0xFF; };
    auto blue8 = [](uint32_t p) { return p & 0xFF; };

    model->SetMaterialTexture("BLUE_SATIN", 1);
    DrawFrame(*model);
    const uint32_t satin = Probe(kBodyProbeX, kBodyHeight, kBodyProbeZ);
    EXPECT_GT(blue8(satin), 64u);
    EXPECT_LE(red8(satin), 2u);
    EXPECT_LE(green8(satin), 2u);

    const qvRenderModel clone = model->SetMaterialTexture("RED", 1);
    model->kind = kVehicleModelCar;
    ASSERT_TRUE(clone.Valid());
    ASSERT_EQ(model->nodes[kNodeRoot].node->instance->Material(0), clone.body);
    DrawFrame(*model);
    const uint32_t painted = Probe(kBodyProbeX, kBodyHeight, kBodyProbeZ);
    EXPECT_GT(red8(painted), 64u);
    EXPECT_LE(green8(painted), 2u);
    EXPECT_LE(blue8(painted), 2u);
}

// A body drawn in its bank's light material "LGT_FL" glows while one of that lamp's lights is on (the
// brake lights, the left indicator), up to 2.5 times its own colour; a light of the other side leaves it
// as it is, and so does switching everything off again.
TEST_F(DisplayModelShadersGL, ALightMaterialGlowsWhileOneOfItsLightsIsOn) {
    constexpr uint32_t kGrey = 0xFF404040;
    CarDisplayModel* model = CreateCarDrawnIn("LGT_FL", kGrey);
    ASSERT_NE(model, nullptr);
    const qvRenderModel lamp = qvRenderModel::Find(model->banks[0].resource, qvRenderHashName("LGT_FL"));
    ASSERT_TRUE(lamp.Valid());
    EXPECT_EQ(qvRenderGetShaderRegistry().FindShaders(lamp, nullptr, nullptr), kRenderFamilyPlain);
    ASSERT_EQ(model->nodes[kNodeRoot].node->instance->Material(0), lamp.body);
    model->poseFlag = 1;
    model->PoseFromCarState(*car);

    DrawFrame(*model);
    const uint32_t own = Probe(kBodyProbeX, kBodyHeight, kBodyProbeZ);
    ASSERT_NE(own, Clear());
    auto channel = [](uint32_t pixel, int32_t c) { return static_cast<int32_t>((pixel >> (16 - 8 * c)) & 0xFF); };
    struct Case {
        const char* name;
        int32_t light;
        bool glows;
    };
    const Case cases[] = {
        {"brake lights", kCarLightBrake, true},
        {"right indicator: the other side", kCarLightRight, false},
        {"left indicator", kCarLightLeft, true},
        {"all off again", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(car->motion.lights, 0, sizeof car->motion.lights);
        if (c.light >= 0) {
            car->motion.lights[c.light] = 1;
        }
        DrawFrame(*model);
        const uint32_t seen = Probe(kBodyProbeX, kBodyHeight, kBodyProbeZ);
        for (int32_t ch = 0; ch < 3; ++ch) {
            const float expected = c.glows ? std::min(channel(own, ch) * 2.5f, 255.0f) : static_cast<float>(channel(own, ch));
            EXPECT_NEAR(channel(seen, ch), expected, 2.0f) << "channel " << ch;
        }
    }
    std::memset(car->motion.lights, 0, sizeof car->motion.lights);
}

// A body drawn in its bank's "FLARE" material grows with its distance from the eye: its own size closer
// than the flare scale start, twice its size (about its origin) past start + length with a ratio of 2.
TEST_F(DisplayModelShadersGL, AFlareGrowsWithItsDistanceFromTheEye) {
    CarDisplayModel* model = CreateCarDrawnIn("FLARE");
    ASSERT_NE(model, nullptr);
    const qvRenderModel flare = qvRenderModel::Find(model->banks[0].resource, qvRenderHashName("FLARE"));
    ASSERT_TRUE(flare.Valid());
    EXPECT_EQ(qvRenderGetShaderRegistry().FindShaders(flare, nullptr, nullptr), kRenderFamilyFlare);
    model->poseFlag = 1;
    model->PoseFromCarState(*car);
    float* scaleSet = reinterpret_cast<float*>(flare.GetObject(0).ParameterByIdentifier(122));
    ASSERT_NE(scaleSet, nullptr);
    EXPECT_EQ(scaleSet[0], 20.0f) << "the tuned flare scale start";

    struct Case {
        const char* name;
        float scale[4];
        bool grown;
    };
    const Case cases[] = {
        {"the eye nearer than the scale start", {20.0f, 25.0f, 2.0f, 0.0f}, false},
        {"past start and length", {0.5f, 0.5f, 2.0f, 0.0f}, true},
        {"past them with a ratio of 1", {0.5f, 0.5f, 1.0f, 0.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(scaleSet, c.scale, sizeof c.scale);
        DrawFrame(*model);
        const uint32_t background = Clear();
        EXPECT_NE(Probe(0.2f, kBodyHeight * (c.grown ? 2.0f : 1.0f), 0.4f), background) << "the quad's middle";
        EXPECT_EQ(Probe(0.0f, kBodyHeight * 2.0f, 1.8f) != background, c.grown) << "only a grown quad covers this";
    }
}

// A body drawn in the dirty glass its bank names: clean, its own look; dusty as far as the windscreens'
// dirt times its alpha coefficient says; clean again with the glass dirt switched off.
TEST_F(DisplayModelShadersGL, DirtyGlassGathersTheWindscreensDirt) {
    CarDisplayModel* model = CreateCarDrawnIn("GLASS");
    ASSERT_NE(model, nullptr);
    const qvRenderModel glass = qvRenderModel::Find(model->banks[0].resource, qvRenderHashName("GLASS"));
    ASSERT_TRUE(glass.Valid());
    EXPECT_EQ(qvRenderGetShaderRegistry().FindShaders(glass, nullptr, nullptr), kRenderFamilyDirtyGlass);
    model->poseFlag = 1;
    model->PoseFromCarState(*car);

    CarDisplayTuning& tuning = GetCarDisplayTuning();
    const CarDisplayTuning saved = tuning;
    tuning.glassDirtMax = 0.0f;  // no growth: the coefficient stays as set
    struct Case {
        const char* name;
        float dirt;
        float alpha;
        bool on;
        float dusty;  // how far the glass shows the dust
    };
    const Case cases[] = {
        {"clean", 0.0f, 0.8f, true, 0.0f},
        {"half dusty", 0.5f, 1.0f, true, 0.5f},
        {"dusty, by the alpha coefficient", 1.0f, 0.8f, true, 0.8f},
        {"switched off: clean", 1.0f, 0.8f, false, 0.0f},
    };
    const float dust[3] = {0.47f, 0.42f, 0.34f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tuning.glassDirt = c.dirt;
        tuning.glassDirtAlpha = c.alpha;
        tuning.glassDirtOn = c.on;
        model->UpdateGlassDirt(0.0f);
        DrawFrame(*model);
        const uint32_t pixel = Probe(kBodyProbeX, kBodyHeight, kBodyProbeZ);
        for (int32_t ch = 0; ch < 3; ++ch) {
            const float expected = 255.0f * (1.0f + (dust[ch] - 1.0f) * c.dusty);
            EXPECT_NEAR(static_cast<float>((pixel >> (16 - 8 * ch)) & 0xFF), expected, 2.0f) << "channel " << ch;
        }
    }
    tuning = saved;
    qvRenderClearGlobalConstants();
}

// The cockpit's screen draws with its "GPS" material: the interior's own map until the HUD's map
// target is bound to it, then that texture; the screen lights itself, so the cockpit's shading of its
// vertices (kInteriorGpsShade) does not darken it.
TEST_F(DisplayModelShadersGL, TheCockpitsScreenShowsItsMapTexture) {
    VehicleBankSpec spec;  // a body of small parts low down, clear of the screen
    spec.models = {LevelRectangle(0.1f, 0.1f, 0.0f, kPaint), LevelRectangle(0.1f, 0.1f, 0.0f, kPaint),
                   LevelRectangle(0.1f, 0.1f, 0.0f, kPaint), LevelRectangle(0.1f, 0.1f, 0.0f, kPaint)};
    WriteBody("forge_falcon", spec);
    WriteInterior("forge_falcon_I");
    car = Create(kSampleCar);
    ASSERT_NE(car, nullptr);
    auto* model = dynamic_cast<CarDisplayModel*>(car->displayModel);
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->installed);
    model->InstallInterior();
    ASSERT_TRUE(model->interiorInstalled);
    model->poseFlag = 1;
    model->PoseFromCarState(*car);
    model->RefreshViewLighting(*car);  // the view's refresh draws the interior with the body
    const float* at = kInteriorGpsAt;
    camera.SetFromEyeTarget(qvMathVec{at[0], at[1] + 2.0f, at[2] + 1.0f, 1.0f}, qvMathVec{at[0], at[1], at[2], 1.0f});

    const qvRenderModel screen = qvRenderModel::Find(model->banks[1].resource, qvRenderHashName("GPS"));
    ASSERT_TRUE(screen.Valid());
    EXPECT_EQ(qvRenderGetShaderRegistry().FindShaders(screen, nullptr, nullptr), kRenderFamilyGpsScreen);
    DrawFrame(*model);
    const uint32_t own = Probe(at[0], at[1], at[2]);
    EXPECT_EQ(own, 0xFF808080u) << "the interior's own map, grey, unshaded by the screen's vertex colour";

    ResImageBuffer hudImage(CommonCarTexture("HUD_MAP", 0xFF10C010u, false));
    qvRenderTexture hud;
    ASSERT_TRUE(qvRenderResource::Load2DB(hud, hudImage.Image(), hudImage.Size()));
    model->BindGpsScreen(&hud);
    DrawFrame(*model);
    EXPECT_EQ(Probe(at[0], at[1], at[2]), 0xFF10C010u) << "the HUD's map on the screen";
    EXPECT_NE(Probe(0.0f, at[1], at[2]), 0xFF10C010u) << "only the screen shows it, not the needles beside it";
    model->BindGpsScreen(nullptr);
    DrawFrame(*model);
    EXPECT_EQ(Probe(at[0], at[1], at[2]), own) << "the interior's own map again";
    hud.Unload();
}

}  // namespace

namespace {

// The car made from its look, seen side on at its front left wheel: the wheel shows its rim over its
// tyre, and turning the wheel (its angular speed over a frame) moves the rim's spokes, while a frame
// with the wheel still draws the same pixels again.
TEST_F(DisplayModelShadersGL, TheLooksWheelShowsItsRimAndItsSpokesMoveAsItTurns) {
    const CarLook look;
    std::string error;
    const ByteBuffer rim = BuildLookRimBank(look, &error);
    ASSERT_FALSE(rim.empty()) << error;
    for (const char* name : {"rim/Sport/Star_F", "rim/Sport/Star_R", "rim/Sport/Mesh_FR"}) {
        WriteBank(name, rim);
    }
    VehicleBankSpec spec;
    spec.look = look;
    WriteBody("forge_falcon", spec);
    WriteInterior("forge_falcon_I");
    car = Create(kSampleCar);
    ASSERT_NE(car, nullptr);
    auto* model = dynamic_cast<CarDisplayModel*>(car->displayModel);
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->installed);
    ASSERT_NE(model->rims[0], nullptr);
    car->wheelCount = 4;
    const float* hub = look.hubs[0];
    camera.SetFromEyeTarget(qvMathVec{hub[0] + 3.0f, hub[1], hub[2], 1.0f}, qvMathVec{hub[0], hub[1], hub[2], 1.0f});
    int32_t cx = 0, cy = 0, ex = 0, ey = 0;
    ASSERT_TRUE(ProjectToPixel(camera, qvMathVec{hub[0], hub[1], hub[2], 1.0f}, kWidth, kHeight, &cx, &cy));
    ASSERT_TRUE(ProjectToPixel(camera, qvMathVec{hub[0], hub[1] + look.rimRadius * 0.8f, hub[2], 1.0f}, kWidth, kHeight,
                               &ex, &ey));
    const int32_t reach = std::abs(ey - cy);
    ASSERT_GT(reach, 6) << "the rim is large enough to tell its spokes";
    // The rim's face: the pixels within its radius about the hub.
    auto rimPixels = [&] {
        std::vector<uint32_t> out;
        for (int32_t y = cy - reach; y <= cy + reach; ++y) {
            for (int32_t x = cx - reach; x <= cx + reach; ++x) {
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= reach * reach) {
                    out.push_back(Pixel(x, y));
                }
            }
        }
        return out;
    };
    auto turn = [&](float angularSpeed) {
        for (int32_t i = 0; i < 4; ++i) {
            car->SetWheelReading(i, angularSpeed, 0.0f, look.hubs[i][1]);
        }
        model->UpdateWheels(*car, 0.02f);
        DrawFrame(*model);
    };
    turn(0.0f);
    KeepPicture("car_wheel_side.ppm");
    const std::vector<uint32_t> still = rimPixels();
    const uint32_t background = Clear();
    EXPECT_GT(std::count_if(still.begin(), still.end(), [&](uint32_t p) { return p != background; }),
              static_cast<long>(still.size() * 9 / 10))
        << "the rim covers its disc";
    std::vector<uint32_t> shades(still);
    std::sort(shades.begin(), shades.end());
    EXPECT_GE(std::unique(shades.begin(), shades.end()) - shades.begin(), 2) << "spokes and the dish between them";
    turn(0.0f);
    EXPECT_EQ(rimPixels(), still) << "a still wheel draws the same";
    turn(15.0f);  // 0.3 radians in the frame: a fifth of the way between two spokes and more
    const std::vector<uint32_t> turned = rimPixels();
    int32_t changed = 0;
    for (size_t i = 0; i < turned.size(); ++i) {
        changed += turned[i] != still[i] ? 1 : 0;
    }
    EXPECT_GT(changed, static_cast<int32_t>(turned.size() / 10)) << "the spokes moved";
}

}  // namespace

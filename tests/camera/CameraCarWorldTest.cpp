// The camera following a real car: the sample car made from generated banks on the physics test ground,
// the camera service on the sample camera sets with its game links (the car's vehicle, its database
// row, the physics queries), stepped by the physics step's peers and run each frame by the car-state
// update, as the running game wires them.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <new>
#include <sstream>

#include "../cars/CarsTestSupport.h"
#include "camera/CCameraSteady.h"
#include "camera/GSCamera.h"
#include "camerawriter/CameraWriter.h"
#include "frame/PostFXControls.h"
#include "frame/CWorldOriginListener.h"
#include "qvMath/qvMathMatrix.h"

namespace {

using namespace cars_test;

class CameraPeers : public PhysicsStepPeers {
public:
    bool UpdateCameraStep(float dt, float t) override { return GetCameraService().UpdatePhysicsStep(dt, t, 0); }
};

GServiceCarState* g_cars = nullptr;

class CameraCarWorld : public CarWorld {
protected:
    void SetUp() override {
        CarWorld::SetUp();
        ResetCamera();
        GSCamera& camera = GetCameraService();
        g_cars = service.get();
        camera.playerCar = [] { return g_cars->GetPlayerCarState(); };
        for (int32_t type = 0; type < 12; ++type) {
            camera.AddCamera(type);
        }
        std::ifstream in(MRV_SAMPLE_CAMERAS, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<uint8_t> file;
        std::string error;
        ASSERT_TRUE(CameraWriterBuild(text.str(), file, &error)) << error;
        ASSERT_TRUE(camera.LoadData(file.data(), static_cast<uint32_t>(file.size())));
        physics->peers = &peers;
        physics->cameraShiftHook = [](const qvMathVec& shift) { GetCameraService().OnOriginShift(shift); };
        CarHooks hooks;
        hooks.updateCamera = [](float dt) {
            GSCamera& c = GetCameraService();
            c.FrameUpdate(dt);
            c.CopyToMainCamera();
            c.UpdateRenderCamera();
        };
        SetCarHooks(hooks);
    }
    void TearDown() override {
        ResetCamera();
        g_cars = nullptr;
        CarWorld::TearDown();
    }
    static void ResetCamera() {
        GSCamera& s = GetCameraService();
        s.Term();
        s.~GSCamera();
        new (&s) GSCamera();
        ResetCameraCarShared();
        GetPostFXControls().radialBlur = PostFXRadialBlur{};
    }

    void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            service->Update(0.01f, 0.0f);
            physics->Step(0.01f, 0.0f);
        }
        service->Update(0.01f, 0.0f);
    }
    // A point of the car in the renderer's view space (the camera looks along minus z).
    qvMathVec InView(const qvMathVec& local) const {
        const qvMathMatrix& m = car->phys.motionMatrix;
        const qvMathVec p{m.row[3].x + local.x * m.row[0].x + local.y * m.row[1].x + local.z * m.row[2].x,
                          m.row[3].y + local.x * m.row[0].y + local.y * m.row[1].y + local.z * m.row[2].y,
                          m.row[3].z + local.x * m.row[0].z + local.y * m.row[1].z + local.z * m.row[2].z, 1.0f};
        return qvMathMat44TransformPoint(p, GetCameraService().RenderCamera.view);
    }

    // The sample car on the test ground, the player's, with the physics running.
    void CreatePlayerCar() {
        WriteSampleCarBanks();
        ASSERT_NE(physics->CreateTestGround(0.0f), nullptr);
        CarCreateRequest request;
        request.transform = CarIdentityMatrix();
        request.transform.row[3].y = 1.0f;
        request.hasTransform = 1;
        request.option2 = 1;
        request.value = 2;
        car = service->CreateCar(kSampleCar, 0, -1, 0, false, kCarLoadNoSound, true, &request, kCarCreatePlayer, -1,
                                 true);
        physics->paused = 0;
    }

    CameraPeers peers;
    CarState* car = nullptr;
};

TEST_F(CameraCarWorld, ChaseAndBumperViewsFollowTheCarThroughAnOriginShift) {
    CreatePlayerCar();
    ASSERT_NE(car, nullptr);
    GSCamera& camera = GetCameraService();
    camera.SetViewByIndex(0, 0, 1.0f);
    Frames(60);

    // The far chase of the cars' set: behind and above the car, the car ahead and below the centre.
    ASSERT_NE(camera.CurrentCamera, nullptr);
    EXPECT_STREQ(camera.CurrentCamera->Name, "FAR CHASE");
    EXPECT_EQ(camera.Car, car);
    EXPECT_TRUE(camera.hasVehicle);
    const qvMathVec body = InView(qvMathVec{0.0f, 0.5f, 0.0f, 1.0f});
    EXPECT_LT(body.z, -4.0f) << "the car is in front of the camera";
    EXPECT_LT(std::fabs(body.x / body.z), 0.1f) << "the car is near the middle of the frame";
    EXPECT_LT(body.y, 0.0f) << "and below its centre";

    // The bumper view: the camera rides ahead of the car's middle, the car behind it.
    camera.NextView(0, 1.0f);
    EXPECT_STREQ(camera.CurrentCamera->Name, "SAMPLE NEAR") << "the sample car's own set (its row's key 101)";
    camera.RequestView(2);
    Frames(5);
    EXPECT_STREQ(camera.CurrentCamera->Name, "BUMPER");
    EXPECT_GT(InView(qvMathVec{0.0f, 0.5f, 0.0f, 1.0f}).z, 0.0f) << "the car's middle is behind the camera";

    // An origin shift moves the world and the camera alike: the car stays where the view shows it.
    const qvMathVec before = InView(qvMathVec{0.0f, 0.5f, -1.5f, 1.0f});
    qvMathVec shift{2000.0f, 0.0f, -2000.0f, 0.0f};
    qvMathVec oldOrigin;
    qvMathVec newOrigin;
    physics->Lock();
    physics->OnOriginShift(&shift, &oldOrigin, &newOrigin);
    physics->Unlock();
    service->Update(0.01f, 0.0f);
    const qvMathVec after = InView(qvMathVec{0.0f, 0.5f, -1.5f, 1.0f});
    EXPECT_NEAR(after.x, before.x, 0.05f);
    EXPECT_NEAR(after.y, before.y, 0.05f);
    EXPECT_NEAR(after.z, before.z, 0.05f);

    service->ReleaseCarStateEx(car, true, false);
    service->Update(0.01f, 0.0f);
    EXPECT_EQ(camera.Car, nullptr) << "the camera lets go of a released car";
}

// The steadycam's car link reads a car of the pool where the vehicle is now: after an origin shift and
// before the next frame refreshes the car's own copy of its frame, the car is where it was in the world.
TEST_F(CameraCarWorld, TheSteadycamsCarLinkReadsAPoolCarAcrossAnOriginShift) {
    CreatePlayerCar();
    ASSERT_NE(car, nullptr);
    Frames(30);
    const SteadyLinks& links = GetSteadyLinks();
    ASSERT_NE(links.carInSlot, nullptr) << "the camera service installs the steadycam's game links";
    const int32_t slot = car->phys.slot;
    qvMathVec before;
    ASSERT_TRUE(links.carInSlot(slot, before));
    qvMathVec unused;
    EXPECT_FALSE(links.carInSlot(slot == 0 ? 1 : 0, unused)) << "a slot not in use has no car";

    // The world's tracker owns the origin and moves it by the shift; the physics world moves the other way.
    CWorldOriginListenerTable& table = GetWorldOriginListeners();
    const CWorldOriginListenerTable saved = table;
    qvMathVec shift{1500.0f, 20.0f, -2500.0f, 0.0f};
    qvMathVec oldOrigin = GetCurrentWorldOrigin();
    qvMathVec newOrigin;
    physics->Lock();
    physics->OnOriginShift(&shift, &oldOrigin, &newOrigin);
    table.trackerActive = true;
    table.origin = newOrigin;
    physics->Unlock();
    qvMathVec after;
    const bool found = links.carInSlot(slot, after);
    const qvMathVec stale = car->phys.motionMatrix.row[3];
    const qvMathVec local = car->phys.physVehicle->chassisMatrix.row[3];
    table = saved;
    ASSERT_TRUE(found);
    EXPECT_NEAR(stale.x - local.x, 1500.0f, 0.01f) << "the car's copy of its frame has not followed the shift yet";
    EXPECT_NEAR(after.x, before.x, 0.01f);
    EXPECT_NEAR(after.y, before.y, 0.01f);
    EXPECT_NEAR(after.z, before.z, 0.01f);
    service->ReleaseCarStateEx(car, true, false);
}

}  // namespace

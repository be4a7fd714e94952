// Traffic cars fading in FREE RIDE, as the pictures show them (OpenGL, offscreen driver): two cars of
// "Traffic/SUV1", drawn from the same banks in liveries of their own (red and blue), stand across the road
// some 14 m ahead of the player's car, side by side, in view of the game's camera. Shown in full, each one's middle pixels are the car's; at
// opacity 0 they are the ground's behind it; half-way through their fades, both at once, they lie between
// the two, about half-way. While it fades each car holds a slot of the car-alpha pass, which it gives up
// once it shows in full again. The pictures are kept in the build folder as
// "freeride_trafficfade_<opacity>.ppm".

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "../qvRender/SceneFixture.h"
#include "cars/GServiceCarState.h"
#include "cars/VehicleDisplayModel.h"
#include "effects/MngCarAlpha.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "render/GSRender.h"

#include "PlayerCarPlace.h"
#include "PresentedFrame.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kTrafficSuv = 902;
constexpr int32_t kCars = 2;
constexpr int32_t kCarSlots[kCars] = {20, 21};  // traffic slots: the pool makes no traffic in the running tests
constexpr float kAhead = 14.0f;
constexpr float kAside[kCars] = {0.0f, 6.0f};  // beside the first car, clear of its length
constexpr int32_t kUpdatesAtMost = 1200;
constexpr uint32_t kPresentedBeforeLook = 6;
constexpr int32_t kSettleUpdates = 60;  // the car lands and stands
constexpr int32_t kProbe = 2;           // the probe averages the (2k + 1)^2 pixels about the car's middle
constexpr int32_t kLooks = 3;
constexpr float kOpacities[kLooks] = {1.0f, 0.0f, 0.5f};
// Their liveries: a red one and a dark blue one (their paint is white under them).
const char* const kLiveries[kCars] = {"TR_01", "TR_08"};

class TrafficFadeLook : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Traffic fade"; }

    void Update(float, float) override {
        ++updates;
        if (look == kLooks || updates >= kUpdatesAtMost) {
            Finish();
            return;
        }
        if (!cars[0]) {
            PlaceCars();
            return;
        }
        for (CarState* car : cars) {
            qvPhysVehicle* v = car->GetPhysVehicle();
            if (!car->displayModel || !v || !v->IsLive()) {
                return;
            }
            if (!v->inPhysicsWorld) {
                v->AddToWorld(1);  // a traffic car joins the world when a driver takes it
            }
        }
        if (++settled < kSettleUpdates) {
            return;
        }
        for (int32_t c = 0; c < kCars; ++c) {
            cars[c]->motion.forceVisible = 1;
            cars[c]->displayModel->alpha = kOpacities[look];
            if (!painted) {
                cars[c]->displayModel->SetMaterialTexture(kLiveries[c], 0);  // as the traffic pool dresses them
            }
        }
        painted = true;
        if (MngCarAlpha* pass = MngCarAlpha::Current()) {
            slotsUsed[look] = pass->GetUsedCount();
        }
        if (!wait.Reached(kPresentedBeforeLook)) {
            return;
        }
        if (!frame.Read()) {
            failed = true;
            look = kLooks;
            return;
        }
        for (int32_t c = 0; c < kCars; ++c) {
            if (!Probe(*cars[c], colours[look][c])) {
                failed = true;
                look = kLooks;
                return;
            }
        }
        char name[64];
        snprintf(name, sizeof name, "freeride_trafficfade_%.1f.ppm", kOpacities[look]);
        frame.Save(name);
        ++look;
        wait = PresentedFramesSince{};
    }

    void Term() override {
        for (CarState*& car : cars) {
            if (car) {
                GetCarStateService().ReleaseCarState(car, false);
                car = nullptr;
            }
        }
        GetCarStateService().ReleaseResources(banks);
        banks = nullptr;
        GService::Term();
    }

    int32_t look = 0;
    int32_t updates = 0;
    bool placed = false;
    bool failed = false;
    bool inView = false;
    int32_t slotsUsed[kLooks] = {};
    int32_t slotsAfter = -1;
    float colours[kLooks][kCars][3] = {};

private:
    void PlaceCars() {
        CarState* player = PlayerCar();
        if (!player || !player->GetPhysVehicle() || !player->GetPhysVehicle()->IsLive()) {
            return;
        }
        const qvMathVec at = CarWorldPosition();
        const qvMathVec forward = player->GetWorldTransform()->row[2];
        const qvMathVec right = player->GetWorldTransform()->row[0];
        // As the traffic pool makes them: the cars of one model share the banks its template loaded.
        banks = GetCarStateService().LoadCarResources(kTrafficSuv, -1, -1, 0, false, kCarLoadNoSound, 0);
        if (!banks) {
            look = kLooks;
            return;
        }
        for (int32_t c = 0; c < kCars; ++c) {
            CarCreateRequest request;
            request.transform = qvMathMatrix{};
            request.transform.row[0] = qvMathVec{forward.x, 0.0f, forward.z, 0.0f};
            request.transform.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
            request.transform.row[2] = qvMathVec{-forward.z, 0.0f, forward.x, 0.0f};
            request.transform.row[3] = qvMathVec{at.x + forward.x * kAhead - right.x * kAside[c], at.y + 1.0f,
                                                 at.z + forward.z * kAhead - right.z * kAside[c], 1.0f};
            request.hasTransform = 1;
            cars[c] = GetCarStateService().CreateCarState(banks, &request, kCarCreateTraffic, kCarSlots[c], true);
            if (!cars[c]) {
                look = kLooks;
                return;
            }
        }
        placed = true;
    }

    // A car's middle on the screen, averaged over a few pixels.
    bool Probe(CarState& car, float out[3]) {
        const qvRenderCamera* camera = GetRenderService().Pass(kPassNear).camera;
        int32_t x = 0, y = 0;
        if (!camera || !ProjectToPixel(*camera, *car.GetPosition(), frame.width, frame.height, &x, &y) ||
            x < kProbe || y < kProbe || x >= frame.width - kProbe || y >= frame.height - kProbe) {
            return false;
        }
        inView = true;
        float sum[3] = {};
        for (int32_t dy = -kProbe; dy <= kProbe; ++dy) {
            for (int32_t dx = -kProbe; dx <= kProbe; ++dx) {
                const uint8_t* p = frame.At(x + dx, y + dy);
                for (int32_t c = 0; c < 3; ++c) {
                    sum[c] += p[2 - c];
                }
            }
        }
        const float n = static_cast<float>((2 * kProbe + 1) * (2 * kProbe + 1));
        for (int32_t c = 0; c < 3; ++c) {
            out[c] = sum[c] / n;
        }
        return true;
    }

    // The cars show in full again (their slots given back a frame later); the run goes on without them.
    void Finish() {
        if (cars[0] && cars[0]->displayModel && finishing < 3) {
            for (CarState* car : cars) {
                if (car && car->displayModel) {
                    car->displayModel->alpha = 1.0f;
                }
            }
            if (++finishing < 3) {
                return;
            }
            if (MngCarAlpha* pass = MngCarAlpha::Current()) {
                slotsAfter = pass->GetUsedCount();
            }
        }
        // The cars go one a frame, their models given back by the display service, then the banks they shared.
        for (CarState*& car : cars) {
            if (car) {
                GetCarStateService().ReleaseCarState(car, false);
                car = nullptr;
                return;
            }
        }
        if (banks && ++emptied < 3) {
            return;
        }
        GetCarStateService().ReleaseResources(banks);
        banks = nullptr;
        GameModeSetQuitRequested(true);
    }

    CarState* cars[kCars] = {};
    CarResources* banks = nullptr;
    int32_t settled = 0;
    bool painted = false;
    int32_t finishing = 0;
    int32_t emptied = 0;
    PresentedFramesSince wait;
    PresentedFrame frame;
};

const int32_t kTrafficFade = SampleFreeRidePicturesRun().Join<TrafficFadeLook>();

using RunningTrafficFadeTest = SamplePictureFixture;

TEST_F(RunningTrafficFadeTest, FadingTrafficCarsEachShowBetweenTheGroundAndThemselvesUntilTheyShowInFull) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const TrafficFadeLook& seen = run.Seen<TrafficFadeLook>(kTrafficFade);
    ASSERT_TRUE(seen.placed) << "the traffic cars could not be made";
    ASSERT_FALSE(seen.failed) << (seen.inView ? "the picture could not be read" : "a car is not in view");
    ASSERT_EQ(seen.look, kLooks) << "looked " << seen.look << " times in " << seen.updates << " updates";
    for (int32_t car = 0; car < kCars; ++car) {
        SCOPED_TRACE(car);
        const float* shown = seen.colours[0][car];
        const float* gone = seen.colours[1][car];
        const float* half = seen.colours[2][car];
        float contrast = 0.0f;
        for (int32_t c = 0; c < 3; ++c) {
            contrast += std::fabs(shown[c] - gone[c]);
        }
        ASSERT_GT(contrast, 30.0f) << "at opacity 0 the ground shows where the car stands";
        // Each car shows its own livery, though both draw from the banks they share.
        const float redOverBlue = shown[0] - shown[2];
        EXPECT_GT(car == 0 ? redOverBlue : -redOverBlue, 40.0f)
            << kLiveries[car] << ": " << shown[0] << ", " << shown[1] << ", " << shown[2];
        for (int32_t c = 0; c < 3; ++c) {
            SCOPED_TRACE(c);
            EXPECT_NEAR(half[c], 0.5f * (shown[c] + gone[c]), 0.15f * std::fabs(shown[c] - gone[c]) + 6.0f)
                << "car " << shown[c] << ", ground " << gone[c];
        }
    }
    EXPECT_EQ(seen.slotsUsed[0], 0) << "shown in full, no slot";
    EXPECT_EQ(seen.slotsUsed[1], kCars) << "a slot each";
    EXPECT_EQ(seen.slotsUsed[2], kCars);
    EXPECT_EQ(seen.slotsAfter, 0) << "the slots are given back";
}

}  // namespace

// The player's figure in the running game: made by the scenaric service's avatar bank at start, dressed in
// the player's configuration, seated in the player's car in free ride, where it is drawn. In the game's own
// view from behind the car, hiding it for a moment changes the pixels around its neck: its shoulders show
// through the rear window, under the roof. Looked at from beside the car, hiding it for a moment changes
// the pixels of its head seen through the side window, and nothing above the roof (a figure that fits in
// the car does not stick out of it); looked at from the passenger's side inside the car, the pixels around
// its chest change when it is hidden. Its seated clip bends it: knees and ankles reach forward from the
// seat and stay above the car's floor. Then the player steers (the arrow keys held, the car at rest): full
// left, centre and full right turn the wheel about its own axis, after its tilt, by +1.15, 0 and -1.15 rad,
// and the figure's hands stay on the wheel's hand points, which the wheel carries round with it. In the
// cockpit view the player's figure hides its head and is drawn over the cockpit (layer 60). Then the
// player drives off (the ignition; once the hand is on the wheel, the throttle held): at the car's first
// upshift the figure's right hand leaves the wheel for the gear lever (the sample figure's right arm sits
// on the door's side and cannot reach the lever between the seats: the hand comes closer to it); with the
// car held by its brakes and no shift for 7 s of the game's clock it is back on the wheel. The car is put
// back where the drive took it for the watchers after this one. When the game leaves FREE RIDE the figure leaves the car, and the car's
// own built-in driver shows again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "avatar/CAvatarModel.h"
#include "camera/GSCamera.h"
#include "cars/CarDisplayModel.h"
#include "cars/CarGearWatch.h"
#include "frame/GameMode.h"
#include "physics/GServicePhysics.h"
#include "effects/Shadow.h"
#include "qvAnim/qvAnimSkeletonDesc.h"
#include "input/InputSynthetic.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderInstance.h"
#include "render/GSRender.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCAvatarDriver.h"
#include "scenaric/SCHooks.h"
#include "world/CWorldPosTracker.h"

#include "PlayerCarPlace.h"
#include "PresentedFrame.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kUpdatesAtMost = 3000;
constexpr uint32_t kFramesAfterChange = 3;
constexpr int32_t kSettleUpdates = 120;  // the world shown around the car before it is looked at
constexpr float kEyeOut = 2.4f;        // metres beside the seat
constexpr float kEyeIn = 1.2f;         // metres from the seat towards the passenger's side (in the car)
constexpr float kHeadUp = 0.75f;       // the outside look's aim above the seat
constexpr float kChestUp = 0.4f;       // the inside look's aim above the seat
constexpr int32_t kProbeHalf = 12;     // pixels around the chest's place on the picture
// From behind the car the figure shows through the rear window as a strip of some 25 x 8 pixels (its
// shoulders and arms; the roof hides its head): of the square around its neck bone, at least this many
// change when it is hidden.
constexpr int32_t kChaseProbeHalf = 10;
constexpr int32_t kChaseFigurePixels = 64;
// Above the roof (1.0 m over the seat), seen from outside: nothing of the figure shows there.
constexpr float kAboveRoofFrom = 1.05f;
constexpr float kAboveRoofTo = 1.3f;
constexpr float kAroundSeatHalfLength = 0.35f;
constexpr int32_t kPixelChanged = 40;  // a channel that moved this far is a changed pixel
// The sample car's floor (the underside of its body) is 0.15 m under the driver's seat.
constexpr float kFloorUnderSeat = 0.15f;
// Steering: the arrow keys' scan codes, and the updates a key is held (or left) before the wheel is read:
// the steering shown follows the input at a limited rate.
constexpr int32_t kKeyLeft = 0xCB;
constexpr int32_t kKeyRight = 0xCD;
constexpr int32_t kSteerUpdates = 90;
constexpr int32_t kSteerings = 3;  // full left, centre, full right
constexpr float kWheelTurn = 1.15f;
// How far a hand bone may be from the wheel's hand point it holds, and how far the wheel's turn from full
// left to full right carries a hand point at least (a wheel of 0.3 m turned by 2.3 rad moves its rim's
// points about 0.27 m).
constexpr float kHandOnPoint = 0.05f;
constexpr float kHandPointCarried = 0.15f;
constexpr int32_t kCockpitView = 24;
constexpr int32_t kCockpitUpdates = 30;  // updates in the cockpit view before the figure is read
constexpr int32_t kHands = 2;  // right, left
constexpr const char* kHandBones[kHands] = {"HandR", "HandL"};
constexpr IKCarPoint kHandPoints[kHands] = {kIKRightHand, kIKLeftHand};
// The drive to the first upshift: the ignition held until the engine runs, then the throttle until the
// car shifts up (in the game's seconds); the hand then has this long to reach the lever, and the car, held
// by its brakes, this long after its last shift for the hand to be back on the wheel (it goes back 7 s
// after the last shift, and takes 0.3 s).
constexpr int32_t kKeyIgnition = 0x17;  // "CAR_IGNITION"
constexpr int32_t kKeyUp = 0xC8;        // "CAR_ACCEL"
constexpr int32_t kIgnitionUpdatesAtMost = 300;
constexpr float kUpshiftWithin = 20.0f;
constexpr float kLeverWithin = 1.0f;
constexpr float kWheelAgainWithin = 30.0f;
constexpr float kHandTowardsLever = 0.05f;  // how much closer to the lever the hand comes at least

// Every showing or hiding of a car's built-in driver, as the game asks the car model for it: the last
// one's request, whether the driver's node shows after it, and whether the game was ending then.
struct BuiltInDriverCall {
    int32_t calls = 0;
    bool show = false;
    bool nodeShown = false;
    bool whileEnding = false;
};
BuiltInDriverCall g_builtInDriver;
void (*g_showBuiltInDriver)(const CarState*, bool) = nullptr;

void WatchedShowBuiltInDriver(const CarState* car, bool show) {
    g_showBuiltInDriver(car, show);
    const auto* model = car ? dynamic_cast<const CarDisplayModel*>(car->GetCarDisplayModel()) : nullptr;
    ++g_builtInDriver.calls;
    g_builtInDriver.show = show;
    g_builtInDriver.nodeShown = model && model->figures[kCarFigureDriver] &&
                                !VehicleDisplayModel::IsNodeHidden(model->figures[kCarFigureDriver]);
    g_builtInDriver.whileEnding = GameModeIsQuitRequested();
}

float Distance(const qvMathVec& a, const qvMathVec& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

class DriverFigureLookService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Driver figure look"; }

    enum Step {
        kWaiting, kChaseShown, kChaseHidden, kShown, kHidden, kInsideShown, kInsideHidden, kSteer, kCockpit,
        kGear, kDone
    };

    // The game's showing of the built-in driver is watched from the first update to the run's end.
    void Term() override {
        SCHooks hooks = SCGetHooks();
        if (g_showBuiltInDriver && hooks.cars.showBuiltInDriver == WatchedShowBuiltInDriver) {
            hooks.cars.showBuiltInDriver = g_showBuiltInDriver;
            SCSetHooks(hooks);
        }
        g_showBuiltInDriver = nullptr;
        SharedRunWatcher::Term();
    }
    void AfterRun() override { builtInAtEnd = g_builtInDriver; }

    void Update(float dt, float) override {
        ++updates;
        if (g_showBuiltInDriver == nullptr && SCGetHooks().cars.showBuiltInDriver) {
            SCHooks hooks = SCGetHooks();
            g_builtInDriver = BuiltInDriverCall{};
            g_showBuiltInDriver = hooks.cars.showBuiltInDriver;
            hooks.cars.showBuiltInDriver = WatchedShowBuiltInDriver;
            SCSetHooks(hooks);
        }
        SCAvatarDriver* driver = GetScenaricService().GetPlayerDriver();
        if (step == kDone || updates >= kUpdatesAtMost) {
            ReleaseSteering();
            ReleaseDrive();
            RestoreView();
            CameraTurn::Give(this);
            if (driver && hid) {
                driver->ChangeVisibility(true);
                hid = false;
            }
            GameModeSetQuitRequested(true);
            return;
        }
        CarState* car = PlayerCar();
        if (!driver || !car || driver->GetCar() != car || !driver->IsLoaded()) {
            return;
        }
        seated = true;
        if (++settled < kSettleUpdates || !CameraTurn::Take(this)) {
            return;
        }
        if (step >= kShown && step < kInsideShown) {
            Aim(*driver, *car, kHeadUp, -kEyeOut);
        } else if (step >= kInsideShown && step < kSteer) {
            Aim(*driver, *car, kChestUp, kEyeIn);
        }
        switch (step) {
        case kWaiting:
            kind = driver->GetKind();
            layer = driver->GetRenderLayer();
            if (const auto* model = dynamic_cast<const CarDisplayModel*>(car->GetCarDisplayModel())) {
                builtInFound = model->figures[kCarFigureDriver] && model->figures[kCarFigurePassenger];
                builtInDriverHidden = VehicleDisplayModel::IsNodeHidden(model->figures[kCarFigureDriver]);
                builtInPassengerHidden = VehicleDisplayModel::IsNodeHidden(model->figures[kCarFigurePassenger]);
            }
            chaseView = GetCameraService().GetCurrentViewId();
            step = kChaseShown;
            wait = PresentedFramesSince{};
            wait.Reached(0);
            return;
        case kChaseShown:
            if (wait.Reached(kFramesAfterChange) && Read(chaseFrames[0])) {
                chaseSeen = NeckProbe(*driver, chaseFrames[0], chaseNeck);
                driver->ChangeVisibility(false);
                hid = true;
                step = kChaseHidden;
                wait = PresentedFramesSince{};
                wait.Reached(0);
            }
            return;
        case kChaseHidden:
            if (wait.Reached(kFramesAfterChange) && Read(chaseFrames[1])) {
                driver->ChangeVisibility(true);
                hid = false;
                chaseFrames[0].Save("freeride_driver_chase.ppm");
                if (chaseSeen) {
                    CountChanged(chaseFrames[0], chaseFrames[1], chaseNeck, chaseChanged, chaseProbed);
                }
                // The views that follow are aimed by this check, from the next frame on.
                Aim(*driver, *car, kHeadUp, -kEyeOut);
                step = kShown;
                wait = PresentedFramesSince{};
                wait.Reached(0);
            }
            return;
        case kShown:
            if (wait.Reached(kFramesAfterChange) && Read(frames[0])) {
                detail = driver->detailLevel;
                eyeKnown = SCAvatarBase::ReadViewEye(eyeAt, lodFactor);
                figureAt = driver->matrix.row[3];
                MeasureLegs(*driver, *car);
                aroundSeen = ProjectAroundSeat(*driver, *car, frames[0]);
                headSeen = ProbeAt(aimAt, frames[0], head);
                driver->ChangeVisibility(false);
                hid = true;
                step = kHidden;
                wait = PresentedFramesSince{};
                wait.Reached(0);
            }
            return;
        case kHidden:
            if (wait.Reached(kFramesAfterChange) && Read(frames[1])) {
                driver->ChangeVisibility(true);
                hid = false;
                frames[0].Save("freeride_driver.ppm");
                if (aroundSeen) {
                    CountChanged(frames[0], frames[1], around, aroundChanged, aroundProbed);
                }
                if (headSeen) {
                    CountChanged(frames[0], frames[1], head, headChanged, headProbed);
                }
                step = kInsideShown;
                wait = PresentedFramesSince{};
                wait.Reached(0);
            }
            return;
        case kInsideShown:
            if (wait.Reached(kFramesAfterChange) && Read(frames[2])) {
                chestSeen = ProbeAt(aimAt, frames[2], chest);
                driver->ChangeVisibility(false);
                hid = true;
                step = kInsideHidden;
                wait = PresentedFramesSince{};
                wait.Reached(0);
            }
            return;
        case kInsideHidden:
            if (wait.Reached(kFramesAfterChange) && Read(frames[3])) {
                driver->ChangeVisibility(true);
                hid = false;
                frames[2].Save("freeride_driver_inside.ppm");
                if (chestSeen) {
                    CountChanged(frames[2], frames[3], chest, changed, probed);
                }
                step = kSteer;
                steerUpdates = 0;
            }
            return;
        case kSteer:
            Steer(*driver, *car);
            return;
        case kCockpit:
            Cockpit(*driver);
            return;
        case kGear:
            Gear(*driver, *car, dt);
            return;
        case kDone:
            return;
        }
    }

    // Holds the arrow key of the steering under way (none for the centre); once held long enough, reads
    // the wheel's turn, then goes on to the next steering.
    void Steer(const SCAvatarDriver& driver, const CarState& car) {
        if (steerUpdates++ == 0) {
            ReleaseSteering();
            heldKey = steering == 0 ? kKeyLeft : steering == 2 ? kKeyRight : 0;
            if (heldKey != 0) {
                InputSyntheticKey(heldKey, true);
            }
            return;
        }
        if (steerUpdates < kSteerUpdates) {
            return;
        }
        SteerSeen& seen = steered[steering];
        seen.parameter = driver.GetSteering();
        if (const qvRenderInstanceNode* wheel = driver.GetWheel().node) {
            seen.wheelBound = true;
            seen.turn = WheelTurn(wheel->local);
        }
        for (int32_t h = 0; h < kHands; ++h) {
            seen.handKnown[h] = HandAndPoint(driver, car, kHandBones[h], kHandPoints[h], seen.hand[h], seen.point[h]);
        }
        steerUpdates = 0;
        if (++steering == kSteerings) {
            ReleaseSteering();
            step = kCockpit;
        }
    }

    // Asks for the cockpit view; once it is the current camera's, reads what the figure shows there and
    // goes back to the view it came from.
    void Cockpit(SCAvatarDriver& driver) {
        if (viewBefore < 0) {
            viewBefore = GetCameraService().GetCurrentViewId();
            GetCameraService().RequestView(kCockpitView);
            return;
        }
        uint32_t flags = 0;
        if (!SCAvatarBase::ReadCameraFlags(flags) || (flags & kSCCameraCockpit) == 0) {
            return;
        }
        if (++cockpitUpdates < kCockpitUpdates) {
            return;
        }
        cockpitFlags = flags;
        cockpitHead = driver.headShown;
        cockpitLayer = driver.GetRenderLayer();
        cockpitDisplayable = driver.IsDisplayable();
        if (const Shadow* shadow = Shadow::Current()) {
            cockpitShadowCasters = shadow->cockpitCastersDrawn;
            cockpitShadowReceivers = shadow->cockpitReceiversDrawn;
        }
        RestoreView();
        step = kGear;
    }

    // The drive to the first upshift and the hand's way to the lever and back, on the game's clock.
    void Gear(const SCAvatarDriver& driver, CarState& car, float dt) {
        if (!carTaken) {
            if (!SampleFreeRidePicturesRun().TakeCar(this)) {
                return;
            }
            carTaken = true;
            before = CarWorldMatrix();
        }
        gearClock += dt;
        if (!car.phys.engineRunning) {
            InputSyntheticKey(kKeyIgnition, true);
            ignitionHeld = true;
            if (++ignitionUpdates >= kIgnitionUpdatesAtMost) {
                step = kDone;
            }
            return;
        }
        if (ignitionHeld) {
            InputSyntheticKey(kKeyIgnition, false);
            ignitionHeld = false;
        }
        if (upshiftAt < 0.0f) {
            if (!throttleHeld) {
                // Starting the engine engages a gear, which takes the hand to the lever for a while: the
                // drive starts with the hand back on the wheel.
                if (driver.GetGearHand() != kSCGearHandWheel || driver.GetLeverBlend() != 0.0f) {
                    if (gearClock > kWheelAgainWithin) {
                        step = kDone;
                    }
                    return;
                }
                InputSyntheticKey(kKeyUp, true);
                throttleHeld = true;
                gearClock = 0.0f;
                qvMathVec lever;
                if (HandAndPoint(driver, car, kHandBones[0], kIKGearLever, handOnWheel, lever)) {
                    leverFromWheel = Distance(handOnWheel, lever);
                }
            } else if (car.gears.GetRequest() == kCarGearRequestUp) {
                upshiftAt = gearClock;
                upshiftTo = car.gears.GetGear();
            } else if (gearClock > kUpshiftWithin) {
                step = kDone;
            }
            return;
        }
        if (!leverSeen) {
            if (driver.GetLeverBlend() >= 1.0f) {
                leverSeen = true;
                qvMathVec sameHand;
                leverHandKnown =
                    HandAndPoint(driver, car, kHandBones[0], kIKGearLever, leverHand, leverPoint) &&
                    HandAndPoint(driver, car, kHandBones[0], kIKRightHand, sameHand, wheelPointThen);
                ReleaseKeys();
                GetPhysicsService().SetStartHold(1, 0);  // brakes and hand brake held
                brakesHeld = true;
            } else if (gearClock - upshiftAt > kLeverWithin) {
                step = kDone;
            }
            return;
        }
        if (driver.GetGearHand() == kSCGearHandWheel && driver.GetLeverBlend() == 0.0f) {
            wheelAgainAfter = car.gears.GetSecondsSinceShift();
            wheelHandKnown = HandAndPoint(driver, car, kHandBones[0], kIKRightHand, wheelHand, wheelPoint);
            ReleaseDrive();
            step = kDone;
        } else if (gearClock - upshiftAt > kWheelAgainWithin) {
            step = kDone;
        }
    }

    // The keys and the brakes let go, the car put back where the drive took it and given to the others.
    void ReleaseDrive() {
        ReleaseKeys();
        if (brakesHeld) {
            GetPhysicsService().SetStartHold(0, 0);
            brakesHeld = false;
        }
        if (carTaken && PlayerCar() != nullptr && PlayerCar()->GetPhysVehicle() != nullptr) {
            PlayerCar()->GetPhysVehicle()->TeleportLocked(before, qvMathVec{}, nullptr, 1, 1, nullptr);
        }
        if (carTaken) {
            SampleFreeRidePicturesRun().GiveCar(this);
            carTaken = false;
        }
    }

    void ReleaseKeys() {
        if (ignitionHeld) {
            InputSyntheticKey(kKeyIgnition, false);
            ignitionHeld = false;
        }
        if (throttleHeld) {
            InputSyntheticKey(kKeyUp, false);
            throttleHeld = false;
        }
    }

    void RestoreView() {
        if (viewBefore >= 0) {
            GetCameraService().RequestView(viewBefore);
            viewBefore = -1;
        }
    }

    void ReleaseSteering() {
        if (heldKey != 0) {
            InputSyntheticKey(heldKey, false);
            heldKey = 0;
        }
    }

    // The wheel's turn about its own axis, read from its local matrix: a turn by a after the tilt t about
    // x leaves the x row at (cos a, sin a cos t, sin a sin t).
    static float WheelTurn(const qvMathMatrix& local) {
        const qvMathVec& x = local[0];
        const float sine = (x.y >= 0.0f ? 1.0f : -1.0f) * std::sqrt(x.y * x.y + x.z * x.z);
        return std::atan2(sine, x.x);
    }

    // Where the figure's hand bone stands and where the car's point it holds (a wheel's hand point, the gear
    // lever's) is, both in the car's frame (metres right, up and forward of the car's origin): the point is
    // its node's place in the car's display model (the node's local matrices up to the model's root) with
    // the point's offset turned by it. False when either is unknown.
    static bool HandAndPoint(const SCAvatarDriver& driver, const CarState& car, const char* hand,
                             IKCarPoint carPoint, qvMathVec& bone, qvMathVec& point) {
        qvMathVec own;
        if (!driver.GetBonePosition(driver.GetSkeleton().FindBone(qvAnimNameId(hand)), own)) {
            return false;
        }
        const qvMathVec at = qvMathMat44TransformPoint(own, driver.displayMatrix);
        qvMathMatrix fromWorld;
        qvMathMatrixInverse(*car.GetWorldTransform(), fromWorld);
        bone = qvMathMat44TransformPoint(at, fromWorld);
        const SCIKBinding& binding = driver.GetCarBinding(carPoint);
        if (binding.node == nullptr) {
            return false;
        }
        qvMathMatrix node = binding.node->local;
        for (const qvRenderInstanceNode* p = binding.node->parent; p; p = p->parent) {
            qvMathMatrixMultiply(node, node, p->local);
        }
        point = node[3];
        if (binding.point != nullptr) {
            const qvMathVec turned = qvMathMat44TransformDir(binding.point->offset, node);
            point = {point.x + turned.x, point.y + turned.y, point.z + turned.z, 1.0f};
        }
        return true;
    }

    // A bone of the figure as seen from its seat: metres up, to the right and forward along the car.
    static bool FromSeatTo(const SCAvatarDriver& driver, const CarState& car, const char* bone, qvMathVec& out) {
        qvMathVec own;
        if (!driver.GetBonePosition(driver.GetSkeleton().FindBone(qvAnimNameId(bone)), own)) {
            return false;
        }
        const qvMathVec at = qvMathMat44TransformPoint(own, driver.displayMatrix);
        const qvMathMatrix& m = *car.GetWorldTransform();
        const qvMathVec seat = driver.matrix.row[3];
        const float d[3] = {at.x - seat.x, at.y - seat.y, at.z - seat.z};
        const auto along = [&d](const qvMathVec& axis) { return d[0] * axis.x + d[1] * axis.y + d[2] * axis.z; };
        out = {along(m[1]), along(m[0]), along(m[2]), 0.0f};
        return true;
    }

    void MeasureLegs(const SCAvatarDriver& driver, const CarState& car) {
        legsKnown = true;
        const char* const bones[4] = {"LegL", "LegR", "FootL", "FootR"};
        for (int32_t i = 0; i < 4; ++i) {
            legsKnown = FromSeatTo(driver, car, bones[i], legs[i]) && legsKnown;
        }
    }

    bool Read(PresentedFrame& frame) {
        if (!frame.Read()) {
            step = kDone;
            return false;
        }
        return true;
    }

    struct Rect {
        int32_t left, top, right, bottom;  // inclusive
    };

    // A point `up` metres above the seat, `out` metres along the car's right axis (out of the car on the
    // driver's side when negative) and `forward` metres along its length.
    static qvMathVec FromSeat(const SCAvatarDriver& driver, const CarState& car, float up, float out,
                              float forward = 0.0f) {
        const qvMathMatrix& m = *car.GetWorldTransform();
        const qvMathVec seat = driver.matrix.row[3];
        return {seat.x + m[1].x * up + m[0].x * out + m[2].x * forward,
                seat.y + m[1].y * up + m[0].y * out + m[2].y * forward,
                seat.z + m[1].z * up + m[0].z * out + m[2].z * forward, 1.0f};
    }

    // Looks across the car at the point `up` metres above the seat, from `out` metres beside it.
    void Aim(const SCAvatarDriver& driver, const CarState& car, float up, float out) {
        const qvMathVec at = FromSeat(driver, car, up, 0.0f);
        const qvMathVec eye = FromSeat(driver, car, up, out);
        qvRenderCamera camera = *GetRenderService().Pass(kPassNear).camera;
        camera.LookAt(eye, qvMathVec{at.x - eye.x, at.y - eye.y, at.z - eye.z, 0.0f});
        GetRenderService().SetCurrentCamera(camera);
        aimAt = at;
    }

    // The picture's pixel of a world point (in x and y), false behind the eye.
    static bool Project(const qvMathVec& point, const PresentedFrame& frame, qvMathVec& out) {
        const qvRenderCamera* camera = GetRenderService().Pass(kPassNear).camera;
        if (camera == nullptr || frame.pixels.empty()) {
            return false;
        }
        const qvMathVec& eye = camera->frame.row[3];
        const float d[3] = {point.x - eye.x, point.y - eye.y, point.z - eye.z};
        const auto dot = [&d](const qvMathVec& r) { return d[0] * r.x + d[1] * r.y + d[2] * r.z; };
        const float depth = -dot(camera->frame.row[2]);
        if (depth <= 0.1f || camera->tanHalf <= 0.0f) {
            return false;
        }
        const float nx = dot(camera->frame.row[0]) / (depth * camera->tanHalf * camera->aspect);
        const float ny = dot(camera->frame.row[1]) / (depth * camera->tanHalf);
        out = {(nx + 1.0f) * 0.5f * static_cast<float>(frame.width),
               (1.0f - ny) * 0.5f * static_cast<float>(frame.height), 0.0f, 0.0f};
        return true;
    }

    // The square of pixels around a world point's place on the picture; false when it is off the picture.
    static bool ProbeAt(const qvMathVec& point, const PresentedFrame& frame, Rect& out) {
        qvMathVec x;
        if (!Project(point, frame, x)) {
            return false;
        }
        const int32_t cx = static_cast<int32_t>(x.x), cy = static_cast<int32_t>(x.y);
        out = {cx - kProbeHalf, cy - kProbeHalf, cx + kProbeHalf, cy + kProbeHalf};
        return Inside(out, frame);
    }

    static bool Inside(const Rect& r, const PresentedFrame& frame) {
        return r.left >= 0 && r.top >= 0 && r.right < frame.width && r.bottom < frame.height &&
               r.left <= r.right && r.top <= r.bottom;
    }

    // The square of pixels around the figure's neck bone on the picture; false when it is off it.
    static bool NeckProbe(const SCAvatarDriver& driver, const PresentedFrame& frame, Rect& out) {
        qvMathVec own;
        if (!driver.GetBonePosition(driver.GetSkeleton().FindBone(qvAnimNameId("Neck")), own)) {
            return false;
        }
        qvMathVec x;
        if (!Project(qvMathMat44TransformPoint(own, driver.displayMatrix), frame, x)) {
            return false;
        }
        const int32_t cx = static_cast<int32_t>(x.x), cy = static_cast<int32_t>(x.y);
        out = {cx - kChaseProbeHalf, cy - kChaseProbeHalf, cx + kChaseProbeHalf, cy + kChaseProbeHalf};
        return Inside(out, frame);
    }

    // The pixels of the upright box above the roof over the seat.
    bool ProjectAroundSeat(const SCAvatarDriver& driver, const CarState& car, const PresentedFrame& frame) {
        bool first = true;
        for (const float up : {kAboveRoofFrom, kAboveRoofTo}) {
            for (const float forward : {-kAroundSeatHalfLength, kAroundSeatHalfLength}) {
                qvMathVec p;
                if (!Project(FromSeat(driver, car, up, 0.0f, forward), frame, p)) {
                    return false;
                }
                const int32_t x = static_cast<int32_t>(p.x), y = static_cast<int32_t>(p.y);
                around = first ? Rect{x, y, x, y}
                               : Rect{std::min(around.left, x), std::min(around.top, y),
                                      std::max(around.right, x), std::max(around.bottom, y)};
                first = false;
            }
        }
        return Inside(around, frame);
    }

    static void CountChanged(const PresentedFrame& a, const PresentedFrame& b, const Rect& r, int32_t& moved,
                             int32_t& counted) {
        for (int32_t y = r.top; y <= r.bottom; ++y) {
            for (int32_t x = r.left; x <= r.right; ++x) {
                const uint8_t* pa = a.At(x, y);
                const uint8_t* pb = b.At(x, y);
                bool differs = false;
                for (int32_t c = 0; c < 3; ++c) {
                    differs = differs || std::abs(int32_t{pa[c]} - int32_t{pb[c]}) >= kPixelChanged;
                }
                moved += differs ? 1 : 0;
                ++counted;
            }
        }
    }

    Step step = kWaiting;
    PresentedFramesSince wait;
    PresentedFrame frames[4];  // from outside, the figure shown, then hidden; the same from inside
    PresentedFrame chaseFrames[2];  // the game's view from behind the car, the figure shown, then hidden
    int32_t chaseView = -1;
    bool chaseSeen = false;
    Rect chaseNeck{};
    int32_t chaseChanged = 0;
    int32_t chaseProbed = 0;
    int32_t updates = 0;
    bool seated = false;
    bool eyeKnown = false;
    qvMathVec eyeAt;
    qvMathVec figureAt;
    float lodFactor = 0.0f;
    int32_t settled = 0;
    bool hid = false;
    int32_t kind = 0;
    int32_t layer = 0;
    int32_t detail = -1;
    qvMathVec aimAt;
    bool aroundSeen = false;
    bool headSeen = false;
    bool builtInFound = false;
    bool builtInDriverHidden = false;
    bool builtInPassengerHidden = true;
    Rect head{};
    int32_t headChanged = 0;
    int32_t headProbed = 0;
    bool legsKnown = false;
    qvMathVec legs[4];  // knees, then ankles: up, right and forward of the seat
    Rect around{};
    int32_t aroundChanged = 0;
    int32_t aroundProbed = 0;
    bool chestSeen = false;
    Rect chest{};
    int32_t changed = 0;
    int32_t probed = 0;
    struct SteerSeen {
        bool wheelBound = false;
        float parameter = -1.0f;
        float turn = 0.0f;
        bool handKnown[kHands] = {};
        qvMathVec hand[kHands];   // the hand bones, in the car's frame
        qvMathVec point[kHands];  // the wheel's hand points, in the car's frame
    };
    SteerSeen steered[kSteerings];
    int32_t steering = 0;
    int32_t steerUpdates = 0;
    int32_t heldKey = 0;
    int32_t viewBefore = -1;
    int32_t cockpitUpdates = 0;
    uint32_t cockpitFlags = 0;
    int32_t cockpitHead = -1;
    int32_t cockpitLayer = 0;
    bool cockpitDisplayable = false;
    // The drive to the first upshift.
    float gearClock = 0.0f;
    bool ignitionHeld = false;
    int32_t ignitionUpdates = 0;
    bool throttleHeld = false;
    bool brakesHeld = false;
    bool carTaken = false;
    qvMathMatrix before{};  // where the car stood before the drive (world coordinates)
    qvMathVec handOnWheel;        // the right hand bone before the drive, and its distance to the lever
    float leverFromWheel = -1.0f;
    float upshiftAt = -1.0f;
    int32_t upshiftTo = 0;
    bool leverSeen = false;
    bool leverHandKnown = false;
    qvMathVec leverHand;       // the right hand bone at the lever, and the lever's point
    qvMathVec leverPoint;
    qvMathVec wheelPointThen;  // the wheel's right hand point then
    float wheelAgainAfter = -1.0f;
    bool wheelHandKnown = false;
    qvMathVec wheelHand;
    qvMathVec wheelPoint;
    BuiltInDriverCall builtInAtEnd;
    int32_t cockpitShadowCasters = -1;  // the shadow manager's cockpit casters and receivers of the last frame
    int32_t cockpitShadowReceivers = -1;
};

const int32_t kDriverLook = SampleFreeRidePicturesRun().Join<DriverFigureLookService>();

using RunningDriverFigureTest = SamplePictureFixture;

TEST_F(RunningDriverFigureTest, ThePlayersFigureSitsInThePlayersCarAndIsDrawn) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const DriverFigureLookService& seen = run.Seen<DriverFigureLookService>(kDriverLook);
    ASSERT_TRUE(seen.seated) << "the player's figure never sat installed in the player's car (" << seen.updates
                             << " updates)";
    ASSERT_EQ(seen.step, DriverFigureLookService::kDone) << "the figure was never looked at";
    EXPECT_EQ(seen.kind, 1);
    ASSERT_TRUE(seen.builtInFound) << "the island car's body has no built-in seat figures";
    EXPECT_TRUE(seen.builtInDriverHidden) << "the car's own driver figure shows where the player's figure sits";
    EXPECT_FALSE(seen.builtInPassengerHidden) << "the empty passenger's seat shows its built-in figure";
    EXPECT_EQ(seen.layer, 43) << "the near world, in a view from outside";
    EXPECT_EQ(seen.detail, 2) << "near: the camera's eye (" << seen.eyeKnown << ") at " << seen.eyeAt.x << ", "
                              << seen.eyeAt.y << ", " << seen.eyeAt.z << ", the figure at " << seen.figureAt.x << ", "
                              << seen.figureAt.y << ", " << seen.figureAt.z;
    ASSERT_TRUE(seen.chaseSeen) << "the figure's neck is off the picture of the game's view " << seen.chaseView;
    EXPECT_GE(seen.chaseChanged, kChaseFigurePixels)
        << "in the game's view " << seen.chaseView << " from behind the car, only " << seen.chaseChanged << " of "
        << seen.chaseProbed << " pixels around the neck at (" << seen.chaseNeck.left + kChaseProbeHalf << ", "
        << seen.chaseNeck.top + kChaseProbeHalf << ") show the figure through the rear window";
    ASSERT_TRUE(seen.legsKnown) << "the figure has no animation player";
    for (int32_t i = 0; i < 4; ++i) {
        const qvMathVec& at = seen.legs[i];
        const bool knee = i < 2;
        const std::string where = std::string(knee ? "knee " : "ankle ") + (i % 2 ? "R" : "L") + " at " +
                                  std::to_string(at.x) + " up, " + std::to_string(at.z) + " forward of the seat";
        EXPECT_GT(at.x, -kFloorUnderSeat) << where << ": under the car's floor";
        EXPECT_GT(at.z, knee ? 0.3f : 0.6f) << where << ": not where a seated figure puts it";
        if (knee) {
            EXPECT_LT(at.x, 0.3f) << where;
        }
    }
    ASSERT_TRUE(seen.aroundSeen) << "the roof over the figure's seat is off the picture from outside";
    EXPECT_LE(seen.aroundChanged, seen.aroundProbed / 100)
        << "from outside, " << seen.aroundChanged << " of " << seen.aroundProbed << " pixels above the roof ("
        << seen.around.left << ", " << seen.around.top << ") to (" << seen.around.right << ", " << seen.around.bottom
        << ") show the figure: it sticks out of the car";
    ASSERT_TRUE(seen.headSeen) << "the figure's head is off the picture from outside";
    EXPECT_GT(seen.headChanged, seen.headProbed / 2)
        << "from outside, only " << seen.headChanged << " of " << seen.headProbed << " pixels around the head at ("
        << seen.head.left + kProbeHalf << ", " << seen.head.top + kProbeHalf
        << ") show the figure through the side window";
    ASSERT_TRUE(seen.chestSeen) << "the figure's chest is off the picture from inside";
    EXPECT_GT(seen.changed, seen.probed / 2) << "of " << seen.probed << " pixels around the chest at ("
                                             << seen.chest.left + kProbeHalf << ", " << seen.chest.top + kProbeHalf
                                             << "), too few show the figure";
    const char* const names[kSteerings] = {"full left", "centre", "full right"};
    const float turns[kSteerings] = {kWheelTurn, 0.0f, -kWheelTurn};
    for (int32_t i = 0; i < kSteerings; ++i) {
        const DriverFigureLookService::SteerSeen& s = seen.steered[i];
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(s.wheelBound) << "\"Steer_HR\" of the island car's cockpit";
        EXPECT_NEAR(s.turn, turns[i], 0.02f) << "the wheel's parameter " << s.parameter;
        for (int32_t h = 0; h < kHands; ++h) {
            SCOPED_TRACE(kHandBones[h]);
            ASSERT_TRUE(s.handKnown[h]) << "the hand bone or the wheel's hand point";
            EXPECT_LT(Distance(s.hand[h], s.point[h]), kHandOnPoint)
                << "the hand at " << s.hand[h].x << ", " << s.hand[h].y << ", " << s.hand[h].z << ", its point at "
                << s.point[h].x << ", " << s.point[h].y << ", " << s.point[h].z;
        }
    }
    for (int32_t h = 0; h < kHands; ++h) {
        EXPECT_GT(Distance(seen.steered[0].point[h], seen.steered[2].point[h]), kHandPointCarried)
            << kHandBones[h] << ": the wheel's hand point stays put while the wheel turns";
    }
    ASSERT_NE(seen.cockpitFlags & kSCCameraCockpit, 0u) << "the cockpit view never came";
    EXPECT_EQ(seen.cockpitHead, 0) << "the player's head shown in the cockpit view";
    EXPECT_EQ(seen.cockpitLayer, 60) << "drawn over the cockpit";
    EXPECT_TRUE(seen.cockpitDisplayable);
}

TEST_F(RunningDriverFigureTest, AnUpshiftTakesTheRightHandToTheLeverAndBackToTheWheel) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const DriverFigureLookService& seen = run.Seen<DriverFigureLookService>(kDriverLook);
    ASSERT_EQ(seen.step, DriverFigureLookService::kDone) << "the figure was never looked at";
    ASSERT_GT(seen.leverFromWheel, 0.0f) << "the hand never on the wheel before the drive (" << seen.ignitionUpdates
                                         << " updates of ignition)";
    ASSERT_GE(seen.upshiftAt, 0.0f) << "the car never shifted up under full throttle";
    ASSERT_TRUE(seen.leverSeen) << "the hand never reached the lever within " << kLeverWithin << " s of the shift to "
                                << seen.upshiftTo;
    ASSERT_TRUE(seen.leverHandKnown) << "the hand bone or the lever's point (\"Gear_HR\")";
    EXPECT_LT(Distance(seen.leverHand, seen.leverPoint), seen.leverFromWheel - kHandTowardsLever)
        << "the hand at " << seen.leverHand.x << ", " << seen.leverHand.y << ", " << seen.leverHand.z
        << ", the lever's point at " << seen.leverPoint.x << ", " << seen.leverPoint.y << ", " << seen.leverPoint.z
        << ": no closer to it than on the wheel (" << seen.leverFromWheel << " m)";
    EXPECT_GT(Distance(seen.leverHand, seen.wheelPointThen), 2.0f * kHandOnPoint)
        << "the hand on the lever is still on the wheel";
    ASSERT_GE(seen.wheelAgainAfter, 0.0f) << "the hand never came back to the wheel";
    EXPECT_GE(seen.wheelAgainAfter, 7.0f) << "back on the wheel while the car shifted less than 7 s ago";
    ASSERT_TRUE(seen.wheelHandKnown);
    EXPECT_LT(Distance(seen.wheelHand, seen.wheelPoint), kHandOnPoint)
        << "the hand at " << seen.wheelHand.x << ", " << seen.wheelHand.y << ", " << seen.wheelHand.z
        << ", the wheel's point at " << seen.wheelPoint.x << ", " << seen.wheelPoint.y << ", " << seen.wheelPoint.z;
}

TEST_F(RunningDriverFigureTest, LeavingFreeRideShowsTheCarsBuiltInDriverAgain) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const DriverFigureLookService& seen = run.Seen<DriverFigureLookService>(kDriverLook);
    ASSERT_TRUE(seen.builtInDriverHidden) << "the built-in driver was not hidden while the figure sat";
    const BuiltInDriverCall& last = seen.builtInAtEnd;
    ASSERT_GT(last.calls, 0);
    EXPECT_TRUE(last.whileEnding) << "the figure stayed in the car to the end of the game";
    EXPECT_TRUE(last.show) << "the figure's last change to the built-in driver hid it";
    EXPECT_TRUE(last.nodeShown) << "the car's built-in driver stays hidden after the figure left";
}

// From inside, the car's interior shadows itself: its cast hull (and steering wheel) cast into the
// cockpit's shadow target and the cockpit's parts receive.
TEST_F(RunningDriverFigureTest, FromInsideTheCarsInteriorShadowsItself) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const DriverFigureLookService& seen = run.Seen<DriverFigureLookService>(kDriverLook);
    ASSERT_EQ(seen.step, DriverFigureLookService::kDone) << "the cockpit was never looked from";
    EXPECT_GE(seen.cockpitShadowCasters, 1) << "nothing of the interior casts";
    EXPECT_GE(seen.cockpitShadowReceivers, 1) << "nothing of the interior receives";
}

}  // namespace

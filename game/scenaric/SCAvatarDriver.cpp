/*
 * Puts a figure in a car's seat or on a motorbike and keeps its hands and feet on the controls.
 * SetCar binds the vehicle's display nodes and contact points, and on leaving puts the moved nodes
 * back. In each Update, Step reads the driving values and, on animated frames, moves the wheel and
 * lever and sets the limb goals; FollowCar then takes the figure's matrix from the car, and the
 * base class evaluates the pose with the limb controllers attached to the player. Time from frames
 * that are not animated is gathered and spent in the next animated one.
 */
#include "scenaric/SCAvatarDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "data/GServiceDatabase.h"
#include "qvAnim/qvAnimSkeletonDesc.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCAvatar.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankReader.h"
#include "world/CWorldPosTracker.h"

namespace {

constexpr float kDriverParameterScale = 0.4999975f;  // (d + 1) x this keeps the parameter below 1
constexpr float kDriverSmoothRate = 19.999998f;      // the float just below 20
constexpr float kDriverSeatByteScale = 0.0007874016f;
constexpr float kDriverLeverBlendTime = 0.3f;  // seconds the right hand takes to reach the lever

const SCCarHooks& CarHooks() { return SCGetHooks().cars; }

// Gives null when the hooks are not set or the car lacks that tree, so callers can try the
// high-detail tree first and fall back to the low one.
qvRenderInstanceNode* FindDriverNode(const CarState* car, int32_t tree, const char* name) {
    const SCCarHooks& hooks = CarHooks();
    if (!car || !hooks.findDisplayNode || !hooks.hasDisplayTree || !hooks.hasDisplayTree(car, tree)) {
        return nullptr;
    }
    return hooks.findDisplayNode(car, tree, qvRenderHashName(name));
}

// Keeps the node's matrix as it is at binding. This must happen before the driver moves the node,
// because both restoring and later placements start from the saved matrix.
void BindDriverNode(SCDriverNode& slot, qvRenderInstanceNode* node) {
    slot.node = node;
    if (node) {
        slot.saved = node->local;
    }
}

void PlaceDriverNode(const CarState* car, qvRenderInstanceNode* node) {
    if (node && CarHooks().placeDisplayNode) {
        CarHooks().placeDisplayNode(car, node);
    }
}

// Matches the row's text with the posture strings by address, not by content, so both must refer
// to the same stored string. No row or no match gives 0. Posture 3 is the one that uses the gear
// lever.
int32_t PostureOf(const uint8_t* row) {
    if (!row) {
        return 0;
    }
    const GServiceDatabase& database = GetDatabaseService();
    const char* text = dbReadRef<const char>(row, kDbCarPostureText);
    for (int32_t p = 0; p < 4; ++p) {
        const char* posture = database.GetTableString(DB_CARS, kSCPostureTextIds[p]);
        if (text && posture && text == posture) {
            return p;
        }
    }
    return 0;
}

}  // namespace

SCAvatarDriver::SCAvatarDriver() {
    for (int32_t i = 0; i < kSCDriverLimbs; ++i) {
        for (int32_t b = 0; b < 3; ++b) {
            limbs[i].ids[b] = qvAnimNameId(kSCDriverLimbTable[i].bones[b]);
        }
    }
    Reset();
}

// Lets go of the car while this object is still whole, so the car's nodes and its built-in driver
// are put back. The car must still exist at this point.
SCAvatarDriver::~SCAvatarDriver() { SetCar(nullptr); }

// Forgets the bindings without touching the car, so nodes that were moved have to be restored
// beforehand, as SetCar does.
void SCAvatarDriver::Reset() {
    for (SCIKBinding& b : carPoints) {
        b = SCIKBinding{};
    }
    for (SCIKBinding& b : bikePoints) {
        b = SCIKBinding{};
    }
    carRecord = nullptr;
    bikeRecord = nullptr;
    seat = SCDriverNode{};
    wheel = SCDriverNode{};
    lever = SCDriverNode{};
    qvMathMat44Identity(seat.saved);
    qvMathMat44Identity(wheel.saved);
    qvMathMat44Identity(lever.saved);
    seatPosition = {0.0f, 0.0f, 0.0f, 1.0f};
}

void SCAvatarDriver::RestoreNodes() {
    for (SCDriverNode* slot : {&wheel, &lever, &seat}) {
        if (slot->node) {
            slot->node->local = slot->saved;
            PlaceDriverNode(car, slot->node);
        }
    }
}

// Also called with the car already held, to bind everything again. The old car's nodes are
// restored before the pointer changes, since placing them needs that car. With null it ends after
// the cleanup, leaving the figure without a vehicle.
void SCAvatarDriver::SetCar(CarState* next) {
    if (car) {
        RestoreNodes();
        if (CarHooks().showBuiltInDriver) {
            CarHooks().showBuiltInDriver(car, true);
        }
    }
    car = next;
    Reset();
    // The limbs are members used again for each vehicle, so the chain is emptied before they are
    // appended below; otherwise they would be linked twice. Clearing the faders drops any hold on
    // the previous vehicle.
    limbSet.first = nullptr;
    for (qvAnimIKController& limb : limbs) {
        limb.fader.Clear();
    }
    if (!car) {
        seatKind = 0;
        return;
    }
    drive = SCCarDriving{};
    if (CarHooks().readDriving) {
        CarHooks().readDriving(car, drive);
    }
    detail = drive.highDetail;
    const int32_t id = CarHooks().databaseId ? CarHooks().databaseId(car) : -1;
    GServiceDatabase& database = GetDatabaseService();
    const uint8_t* row = database.FindVehicle(id);
    // The database row decides between bike and car; without a row the kind of the display model
    // does.
    const bool bike = row ? database.IsVehicleOfClass(row, kDbMotorbikeClassTextId)
                          : CarHooks().displayModelKind && CarHooks().displayModelKind(car) == kSCDisplayBike;
    // The substitute row is used for the posture alone. Whether it is a bike is settled above, and
    // the offset records below are still looked up by the vehicle's own id.
    if (drive.substitute) {
        row = database.FindVehicle(bike ? kSCSubstituteBikeRow : kSCSubstituteCarRow);
    }
    seatKind = bike ? kSCSeatBike : kSCSeatCar;
    posture = PostureOf(row);
    SetState(bike ? kSCDriverRiding : kSCDriverDriving);
    // Needs seatKind, set above, and must come before the record lookups because it also fetches
    // the offset tables into ik.
    RebindIK();
    if (bike) {
        bikeRecord = ik ? ik->FindBikeRecord(id, true) : nullptr;
    } else {
        carRecord = ik ? ik->FindCarRecord(id, true) : nullptr;
        qvRenderInstanceNode* node = FindDriverNode(car, kSCTreeHigh, "Seat_HR_L");
        BindDriverNode(seat, node ? node : FindDriverNode(car, kSCTreeLow, "Seat_LR_L"));
        node = FindDriverNode(car, kSCTreeHigh, "Steer_HR");
        BindDriverNode(wheel, node ? node : FindDriverNode(car, kSCTreeLow, "Steer_LR"));
        // The lever is sought in the high-detail tree alone, so at low detail it is not bound and
        // UpdateGearLever merely notes the angle.
        BindDriverNode(lever, FindDriverNode(car, kSCTreeHigh, "Gear_HR"));
        if (wheel.node) {
            wheelRest = wheel.saved[3];
        }
        if (seated && CarHooks().showBuiltInDriver) {
            CarHooks().showBuiltInDriver(car, false);
        }
    }
    // The limbs of the vehicle chained into their set; they hold nothing until their goals are known.
    for (qvAnimIKController& limb : limbs) {
        limbSet.Append(&limb);
    }
    reposition = true;
    restart = true;
    // Last, because it uses the seat node, the car record and the bound points prepared above.
    PlaceOnSeat();
}

void SCAvatarDriver::RebindIK() {
    if (!ik) {
        ik = &GetScenaricService().ikOffsets;
    }
    if (seatKind == kSCSeatCar) {
        ik->BindCarPoints(carPoints, car);
    } else {
        ik->BindBikePoints(car, bikePoints);
    }
}

// The offsets are added to the saved matrix, not the current one, so repeated calls do not pile
// up: a seat height of 0.02 applied twice still raises the seat by 0.02. The node is placed before
// the seat point is read, so a point that depends on it comes from the shifted seat. Scripted
// figures get no offsets unless ikOn is set.
void SCAvatarDriver::PlaceOnSeat() {
    const bool offsets = !scripted || ikOn;
    if (seat.node) {
        qvMathMatrix m = seat.saved;
        if (offsets && carRecord) {
            m[3].y += carRecord->seatHeight;
            m[3].z += carRecord->seatFrontBack;
        }
        seat.node->local = m;
        PlaceDriverNode(car, seat.node);
    }
    const SCIKBinding* point = seatKind == kSCSeatCar   ? &carPoints[kIKDriverSeat]
                               : seatKind == kSCSeatBike ? &bikePoints[kIKBikeSeat]
                                                         : nullptr;
    if (point) {
        seatPosition = SCIKPointInModel(*point, offsets);
    }
    reposition = false;
}

void SCAvatarDriver::UpdateSteeringWheel(float v) {
    if (!wheel.node) {
        return;
    }
    qvMathMatrix spin;
    // v runs from 0 to just below 1, so the wheel sweeps an angle of 2.3 in all; at the middle,
    // 0.5, the angle is kSCSteerTurn - 1.15.
    qvMathMatrixSetRotationZ(spin, -(v * 2.3f - kSCSteerTurn));
    qvMathMatrix tilt;
    qvMathMatrixSetRotationX(tilt, kSCSteerTilt);
    qvMathMatrix m;
    qvMathMatrixMultiply(m, spin, tilt);
    // The position is written after the multiplication, so the wheel turns and tilts about its own
    // rest point.
    m[3] = wheelRest;
    uint32_t flags = 0;
    uint8_t seatByte = 0;
    const SCCameraHooks& camera = SCGetHooks().camera;
    if (camera.currentView && camera.currentView(flags, seatByte) && (flags & kSCCameraCockpit)) {
        // In the cockpit view the seat byte shifts the wheel's height: 0 gives -0.1, 127 gives 0
        // and 255 gives about +0.1.
        m[3].y += static_cast<float>(seatByte) * kDriverSeatByteScale - 0.1f;
    }
    wheel.node->local = m;
    PlaceDriverNode(car, wheel.node);
}

void SCAvatarDriver::UpdateGearLever(float angle) {
    leverAngle = angle;
    if (posture != 3 || !lever.node) {
        return;
    }
    qvMathMatrix turn;
    qvMathMatrixSetRotationX(turn, angle);
    qvMathMatrix m;
    // Turning starts from the saved matrix each time, so the lever takes the given angle instead
    // of adding it to the last one.
    qvMathMatrixMultiply(m, turn, lever.saved);
    lever.node->local = m;
    PlaceDriverNode(car, lever.node);
}

void SCAvatarDriver::SetSeated(bool on) {
    seated = on;
    if (on && car) {
        ChooseLightSet();
    } else {
        SetLightSetC();
    }
    // The built-in driver and this figure are never wanted together in a car, so one is hidden
    // when the other sits down.
    if (car && seatKind == kSCSeatCar && CarHooks().showBuiltInDriver) {
        CarHooks().showBuiltInDriver(car, !on);
    }
    restart = true;
}

void SCAvatarDriver::SetScripted(bool on) {
    scripted = on;
    restart = true;
    // The seat offsets depend on scripted, so the next Step has to place the seat again.
    reposition = true;
}

float SCAvatarDriver::StepSteering(const SCCarDriving& in, float dt) {
    float d = in.steering;
    // Stored in every mode, so the average covers the last four steps as soon as it is asked for.
    ring[ringAt] = d;
    ringAt = (ringAt + 1) % 4;
    if (in.averaged) {
        d = (ring[0] + ring[1] + ring[2] + ring[3]) * 0.25f;
    } else if (in.controller && in.smoothing) {
        // The gap to the input closes by about 6 x dt of its size: 10% at 1/60 s. At dt = 1/6 s
        // that would reach the whole gap, so from there on the value is held for the step instead
        // of overshooting.
        if (0.3f * dt < 0.05f) {
            smoothed += (d - smoothed) * 0.3f * dt * kDriverSmoothRate;
        }
        d = smoothed;
    }
    // Maps -1..1 to 0..1: -1 gives 0, 0 gives about 0.5 and 1 gives 0.999995.
    steering = (d + 1.0f) * kDriverParameterScale;
    return steering;
}

void SCAvatarDriver::StepLean(float target, float dt) {
    const float step = kSCLeanRate * dt;
    // The inner clamp limits the change to one step and the outer one keeps the range: with a step
    // of 0.1, a lean of 0 and a target of 1 give 0.1. dt must not be negative, or the inner bounds
    // would be reversed.
    lean = std::clamp(std::clamp(target, lean - step, lean + step), -1.0f, 1.0f);
    leanParameter = (lean + 1.0f) * kDriverParameterScale;
}

// Decides where the right hand belongs: handPose 2 sends it to the lever, which happens with
// posture 3 alone, and 1 leaves it on the wheel. Without a request, the hand leaves the wheel
// while the shift timer is below 5 but goes back when it passes 7; at 6 it stays where it is, so
// it does not flicker between the two.
void SCAvatarDriver::StepGearHand(const SCCarDriving& in, float dt) {
    const bool stick = posture == 3;
    const int32_t request = in.gearRequest;
    const auto byParity = [this] { return lastGear % 2 != 0 ? kSCGearHandToOdd : kSCGearHandToEven; };
    handPose = 1;
    switch (gearHand) {
        case kSCGearHandWheel:
            if (request == kSCGearRequestDown || request == kSCGearRequestUp ||
                (request == kSCGearRequestNone && lastGear != 0 && in.shiftTimer < 5.0f)) {
                gearHand = kSCGearHandShifting;
                if (stick) {
                    handPose = 2;
                }
                shiftTime = 0.0f;
                lastGear = in.gear;
                // Odd gears and gear 0 pitch the lever, even gears set it straight: 3 gives
                // leverPitch, 4 gives 0.
                UpdateGearLever(in.gear % 2 != 0 || in.gear == 0 ? leverPitch : 0.0f);
            }
            break;
        case kSCGearHandToEven:
        case kSCGearHandToOdd:
            if (stick) {
                handPose = 2;
            }
            if (request == kSCGearRequestNone && in.shiftTimer > 7.0f) {
                gearHand = kSCGearHandWheel;
            } else if (stick && in.gear != lastGear) {
                // byParity reads lastGear before it is updated, so the state follows the gear
                // being left: a change from 2 to 3 gives the even state.
                gearHand = byParity();
                lastGear = in.gear;
            } else if (!stick && request == kSCGearRequestUp) {
                gearHand = kSCGearHandToOdd;
            } else if (!stick && request == kSCGearRequestDown) {
                gearHand = kSCGearHandToEven;
            }
            break;
        case kSCGearHandShifting:
            shiftTime += dt;
            if (stick) {
                handPose = 2;
            }
            // With the lever, the hand stays at least one second before it may return. Without it
            // handPose is 1 here, so this state is left through an up or down request.
            if (request == kSCGearRequestNone && in.shiftTimer > 7.0f && handPose == 2 && shiftTime >= 1.0f) {
                gearHand = kSCGearHandWheel;
            } else if (!stick && request == kSCGearRequestDown) {
                gearHand = kSCGearHandToEven;
                paddles[0] = true;
            } else if (!stick && request == kSCGearRequestUp) {
                gearHand = kSCGearHandToOdd;
                paddles[1] = true;
            } else if (stick && (request == kSCGearRequestDown || request == kSCGearRequestUp)) {
                gearHand = byParity();
            }
            break;
        default:
            gearHand = kSCGearHandWheel;
            break;
    }
}

void SCAvatarDriver::StepHandOnLever(float dt) {
    const float target = handPose == 2 ? 1.0f : 0.0f;
    // A full move takes 0.3 s: at dt = 0.03 each step is 0.1. Negative times count as 0, which
    // keeps the clamp's bounds in order.
    const float step = std::max(dt, 0.0f) / kDriverLeverBlendTime;
    leverBlend = std::clamp(target, leverBlend - step, leverBlend + step);
}

// Handles the step event and nothing else. The time comes from lastStepTime, which Step sets
// beforehand and which includes skipped frames.
bool SCAvatarDriver::StateProcess(int32_t state, uintptr_t, uint32_t event) {
    if (event != kStateOnStep) {
        return false;
    }
    const float dt = lastStepTime;
    const float f = StepSteering(drive, dt);
    StepLean(drive.lean, dt);
    if (state == kSCDriverDriving) {
        UpdateSteeringWheel(f);
        if (restart) {
            StartCarAnimations();
        }
        restart = false;
        if (!scripted && drive.controller) {
            StepGearHand(drive, dt);
        } else {
            handPose = 1;
        }
        StepHandOnLever(dt);
    } else if (state == kSCDriverRiding) {
        restart = false;
    }
    // Comes after the wheel and lever have moved, so the hands get goals on their new positions in
    // the same step.
    UpdateLimbTargets();
    return true;
}

void SCAvatarDriver::UpdateLimbTargets() {
    const bool held = seated && (!scripted || ikOn);
    for (int32_t i = 0; i < kSCDriverLimbs; ++i) {
        const SCIKBinding& binding = seatKind == kSCSeatCar    ? carPoints[kSCDriverLimbTable[i].carPoint]
                                     : seatKind == kSCSeatBike ? bikePoints[kSCDriverLimbTable[i].bikePoint]
                                                               : SCIKBinding{};
        qvAnimIKController& limb = limbs[i];
        if (!held || !binding.node) {
            // Fades the limb back to the animation when the figure is not seated, is scripted
            // without ikOn, or the vehicle lacks this point.
            limb.fader.SetTarget(0.0f, 0.0f);
            continue;
        }
        qvMathVec at = SCIKPointInModel(binding, true);
        const SCIKBinding& knob = carPoints[kIKGearLever];
        // The right hand's goal slides from its own point to the gear knob as leverBlend goes from
        // 0 to 1; at 0.5 it is halfway.
        if (seatKind == kSCSeatCar && kSCDriverLimbTable[i].carPoint == kIKRightHand && knob.node &&
            leverBlend > 0.0f) {
            const qvMathVec to = SCIKPointInModel(knob, true);
            at = {at.x + (to.x - at.x) * leverBlend, at.y + (to.y - at.y) * leverBlend,
                  at.z + (to.z - at.z) * leverBlend, 1.0f};
        }
        // Turns a point of the vehicle into the figure's own space. The hip height is added
        // because UpdateDisplay lowers the seated figure by the same amount: a point 0.3 above the
        // seat lies 0.3 above the hips, not above the feet.
        const qvMathVec goal{at.x - seatPosition.x, at.y - seatPosition.y + kSCStandingHipHeight,
                             at.z - seatPosition.z, 1.0f};
        limb.tracker.goal = goal;
        limb.tracker.current = goal;
        limb.fader.SetTarget(1.0f, 0.0f);
    }
}

void SCAvatarDriver::Step(float dt, bool animate) {
    if (!car) {
        return;
    }
    drive = SCCarDriving{};
    if (CarHooks().readDriving) {
        CarHooks().readDriving(car, drive);
    }
    // SetCar is run again on the same car. Nodes of the low-detail tree keep their slots and are
    // restored by it, unlike the high-detail ones cleared here.
    if (drive.highDetail != detail) {
        // The display model's detail changed (its cockpit made or let go): its nodes are bound again.
        const float pending = skippedTime;
        if (detail) {
            // The high-detail nodes went with the cockpit: nothing of them is put back.
            wheel = SCDriverNode{};
            lever = SCDriverNode{};
            seat = SCDriverNode{};
        }
        SetCar(car);
        skippedTime = pending;
    }
    if (reposition) {
        PlaceOnSeat();
    }
    if (!animate) {
        skippedTime += dt;
        return;
    }
    // Three frames of 1/60 s with only the last animated give a step of 3/60 s, so animation keeps
    // pace with real time.
    lastStepTime = dt + skippedTime;
    skippedTime = 0.0f;
    if (!scripted || ikOn || seated) {
        StateProcess(GetState(), 0, kStateOnStep);
    }
}

void SCAvatarDriver::GetLodDistances(float (&out)[3]) const {
    const float* lod = !seated ? kSCLodDefault : seatKind == kSCSeatBike ? kSCLodBike : kSCLodCar;
    // out is a reference to an array, so sizeof covers all three distances, not a pointer.
    std::memcpy(out, lod, sizeof out);
}

void SCAvatarDriver::ChooseLightSet() { ChooseLightSetInCar(car); }

void SCAvatarDriver::FollowCar() {
    qvMathMatrix world;
    if (!car || !seated || !CarHooks().carMatrix || !CarHooks().carMatrix(car, world)) {
        return;
    }
    const qvMathVec at = qvMathMat44TransformPoint(seatPosition, world);
    // The car's rotation is kept and its position replaced by the seat's. The car's matrix is
    // taken as already relative to the world origin, so matrixIsLocal is set and the origin is not
    // taken off again.
    world[3] = {at.x, at.y, at.z, 1.0f};
    matrixIsLocal = 1;
    matrix = world;
}

// Step goes first because it may move the seat that FollowCar uses and because it sets the time
// the base class advances the pose by. Both run even for a far figure, so the steering wheel keeps
// turning. The LOD distances are rewritten each time, so values set by SetLodDistance do not last
// on a driver.
void SCAvatarDriver::Update(void* context, float dt, float t) {
    Step(dt, animateThisFrame != 0);
    FollowCar();
    GetLodDistances(lodDistances);
    if (model) {
        model->seatBelt.SetVisible(seated);
    }
    SCAvatarBase::Update(context, dt, t);
}

void SCAvatarDriver::UpdateDisplay() {
    if (!model || !seated) {
        SCAvatarBase::UpdateDisplay();
        return;
    }
    // The seated pose keeps the hips where they stand: the figure is lowered along its up axis so that
    // its hips, not its feet, are on the seat.
    qvMathMatrix m = matrix;
    // Uses the matrix's own up axis, so in a tilted car the figure is lowered along the tilt, not
    // straight down.
    m[3] = {m[3].x - m[1].x * kSCStandingHipHeight, m[3].y - m[1].y * kSCStandingHipHeight,
            m[3].z - m[1].z * kSCStandingHipHeight, 1.0f};
    if (matrixIsLocal == 0) {
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        m[3] = {m[3].x - origin.x, m[3].y - origin.y, m[3].z - origin.z, 1.0f};
    }
    displayDirty = 0;
    model->SetTransform(m);
    ApplySkin(m);
}

bool SCAvatarDriver::Draw(qvRenderScene* scene) {
    uint32_t camera = 0;
    if (!ReadCameraFlags(camera)) {
        return SCAvatarBase::Draw(scene);
    }
    const bool player = kind == kSCAvatarKindPlayer;
    const bool cockpit = (camera & (kSCCameraSeat | kSCCameraHood)) != 0;
    // Other figures keep their heads in every view. The player's is hidden in the cockpit and
    // bonnet views, and by the next test also when the camera has neither the static nor the
    // show-driver flag.
    ShowHead(!(cockpit && player));
    if (player && (camera & (kSCCameraStatic | kSCCameraShowDriver)) == 0) {
        ShowHead(false);
    }
    // From inside the car, but not in the cockpit view, the player's figure is left out
    // altogether. IsDisplayable repeats this condition, so the two must be changed together.
    if (player && (camera & kSCCameraInside) != 0 && (camera & kSCCameraSeat) == 0) {
        return true;
    }
    return SCAvatarBase::Draw(scene);
}

int32_t SCAvatarDriver::GetRenderLayer() {
    uint32_t camera = 0;
    if (!ReadCameraFlags(camera)) {
        return SCAvatarBase::GetRenderLayer();
    }
    if (kind != kSCAvatarKindPlayer) {
        return kSCDriverLayerOther;
    }
    if ((camera & (kSCCameraSeat | kSCCameraHood)) != 0) {
        return kSCAvatarLayerCockpit;
    }
    return SCAvatarBase::GetRenderLayer();
}

bool SCAvatarDriver::IsDisplayable() const {
    if (!SCAvatarBase::IsDisplayable()) {
        return false;
    }
    uint32_t camera = 0;
    return kind != kSCAvatarKindPlayer || !ReadCameraFlags(camera) || (camera & kSCCameraInside) == 0 ||
           (camera & kSCCameraSeat) != 0;
}

void SCAvatarDriver::ReleasePhysics() {
    // The car is let go first, so its nodes are restored before the entity's own release.
    SetCar(nullptr);
    SCAvatarBase::ReleasePhysics();
}

namespace {

bool ReadReferenceList(SCBankReader& reader, uint32_t& count, const uint8_t*& entries) {
    if (!reader.ReadU32(count)) {
        return false;
    }
    // An empty list is valid and leaves a null pointer, whereas null from Take means that the data
    // ran out.
    if (count == 0) {
        entries = nullptr;
        return true;
    }
    entries = reader.Take(static_cast<size_t>(count) * kSCDriverReferenceSize);
    return entries != nullptr;
}

}  // namespace

// The order of reads follows the stored layout, and the version decides which fields are present;
// a wrong test would shift everything read after it. The single references need a version above
// kSCVersionDriverSingles, not equal to it.
bool SCAvatarDriver::Load(SCBankReader& reader) {
    if (!Actor::Load(reader)) {
        return false;
    }
    const uint32_t version = SCGetCurrentBankVersion();
    if (version >= kSCVersionDriverBikeList && !ReadReferenceList(reader, bikeStateCount, bikeStates)) {
        return false;
    }
    if (version >= kSCVersionDriverCarList && !ReadReferenceList(reader, carStateCount, carStates)) {
        return false;
    }
    if (version < kSCVersionDriverWordGone && !reader.Skip(sizeof(uint32_t))) {
        return false;
    }
    if (version > kSCVersionDriverSingles) {
        singleReferences = reader.Take(kSCDriverSingleReferences * kSCDriverReferenceSize);
        if (!singleReferences) {
            return false;
        }
    }
    return true;
}

void SCAvatarDriver::ResolveReferences(SCBank* bank) {
    SCAvatarBase::ResolveReferences(bank);
    // Cleared first, so clips from an earlier bank do not remain when the bank is null or an entry
    // is not found.
    for (qvAnimClip& clip : carClips) {
        clip = qvAnimClip{};
    }
    if (!bank) {
        return;
    }
    // Clip i is later played on channel i, so entries beyond the number of channels are ignored.
    // One bad entry is logged and left empty while the others still load.
    const uint32_t count = carStateCount < kAvatarBoneChannels ? carStateCount : kAvatarBoneChannels;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t key = qvSysReadLE64(carStates + i * kSCDriverReferenceSize);
        const uint8_t* data = bank->FindItem(kSCKeyTableAnimations, key);
        const uint32_t size = data ? bank->GetAnimationSize(key) : 0;
        if (!data || !carClips[i].Validate(data, size)) {
            QV_LOG_ERR(g_gameLibrary, "SCAvatarDriver: car-state animation %u not found or unsound", i);
            carClips[i] = qvAnimClip{};
        }
    }
}

void SCAvatarDriver::RebuildPlayer(const uint8_t* skeletonEntry, uint32_t size) {
    SCAvatarBase::RebuildPlayer(skeletonEntry, size);
    if (player) {
        // A new player starts without controllers or running clips, so the limb set is attached
        // again and restart makes the next driving step play the clips.
        player->SetControllers(&limbSet);
    }
    restart = true;
}

float SCAvatarDriver::AnimationStep(float dt) const {
    // The schedule's skipped frames are added to the next animated one (the step's time).
    return animateThisFrame != 0 ? lastStepTime : -1.0f;
}

// Plays each loaded clip looped on its own channel. Returning without a player loses nothing,
// since RebuildPlayer asks for the restart again. The requests point at the carClips members, so
// these must stay in place while they play.
void SCAvatarDriver::StartCarAnimations() {
    if (!player) {
        return;
    }
    player->ResetAll();
    for (int32_t i = 0; i < kAvatarBoneChannels; ++i) {
        if (!carClips[i].IsAttached()) {
            continue;
        }
        qvAnimPlayRequest request;
        request.channel = i;
        request.key = i;
        request.kind = kAnimKindBareClip;
        request.object = &carClips[i];
        request.options = kAnimOptionLooped;
        player->Play(request);
    }
}

// The instance takes over the resolved clips, so it does not need ResolveReferences itself. The
// reference lists are shared by pointer with the source, so their data must outlive both.
void SCAvatarDriver::CopyTo(MngActor* manager, Entity* instance) {
    SCAvatarBase::CopyTo(manager, instance);
    if (auto* driver = dynamic_cast<SCAvatarDriver*>(instance)) {
        std::copy(std::begin(carClips), std::end(carClips), std::begin(driver->carClips));
        driver->bikeStateCount = bikeStateCount;
        driver->bikeStates = bikeStates;
        driver->carStateCount = carStateCount;
        driver->carStates = carStates;
        driver->singleReferences = singleReferences;
    }
}

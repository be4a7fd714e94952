#include "scenaric/SCAvatarDriver.h"

#include <cmath>
#include <cstring>

#include "data/GServiceDatabase.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "scenaric/GServiceScenaric.h"

namespace {

constexpr float kDriverParameterScale = 0.4999975f;  // (d + 1) x this keeps the parameter below 1
constexpr float kDriverSmoothRate = 19.999998f;      // the float just below 20
constexpr float kDriverSeatByteScale = 0.0007874016f;

const SCCarHooks& CarHooks() { return SCGetHooks().cars; }

qvRenderInstanceNode* FindDriverNode(const CarState* car, int32_t tree, const char* name) {
    const SCCarHooks& hooks = CarHooks();
    if (!car || !hooks.findDisplayNode || !hooks.hasDisplayTree || !hooks.hasDisplayTree(car, tree)) {
        return nullptr;
    }
    return hooks.findDisplayNode(car, tree, qvRenderHashName(name));
}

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

SCAvatarDriver::SCAvatarDriver() { Reset(); }

SCAvatarDriver::~SCAvatarDriver() { SetCar(nullptr); }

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

void SCAvatarDriver::SetCar(CarState* next) {
    if (car) {
        RestoreNodes();
        if (CarHooks().showBuiltInDriver) {
            CarHooks().showBuiltInDriver(car, true);
        }
    }
    car = next;
    Reset();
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
    const bool bike = row ? database.IsVehicleOfClass(row, kDbMotorbikeClassTextId)
                          : CarHooks().displayModelKind && CarHooks().displayModelKind(car) == kSCDisplayBike;
    if (drive.substitute) {
        row = database.FindVehicle(bike ? kSCSubstituteBikeRow : kSCSubstituteCarRow);
    }
    seatKind = bike ? kSCSeatBike : kSCSeatCar;
    posture = PostureOf(row);
    SetState(bike ? kSCDriverRiding : kSCDriverDriving);
    RebindIK();
    if (bike) {
        bikeRecord = ik ? ik->FindBikeRecord(id, true) : nullptr;
    } else {
        carRecord = ik ? ik->FindCarRecord(id, true) : nullptr;
        qvRenderInstanceNode* node = FindDriverNode(car, kSCTreeHigh, "Seat_HR_L");
        BindDriverNode(seat, node ? node : FindDriverNode(car, kSCTreeLow, "Seat_LR_L"));
        node = FindDriverNode(car, kSCTreeHigh, "Steer_HR");
        BindDriverNode(wheel, node ? node : FindDriverNode(car, kSCTreeLow, "Steer_LR"));
        BindDriverNode(lever, FindDriverNode(car, kSCTreeHigh, "Gear_HR"));
        if (wheel.node) {
            wheelRest = wheel.saved[3];
        }
        if (seated && CarHooks().showBuiltInDriver) {
            CarHooks().showBuiltInDriver(car, false);
        }
    }
    reposition = true;
    restart = true;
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
        qvMathVec at{0.0f, 0.0f, 0.0f, 1.0f};
        qvMathMatrix frame;
        qvMathMat44Identity(frame);
        if (point->node) {
            // The node's place in the vehicle model: its local matrices up to the model's root.
            frame = point->node->local;
            for (const qvRenderInstanceNode* p = point->node->parent; p; p = p->parent) {
                qvMathMatrixMultiply(frame, frame, p->local);
            }
            at = frame[3];
        }
        if (point->point && offsets) {
            const qvMathVec turned = qvMathMat44TransformDir(point->point->offset, frame);
            at = {at.x + turned.x, at.y + turned.y, at.z + turned.z, 1.0f};
        }
        seatPosition = {at.x, at.y, at.z, 1.0f};
    }
    reposition = false;
}

void SCAvatarDriver::UpdateSteeringWheel(float v) {
    if (!wheel.node) {
        return;
    }
    qvMathMatrix spin;
    qvMathMatrixSetRotationZ(spin, -(v * 2.3f - kSCSteerTurn));
    qvMathMatrix tilt;
    qvMathMatrixSetRotationX(tilt, kSCSteerTilt);
    qvMathMatrix m;
    qvMathMatrixMultiply(m, spin, tilt);
    m[3] = wheelRest;
    uint32_t flags = 0;
    uint8_t seatByte = 0;
    const SCCameraHooks& camera = SCGetHooks().camera;
    if (camera.currentView && camera.currentView(flags, seatByte) && (flags & kSCCameraCockpit)) {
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
    qvMathMatrixMultiply(m, turn, lever.saved);
    lever.node->local = m;
    PlaceDriverNode(car, lever.node);
}

void SCAvatarDriver::SetSeated(bool on) {
    seated = on;
    if (car && seatKind == kSCSeatCar && CarHooks().showBuiltInDriver) {
        CarHooks().showBuiltInDriver(car, !on);
    }
    restart = true;
}

void SCAvatarDriver::SetScripted(bool on) {
    scripted = on;
    restart = true;
    reposition = true;
}

float SCAvatarDriver::StepSteering(const SCCarDriving& in, float dt) {
    float d = in.steering;
    ring[ringAt] = d;
    ringAt = (ringAt + 1) % 4;
    if (in.averaged) {
        d = (ring[0] + ring[1] + ring[2] + ring[3]) * 0.25f;
    } else if (in.controller && in.smoothing) {
        if (0.3f * dt < 0.05f) {
            smoothed += (d - smoothed) * 0.3f * dt * kDriverSmoothRate;
        }
        d = smoothed;
    }
    steering = (d + 1.0f) * kDriverParameterScale;
    return steering;
}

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

bool SCAvatarDriver::StateProcess(int32_t state, uintptr_t, uint32_t event) {
    if (event != kStateOnStep) {
        return false;
    }
    const float dt = lastStepTime;
    const float f = StepSteering(drive, dt);
    if (state == kSCDriverDriving) {
        UpdateSteeringWheel(f);
        restart = false;
        if (!scripted && drive.controller) {
            StepGearHand(drive, dt);
        }
    } else if (state == kSCDriverRiding) {
        restart = false;
    }
    return true;
}

void SCAvatarDriver::Update(float dt, bool animate) {
    if (!car) {
        return;
    }
    drive = SCCarDriving{};
    if (CarHooks().readDriving) {
        CarHooks().readDriving(car, drive);
    }
    if (drive.highDetail != detail) {
        // The display model's detail changed (its cockpit made or let go): its nodes are bound again.
        const float pending = pendingTime;
        if (detail) {
            // The high-detail nodes went with the cockpit: nothing of them is put back.
            wheel = SCDriverNode{};
            lever = SCDriverNode{};
            seat = SCDriverNode{};
        }
        SetCar(car);
        pendingTime = pending;
    }
    if (reposition) {
        PlaceOnSeat();
    }
    if (!animate) {
        pendingTime += dt;
        return;
    }
    lastStepTime = dt + pendingTime;
    pendingTime = 0.0f;
    if (!scripted || ikOn || seated) {
        StateProcess(GetState(), 0, kStateOnStep);
    }
}

void SCAvatarDriver::GetLodDistances(float (&out)[3]) const {
    const float* lod = !seated ? kSCLodDefault : seatKind == kSCSeatBike ? kSCLodBike : kSCLodCar;
    std::memcpy(out, lod, sizeof out);
}

// Road contact and chassis forces. The road contact finds, every few steps, the ground plane and
// surface under each wheel and every step the wheel's contact height; the chassis forces hand the
// solver's wheel forces, the drag, the pull-down of wheels in the air, bumps off the road, extra gravity
// and the stabilising torque to the chassis body over the step.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <cstring>

#include "qvMath/qvCRand.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysFlatGround.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleLocal.h"

using qvPhysVehicleLocal::OptionalLock;

namespace {

constexpr float kCastLift = 0.5f;       // the cast starts this far above the wheel
constexpr float kCastDepth = 10.0f;
constexpr float kRoadNormalMin = 0.5f;  // a road hit steeper than this is no ground
constexpr float kQueryHalf = 6.0f;      // the query box around the chassis
constexpr float kQueryBelow = 10.0f;
constexpr float kNoPlane = -999.0f;
constexpr float kVerticalPlane = -1000.0f;
constexpr float kTerrainUnknown = -99990.0f;  // heights at or below: none known
constexpr float kVerticalLimit = 0.01f;
constexpr float kUprightLimit = 0.75f;
constexpr float kContactRate = 20.0f;   // units per s, up and down
constexpr float kDropThreshold = 0.1f;
constexpr float kDropPeakMin = 0.3f;
constexpr float kGroundMargin = 0.05f;
constexpr float kFlatGroundSkin = 0.05f;  // the flat ground's contact skin
constexpr float kHeldWheelSpeed = 0.25f;
constexpr float kHeldResistance = -0.001f;
constexpr float kGrassResistance[2] = {-0.0001f, -0.00005f};
constexpr float kOffRoadGrip = 0.85f;
constexpr float kAeroThreshold = 10.0f;
constexpr float kStabiliserDeadZone = 0.35f;
constexpr float kStabiliserFullSpeed = 10.0f;
constexpr float kStabiliserRateGain = -10.0f;
constexpr float kStabiliserErrorGain = -100.0f;
constexpr float kPullDownMin = 100.0f;  // N: smaller pulls are not applied
constexpr float kGravity = 9.81f;
constexpr float kFlipForceFactor = -100.0f;
constexpr int32_t kMaterialNone = 47;
constexpr int32_t kKindRoadMesh = 1;
constexpr int32_t kKindFlatGround = 2;
constexpr int32_t kKindIgnored = 6;
constexpr int32_t kKindOffRoad = 3;
constexpr int32_t kKindGrass = 4;
constexpr int32_t kKindSpecial = 7;
constexpr uint32_t kWheelStateTag = qvPhysWheelStateRecord::kRoadContactTag;
// Bumps off the road: speeds and strengths.
constexpr float kBumpPeriodSpeed = 10.0f;
constexpr float kBumpSpread = 0.25f;
constexpr float kBumpMinSpeed = 5.0f;
constexpr float kBumpSpan = 45.0f;
constexpr float kBumpMaxForce = 10.0f;

qvMathVec Vec(float x, float y, float z) { return qvMathVec{x, y, z, 0.0f}; }
qvMathVec Add(const qvMathVec& a, const qvMathVec& b) { return Vec(a.x + b.x, a.y + b.y, a.z + b.z); }
qvMathVec Sub(const qvMathVec& a, const qvMathVec& b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }
qvMathVec Scale(const qvMathVec& a, float s) { return Vec(a.x * s, a.y * s, a.z * s); }
float Dot(const qvMathVec& a, const qvMathVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
qvMathVec ToWorld(const qvMathVec& l, const qvMathMatrix& m) {
    return Add(Add(Scale(m.row[0], l.x), Scale(m.row[1], l.y)), Scale(m.row[2], l.z));
}
qvMathVec Point(const qvMathVec& local, const qvMathMatrix& m) { return Add(ToWorld(local, m), m.row[3]); }

bool IsRoadKind(int32_t kind) {
    return kind == kKindRoadMesh || kind == kKindFlatGround || kind == kKindOffRoad || kind == kKindSpecial;
}

// A normal draw of mean 0.5 and deviation 0.15 kept within 0..1, from the shared generator.
float NormalDraw() {
    constexpr float kScale = 1.0f / 32768.0f;
    const float u1 = (static_cast<float>(qvCRand()) + 1.0f) * kScale;
    const float u2 = static_cast<float>(qvCRand()) * kScale;
    const float z = std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831853f * u2);
    return std::clamp(0.5f + 0.15f * z, 0.0f, 1.0f);
}

// A row without suspension values (travel, spring, dampers or load limit at 0) would leave the wheel
// without force: it gets a spring that holds its weight at half travel, dampers at a third of the
// critical value and a load limit of four times its weight.
void FillMissingSuspension(qvPhysWheel& w, float weight) {
    constexpr float kDefaultTravel = 0.2f;
    if (w.suspensionTravel <= 0.0f) {
        w.suspensionTravel = kDefaultTravel;
    }
    if (w.springRate <= 0.0f) {
        w.springRate = weight / (0.5f * w.suspensionTravel);
    }
    const float critical = 2.0f * std::sqrt(w.springRate * weight / kGravity);
    if (w.bumpDamping <= 0.0f && w.reboundDamping <= 0.0f) {
        w.bumpDamping = w.reboundDamping = w.fastBumpDamping = w.fastReboundDamping = critical / 3.0f;
        w.dampingSpeedThreshold = 1.0f;
    }
    if (w.maxLoad <= 0.0f) {
        w.maxLoad = 4.0f * weight;
    }
    // Grip factors nobody set hold the tyre's own grip.
    for (float* grip : {&w.lateralGrip, &w.brakeLongGrip, &w.brakeLatGrip}) {
        if (*grip <= 0.0f) {
            *grip = 1.0f;
        }
    }
}

int32_t KindOf(const RbWorldObject& object) {
    return static_cast<int32_t>(object.GetProperty(kPhysPropertyOwnerKind));
}

bool IsRoadSurface(const RbWorldObject& object) { return object.IsBody() && KindOf(object) == kKindRoadMesh; }

// A flat ground object: kind 2 and not a mesh; ours are the flat height fields of the ground boxes.
const qvPhysFlatGround* FlatGroundOf(const RbWorldObject& object) {
    if (!object.IsBody() || KindOf(object) != kKindFlatGround) {
        return nullptr;
    }
    const RbShape* shape = static_cast<const RbBody&>(object).GetShape();
    if (!shape || shape->GetKind() != kRbShapeHeightField) {
        return nullptr;
    }
    return dynamic_cast<const qvPhysFlatGround*>(shape->GetHeightField());
}

}  // namespace

bool qvPhysVehiclePhantomFilter::AcceptOverlap(const RbPhantom&, const RbWorldObject& other) {
    constexpr int32_t kKindFirstSurface = 1;
    constexpr int32_t kKindLastSurface = 5;
    if (!other.IsBody()) {
        return false;
    }
    const int32_t kind = KindOf(other);
    if (kind >= kKindFirstSurface && kind <= kKindLastSurface) {
        return true;
    }
    const RbShape* shape = static_cast<const RbBody&>(other).GetShape();
    return kind == kKindSpecial && acceptsKindSeven && shape && shape->GetKind() == kRbShapeHeightField;
}

bool qvPhysVehiclePhantomFilter::SeesPastWorldFilter(const RbPhantom&, const RbWorldObject& other) const {
    return IsRoadSurface(other);
}

bool qvPhysChassisPhantomFilter::AcceptOverlap(const RbPhantom&, const RbWorldObject& other) {
    constexpr uint32_t kLayerMask = 0xF;
    constexpr uint32_t kChassisLayer = 2;
    return other.IsBody() && (other.GetFilterWord() & kLayerMask) == kChassisLayer;
}

qvPhysChassisPhantomFilter& qvPhysGetChassisPhantomFilter() {
    static qvPhysChassisPhantomFilter filter;
    return filter;
}

qvPhysWheelStateRecord* qvPhysVehicle::WheelState(int32_t wheel) const {
    if (!wheelStates || wheel < 0 || wheel >= drivetrain.wheelCount || wheel >= kCarWheelCount) {
        return nullptr;
    }
    auto* record = reinterpret_cast<qvPhysWheelStateRecord*>(wheelStates + wheel);
    if (record->tag != kWheelStateTag) {
        // The road contact's own fields start from their defaults; the plane and the matrices that a
        // replay or a scripted path wrote stay.
        const qvPhysWheelStateRecord fresh;
        const size_t from = offsetof(qvPhysWheelStateRecord, tag);
        const size_t to = offsetof(qvPhysWheelStateRecord, matrices);
        std::memcpy(reinterpret_cast<uint8_t*>(record) + from, reinterpret_cast<const uint8_t*>(&fresh) + from, to - from);
        record->tag = kWheelStateTag;
        record->baseOffset = drivetrain.wheels ? drivetrain.wheels[wheel].radius : 0.0f;
    }
    return record;
}

float qvPhysVehicle::GetWheelSlipLevel(int32_t wheel) const {
    const qvPhysWheelStateRecord* s = WheelState(wheel);
    const float t = slipLevelThreshold;
    if (!s || !(s->wheelSlipLevel > t) || t >= 1.0f) {
        return 0.0f;
    }
    return (s->wheelSlipLevel - t) / (1.0f - t);
}

float qvPhysVehicle::GetWheelGrip(int32_t wheel) const {
    const qvPhysWheelStateRecord* s = WheelState(wheel);
    return s && s->gripValue > 0.5f ? s->gripWeight : 0.0f;
}

void qvPhysNoteWheelGrip(qvPhysWheelStateRecord& state, const qvPhysWheel& wheel) {
    state.gripValue = wheel.hasContact ? 1.0f : 0.0f;
    state.gripWeight = wheel.hasContact ? state.groundFriction[0] * wheel.longGripScale : 0.0f;
}

float qvPhysVehicle::GetWheelSlip(int32_t wheel, int32_t which) const {
    if (!WheelState(wheel) || !drivetrain.wheels) {
        return 0.0f;
    }
    const qvPhysWheel& w = drivetrain.wheels[wheel];
    return which == 0 ? w.clampedSlipRatio : w.clampedSlipAngle;
}

int32_t qvPhysVehicle::GetWheelContactKind(int32_t wheel) const {
    const qvPhysWheelStateRecord* s = WheelState(wheel);
    return s ? s->contactKind : -1;
}

void qvPhysVehicle::ResetRoadContact() {
    resetFlag = 1;
    for (int32_t i = 0; i < std::min(drivetrain.wheelCount, kCarWheelCount); ++i) {
        if (qvPhysWheelStateRecord* state = WheelState(i)) {
            state->heightAboveGround = 0.0f;
            state->heightAboveGroundPrevious = -9999.0f;
            state->groundHeightRate = 0.0f;
            state->groundDropPeak = 0.0f;
            state->groundDropRatio = 0.0f;
            state->shapeFilterState = -1;
        }
    }
}

// The casting cadence: a cast every queryPeriod + queryOffset + 2 steps at rest, up to 5 steps earlier
// with speed; a reset casts at once.
bool qvPhysVehicle::CastsThisStep(float chassisSpeed) {
    const int32_t s = static_cast<int32_t>(std::clamp((chassisSpeed - 1.0f) * 5.0f / 49.0f, 0.0f, 5.0f));
    if (!resetFlag && queryCountdown - s >= 0) {
        --queryCountdown;
        return false;
    }
    queryCountdown = queryPeriod + queryOffset;
    resetFlag = 0;
    lastRoadId = 0;
    roadSum = 0.0f;
    return true;
}

void qvPhysVehicle::GatherQueryObjects(QueryObjects& out) const {
    out.roadCount = out.flatCount = 0;
    if (!vehiclePhantom || !vehiclePhantom->GetWorld()) {
        return;
    }
    // The phantom also keeps world objects, road meshes and height fields: room for them all.
    constexpr int32_t kOverlapCapacity = 4 * kQueryCapacity;
    RbWorldObject* overlaps[kOverlapCapacity];
    const int32_t found = vehiclePhantom->GetOverlaps(overlaps, kOverlapCapacity);
    const bool roadCasts = !GetDrivingGlobals().roadCastsOff;
    for (int32_t i = 0; i < found; ++i) {
        if (!overlaps[i]) {
            continue;
        }
        if (roadCasts && IsRoadSurface(*overlaps[i]) && out.roadCount < kQueryCapacity) {
            out.roads[out.roadCount++] = static_cast<RbBody*>(overlaps[i]);
        } else if (FlatGroundOf(*overlaps[i]) && out.flatCount < kQueryCapacity) {
            out.flatGrounds[out.flatCount++] = static_cast<const RbBody*>(overlaps[i]);
        }
    }
}

bool qvPhysVehicle::FlatGroundUnder(const QueryObjects& objects, const qvMathVec& point, float maxHeight,
                                    float& height) {
    bool found = false;
    for (int32_t i = 0; i < objects.flatCount; ++i) {
        const RbBody& body = *objects.flatGrounds[i];
        const qvPhysFlatGround& field = *FlatGroundOf(body);
        // Flat grounds are never turned: the field's square and height move with the body.
        const RbVec3 at = body.GetPosition();
        const float h = field.height + at.y;
        if (std::fabs(point.x - at.x) > field.halfSize || std::fabs(point.z - at.z) > field.halfSize ||
            !(h < maxHeight) || (found && h <= height)) {
            continue;
        }
        height = h;
        found = true;
    }
    return found;
}

bool qvPhysVehicle::CastWheelOnRoads(qvPhysWheelStateRecord& state, const qvMathVec& from, float reach, float& best,
                                     RbBody* const* roads, int32_t roadCount) const {
    bool taken = false;
    for (int32_t r = 0; r < roadCount; ++r) {
        RbRayHit hit;
        if (!roads[r]->CastRay(qvPhysToRb(from), RbVec3{from.x, from.y - kCastDepth, from.z}, hit)) {
            continue;
        }
        const float height = from.y - kCastDepth * hit.fraction;
        // The ray may meet a face from below: the plane's normal points up.
        const float sign = hit.normal.y < 0.0f ? -1.0f : 1.0f;
        const qvMathVec n = Vec(hit.normal.x * sign, hit.normal.y * sign, hit.normal.z * sign);
        if (height <= best || height >= reach || n.y <= kRoadNormalMin) {
            continue;
        }
        best = height;
        state.planeNormal = n;
        state.planeDistance = -Dot(n, qvPhysFromRb(hit.position));
        state.hasPlane = 1;
        state.contactKind = kKindRoadMesh;
        state.groundMaterial = static_cast<int32_t>(hit.material & 63u);
        state.skinnedGround = 0;
        taken = true;
    }
    return taken;
}

// The best ground plane under one wheel: the flat ground, the road surfaces in the query box, then
// whatever a ray through the world hits.
void qvPhysVehicle::CastWheel(int32_t i, const qvMathVec& wheelPoint, const QueryObjects& objects) {
    qvPhysWheelStateRecord& state = *WheelState(i);
    const DrivingGlobals& globals = GetDrivingGlobals();
    state.groundMaterial = kMaterialNone;
    state.hasPlane = 0;
    state.contactKind = 0;
    state.skinnedGround = 0;
    float best = -1.0e30f;
    const qvMathVec from = Add(wheelPoint, Vec(0.0f, kCastLift, 0.0f));
    float flat = 0.0f;
    if (FlatGroundUnder(objects, from, from.y, flat) && flat > from.y - kCastDepth) {
        best = flat;
        state.planeNormal = Vec(0.0f, 1.0f, 0.0f);
        state.planeDistance = -flat;
        state.hasPlane = 1;
        state.contactKind = kKindFlatGround;
        state.groundMaterial = 0;
        state.skinnedGround = 1;
    }
    // A road surface counts less than the wheel's base offset above the wheel point only.
    CastWheelOnRoads(state, from, wheelPoint.y + state.baseOffset, best, objects.roads, objects.roadCount);
    RbWorld* world = chassisObject ? chassisObject->GetWorld() : nullptr;
    RbRayHit hit;
    if (world && world->CastRay(qvPhysToRb(from), RbVec3{from.x, from.y - kCastDepth, from.z}, collisionFilterInfo, hit) &&
        hit.object != chassisObject && hit.object != bodyObject) {
        const float height = from.y - kCastDepth * hit.fraction;
        int32_t kind = 0;
        const RbShape* shape = nullptr;
        if (hit.object->IsBody()) {
            const RbBody* body = static_cast<const RbBody*>(hit.object);
            kind = static_cast<int32_t>(body->GetProperty(kPhysPropertyOwnerKind));
            shape = body->GetShape();
        }
        const bool mesh = shape && shape->GetKind() == kRbShapeMesh;
        if (mesh && kind == 0) {
            kind = kKindRoadMesh;
        }
        const bool refused = kind == kKindIgnored || (kind == kKindOffRoad && !globals.roadCastsOff) ||
                             (kind == kKindRoadMesh && globals.roadCastsOff);
        if (height > best && !refused && std::fabs(hit.normal.y) > 0.0f) {
            best = height;
            const qvMathVec n = Vec(hit.normal.x, hit.normal.y, hit.normal.z);
            state.planeNormal = n;
            state.planeDistance = -Dot(n, qvPhysFromRb(hit.position));
            state.hasPlane = 1;
            state.contactKind = kind;
            state.groundMaterial = mesh ? static_cast<int32_t>(hit.material & 63u) : 0;
            state.skinnedGround = 0;
        }
    }
}

void qvPhysVehicle::UpdateRoadContact(float dt) {
    qvPhysDrivetrain& d = drivetrain;
    if (!d.wheels || !chassisObject || dt <= 0.0f || !wheelStates) {
        return;
    }
    const DrivingGlobals& globals = GetDrivingGlobals();
    const qvMathVec position = chassisMatrix.row[3];
    if (vehiclePhantom) {
        // A reset or a new road mesh took the query box out of the world: it goes back in here.
        if (!vehiclePhantom->GetWorld() && inPhysicsWorld && bodyWorld) {
            OptionalLock hold(physicsLock, true);
            bodyWorld->AddPhantom(vehiclePhantom);
        }
        vehiclePhantom->SetAabb(RbVec3{position.x - kQueryHalf, position.y - kQueryHalf - kQueryBelow, position.z - kQueryHalf},
                                RbVec3{position.x + kQueryHalf, position.y + kQueryHalf, position.z + kQueryHalf});
    }
    const qvMathVec linear = qvPhysFromRb(chassisObject->GetLinearVelocity());
    const qvMathVec angular = qvPhysFromRb(chassisObject->GetAngularVelocity());
    const qvMathVec com = Point(Scale(centreOfMassOffset, -1.0f), chassisMatrix);
    const float gravity = chassisObject->GetWorld() ? -chassisObject->GetWorld()->GetGravity().y : kGravity;
    const qvMathVec up = chassisMatrix.row[1];
    const bool casting = CastsThisStep(qvPhysLength(linear));

    // Each wheel's point: its resting hub in the world.
    const int32_t count = std::min(d.wheelCount, kCarWheelCount);
    if (casting) {
        QueryObjects objects;
        GatherQueryObjects(objects);
        for (int32_t i = 0; i < count; ++i) {
            CastWheel(i, Point(d.wheels[i].restHubPosition, chassisMatrix), objects);
        }
        // The flat ground under the chassis stands in for the terrain where no height map answers.
        onFlatGround = FlatGroundUnder(objects, position, position.y + kQueryHalf, flatGroundHeight) ? 1 : 0;
    }
    wheelsOnRoad = 0;
    for (int32_t i = 0; i < count; ++i) {
        wheelsOnRoad += IsRoadKind(WheelState(i)->contactKind) ? 1 : 0;
    }
    wheelTouch = 0;

    for (int32_t i = 0; i < count; ++i) {
        qvPhysWheel& w = d.wheels[i];
        qvPhysWheelStateRecord& state = *WheelState(i);
        const int32_t axle = d.WheelAxle(i);
        const float front = frontWeightShare > 0.0f && frontWeightShare < 1.0f ? frontWeightShare : 0.5f;
        const float share = d.isBike ? 0.5f : (axle == 0 ? front : 1.0f - front);
        const float mass = d.mass > 0.0f ? d.mass : chassisObject->GetMass();
        const float weight = d.isBike ? mass * gravity * share : mass * gravity / (static_cast<float>(count) * 0.5f) * share;
        w.hasContact = 0;
        w.groundNormal = Vec(0.0f, 1.0f, 0.0f);
        w.suspensionScale = 1.0f;
        w.longGripScale = 1.0f;
        w.rollingResistance = 0.0f;
        if (weight <= 0.0f) {
            continue;
        }
        FillMissingSuspension(w, weight);
        const float top = w.restHubPosition.y;
        const float extended = top - w.suspensionTravel;
        w.restLength = top - 0.5f * w.suspensionTravel - weight / w.springRate;
        // Where the spring holds the wheel's share of the weight: a wheel away from it is moving.
        const float staticHeight = w.restLength + weight / w.springRate;

        // The ground height under the wheel point, and the wheel's height above it.
        const qvMathVec p = Point(w.restHubPosition, chassisMatrix);
        const qvMathVec n = state.planeNormal;
        if (!state.hasPlane) {
            state.groundHeight = kNoPlane;
        } else if (std::fabs(n.y) <= kVerticalLimit) {
            state.groundHeight = kVerticalPlane;
        } else {
            state.groundHeight = p.y - (state.planeDistance + Dot(n, p)) / n.y;
        }
        const bool usable = state.hasPlane && state.groundHeight > kVerticalPlane && up.y >= kUprightLimit;
        float h = p.y - state.groundHeight - state.baseOffset;
        const bool afterReset = state.heightAboveGroundPrevious <= -9999.0f;
        if (afterReset) {
            h = state.heightAboveGround;
        }
        state.groundHeightRate = (h - state.heightAboveGround) / dt;
        state.heightAboveGroundPrevious = state.heightAboveGround;
        state.heightAboveGround = h;
        state.groundDropRatio = 0.0f;
        if (state.groundHeightRate > kDropThreshold) {
            state.groundDropPeak = std::max(state.groundDropPeak, h);
        } else if (state.groundHeightRate < -kDropThreshold) {
            state.groundDropRatio = state.groundDropPeak > kDropPeakMin ? h / state.groundDropPeak : 0.0f;
        } else if (h < kGroundMargin) {
            state.groundDropPeak = 0.0f;
        }

        // The contact height: where the plane meets the wheel's line along the chassis up axis, in
        // chassis axes, moved at most 20 units a second.
        float target = extended - 1.0f;
        if (usable) {
            const float along = Dot(n, up);
            if (std::fabs(along) > kVerticalLimit) {
                const float t = -(state.planeDistance + Dot(n, p)) / along;
                target = top + t + w.radius;
            }
        }
        const float previous = state.contactHeight;
        float moved = std::clamp(target, previous - kContactRate * dt, previous + kContactRate * dt);
        if (isKeyframed || afterReset) {
            moved = target;
        }
        const bool touches = usable && moved >= extended;
        state.contactLow = extended;
        state.contactHigh = top;
        state.fullExtension = moved >= top ? 1 : 0;
        state.contactHeight = std::clamp(moved, extended, top);
        // While the wheel rests on its shape (filter state 0) the suspension stays where it was.
        if (isKeyframed || state.shapeFilterState == 1) {
            w.hubPosition.y = state.contactHeight;
        }
        w.hubPosition.y = std::clamp(w.hubPosition.y, extended, top);

        if (touches) {
            w.hasContact = 1;
            w.groundNormal = n;
            w.suspensionScale = std::max(0.0f, Dot(n, up));
            if (!globals.grassAsTarmac && wheelsOnRoad == 0) {
                if (state.contactKind == kKindGrass) {
                    w.longGripScale = kOffRoadGrip;
                    w.rollingResistance =
                        std::clamp(kGrassResistance[0] + (kGrassResistance[1] - kGrassResistance[0]) * 2.5f * (w.suspensionScale - 0.1f),
                                   kGrassResistance[0], kGrassResistance[1]);
                } else if (state.contactKind == kKindSpecial) {
                    w.longGripScale = kOffRoadGrip;
                }
            }
            const qvMathVec at = Point(Vec(w.restHubPosition.x, state.contactHeight - w.radius, w.restHubPosition.z), chassisMatrix);
            w.contactVelocity = Add(linear, qvMathVec3Cross(angular, Sub(at, com)));
            if (std::fabs(w.longitudinalSpeed) < kHeldWheelSpeed && d.handbrakeInput > 0.1f) {
                w.rollingResistance = kHeldResistance;
            }
        } else {
            w.contactVelocity = qvMathVecZero;
        }
        state.groundState = w.hasContact ? 1 : 0;
        qvPhysNoteWheelGrip(state, w);

        const bool bikeHeld = d.isBike && (std::fabs(bodyPitchAngle) > 0.01f || wheelieFlipDirection != -1);
        wheelTouch |= (std::fabs(w.driveTorque) > 10.0f || w.load < 10.0f ||
                       std::fabs(w.hubPosition.y - staticHeight) > 0.01f || std::fabs(w.longitudinalSpeed) > 0.25f || bikeHeld)
                          ? 1
                          : 0;
    }
    if (d.isBike && BikeFallen()) {
        wheelTouch = 0;  // a fallen motorbike lies on its wheel shapes
    }
    UpdateWheelShapes();
}

// Each wheel's sphere in the chassis shape follows the wheel's bottom. While nothing moves the car
// (wheelTouch 0) the spheres collide with the ground and hold it still; otherwise they collide with
// nothing and the suspension carries the car.
void qvPhysVehicle::UpdateWheelShapes() {
    if (!chassisShape || !bodyObject || !drivetrain.wheels) {
        return;
    }
    constexpr uint32_t kTouchingBits = 0xFu;  // layer 15: collides with nothing
    constexpr uint32_t kRestingClear = 0xAu;
    constexpr uint32_t kRestingSet = 0x5u;   // layer 5: the ground, not other cars
    const int32_t count = std::min({drivetrain.wheelCount, kCarWheelCount, chassisShape->GetChildCount()});
    bool switched = false;
    for (int32_t i = 0; i < count; ++i) {
        const qvPhysWheel& w = drivetrain.wheels[i];
        qvPhysWheelStateRecord& state = *WheelState(i);
        const float sphere = 0.5f * w.width;
        // The sphere's bottom at the tyre's; the flat ground keeps bodies a skin above it, which the
        // sphere gives back so that the car rests at the height its suspension holds it.
        float y = w.hubPosition.y - w.radius + sphere;
        if (state.skinnedGround) {
            y += kFlatGroundSkin;
        }
        RbMatrix placed;
        placed.m[3][0] = w.hubPosition.x;
        placed.m[3][1] = y;
        placed.m[3][2] = w.hubPosition.z;
        chassisShape->SetChildTransform(i, placed);
        if (state.shapeFilterState != wheelTouch) {
            const uint32_t word = chassisShape->GetChildWord(i);
            chassisShape->SetChildWord(i, wheelTouch ? (word | kTouchingBits) : ((word & ~kRestingClear) | kRestingSet));
            state.shapeFilterState = wheelTouch;
            switched = true;
        }
    }
    bodyObject->UpdateShapeBounds();
    if (switched && bodyObject->GetWorld()) {
        bodyObject->GetWorld()->UpdateFilter(bodyObject);
    }
}

void qvPhysVehicle::UpdateDrivetrain(float dt) {
    if (!chassisObject || dt <= 0.0f) {
        return;
    }
    drivetrain.previousLinearVelocity = qvPhysFromRb(chassisObject->GetLinearVelocity());
    drivetrain.dragCoefficient = dragCoefficient;  // the slipstream pass scaled it for this step
    drivetrain.Update(dt, chassisMatrix);
}

// A hit that throws the rider: stronger than the limit, from a kind-7 body or from a car of slot 8 or
// above (cars of the first eight slots never throw him).
bool qvPhysVehicle::BikeHitHard() const {
    constexpr int32_t kKindVehicle = 1;
    constexpr int32_t kKindOwned = 3;
    constexpr int32_t kFirstTrafficSlot = 8;
    const int32_t count = std::clamp(impactCount, 0, kImpactCapacity);
    for (int32_t i = 0; i < count; ++i) {
        const Impact& impact = impacts[i];
        if (!(impact.impactEnergy > kBikeFallImpact) || impact.otherKind == 0 || impact.otherKind == kKindOwned) {
            continue;
        }
        if (impact.otherKind == kKindVehicle) {
            const auto* other = static_cast<const qvPhysVehicle*>(impact.otherObject);
            if (!other || other->slotIndex < kFirstTrafficSlot) {
                continue;
            }
        }
        return true;
    }
    return false;
}

// The fall conditions of a motorbike: it stands on its nose or tail, flips over its wheels, or
// slides sideways fast.
bool qvPhysVehicle::BikeFalls() const {
    const qvMathVec v = chassisObject ? qvPhysFromRb(chassisObject->GetLinearVelocity()) : qvMathVecZero;
    const float along = Dot(v, chassisMatrix.row[2]);
    const float side = Dot(v, chassisMatrix.row[0]);
    return std::fabs(chassisMatrix.row[2].y) > 0.9f || BikeHitHard() || bodyPitchAngle < -1.5f || bodyPitchAngle > 1.2f ||
           chassisMatrix.row[1].y < 0.0f ||
           (qvPhysLength(v) > 10.0f && recoveryState != 1 && std::fabs(along) > 0.0f && std::fabs(side) / std::fabs(along) > 1.0f);
}

void qvPhysVehicle::ApplyChassisForces(float t) {
    qvPhysDrivetrain& d = drivetrain;
    // A chassis made keyframed with a hold stays at the transform it had then.
    if (isKeyframed && keyframeTargetValid) {
        chassisMatrix = keyframeTarget;
        chassisMatrixInverse = qvPhysVehicleRigidInverse(keyframeTarget);
        if (bodyObject) {
            bodyObject->SetTransform(qvPhysToRbMatrix(keyframeTarget));
            bodyObject->Activate();
        }
    }
    if (std::fabs(bodyPitchAngle) > 0.01f && chassisObject) {
        chassisObject->Activate();
    }
    if (!d.wheels || !chassisObject || !chassisObject->GetWorld() || t <= 0.0f || isKeyframed) {
        return;
    }
    const float mass = chassisObject->GetMass();
    if (mass <= 0.0f) {
        return;
    }
    const DrivingGlobals& globals = GetDrivingGlobals();
    float inertia[3][4];
    chassisObject->GetInertia(inertia);
    const qvMathVec com = Point(Scale(centreOfMassOffset, -1.0f), chassisMatrix);
    const qvMathVec velocity = qvPhysFromRb(chassisObject->GetLinearVelocity());
    const float chassisSpeed = qvPhysLength(velocity);
    qvMathVec force = qvMathVecZero;
    qvMathVec torque = qvMathVecZero;
    auto applyAt = [&](const qvMathVec& f, const qvMathVec& at) {
        force = Add(force, f);
        torque = Add(torque, qvMathVec3Cross(Sub(at, com), f));
    };

    // The drivetrain's aerodynamic force, from chassis axes into the world.
    const qvMathVec aero = ToWorld(d.AeroForce(), chassisMatrix);
    if (qvPhysLength(aero) > kAeroThreshold) {
        chassisObject->Activate();
        force = Add(force, aero);
    }

    // Motorbikes lose lateral tyre force at low speed and keep it off the lifted wheel of a wheelie.
    const bool bike = d.isBike != 0;
    const float k = bike ? std::clamp(0.9f * 0.1f * chassisSpeed + 0.1f, 0.1f, 1.0f) : 1.0f;
    const float rollFactor = bike ? 0.0f : 0.75f;
    const bool wheelForces = !bike || !BikeFallen();
    const int32_t count = std::min(d.wheelCount, kCarWheelCount);
    // The suspension acts while the body is awake and some wheel's shape was last switched to the
    // moving state; a car resting on its wheel shapes gets no suspension force.
    bool awake = chassisObject->IsActive();
    bool wheelsMoving = false;
    for (int32_t i = 0; i < count; ++i) {
        const qvPhysWheelStateRecord* state = WheelState(i);
        wheelsMoving = wheelsMoving || (state && state->shapeFilterState == 1);
    }
    for (int32_t i = 0; i < count && wheelForces; ++i) {
        const qvPhysWheel& w = d.wheels[i];
        if (!w.hasContact) {
            continue;
        }
        qvMathVec tyre = Add(w.longitudinalForceVector, Scale(w.lateralForceVector, k));
        if (bike && ((bodyPitchAngle > 0.01f && i == 1) || (bodyPitchAngle < -0.01f && i == 0))) {
            tyre = Scale(w.lateralForceVector, k);
        }
        if (w.tyreActive) {
            chassisObject->Activate();
            applyAt(tyre, w.contactPoint);
        }
        qvMathVec suspension = w.suspensionForceVector;
        if (i == wheelieFlipDirection) {
            const qvPhysWheelStateRecord* state = WheelState(i);
            if (state) {
                suspension = Add(suspension, Scale(state->planeNormal, mass * kFlipForceFactor));
            }
            awake = wheelsMoving = true;
        }
        if (awake && wheelsMoving) {
            applyAt(suspension, w.contactPoint);
        }
    }

    // Pull-down of wheels above the ground, and bumps off the road.
    const float f = tuning.pullDownGravity * -kGravity;
    const float span = tuning.pullDownHeightSpan - kGroundMargin;
    for (int32_t i = 0; i < count; ++i) {
        const qvPhysWheel& w = d.wheels[i];
        const qvPhysWheelStateRecord* state = WheelState(i);
        if (!state) {
            continue;
        }
        if (span > 0.0f && state->groundHeight > kVerticalPlane) {
            const float z = std::clamp((state->heightAboveGround - kGroundMargin) * f / span, std::min(f, 0.0f), 0.0f);
            if (std::fabs(z * mass) > kPullDownMin && wheelForces) {
                applyAt(Vec(0.0f, z * mass, 0.0f), Add(com, ToWorld(Scale(w.hubPosition, rollFactor), chassisMatrix)));
            }
        }
        if (!bike && wheelsOnRoad == 0 && !globals.grassAsTarmac && w.hasContact) {
            bumpTimer[i] -= t;
            if (bumpTimer[i] < 0.0f) {
                const float v = qvPhysLength(w.contactVelocity);
                const float period = kBumpPeriodSpeed / std::max(v, kBumpPeriodSpeed);
                bumpTimer[i] = period + kBumpSpread * period * (2.0f * NormalDraw() - 1.0f);
                bumpStrength[i] = std::clamp((v - kBumpMinSpeed) * 2.0f / kBumpSpan, 0.0f, 2.0f) * 0.25f;
                const float strength = std::clamp((v - kBumpMinSpeed) * kBumpMaxForce / kBumpSpan, 0.0f, kBumpMaxForce);
                if (strength > 0.0f) {
                    applyAt(Scale(state->planeNormal, mass * strength), w.contactPoint);
                }
            }
        }
    }

    // Extra gravity of the class tuning, as the tuning gives it (not scaled by the mass); not for a
    // car whose wheels come from its row.
    if (tuning.gravityCoef > 1.01f && !wheelSizeFromRow) {
        chassisObject->Activate();
        force = Add(force, Vec(0.0f, (tuning.gravityCoef - 1.0f) * -kGravity, 0.0f));
    }

    // The stabiliser: pitch and roll against the ground under the car beyond a dead zone.
    if (!wheelSizeFromRow && (!bike || !BikeFallen())) {
        if (--groundProbeCountdown < 0) {
            groundProbeCountdown += groundProbePeriod;
            ProbeGround();
        } else {
            groundProbeHeight = 1.0f;
        }
        bool act = true;
        if (groundProbeNormal.y < kUprightLimit) {
            groundProbeNormal = Vec(0.0f, 1.0f, 0.0f);
        } else if (groundProbeHeight <= 0.0f) {
            act = false;
        }
        if (act) {
            auto deadZone = [](float e) {
                return std::fabs(e) <= kStabiliserDeadZone ? 0.0f : e - std::copysign(kStabiliserDeadZone, e);
            };
            pitchError = deadZone(-Dot(chassisMatrix.row[2], groundProbeNormal));
            rollError = deadZone(Dot(chassisMatrix.row[0], groundProbeNormal));
            pitchRate = (pitchError - pitchErrorPrevious) / t;
            rollRate = (rollError - rollErrorPrevious) / t;
            pitchErrorPrevious = pitchError;
            rollErrorPrevious = rollError;
            if (pitchError != 0.0f || rollError != 0.0f || pitchRate != 0.0f || rollRate != 0.0f) {
                const float scale = std::min(chassisSpeed / kStabiliserFullSpeed, 1.0f);
                const float a = bike ? 0.0f : kStabiliserRateGain * scale;
                const float b = bike ? 0.0f : kStabiliserErrorGain * scale;
                const qvMathVec pitch = Scale(chassisMatrix.row[0], (pitchRate * a + pitchError * b) * mass * 2.0f);
                const qvMathVec roll = Scale(chassisMatrix.row[2], (rollRate * a + rollError * b) * mass);
                torque = Add(torque, Add(pitch, roll));
            }
        }
    }

    // Only the pitch, the air, a driving tyre and extra gravity wake a resting chassis; a sleeping one
    // takes no impulse, so a car standing still on its wheel shapes can stay asleep.
    if (chassisObject->IsActive()) {
        chassisObject->SetLinearVelocity(qvPhysToRb(Add(velocity, Scale(force, t / mass))));
        // The inertia is diagonal in the chassis frame.
        const qvMathVec local = Vec(Dot(torque, chassisMatrix.row[0]), Dot(torque, chassisMatrix.row[1]), Dot(torque, chassisMatrix.row[2]));
        auto inv = [](float v) { return v > 0.0f ? 1.0f / v : 0.0f; };
        const qvMathVec spin = Vec(local.x * inv(inertia[0][0]), local.y * inv(inertia[1][1]), local.z * inv(inertia[2][2]));
        const qvMathVec angular = Add(qvPhysFromRb(chassisObject->GetAngularVelocity()), Scale(ToWorld(spin, chassisMatrix), t));
        chassisObject->SetAngularVelocity(qvPhysToRb(angular));
    }
    if (bike) {
        UpdateBikeConstraint();
    }
}

// The ground under the chassis for the stabiliser: a special contact of a wheel, else a vertical ray
// that meets ground flatter than 0.75, else the flat ground.
void qvPhysVehicle::ProbeGround() {
    const qvMathVec at = chassisMatrix.row[3];
    for (int32_t i = 0; i < std::min(drivetrain.wheelCount, kCarWheelCount); ++i) {
        const qvPhysWheelStateRecord* state = WheelState(i);
        if (state && state->contactKind == kKindSpecial) {
            groundProbeNormal = state->planeNormal;
            groundProbeHeight = at.y;
            return;
        }
    }
    // The height found (physics space); the stabiliser stands still on a step without one.
    float found = -99999.99f;
    RbWorld* world = chassisObject ? chassisObject->GetWorld() : nullptr;
    RbRayHit hit;
    if (world && world->CastRay(RbVec3{at.x, at.y, at.z}, RbVec3{at.x, at.y - kCastDepth, at.z}, collisionFilterInfo, hit) &&
        hit.object != chassisObject && hit.object != bodyObject && hit.normal.y > kUprightLimit) {
        groundProbeNormal = Vec(hit.normal.x, hit.normal.y, hit.normal.z);
        found = hit.position.y;
    }
    // The terrain under the chassis wins when it lies above the hit and less than 1 above the chassis.
    qvMathVec terrainNormal = Vec(0.0f, 1.0f, 0.0f);
    const float terrain = TerrainHeightAt(at.x, at.z, &terrainNormal);
    if (terrain > kTerrainUnknown && terrain > found && terrain < at.y + 1.0f) {
        groundProbeNormal = terrainNormal;
        found = terrain;
    }
    groundProbeHeight = found > kTerrainUnknown ? found : 0.0f;
}

// A second non-player car only puts its constraint back; any other motorbike takes it out of the
// world on a fall and back when it is up again or the car state asks for it.
void qvPhysVehicle::UpdateBikeConstraint() {
    RbWorld* world = bodyObject ? bodyObject->GetWorld() : nullptr;
    if (bikeConstraint && world) {
        const bool inWorld = bikeConstraint->GetWorld() != nullptr;
        const bool falls = !isRemoteCar && BikeFalls();
        if (inWorld && falls) {
            world->RemoveConstraint(bikeConstraint);
        } else if (!inWorld && (!falls || bikeConstraintRestore)) {
            world->AddConstraint(bikeConstraint);
        }
        RebuildBikeConstraintFrames();
    }
    bikeConstraintRestore = 0;
}

// The frames: the chassis' own axes, and the world's up made square to the chassis' forward axis
// with the right axis that completes them; they differ by the chassis' roll alone.
void qvPhysVehicle::RebuildBikeConstraintFrames() {
    if (!bikeConstraint || !bodyObject) {
        return;
    }
    const RbMatrix body = bodyObject->GetTransform();
    const qvMathVec forward = Vec(body.m[2][0], body.m[2][1], body.m[2][2]);
    const qvMathVec up = Sub(Vec(0.0f, 1.0f, 0.0f), Scale(forward, forward.y));
    const float length = std::sqrt(Dot(up, up));
    if (length < 1e-3f) {
        return;  // standing on its nose or tail: a fall, the constraint is out
    }
    const qvMathVec u = Scale(up, 1.0f / length);
    const qvMathVec right = Vec(u.y * forward.z - u.z * forward.y, u.z * forward.x - u.x * forward.z, u.x * forward.y - u.y * forward.x);
    RbMatrix frame;
    const qvMathVec rows[3] = {right, u, forward};
    for (int r = 0; r < 3; ++r) {
        frame.m[r][0] = rows[r].x;
        frame.m[r][1] = rows[r].y;
        frame.m[r][2] = rows[r].z;
    }
    frame.m[3][0] = body.m[3][0];
    frame.m[3][1] = body.m[3][1];
    frame.m[3][2] = body.m[3][2];
    bikeConstraint->SetFrames(RbMatrix{}, frame);
}

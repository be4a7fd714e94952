// Impact records of the chassis: what a new contact tells the vehicle (and the other vehicle of a
// car-to-car contact): closing speed, energy, where and how fast, and the car state's info block.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "qvPhys/qvPhysFactory.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysCarRecord.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleContacts.h"
#include "qvPhysVehicle/qvPhysVehicleLibrary.h"
#include "qvPhysVehicle/qvPhysVehicleLocal.h"
#include "qvSys/qvSysLog.h"

using namespace qvPhysVehicleLocal;

namespace {

constexpr uint64_t kKindVehicle = 9;
constexpr uint64_t kKindOther = 7;
constexpr uint64_t kKindOwned = 8;
constexpr float kStrongImpactPerKg = 100.0f;  // energy per kilogram that restarts the collision clock

qvMathVec FromRb(const RbVec3& v) { return Vec(v.x, v.y, v.z); }

// A chassis moves at its velocity before the step; other bodies at their current one.
qvMathVec BodyVelocity(const RbWorldObject& object) {
    // Depends on BeginStep having stored the velocity for this step. By the time a contact is
    // reported, the current one may already include the collision's effect.
    if (const qvPhysVehicle* v = qvPhysVehicleContactListener::VehicleOfChassis(object)) {
        return v->stepStartVelocity;
    }
    return object.IsBody() ? FromRb(static_cast<const RbBody&>(object).GetLinearVelocity()) : qvMathVec{};
}

float BodyMass(const RbWorldObject& object) {
    // Anything that is not a body counts as mass 0, so the energy of such a hit comes from the
    // chassis alone.
    return object.IsBody() ? static_cast<const RbBody&>(object).GetMass() : 0.0f;
}

// Returns the descriptor that was given to BuildBodies, which sets the property only when there is
// one. Callers therefore test for null.
const qvPhysCarRecord* CarOf(const qvPhysVehicle& v) {
    return v.bodyObject ? reinterpret_cast<const qvPhysCarRecord*>(v.bodyObject->GetProperty(kPhysPropertyGameOwner))
                        : nullptr;
}

// The record of one side: point and own velocity taken into that vehicle's chassis frame.
qvPhysVehicle::Impact Record(const qvPhysVehicle& v, const qvMathVec& point, float normalSpeed, float energy,
                             const RbWorldObject& own, const RbWorldObject& other) {
    qvPhysVehicle::Impact r;
    r.frameStamp = qvPhysVehicleContactListener::contactCounter;
    r.normalSpeed = normalSpeed;
    r.impactEnergy = energy;
    // The w of 1 makes the matrix's translation count for the point. The velocity is a direction
    // and goes through VectorTimes instead.
    r.contactPoint = PointTimes(Vec(point.x, point.y, point.z, 1.0f), v.chassisMatrixInverse);
    r.localVelocity = VectorTimes(BodyVelocity(own), v.chassisMatrixInverse);
    r.otherLinks[0] = static_cast<uint32_t>(own.GetProperty(kPhysPropertyEntryIndex));
    r.otherLinks[1] = static_cast<uint32_t>(other.GetProperty(kPhysPropertyEntryIndex));
    // Without a car record the info block keeps the value that Impact starts with.
    if (const qvPhysCarRecord* car = CarOf(v)) {
        std::memcpy(r.carInfo, car->carInfo, sizeof r.carInfo);
    }
    return r;
}

}  // namespace

void qvPhysVehicle::AddImpact(const Impact& impact) {
    if (impactCount >= kImpactCapacity) {
        return;  // the step's records are full; later contacts go unrecorded
    }
    // When the body weighs drivetrain.mass and hits something of mass 0, half the squared speed
    // must exceed 100, which is about 14.1 m/s. Against a vehicle of equal mass, 10 m/s is the
    // limit.
    if (impact.impactEnergy > drivetrain.mass * kStrongImpactPerKg) {
        timeSinceCollision = 0.0f;
    }
    impacts[impactCount++] = impact;
}

// Expects the normal to point towards this chassis, as OnContact arranges. It works out speed and
// energy once, files a record here and, when the other side is a vehicle's chassis, a second
// record there.
void qvPhysVehicle::OnChassisContactAdded(RbWorldObject& other, const qvMathVec& point, const qvMathVec& normal) {
    if (!bodyObject) {
        return;
    }
    const RbWorldObject& own = *bodyObject;
    // Positive when the two approach. A chassis moving at +20 along x into a resting wall has the
    // normal (-1, 0, 0), so (0 - 20) * -1 = 20; at 1200 kg the energy is then 240000.
    const float normalSpeed = Dot3(Sub(BodyVelocity(other), BodyVelocity(own)), normal);
    const float energy = (BodyMass(own) + BodyMass(other)) * normalSpeed * normalSpeed * 0.5f;
    Impact r = Record(*this, point, normalSpeed, energy, own, other);
    qvPhysVehicle* otherVehicle = qvPhysVehicleContactListener::VehicleOfChassis(other);
    const uint64_t kind = other.GetProperty(kPhysPropertyOwnerKind);
    if (otherVehicle) {
        r.otherKind = 1;
        r.otherObject = otherVehicle;
    } else if (kind == kKindOther) {
        r.otherKind = 2;
        r.otherObject = &other;
    } else if (kind == kKindOwned) {
        r.otherKind = 3;
        r.otherObject = reinterpret_cast<void*>(static_cast<uintptr_t>(other.GetProperty(kPhysPropertyOwnerObject)));
    }
    AddImpact(r);
    // OnContact reports a contact between two vehicles to one of them only, so the other one's
    // record has to be written here.
    if (otherVehicle) {
        Impact mirrored = Record(*otherVehicle, point, -normalSpeed, energy, other, own);
        mirrored.otherKind = 1;
        mirrored.otherObject = this;
        otherVehicle->AddImpact(mirrored);
    }
    // Counted up after both records are made, so the two sides of one collision share a stamp.
    ++qvPhysVehicleContactListener::contactCounter;
}

// Finds which side is a chassis and passes that side's number on, so that the vehicle can pick its
// own child index and the normal's direction. With two chassis, A decides.
bool qvPhysVehicleContactListener::FilterContact(RbContactEdit& edit) {
    if (qvPhysVehicle* v = VehicleOfChassis(*edit.objectA)) {
        return v->FilterWheelContacts(edit, 0);
    }
    if (qvPhysVehicle* v = VehicleOfChassis(*edit.objectB)) {
        return v->FilterWheelContacts(edit, 1);
    }
    return false;
}

// Changes a contact only when a wheel sphere meets a kerb triangle of a mesh on a nearly upright
// face. Any other contact returns false with the edit untouched.
bool qvPhysVehicle::FilterWheelContacts(RbContactEdit& edit, int32_t own) const {
    constexpr float kSideNormal = 0.35f;
    const int32_t wheel = own == 0 ? edit.childA : edit.childB;
    const RbWorldObject* other = own == 0 ? edit.objectB : edit.objectA;
    const int32_t triangle = own == 0 ? edit.childB : edit.childA;
    // A normal with |y| below 0.35 lies within about 20 degrees of horizontal. Written as a
    // negated less-than, the test also turns away a NaN normal.
    if (wheel < 0 || wheel >= drivetrain.wheelCount || !other->IsBody() || !bodyObject ||
        !(std::fabs(edit.normal.y) < kSideNormal)) {
        return false;
    }
    const RbShape* shape = static_cast<const RbBody*>(other)->GetShape();
    // The material number sits in the low 6 bits; higher bits of the triangle's value are masked
    // off before the comparison.
    if (!shape || shape->GetKind() != kRbShapeMesh || triangle < 0 || (shape->GetTriangleMaterial(triangle) & 63u) != kKerbMaterial) {
        return false;
    }
    // Only the height moves, to that of the chassis position; x and z stay where the wheel met the
    // kerb.
    edit.position.y = bodyObject->GetPosition().y;
    // The normal points from B towards A: up when the chassis is A.
    edit.normal = RbVec3{0.0f, own == 0 ? 1.0f : -1.0f, 0.0f};
    edit.weight = 1.0f;
    edit.material = kKerbContactMaterial;
    return true;
}

qvPhysVehicle* qvPhysVehicleContactListener::VehicleOfChassis(const RbWorldObject& object) {
    if (!object.IsBody() || object.GetProperty(kPhysPropertyOwnerKind) != kKindVehicle) {
        return nullptr;
    }
    auto* v = reinterpret_cast<qvPhysVehicle*>(static_cast<uintptr_t>(object.GetProperty(kPhysPropertyVehicle)));
    // The stored pointer is followed here, so the vehicle must outlive its body's property. The
    // comparison turns away a body that is no longer that vehicle's chassis.
    return v && v->bodyObject == &object ? v : nullptr;
}

// Compares first with first and second with second, so both pairs must be in the address order
// that OnContact gives them.
bool qvPhysVehicleContactListener::Contains(const Pair* pairs, int32_t count, const Pair& pair) {
    for (int32_t i = 0; i < count; ++i) {
        if (pairs[i].first == pair.first && pairs[i].second == pair.second) {
            return true;
        }
    }
    return false;
}

// Must run before each step: it stores the velocities that impact speeds are measured from, and
// turns the last step's pairs into the previous set. With null vehicles the pairs still move on.
void qvPhysVehicleContactListener::BeginStep(qvPhysVehicle* vehicles, int32_t count) {
    for (int32_t i = 0; vehicles && i < count; ++i) {
        // Impacts gather over the steps of a frame until the read-back takes them.
        qvPhysVehicle& v = vehicles[i];
        v.stepStartVelocity = v.bodyObject ? FromRb(v.bodyObject->GetLinearVelocity()) : qvMathVec{};
    }
    std::memcpy(previous, current, sizeof(Pair) * static_cast<size_t>(currentCount));
    previousCount = currentCount;
    currentCount = 0;
    overflowLogged = false;
}

// Forgets both sets, so a pair that is still touching is reported as new at its next contact.
void qvPhysVehicleContactListener::Clear() {
    currentCount = previousCount = 0;
}

// Reports a touching pair once, in the step where it begins. A pair found in the previous set is
// lasting; one that misses a whole step counts as new again.
void qvPhysVehicleContactListener::OnContact(RbWorldObject& a, RbWorldObject& b, const RbContactPoint& point) {
    qvPhysVehicle* vehicleA = VehicleOfChassis(a);
    qvPhysVehicle* vehicleB = vehicleA ? nullptr : VehicleOfChassis(b);
    if (!vehicleA && !vehicleB) {
        return;
    }
    Pair pair{&a, &b};
    // Ordering by address makes (a, b) and (b, a) the same pair, whichever way round the contact
    // arrives.
    if (pair.second < pair.first) {
        std::swap(pair.first, pair.second);
    }
    if (Contains(current, currentCount, pair)) {
        return;  // one record per pair and step
    }
    // A pair that finds no room is neither reported nor remembered. If it still touches in a later
    // step with room, it is reported then as new.
    if (currentCount >= kPairCapacity) {
        if (!overflowLogged) {
            QV_LOG_WARN(g_qvPhysVehicle, "qvPhysVehicleContactListener: kPairCapacity (%d) pairs in one step",
                                kPairCapacity);
            overflowLogged = true;
        }
        return;
    }
    // Stored before the check against the previous step. If a lasting pair returned first, it
    // would be missing from the next step's previous set and be reported again every other step.
    current[currentCount++] = pair;
    if (Contains(previous, previousCount, pair)) {
        return;  // a lasting contact, reported when it began
    }
    // The kit's normal points from b towards a; the record wants it towards the chassis.
    const qvMathVec position = Vec(point.position[0], point.position[1], point.position[2]);
    qvMathVec normal = Vec(point.normal[0], point.normal[1], point.normal[2]);
    if (vehicleA) {
        vehicleA->OnChassisContactAdded(b, position, normal);
    } else {
        // Here the chassis is b, so the normal that points towards a has to be turned round.
        vehicleB->OnChassisContactAdded(a, position, Scale(normal, -1.0f));
    }
}

// ---- the chassis listener ----

namespace {

constexpr uint64_t kKindRoadMesh = 3;
constexpr uint64_t kKindHeightField = 4;
constexpr uint64_t kKindRoadObject = 6;
constexpr float kRoadSideNormal = 0.75f;  // a road mesh touches the chassis only from below
constexpr float kFlattenNormal = 0.5f;
// Friction in 1/256 and restitution in 1/128 of the solver's values.
constexpr float kCarFriction = 115.2f;
// As solver values, 51.2 / 256 is 0.2, the car's 115.2 is 0.45 and the grass value of 89.6 is
// 0.35.
constexpr float kBikeFriction = 51.2f;
constexpr float kGrassFriction = 89.6f;
// 6.4 / 128 is a restitution of 0.05; the 32 used between vehicles is 0.25.
constexpr float kObjectRestitution = 6.4f;
constexpr float kVehicleRestitution = 32.0f;
constexpr float kBrakeFrictionScale = 256.0f;
constexpr float kBrakeFrictionMax = 10.0f;

// An event's two objects sorted into the listening chassis and whatever it touched. ownIsA is kept
// because the normal's direction depends on it.
struct Sides {
    RbWorldObject* own;
    RbWorldObject* other;
    int32_t ownChild;
    int32_t otherChild;
    bool ownIsA;
};

template <typename Event>
Sides SidesOf(const Event& e) {
    const bool ownIsA = e.listenerBody == e.objectA;
    // The child indices start at -1 because this template serves both event types; ContactAdded
    // fills them in from its own event.
    return ownIsA ? Sides{e.objectA, e.objectB, -1, -1, true} : Sides{e.objectB, e.objectA, -1, -1, false};
}

qvPhysVehicle* BoostableVehicle(RbWorldObject* object) {
    qvPhysVehicle* v = qvPhysVehicleContactListener::VehicleOfChassis(*object);
    // A running restore timer means that the boost is still in force, so further contacts neither
    // repeat it nor extend its time.
    if (!v || !v->isInstalled || v->massRestoreTimer != 0.0f || v->isKeyframed || v->wheelSizeFromRow) {
        return nullptr;
    }
    return v;
}

}  // namespace

qvPhysChassisListener& qvPhysGetChassisListener() {
    // One listener serves all chassis bodies, so it must not hold the state of any one vehicle;
    // each callback finds its vehicle from the event.
    static qvPhysChassisListener listener;
    return listener;
}

// Marks each new contact point with a wheel flag and, for some kinds, the other shape's key, or
// rejects the point. ContactProcess later reads the wheel flag back from the properties.
void qvPhysChassisListener::ContactAdded(RbContactEvent& e) {
    Sides s = SidesOf(e);
    s.ownChild = s.ownIsA ? e.childA : e.childB;
    s.otherChild = s.ownIsA ? e.childB : e.childA;
    qvPhysVehicle* v = qvPhysVehicleContactListener::VehicleOfChassis(*s.own);
    if (!v) {
        return;
    }
    const bool onWheel = s.ownChild >= 0 && s.ownChild < v->drivetrain.wheelCount;
    uint32_t material = onWheel ? kOnWheel : 0;
    const uint32_t keyed = material | (static_cast<uint32_t>(s.otherChild) & kShapeKeyMask);
    const uint64_t kind = s.other->GetProperty(kPhysPropertyOwnerKind);
    if (kind == 1 || kind == 2 || kind == kKindRoadObject) {
        material = keyed;
    } else if (kind == kKindRoadMesh) {
        // The normal points from B to A: towards the chassis when it is A.
        const float upTowardsChassis = s.ownIsA ? e.point.normal[1] : -e.point.normal[1];
        const qvPhysCarRecord* car = CarOf(*v);
        // A body part on a road mesh is dropped when the normal's upward share is 0.75 or more (a
        // surface within about 41 degrees of level), unless the car record's wheel count equals
        // the drivetrain's. Wheel points and steeper contacts are kept.
        if (upTowardsChassis < kRoadSideNormal || onWheel || (car && car->wheelCountValue == v->drivetrain.wheelCount)) {
            material = keyed;
        } else {
            e.rejected = true;
        }
    }
    // Only the low 16 bits are replaced, so the wheel flag and the shape key have to fit in them.
    e.properties = (e.properties & 0xFFFF0000u) | material;
}

// Makes the chassis heavy for a short time after a hit. The inertia diagonal is replaced in any
// case, the mass only with contactMassBoost, and the timer set at the end also blocks another
// boost through BoostableVehicle. The chassis body must exist.
void qvPhysVehicle::BoostContactMass() {
    float inertia[3][4];
    std::memcpy(inertia, storedChassisInertia, sizeof inertia);
    float j = kBoostInertia;
    if (contactMassBoost) {
        qvPhysCarRecord* car = bodyObject ? reinterpret_cast<qvPhysCarRecord*>(bodyObject->GetProperty(kPhysPropertyGameOwner))
                                          : nullptr;
        int32_t level = car ? car->massBoostLevel : 0;
        if (level > kBoostLevelCap) {
            // The capped level is written back, so the car record does not keep a higher number
            // than the one in use.
            level = kBoostLevelCap;
            if (car) {
                car->massBoostLevel = level;
            }
        }
        // Level 0 gives a factor of 100 and level 1 gives 1000, so a base mass of 1200 becomes
        // 120000 or 1200000. Starting from baseMass keeps repeated boosts from multiplying.
        const float k = 100.0f * std::pow(10.0f, static_cast<float>(level));
        j *= k;
        drivetrain.mass = baseMass * k;
        bodyObject->SetMass(drivetrain.mass);
    }
    for (int i = 0; i < 3; ++i) {
        inertia[i][i] = j;
    }
    bodyObject->SetInertia(inertia);
    massRestoreTimer = kBoostRestoreSeconds;
}

// Returns false for a kind it does not know and leaves friction unset, so the caller may use the
// outputs only after true.
bool qvPhysVehicle::ChassisPointSurface(uint64_t kind, bool onWheel, float& friction, float& restitution) const {
    restitution = 0.0f;
    if (onWheel) {
        const float speed = bodyObject ? qvPhysLength(FromRb(bodyObject->GetLinearVelocity())) : 0.0f;
        // Falls from 10 at rest to 0 at a speed of 10 and is clamped there. With full brake input
        // the friction is 2560 at rest and 1280 at a speed of 5, so only a slow, braked wheel
        // sphere grips.
        const float f = std::clamp(kBrakeFrictionMax - kBrakeFrictionMax * speed / 10.0f, 0.0f, kBrakeFrictionMax);
        friction = kBrakeFrictionScale * drivetrain.brakeInput * f;
        return true;
    }
    switch (kind) {
        case 1:
        case 2:
        case kKindRoadMesh:
            // While wheels touch and the chassis' own y axis is within 60 degrees of the vertical,
            // either way up, the body slides without friction. Otherwise a bike grips less than a
            // car.
            friction = wheelTouch && std::fabs(chassisMatrix.row[1].y) > 0.5f ? 0.0f
                       : drivetrain.isBike                                 ? kBikeFriction
                                                                           : kCarFriction;
            return true;
        case kKindHeightField:
            friction = GetDrivingGlobals().grassAsTarmac ? 0.0f : kGrassFriction;
            return true;
        case kKindRoadObject:
            friction = 0.0f;
            return true;
        case kKindOther:
            friction = kCarFriction;
            restitution = kObjectRestitution;
            return true;
        case kKindOwned:
            friction = 0.0f;
            restitution = kObjectRestitution;
            return true;
        case kKindVehicle:
            friction = 0.0f;
            restitution = kVehicleRestitution;
            return true;
        default:
            return false;
    }
}

// Runs in a fixed order: normals are flattened for kind 7, then masses are boosted, then each
// point gets its friction and restitution.
void qvPhysChassisListener::ContactProcess(RbProcessEvent& e) {
    const Sides s = SidesOf(e);
    qvPhysVehicle* v = qvPhysVehicleContactListener::VehicleOfChassis(*s.own);
    if (!v) {
        return;
    }
    const uint64_t kind = s.other->GetProperty(kPhysPropertyOwnerKind);
    if (kind == kKindOther) {
        // Kind-7 objects push only horizontally.
        for (int32_t i = 0; i < e.pointCount; ++i) {
            float* n = e.points[i].point.normal;
            if (!(e.points[i].properties & kOnWheel) && std::fabs(n[1]) < kFlattenNormal) {
                // The horizontal part is scaled back to unit length: (0, -0.28, 0.96) becomes (0,
                // 0, 1). The test below avoids a division by zero when nothing horizontal is left.
                const float length = std::sqrt(n[0] * n[0] + n[2] * n[2]);
                n[1] = 0.0f;
                if (length > 0.0f) {
                    n[0] /= length;
                    n[2] /= length;
                }
            }
        }
    }
    if (kind == kKindOther || kind == kKindOwned || kind == kKindVehicle) {
        // Both sides are tried, so two colliding vehicles are boosted together. An object that is
        // no chassis yields null and is passed over.
        for (RbWorldObject* side : {s.other, s.own}) {
            if (qvPhysVehicle* boosted = BoostableVehicle(side)) {
                boosted->BoostContactMass();
            }
        }
    }
    for (int32_t i = 0; i < e.pointCount; ++i) {
        RbProcessPoint& p = e.points[i];
        float friction, restitution;
        // Points on a kind without an entry keep the friction and restitution they came with.
        if (v->ChassisPointSurface(kind, (p.properties & kOnWheel) != 0, friction, restitution)) {
            // The scaled values are stored as whole numbers, so 115.2 becomes 115 and 89.6 becomes
            // 90.
            p.friction = std::round(friction);
            p.restitution = std::round(restitution);
        }
    }
}

// ---- the rider's world-touch listener ----

void qvPhysRiderListener::Attach(qvPhysVehicle* owner, RbBody* rider) {
    // Detaching first keeps this listener on one body at a time. It also means that a call with a
    // null owner or rider simply detaches.
    Detach();
    if (!owner || !rider) {
        return;
    }
    vehicle = owner;
    body = rider;
    body->AddCollisionListener(this);
}

// Calls into the body it was attached to, so it has to run while that body still exists.
void qvPhysRiderListener::Detach() {
    if (body) {
        body->RemoveCollisionListener(this);
    }
    vehicle = nullptr;
    body = nullptr;
}

void qvPhysRiderListener::ContactAdded(RbContactEvent& e) {
    constexpr uint64_t kKindFirstWorld = 1;
    constexpr uint64_t kKindLastWorld = 6;
    if (!vehicle || e.listenerBody != body) {
        return;
    }
    const RbWorldObject* other = e.objectA == body ? e.objectB : e.objectA;
    const uint64_t kind = other ? other->GetProperty(kPhysPropertyOwnerKind) : 0;
    // Kinds 1 to 6 take in the road mesh, height field and road object kinds above; a missing
    // object counts as 0 and falls outside. The flag is only ever set here, and ResetBodies clears
    // it.
    if (kind >= kKindFirstWorld && kind <= kKindLastWorld) {
        vehicle->touchedWorld = 1;
    }
}

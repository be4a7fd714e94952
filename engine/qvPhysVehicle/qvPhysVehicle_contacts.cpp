// Impact records of the chassis: what a new contact tells the vehicle (and the other vehicle of a
// car-to-car contact): closing speed, energy, where and how fast, and the car state's info block.

#include <cmath>
#include <cstring>
#include <utility>

#include "qvPhys/qvPhysFactory.h"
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
    if (const qvPhysVehicle* v = qvPhysVehicleContactListener::VehicleOfChassis(object)) {
        return v->stepStartVelocity;
    }
    return object.IsBody() ? FromRb(static_cast<const RbBody&>(object).GetLinearVelocity()) : qvMathVec{};
}

float BodyMass(const RbWorldObject& object) {
    return object.IsBody() ? static_cast<const RbBody&>(object).GetMass() : 0.0f;
}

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
    r.contactPoint = PointTimes(Vec(point.x, point.y, point.z, 1.0f), v.chassisMatrixInverse);
    r.localVelocity = VectorTimes(BodyVelocity(own), v.chassisMatrixInverse);
    r.otherLinks[0] = static_cast<uint32_t>(own.GetProperty(kPhysPropertyEntryIndex));
    r.otherLinks[1] = static_cast<uint32_t>(other.GetProperty(kPhysPropertyEntryIndex));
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
    if (impact.impactEnergy > drivetrain.mass * kStrongImpactPerKg) {
        timeSinceCollision = 0.0f;
    }
    impacts[impactCount++] = impact;
}

void qvPhysVehicle::OnChassisContactAdded(RbWorldObject& other, const qvMathVec& point, const qvMathVec& normal) {
    if (!bodyObject) {
        return;
    }
    const RbWorldObject& own = *bodyObject;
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
    if (otherVehicle) {
        Impact mirrored = Record(*otherVehicle, point, -normalSpeed, energy, other, own);
        mirrored.otherKind = 1;
        mirrored.otherObject = this;
        otherVehicle->AddImpact(mirrored);
    }
    ++qvPhysVehicleContactListener::contactCounter;
}

bool qvPhysVehicleContactListener::FilterContact(RbContactEdit& edit) {
    if (qvPhysVehicle* v = VehicleOfChassis(*edit.objectA)) {
        return v->FilterWheelContacts(edit, 0);
    }
    if (qvPhysVehicle* v = VehicleOfChassis(*edit.objectB)) {
        return v->FilterWheelContacts(edit, 1);
    }
    return false;
}

bool qvPhysVehicle::FilterWheelContacts(RbContactEdit& edit, int32_t own) const {
    constexpr float kSideNormal = 0.35f;
    const int32_t wheel = own == 0 ? edit.childA : edit.childB;
    const RbWorldObject* other = own == 0 ? edit.objectB : edit.objectA;
    const int32_t triangle = own == 0 ? edit.childB : edit.childA;
    if (wheel < 0 || wheel >= drivetrain.wheelCount || !other->IsBody() || !bodyObject ||
        !(std::fabs(edit.normal.y) < kSideNormal)) {
        return false;
    }
    const RbShape* shape = static_cast<const RbBody*>(other)->GetShape();
    if (!shape || shape->GetKind() != kRbShapeMesh || triangle < 0 || (shape->GetTriangleMaterial(triangle) & 63u) != kKerbMaterial) {
        return false;
    }
    edit.position.y = bodyObject->GetPosition().y;
    // The normal points from B towards A: up when the chassis is A.
    edit.normal = RbVec3{0.0f, own == 0 ? 1.0f : -1.0f, 0.0f};
    return true;
}

qvPhysVehicle* qvPhysVehicleContactListener::VehicleOfRider(const RbWorldObject& object) {
    if (!object.IsBody() || !object.HasProperty(kPhysPropertyVehicle)) {
        return nullptr;
    }
    auto* v = reinterpret_cast<qvPhysVehicle*>(static_cast<uintptr_t>(object.GetProperty(kPhysPropertyVehicle)));
    return v && v->riderBody == &object ? v : nullptr;
}

qvPhysVehicle* qvPhysVehicleContactListener::VehicleOfChassis(const RbWorldObject& object) {
    if (!object.IsBody() || object.GetProperty(kPhysPropertyOwnerKind) != kKindVehicle) {
        return nullptr;
    }
    auto* v = reinterpret_cast<qvPhysVehicle*>(static_cast<uintptr_t>(object.GetProperty(kPhysPropertyVehicle)));
    return v && v->bodyObject == &object ? v : nullptr;
}

bool qvPhysVehicleContactListener::Contains(const Pair* pairs, int32_t count, const Pair& pair) {
    for (int32_t i = 0; i < count; ++i) {
        if (pairs[i].first == pair.first && pairs[i].second == pair.second) {
            return true;
        }
    }
    return false;
}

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

void qvPhysVehicleContactListener::Clear() {
    currentCount = previousCount = 0;
}

void qvPhysVehicleContactListener::OnContact(RbWorldObject& a, RbWorldObject& b, const RbContactPoint& point) {
    // A thrown rider on the ground or against the world's objects.
    for (auto [rider, other] : {std::pair<RbWorldObject*, RbWorldObject*>{&a, &b}, {&b, &a}}) {
        if (qvPhysVehicle* v = VehicleOfRider(*rider)) {
            const uint64_t kind = other->GetProperty(kPhysPropertyOwnerKind);
            if (kind >= 1 && kind <= 6) {
                v->touchedWorld = 1;
            }
            return;
        }
    }
    qvPhysVehicle* vehicleA = VehicleOfChassis(a);
    qvPhysVehicle* vehicleB = vehicleA ? nullptr : VehicleOfChassis(b);
    if (!vehicleA && !vehicleB) {
        return;
    }
    Pair pair{&a, &b};
    if (pair.second < pair.first) {
        std::swap(pair.first, pair.second);
    }
    if (Contains(current, currentCount, pair)) {
        return;  // one record per pair and step
    }
    if (currentCount >= kPairCapacity) {
        if (!overflowLogged) {
            QV_LOG_WARN(g_qvPhysVehicle, "qvPhysVehicleContactListener: kPairCapacity (%d) pairs in one step",
                                kPairCapacity);
            overflowLogged = true;
        }
        return;
    }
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
        vehicleB->OnChassisContactAdded(a, position, Scale(normal, -1.0f));
    }
}

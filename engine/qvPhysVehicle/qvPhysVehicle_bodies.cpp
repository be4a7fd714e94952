// The vehicle's rigid bodies: the chassis with its list shape (wheel spheres, then the body parts),
// the display model's other bodies, the rims, the hitch point and the phantom.

#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "qvPhys/qvPhysCollisionFilter.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysMechanism.h"
#include "qvPhys/qvPhysPackage.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleContacts.h"
#include "qvPhysVehicle/qvPhysVehicleLibrary.h"
#include "qvPhysVehicle/qvPhysVehicleLocal.h"
#include "qvPhysVehicle/qvPhysWheel.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"

namespace {

constexpr float kMaxAngularSpeed = 12.56637f;  // 4 pi rad/s
constexpr float kMaxLinearSpeed = 138.8889f;   // 500 km/h in m/s
constexpr float kPhantomHalfSize = 5.0f;
constexpr float kWheelSphereDrop = 0.4f;
constexpr float kBoxConvexRadius = 0.05f;
// The contact code recognises a chassis by this same number (kKindVehicle there), so the two
// constants have to change together.
constexpr uint32_t kChassisKind = 9;
constexpr uint32_t kVehicleGroupWord = 0x20000;  // group 1
// Bits 7 to 16. BuildBodies masks the shifted slot number with this, so that a large slot cannot
// spill into the group bits that start at bit 17.
constexpr uint32_t kInstanceBitsMask = 0x1FF80;
constexpr uint32_t kGroupBitsMask = 0x3E0000;
constexpr uint32_t kPartKeepMask = 0x8003FFF3;  // layer bits 2..3 cleared, group cleared
// Bit 0 is cleared along with bits 2 and 3, because OR-ing layer 2 over a set bit 0 would give
// layer 3.
constexpr uint32_t kBodyKeepMask = 0x8003FFF2;
// Keeps bits 0, 1, 4 to 6, 17 and 31 of a list child's word. The old instance and layer bits 2 and
// 3 fall away, so OR-ing in 3 gives exactly layer 3.
constexpr uint32_t kChildKeepMask = 0x80020073;
constexpr uint32_t kLayerChassis = 2;
constexpr uint32_t kLayerPart = 3;
constexpr uint32_t kLayerPhantom = 4;
constexpr uint32_t kLayerRim = 5;
constexpr uint32_t kLayerBits = 0xF;
// Bit 2 can stay out of the mask because kLayerPhantom sets it anyway: layer 2 becomes 0 after the
// clear and 4 after the OR.
constexpr uint32_t kPhantomClearMask = 0xB;

// Shape tags of the list children (kept in the shape's property 0 for the debug pages).
constexpr uint32_t kShapeTagProperty = 0x0FFFFFE0;
constexpr uint64_t kWheelTag = 14;

// One row of the fall-back tables in BuildBodies: the tag put on the shape, then half extents and
// centre in x, y, z order in the chassis frame.
struct FallbackBox {
    uint64_t tag;
    float half[3];
    float centre[3];
};

RbVec3 Sub(const RbVec3& a, const RbVec3& b) { return RbVec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

// A world point in a body's frame (rows: axes, then position).
RbVec3 ToLocal(const RbMatrix& m, const RbVec3& p) {
    // The dot products with the axis rows undo the rotation only while those rows are unit length
    // and at right angles to each other; a scaled matrix would give wrong local points.
    const RbVec3 d = Sub(p, RbVec3{m.m[3][0], m.m[3][1], m.m[3][2]});
    return RbVec3{d.x * m.m[0][0] + d.y * m.m[0][1] + d.z * m.m[0][2],
                  d.x * m.m[1][0] + d.y * m.m[1][1] + d.z * m.m[1][2],
                  d.x * m.m[2][0] + d.y * m.m[2][1] + d.z * m.m[2][2]};
}

// The reverse of ToLocal: the axis rows are weighted by the point and the position row is added.
// With unrotated axes and position (10, 0, 5), the point (1, 2, 3) goes to (11, 2, 8).
RbVec3 ToWorld(const RbMatrix& m, const RbVec3& p) {
    return RbVec3{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                  p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                  p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

bool IsRimName(uint64_t key) {
    char text[9];
    qvPhysNameText(key, text);
    const char* rim = "RIM_";
    for (int i = 0; i < 4; ++i) {
        // Upper-casing makes rim_ and Rim_ match too. The cast is needed because toupper is
        // undefined for negative char values.
        if (std::toupper(static_cast<unsigned char>(text[i])) != rim[i]) {
            return false;
        }
    }
    return true;
}

// The box inertia of half extents h and a mass.
void BoxInertia(const float h[3], float mass, float out[3][4]) {
    // A solid box has m/12 times the squared full sides, which is m/3 times the squared half
    // sides. For 1200 kg and half extents 0.9, 0.7, 2.2, k is 400 and the diagonal comes to 2132,
    // 2260 and 520.
    const float k = mass / 3.0f;
    std::memset(out, 0, sizeof(float) * 12);
    out[0][0] = k * (h[1] * h[1] + h[2] * h[2]);
    out[1][1] = k * (h[0] * h[0] + h[2] * h[2]);
    out[2][2] = k * (h[0] * h[0] + h[1] * h[1]);
}

// Tags the shape, wraps it in a transform that moves it to a point, and drops the caller's
// reference to the inner shape. The caller then has only the returned shape to release.
RbShape* PlacedShape(RbShape* shape, const RbVec3& at, uint64_t tag) {
    shape->SetProperty(kShapeTagProperty, tag);
    RbMatrix m;
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    RbShape* placed = RbShape::CreateTransform(shape, m);
    shape->RemoveReference();
    return placed;
}

// A null mutex means no locking, so callers can pass their lock through without testing it.
void LockWorld(qvSysMutex* lock) {
    if (lock) {
        lock->Lock();
    }
}
void UnlockWorld(qvSysMutex* lock) {
    if (lock) {
        lock->Unlock();
    }
}

}  // namespace

// Collects shapes and their filter words in two parallel vectors, fills one body description from
// either the model's package or the fall-back boxes, then creates the chassis and phantom and adds
// them to the world unless doNotAdd is set. A failed chassis releases everything and returns
// false.
bool qvPhysVehicle::BuildBodies(qvPhysPackage* package, RbWorld* world, qvSysMutex* lock, const void* descriptor,
                                bool doNotAdd) {
    const int32_t wheelCount = drivetrain.wheelCount;
    // Taken from the wheel count and used for the shapes here, whereas CreateBikeConstraint goes
    // by drivetrain.isBike.
    const bool isBike = wheelCount == 2;
    // The chassis word joins the slot number plus 3 as the instance, group 1 and layer 2. The
    // parts, wheels and phantom below derive their words from it, so it has to be set first.
    collisionFilterInfo = ((static_cast<uint32_t>(slotIndex + 3) << kPhysInstanceShift) & kInstanceBitsMask) |
                          kVehicleGroupWord | kLayerChassis;
    bodyWorld = world;
    // A model whose physics has no "BODY" body would leave the car without a chassis: it gets the
    // fall-back boxes instead.
    RbBody* packageBody = nullptr;
    if (package) {
        const uint64_t bodyKey = qvPhysNameKey("BODY");
        for (qvPhysEntry& entry : package->entries) {
            if (entry.kind == kPhysEntryBody && entry.object && entry.name == bodyKey) {
                // The loop runs on after a match, so with several BODY entries the last one is
                // used.
                packageBody = static_cast<RbBody*>(entry.object);
            }
        }
        if (!packageBody) {
            QV_LOG_WARN(g_qvPhysVehicle, "vehicle %d: the model's physics has no BODY body, fall-back boxes used",
                        slotIndex);
            package = nullptr;
        }
    }
    modelPackage = package;
    // Cleared on each build, since a model without rims or a hitch constraint leaves these
    // untouched below.
    rimCentre = qvMathVec{};
    hitchPoint = qvMathVec{};
    rimRadius = 0.0f;
    float h[3] = {0.5f * drivetrain.bodySize[0], 0.5f * drivetrain.bodySize[1], 0.5f * drivetrain.bodySize[2]};
    // A bike's boxes and inertia use half of the body's half width: a body 0.8 wide gives h[0] =
    // 0.4, then 0.2.
    if (isBike) {
        h[0] *= 0.5f;
    }
    const float mass = drivetrain.mass;
    const uint32_t instanceBits = collisionFilterInfo & kPhysInstanceMask;

    // The wheel parts come first in the list.
    std::vector<RbShape*> parts;
    std::vector<uint32_t> words;
    // List child i is wheel i. ContactAdded and FilterWheelContacts tell wheels from body parts by
    // a child index below wheelCount, so nothing may be pushed before these spheres.
    for (int32_t i = 0; i < wheelCount; ++i) {
        const qvPhysWheel& wheel = drivetrain.wheels[i];
        RbShape* sphere = RbShape::CreateSphere(0.5f * wheel.width);
        const RbVec3 at{wheel.hubPosition.x, wheel.hubPosition.y - kWheelSphereDrop, wheel.hubPosition.z};
        parts.push_back(PlacedShape(sphere, at, kWheelTag));
        // The instance field carries the wheel's index here instead of the vehicle's slot.
        words.push_back((collisionFilterInfo & kGroupBitsMask) | kPhysLayerNever |
                        ((static_cast<uint32_t>(i) << kPhysInstanceShift) & kPhysInstanceMask));
    }

    RbBodyDesc desc;
    if (package) {
        const RbMatrix bodyMatrix = packageBody->GetTransform();
        float otherMass = 0.0f;
        int32_t rimCount = 0;
        RbVec3 rimSum;
        for (qvPhysEntry& entry : package->entries) {
            if (entry.kind != kPhysEntryBody || !entry.object || entry.object == packageBody) {
                continue;
            }
            auto* other = static_cast<RbBody*>(entry.object);
            // Each of these bodies weighs on its own, so their sum is later taken off the chassis
            // to keep the whole vehicle at drivetrain.mass.
            otherMass += other->GetMass();
            uint32_t word = (other->GetFilterWord() & kPartKeepMask) | kVehicleGroupWord | kLayerPart;
            if (IsRimName(entry.name)) {
                // The word already carries layer 3, and OR-ing 5 over it would give 7, so the
                // layer bits are cleared first.
                word = (word & ~kLayerBits) | kLayerRim;
                const RbVec3 p = other->GetPosition();
                rimSum = RbVec3{rimSum.x + p.x, rimSum.y + p.y, rimSum.z + p.z};
                // Not averaged as the positions are: the last rim in the package decides the
                // radius.
                rimRadius = other->GetShape() ? other->GetShape()->GetRadius() : 0.0f;
                ++rimCount;
            }
            other->SetFilterWord(word);
            other->SetMaxSpeeds(kMaxLinearSpeed, kMaxAngularSpeed);
            // Only the vehicle pointer is set, without the chassis kind. VehicleOfChassis also
            // compares with bodyObject, so these bodies do not pass for the chassis.
            other->SetProperty(kPhysPropertyVehicle, reinterpret_cast<uintptr_t>(this));
        }
        if (rimCount > 0) {
            const float n = static_cast<float>(rimCount);
            // Averages the rims' world positions, then takes the mean into the BODY frame. The
            // test above keeps a model without rims from dividing by zero.
            const RbVec3 local = ToLocal(bodyMatrix, RbVec3{rimSum.x / n, rimSum.y / n, rimSum.z / n});
            rimCentre = qvMathVec{local.x, local.y, local.z, 0.0f};
        }
        const uint64_t hitchKey = qvPhysNameKey("REMORK_0");
        for (qvPhysEntry& entry : package->entries) {
            if (entry.kind != kPhysEntryConstraint || !entry.object || entry.name != hitchKey) {
                continue;
            }
            auto* link = static_cast<RbConstraint*>(entry.object);
            const RbConstraintDesc cd = link->GetDesc();
            if (cd.type != kRbConstraintBallSocket) {
                continue;  // only a ball-and-socket gives a pivot
            }
            // pivotA is in bodyA's frame. When that is the BODY body it can be used directly;
            // otherwise it goes through world space into the BODY frame.
            if (cd.bodyA == packageBody) {
                hitchPoint = qvMathVec{cd.pivotA.x, cd.pivotA.y, cd.pivotA.z, 1.0f};
            } else if (cd.bodyA) {
                const RbVec3 w = ToWorld(cd.bodyA->GetTransform(), cd.pivotA);
                const RbVec3 local = ToLocal(bodyMatrix, w);
                hitchPoint = qvMathVec{local.x, local.y, local.z, 1.0f};
            }
        }
        // The body's own children follow the wheels, with the vehicle's instance, layer 3, group 1.
        RbShape* bodyShape = packageBody->GetShape();
        // A list is opened up and its children become direct children of the chassis list, which
        // keeps one level of child indices: with four wheels, the first body part is child 4.
        if (bodyShape && bodyShape->GetKind() == kRbShapeList) {
            for (int32_t i = 0; i < bodyShape->GetChildCount(); ++i) {
                RbShape* child = bodyShape->GetChild(i);
                // The package's shape holds these children too. The extra reference pays for the
                // RemoveReference that ReleaseBodies makes for each entry of shapeParts.
                child->AddReference();
                parts.push_back(child);
                words.push_back((bodyShape->GetChildWord(i) & kChildKeepMask) | instanceBits | kVehicleGroupWord |
                                kLayerPart);
            }
        } else if (bodyShape) {
            bodyShape->AddReference();
            parts.push_back(bodyShape);
            words.push_back(instanceBits | kVehicleGroupWord | kLayerPart);
        }
        // Starts from the BODY body's own description, so whatever is not overwritten here or
        // after the branch carries over to the chassis.
        desc = packageBody->GetDesc();
        // With a drivetrain mass of 1500 and four rims of 25, the chassis gets 1400. The inertia
        // is worked out from this reduced mass.
        desc.mass = mass - otherMass;
        BoxInertia(h, desc.mass * tuning.inertiaCoef, desc.inertia);
        desc.maxLinearSpeed = kMaxLinearSpeed;
        desc.maxAngularSpeed = kMaxAngularSpeed;
    } else {
        // For h = 0.9, 0.7, 2.2 the first box has half extents 0.85, 0.55, 1.65 and spans y from
        // -0.45 to 0.65. The next two fill the +z and -z ends, centred at z = 1.825 and -1.825,
        // and the last is a low plate centred at y = -0.45.
        const FallbackBox carBoxes[] = {
            {18, {h[0] - 0.05f, h[1] - 0.15f, h[2] - 0.55f}, {0.0f, 0.1f, 0.0f}},
            {27, {h[0] - 0.15f, 0.225f, 0.275f}, {0.0f, 0.375f - h[1], h[2] - 0.375f}},
            {28, {h[0] - 0.15f, 0.35f, 0.275f}, {0.0f, 0.5f - h[1], 0.375f - h[2]}},
            {17, {0.8f * h[0] - 0.05f, 0.2f, h[2] - 0.3f}, {0.0f, 0.25f - h[1], 0.0f}},
        };
        const FallbackBox bikeBoxes[] = {
            {18, {h[0] - 0.05f, h[1] - 0.15f, h[2] - 0.05f}, {0.0f, 0.1f, 0.0f}},
            {18, {0.3f, 0.425f, 0.3f}, {0.0f, 0.5f, 0.0f}},
            {17, {0.01f, 0.2f, h[2] - 0.3f}, {0.0f, 0.25f - h[1], 0.0f}},
        };
        const FallbackBox* boxes = isBike ? bikeBoxes : carBoxes;
        const int32_t boxCount = isBike ? 3 : 4;
        for (int32_t b = 0; b < boxCount; ++b) {
            const FallbackBox& box = boxes[b];
            RbShape* shape = RbShape::CreateBox(RbVec3{box.half[0], box.half[1], box.half[2]}, kBoxConvexRadius);
            parts.push_back(PlacedShape(shape, RbVec3{box.centre[0], box.centre[1], box.centre[2]}, box.tag));
            // The low plate has to stay last in carBoxes, because the last index is what gives it
            // the chassis layer. A bike's boxes all take the chassis word.
            const bool chassisLayer = isBike || b == boxCount - 1;
            words.push_back(chassisLayer ? collisionFilterInfo : ((collisionFilterInfo & ~0xCu) | kLayerPart));
            if (isBike) {
                bikeBoxMatrices[b] = qvMathMatrix{};
                bikeBoxMatrices[b].row[3] = qvMathVec{box.centre[0], box.centre[1], box.centre[2], 1.0f};
            }
        }
        // Adds the 0.05 that the boxes' convex radius also measures, so the inertia is that of a
        // slightly larger box than h.
        const float inertiaHalf[3] = {h[0] + 0.05f, h[1] + 0.05f, h[2] + 0.05f};
        desc.mass = mass;
        BoxInertia(inertiaHalf, mass * tuning.inertiaCoef, desc.inertia);
        // Without a package body to copy from, the start position is taken from chassisMatrix,
        // which the caller must have set beforehand.
        desc.position = RbVec3{chassisMatrix.row[3].x, chassisMatrix.row[3].y, chassisMatrix.row[3].z};
        desc.maxLinearSpeed = kMaxLinearSpeed;
        desc.maxAngularSpeed = kMaxAngularSpeed;
    }

    shapeCount = static_cast<int32_t>(parts.size());
    // The vehicle keeps its own array of the parts, because ReleaseBodies has to drop one
    // reference for each of them after the local vector is gone.
    shapeParts = new RbShape*[static_cast<size_t>(shapeCount)];
    std::memcpy(shapeParts, parts.data(), parts.size() * sizeof(RbShape*));
    chassisShape = RbShape::CreateList(parts.data(), words.data(), shapeCount);
    desc.shape = chassisShape;
    // The offset is stored with the opposite sign to the body's centre of mass: an offset of 0.3
    // in y puts the centre at -0.3.
    desc.centreOfMass = RbVec3{-centreOfMassOffset.x, -centreOfMassOffset.y, -centreOfMassOffset.z};
    desc.motionType = kRbMotionDynamic;
    desc.filterWord = collisionFilterInfo;
    bodyObject = chassisShape ? RbBody::Create(desc) : nullptr;
    if (!bodyObject) {
        // Logged before the release, which sets slotIndex to -1.
        QV_LOG_ERR(g_qvPhysVehicle, "vehicle %d: no chassis body could be made", slotIndex);
        ReleaseBodies(nullptr);
        return false;
    }
    if (packageBody) {
        // The model's own BODY body is not added to the world below, as the new chassis takes its
        // place, but it gets the same group, layer and speed limits.
        packageBody->SetFilterWord((packageBody->GetFilterWord() & kBodyKeepMask) | kVehicleGroupWord | kLayerChassis);
        packageBody->SetMaxSpeeds(kMaxLinearSpeed, kMaxAngularSpeed);
    }
    chassisObject = bodyObject;
    bodyObject->SetContactsFiltered(true);  // the wheels' contacts with kerbs are turned upright
    bodyObject->AddCollisionListener(&qvPhysGetChassisListener());
    // VehicleOfChassis needs both this kind and the vehicle pointer. Without either, the contact
    // listeners would ignore the chassis.
    bodyObject->SetProperty(kPhysPropertyOwnerKind, kChassisKind);
    bodyObject->SetProperty(kPhysPropertyVehicle, reinterpret_cast<uintptr_t>(this));
    if (descriptor) {
        bodyObject->SetProperty(kPhysPropertyGameOwner, reinterpret_cast<uintptr_t>(descriptor));
    }
    // Read back from the created body, so that both sources of the description end in the same
    // state. The inverse must follow at once, since impact records use it to reach the chassis
    // frame.
    chassisMatrix = qvPhysFromRbMatrix(bodyObject->GetTransform());
    chassisMatrixInverse = qvPhysVehicleRigidInverse(chassisMatrix);
    ComputeGroundOffset(groundOffset, nullptr);

    const RbVec3 at = bodyObject->GetPosition();
    // A cube 10 units on a side, centred on the chassis position at the time of building.
    vehiclePhantom = RbPhantom::CreateAabb(
        RbVec3{at.x - kPhantomHalfSize, at.y - kPhantomHalfSize, at.z - kPhantomHalfSize},
        RbVec3{at.x + kPhantomHalfSize, at.y + kPhantomHalfSize, at.z + kPhantomHalfSize},
        (collisionFilterInfo & ~kPhantomClearMask) | kLayerPhantom);
    if (vehiclePhantom) {
        phantomFilter.acceptsKindSeven = 0;
        vehiclePhantom->SetOverlapFilter(&phantomFilter);
    }
    if (!doNotAdd && world) {
        LockWorld(lock);
        world->AddBody(bodyObject, true);
        if (vehiclePhantom) {
            world->AddPhantom(vehiclePhantom);
        }
        if (package) {
            for (qvPhysEntry& entry : package->entries) {
                if (entry.kind == kPhysEntryBody && entry.object && entry.object != packageBody) {
                    auto* other = static_cast<RbBody*>(entry.object);
                    // A body that is already in a world is skipped, so it is not added a second
                    // time.
                    if (!other->GetWorld()) {
                        world->AddBody(other, true);
                    }
                }
            }
        }
        UnlockWorld(lock);
    }
    // Comes after the chassis exists, because the constraint is built on bodyObject. It then goes
    // into the world under a second, separate lock.
    CreateBikeConstraint();
    if (bikeConstraint && !doNotAdd && world) {
        LockWorld(lock);
        world->AddConstraint(bikeConstraint);
        UnlockWorld(lock);
    }
    // BoostContactMass starts from this copy and replaces its diagonal, so it must be taken while
    // the body still has its normal inertia.
    bodyObject->GetInertia(storedChassisInertia);
    initialMotionType = bodyObject->GetMotionType();
    PublishSnapshot();
    drivetrain.Reset();
    inPhysicsWorld = doNotAdd ? 0 : 1;
    return true;
}

// Works in two phases: under the lock everything leaves its world, and after the unlock the
// references are dropped. It also serves a build that stopped early, because pointers are tested
// first and an empty shapeParts has a shapeCount of 0.
void qvPhysVehicle::ReleaseBodies(qvSysMutex* lock) {
    LockWorld(lock);
    ReleaseRiderBody();
    if (bodyObject && bodyObject->GetWorld()) {
        bodyObject->GetWorld()->RemoveBody(bodyObject);
    }
    if (vehiclePhantom && vehiclePhantom->GetWorld()) {
        vehiclePhantom->GetWorld()->RemovePhantom(vehiclePhantom);
    }
    if (bikeConstraint && bikeConstraint->GetWorld()) {
        bikeConstraint->GetWorld()->RemoveConstraint(bikeConstraint);
    }
    if (modelPackage) {
        qvPhysPackageRemoveAllFromWorld(*modelPackage);
    }
    UnlockWorld(lock);
    if (bodyObject) {
        bodyObject->RemoveReference();
    }
    bodyObject = chassisObject = nullptr;
    groundAwayHeld = 0;
    // One release per entry matches the reference held on each part, whether it was created in
    // BuildBodies or taken from the model's shape.
    for (int32_t i = 0; i < shapeCount; ++i) {
        shapeParts[i]->RemoveReference();
    }
    delete[] shapeParts;
    shapeParts = nullptr;
    shapeCount = 0;
    if (chassisShape) {
        chassisShape->RemoveReference();
        chassisShape = nullptr;
    }
    if (bikeConstraint) {
        bikeConstraint->RemoveReference();
        bikeConstraint = nullptr;
    }
    if (vehiclePhantom) {
        vehiclePhantom->RemoveReference();
        vehiclePhantom = nullptr;
    }
    // The slot number is lost here, so callers that still need it, as for a log line, must read it
    // first.
    slotIndex = -1;
    modelPackage = nullptr;
    bodyWorld = nullptr;
    inPhysicsWorld = 0;
}

// Clears pending requests, impacts and modes without touching the bodies themselves. The parking
// place becomes the current chassis position, so chassisMatrix has to be valid when this runs.
void qvPhysVehicle::ResetBodies() {
    driveAtSpeedActive = 0;
    pendingReset = pendingFullReset = transformRequested = velocityRequested = pendingHasAngular = 0;
    keyframeTargetValid = 0;
    impactCount = 0;  // the records name bodies that are gone
    parkPosition = chassisMatrix.row[3];
    vehicleName[0] = '\0';
    collisionMode = 1;
    collisionModeRequest = 0;
    isPaused = 0;
    isKeyframed = 0;
    keyframedRequested = 0;
    visibilityRequest = visibilitySeen = 1;
    touchedWorld = 0;
    visibilityChanged = 0;
    // Starts the arena over on the same block and capacity, so nothing kept in it from before may
    // be used afterwards.
    arena.Start(arena.base, arena.capacity);
}

// Overwrites the pointer without a release, so an earlier constraint must have gone through
// ReleaseBodies first. For anything but a bike it stays null, which BuildBodies tests before
// adding it.
void qvPhysVehicle::CreateBikeConstraint() {
    bikeConstraint = nullptr;
    if (!drivetrain.isBike || !bodyObject) {
        return;
    }
    RbConstraintDesc desc;
    desc.type = kRbConstraintAngularLimit;
    desc.bodyA = bodyObject;
    // A lower limit above the upper one (1 over 0) leaves the axis free, while equal limits of 0
    // lock it.
    desc.angularLower = RbVec3{1.0f, 1.0f, 0.0f};  // pitch and heading free, no roll
    desc.angularUpper = RbVec3{0.0f, 0.0f, 0.0f};
    bikeConstraint = RbConstraint::Create(desc);
    RebuildBikeConstraintFrames();
}

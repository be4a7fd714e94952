#include "physics/GServicePhysics.h"

#include "qvPhys/qvPhysCollisionFilter.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr float kWorldGravity = -9.81f;
constexpr float kWorldBound = 80000.0f;  // the broad phase spans 160000 units a side
constexpr float kProbeHalfSize = 1.0f;
constexpr uint32_t kProbeFilterWord = 4;  // layer 4
constexpr float kCameraProbeRadius = 0.5f;
constexpr float kCameraProbeMass = 1.0f;
constexpr float kDefaultFriction = 0.5f;
constexpr float kDefaultRestitution = 0.4f;

}  // namespace

RbBody* cameraProbeBody = nullptr;

GServicePhysics& GetPhysicsService() {
    static GServicePhysics service;
    return service;
}

void GServicePhysics::StepMainThread(float frameTime) {
    if (!remoteDebugger || !worldExists) {
        return;
    }
    // The world advances by frameTime x 1000 ms here once the rigid-body world exists.
}

void GServicePhysics::CreateWorld() {
    if (world) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::CreateWorld: the world exists already");
        return;
    }
    RbWorldDesc desc;
    desc.gravity = RbVec3{0.0f, kWorldGravity, 0.0f};
    desc.boundsMin = RbVec3{-kWorldBound, -kWorldBound, -kWorldBound};
    desc.boundsMax = RbVec3{kWorldBound, kWorldBound, kWorldBound};
    for (float& f : broadPhaseShift) {
        f = 0.0f;
    }
    world = RbWorld::Create(desc);
    if (!world) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics::CreateWorld: the world was refused");
        return;
    }
    qvSysMutexLock lock(physicsLock);
    collisionFilter = qvPhysCollisionFilter::Create();
    collisionFilter->SetGameLayerTable();
    world->SetCollisionFilter(collisionFilter);

    const RbVec3 probeMin{-kProbeHalfSize, -kProbeHalfSize, -kProbeHalfSize};
    const RbVec3 probeMax{kProbeHalfSize, kProbeHalfSize, kProbeHalfSize};
    groundProbe = RbPhantom::CreateAabb(probeMin, probeMax, kProbeFilterWord);
    vehicleProbe = RbPhantom::CreateAabb(probeMin, probeMax, kProbeFilterWord);
    world->AddPhantom(vehicleProbe);
    vehicleProbe->RemoveReference();

    const qvPhysWorldAccess access = WorldAccess();
    cameraProbeBody = PhysicsCreateSphereBody(access, kPhysMotionDynamic, cameraStart, kCameraProbeRadius,
                                              kCameraProbeMass, 0, kDefaultFriction, kDefaultRestitution, false);
    worldCreated = 1;
    worldExists = true;
}

void GServicePhysics::DestroyWorld() {
    qvSysMutexLock lock(physicsLock);
    if (cameraProbeBody) {
        cameraProbeBody->RemoveReference();
        cameraProbeBody = nullptr;
    }
    if (groundProbe) {
        groundProbe->RemoveReference();
        groundProbe = nullptr;
    }
    vehicleProbe = nullptr;
    RbWorld::Destroy(world);
    world = nullptr;
    if (collisionFilter) {
        collisionFilter->RemoveReference();
        collisionFilter = nullptr;
    }
    worldCreated = 0;
    worldExists = false;
}

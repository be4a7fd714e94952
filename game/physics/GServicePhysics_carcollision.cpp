// The collision data of vehicle banks: registered while their bank is loaded, read by the car install.
// A registration is a static-object slot of a display model (LoadRimModelPhysics): its bodies stay out
// of the world, rims of kind 10, the other parts of kind 9.

#include "physics/GServicePhysics.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

qvPhysPackageCapacity CarPackageCapacity() {
    qvPhysPackageCapacity capacity;
    capacity.entries = 16;
    capacity.system.arenaBytes = 32 * 1024;
    capacity.system.shapes = 16;
    capacity.system.bodies = 12;
    capacity.system.constraints = 2;
    capacity.system.listChildren = 8;
    return capacity;
}

}  // namespace

void GServicePhysics::ReserveCarSlots() {
    const qvPhysPackageCapacity capacity = CarPackageCapacity();
    for (StaticObjectSlot& slot : staticObjects) {
        if (!slot.package.loaded) {
            qvPhysPackageReserve(slot.package, capacity);
        }
    }
}

qvPhysPackage* GServicePhysics::AddCarCollision(const uint8_t* data, uint32_t size) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(data);
    {
        qvSysMutexLock hold(lock);
        QV_GUARD_RET(g_qvPhys, world != nullptr && data != nullptr, nullptr,
                     "GServicePhysics::AddCarCollision: no world or no data");
        if (const StaticObjectSlot* known = FindStaticSlot(key)) {
            QV_LOG_ERR(g_qvPhys, "GServicePhysics::AddCarCollision: the data is registered already (slot %d)",
                       static_cast<int32_t>(known - staticObjects));
            return nullptr;
        }
    }
    StaticObjectSlot* slot = LoadRimModelPhysics(key, size);
    QV_GUARD_RET(g_qvPhys, slot != nullptr, nullptr,
                 "GServicePhysics::AddCarCollision: the data is refused or all kStaticObjectSlotCount=%d slots are in use",
                 kStaticObjectSlotCount);
    return &slot->package;
}

void GServicePhysics::RemoveCarCollision(qvPhysPackage* registration) {
    qvSysMutexLock hold(lock);
    for (StaticObjectSlot& slot : staticObjects) {
        if (&slot.package == registration && slot.dataKey != 0) {
            qvPhysPackageRemoveAllFromWorld(slot.package);
            ReleaseSlot(&slot);
            return;
        }
    }
}

// The collision data of vehicle banks: registered while their bank is loaded, read by the car install.

#include "physics/GServicePhysics.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysLog.h"

qvPhysPackage* GServicePhysics::AddCarCollision(const uint8_t* data, uint32_t size) {
    QV_GUARD_RET(g_qvPhys, world != nullptr && data != nullptr, nullptr,
                 "GServicePhysics::AddCarCollision: no world or no data");
    qvSysMutexLock hold(lock);
    int32_t free = -1;
    for (int32_t i = 0; i < kCarCollisionSlots; ++i) {
        if (carCollisionData[i] == data) {
            QV_LOG_ERR(g_qvPhys, "GServicePhysics::AddCarCollision: the data is registered already (slot %d)", i);
            return nullptr;
        }
        if (free < 0 && !carCollisionData[i]) {
            free = i;
        }
    }
    QV_GUARD_RET(g_qvPhys, free >= 0, nullptr, "GServicePhysics::AddCarCollision: all kCarCollisionSlots=%d in use",
                 kCarCollisionSlots);
    qvPhysImageReader reader{data, size, 0};
    const int32_t code = qvPhysPackageLoad(reader, carCollisions[free], world, false, nullptr);
    QV_GUARD_RET(g_qvPhys, code == kPhysLoadOk, nullptr, "GServicePhysics::AddCarCollision: the data is refused (%d)",
                 code);
    carCollisionData[free] = data;
    return &carCollisions[free];
}

void GServicePhysics::RemoveCarCollision(qvPhysPackage* registration) {
    qvSysMutexLock hold(lock);
    for (int32_t i = 0; i < kCarCollisionSlots; ++i) {
        if (&carCollisions[i] == registration && carCollisionData[i]) {
            qvPhysPackageRemoveAllFromWorld(carCollisions[i]);
            qvPhysPackageUnload(carCollisions[i]);
            carCollisionData[i] = nullptr;
            return;
        }
    }
}

#include "ai/AiPool.h"

#include "ai/CAiVehicle.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

CAiVehicle* AiPool::AddParkedVehicle(const qvMathMatrix& m, int32_t vehicleType, void* owner) {
    if (!source.addParked) {
        return nullptr;
    }
    CAiVehicle* vehicle = source.addParked(m, vehicleType);
    if (vehicle) {
        vehicle->ownerKind = kAiOwnerParkedSpot;
        vehicle->owner = owner;
        vehicle->removalFlagged = 0;
        vehicle->removalScheduled = 0;
        vehicle->removalReason = nullptr;
    }
    return vehicle;
}

void AiPool::RemoveNow(CAiVehicle* vehicle, const char* reason) {
    if (!vehicle) {
        return;
    }
    vehicle->removalFlagged = 1;
    vehicle->removalScheduled = 1;
    vehicle->removalReason = reason;
    qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "AiPool: vehicle removed (%s)", reason ? reason : "");
    if (source.removeNow) {
        source.removeNow(vehicle, reason);
    }
}

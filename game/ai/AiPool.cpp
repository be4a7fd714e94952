#include "ai/AiPool.h"

#include <cstdio>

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
        vehicle->removalReason[0] = '\0';
    }
    return vehicle;
}

void AiPool::RemoveNow(CAiVehicle* vehicle, const char* reason) {
    if (!vehicle) {
        return;
    }
    vehicle->removalFlagged = 1;
    vehicle->removalScheduled = 1;
    std::snprintf(vehicle->removalReason, sizeof vehicle->removalReason, "%s", reason ? reason : "");
    qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "AiPool: vehicle removed (%s)", reason ? reason : "");
    if (source.removeNow) {
        source.removeNow(vehicle, reason);
    }
}

void AiPool::Update(float dt, float t) {
    now = t;
    if (dt > 0.0f) {
        RefreshTraffic(t);
    }
    for (int32_t i = 0; i < activeCount; ++i) {
        active[i]->Update(dt, t);
    }
}

int32_t AiPool::GetList(int32_t list, CAiVehicle* (&out)[kAiListCapacity]) const {
    int32_t count = 0;
    if (list < 0 || list >= kAiKindListCount) {
        return 0;
    }
    for (int32_t i = 0; i < activeCount && count < kAiListCapacity; ++i) {
        if (active[i] && active[i]->kind == list) {
            out[count++] = active[i];
        }
    }
    return count;
}

void AiPool::AddActive(CAiVehicle* vehicle) {
    for (int32_t i = 0; i < activeCount; ++i) {
        if (active[i] == vehicle) {
            return;
        }
    }
    if (vehicle && activeCount < kActiveCapacity) {
        active[activeCount++] = vehicle;
    }
}

void AiPool::RemoveActive(CAiVehicle* vehicle) {
    for (int32_t i = 0; i < activeCount; ++i) {
        if (active[i] == vehicle) {
            for (int32_t j = i + 1; j < activeCount; ++j) {
                active[j - 1] = active[j];
            }
            active[--activeCount] = nullptr;
            return;
        }
    }
}

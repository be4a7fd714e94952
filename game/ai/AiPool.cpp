/*
 * Keeps the array of active vehicles and the category lists derived from it, and drives both each
 * frame. An update refreshes the traffic, rebuilds the lists, steps the schedulers and then
 * updates the vehicles, in that order. Between updates, adding a vehicle files it at once and
 * removing it takes it out of every list, so the lists don't wait for the next rebuild to drop it.
 */
#include "ai/AiPool.h"

#include <cstdio>

#include "ai/AiNet.h"
#include "ai/CAiVehicle.h"
#include "cars/CarState.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

CAiVehicle* AiPool::AddParkedVehicle(const qvMathMatrix& m, int32_t vehicleType, void* owner) {
    CAiVehicle* vehicle = CreateParked(m, vehicleType, 0);
    if (vehicle) {
        vehicle->ownerKind = kAiOwnerParkedSpot;
        vehicle->owner = owner;
        vehicle->removalFlagged = 0;
        vehicle->removalScheduled = 0;
        // The vehicle belongs to a reusable slot, so marks left by an earlier removal must not
        // carry over.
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
    // Without a handler the vehicle is only marked: it stays active and listed here.
    if (source.removeNow) {
        source.removeNow(vehicle, reason);
    }
}

void AiPool::Update(float dt, float t) {
    // Set before the refresh, because a vehicle made there reads this clock.
    now = t;
    // With dt at 0 no traffic comes or goes and no turn passes, yet lists and vehicles still run.
    if (dt > 0.0f) {
        RefreshTraffic(t);
    }
    RebuildLists();
    if (dt > 0.0f) {
        StepSchedulers();
    }
    for (int32_t i = 0; i < activeCount; ++i) {
        active[i]->Update(dt, t);
    }
}

int32_t AiListsOf(const AiVehicleClass& c, int32_t (&out)[7]) {
    int32_t n = 0;
    auto group = [&n, &out](int32_t first, int32_t value, int32_t size) {
        if (value >= 0 && value < size) {
            out[n++] = first + value;
        }
    };
    group(0, c.kind, kAiKindListCount);
    // A group's size is the distance to the next group's first list: plan has 23 - 14 = 9 values,
    // so plan 3 gives list 17 and plan 9 none.
    group(kAiListBehaviorFirst, c.behavior, kAiListPlanFirst - kAiListBehaviorFirst);
    group(kAiListPlanFirst, c.plan, kAiListNavigationFirst - kAiListPlanFirst);
    group(kAiListNavigationFirst, c.navigation, kAiListLocomotionFirst - kAiListNavigationFirst);
    group(kAiListLocomotionFirst, c.locomotion, kAiListTemplateCars - kAiListLocomotionFirst);
    out[n++] = c.fromTemplate ? kAiListTemplateCars : kAiListOtherCars;
    if (c.kind == VEH_TRAFFIC && c.hasCar) {
        out[n++] = c.owned ? kAiListOwnedTraffic : kAiListRemoteTraffic;
    }
    return n;
}

int32_t AiPool::GetList(int32_t list, CAiVehicle* (&out)[kAiListCapacity]) const {
    if (list < 0 || list >= kAiListCount) {
        return 0;
    }
    for (int32_t i = 0; i < listCounts[list]; ++i) {
        out[i] = lists[list][i];
    }
    return listCounts[list];
}

void AiPool::Classify(CAiVehicle* vehicle) {
    AiVehicleClass c;
    c.kind = vehicle->kind;
    c.behavior = vehicle->behaviorValue;
    c.plan = vehicle->planValue;
    c.navigation = vehicle->naviValue;
    c.locomotion = vehicle->locoValue;
    for (int32_t i = 0; i < kAiPoolSlotCount; ++i) {
        // A vehicle outside the pool's slots matches none of them and so counts as not made from a
        // template.
        c.fromTemplate = c.fromTemplate || (&SlotVehicle(i) == vehicle && slots[i].used && slots[i].templateIndex >= 0);
    }
    c.hasCar = vehicle->car != nullptr;
    c.owned = vehicle->car ? AiNet::IsLocallyOwned(*vehicle->car) : true;
    int32_t in[7];
    const int32_t n = AiListsOf(c, in);
    for (int32_t k = 0; k < n; ++k) {
        // A full list passes the vehicle over, so with up to 32 active a list of 16 may be
        // incomplete.
        if (listCounts[in[k]] < kAiListCapacity) {
            lists[in[k]][listCounts[in[k]]++] = vehicle;
        }
    }
}

void AiPool::Unlist(CAiVehicle* vehicle) {
    for (int32_t l = 0; l < kAiListCount; ++l) {
        for (int32_t i = 0; i < listCounts[l]; ++i) {
            if (lists[l][i] == vehicle) {
                // Closes the gap by shifting, which keeps the order of arrival.
                for (int32_t j = i + 1; j < listCounts[l]; ++j) {
                    lists[l][j - 1] = lists[l][j];
                }
                lists[l][--listCounts[l]] = nullptr;
                break;
            }
        }
    }
}

void AiPool::RebuildLists() {
    for (int32_t l = 0; l < kAiListCount; ++l) {
        // Only the counts are reset; entries past a count may be stale.
        listCounts[l] = 0;
    }
    for (int32_t i = 0; i < activeCount; ++i) {
        if (active[i]) {
            Classify(active[i]);
        }
    }
}

void AiPool::AddActive(CAiVehicle* vehicle) {
    // A duplicate would be updated twice a frame.
    for (int32_t i = 0; i < activeCount; ++i) {
        if (active[i] == vehicle) {
            return;
        }
    }
    if (vehicle && activeCount < kActiveCapacity) {
        active[activeCount++] = vehicle;
        Classify(vehicle);
    }
}

void AiPool::RemoveActive(CAiVehicle* vehicle) {
    Unlist(vehicle);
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

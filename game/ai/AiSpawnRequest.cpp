/*
 * Carries one car creation at a time from request to finished car, and writes and reads the
 * traffic-creation message. A Start call takes the slot, stores the parameters and runs Process at
 * once, which has the pool build the car. Step waits for the car's physics, has the pool finish it
 * and frees the request one step later. Flush drives the same steps in a waiting loop with a time
 * limit.
 */
#include "ai/AiSpawnRequest.h"

#include "ai/AiPool.h"
#include "cars/CarState.h"
#include "frame/GGameLibrary.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvStore/qvStore.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"

namespace {

float HighResolutionSeconds() {
    return static_cast<float>(static_cast<double>(qvSysReadCounter()) / static_cast<double>(qvSysClockFrequency()));
}

// The physics thread steps on its own clock: a millisecond lets it run.
void WaitForPhysics() { qvSysSleep(1); }

}  // namespace

// Read pops these fields in this same order and with the same widths, so a change here needs the
// matching change there.
void AiTrafficCreation::Write(qvStore& store) const {
    store.push_ushort(netId);
    store.push_byte(code);
    store.push_int(databaseId);
    store.push_int(livery);
    position.Write(store);
    store.push_int(lane);
    store.push_short(value);
}

bool AiTrafficCreation::Read(qvStore& store) {
    netId = store.pop_ushort();
    code = store.pop_byte();
    databaseId = store.pop_int();
    livery = AiClampLivery(store.pop_int());
    const bool placed = position.Read(store);
    lane = store.pop_int();
    value = store.pop_short();
    if (placed && position.road == nullptr) {
        QV_LOG_ERR(g_gameLibrary, "Traffic creation %u: the message names no road", static_cast<unsigned>(netId));
        return false;
    }
    // The store's error state is tested once, after all the pops, so on false the fields are
    // already overwritten and must not be used.
    return placed && store.has_error() == 0;
}

// The type, matrix, position and lane stay behind, but the police flag must go: StartParked does
// not set it.
void AiSpawnRequest::Reset() {
    state = kAiSpawnFree;
    slot = -1;
    car = nullptr;
    police = false;
    botRow = -1;
    parkedValueA = parkedValueB = 0;
}

bool AiSpawnRequest::IsActive() const {
    if (!car) {
        return false;
    }
    if (isActive) {
        return isActive(*car);
    }
    const qvPhysVehicle* physics = car->GetPhysVehicle();
    return physics && physics->IsLive();
}

bool AiSpawnRequest::Start(int32_t newType, int32_t slotIndex, const qvMathMatrix& m) {
    // A refusal gives back the slot just offered; the creation in progress keeps its own.
    if (Busy() || !pool) {
        if (pool) {
            pool->GiveSlot(slotIndex);
        }
        return false;
    }
    type = newType;
    slot = slotIndex;
    matrix = m;
    return true;
}

bool AiSpawnRequest::StartTraffic(int32_t slotIndex, const qvMathMatrix& m, const CRoadPos& roadPosition,
                                  int32_t laneIndex, bool policeCar) {
    if (!Start(kAiSpawnTraffic, slotIndex, m)) {
        return false;
    }
    position = roadPosition;
    lane = laneIndex;
    police = policeCar;
    state = kAiSpawnRequested;
    // The car is built within this call, so the state tested next is free again if the pool made
    // no car, and created otherwise.
    Process();
    return state != kAiSpawnFree;
}

bool AiSpawnRequest::StartParked(int32_t slotIndex, const qvMathMatrix& m, int32_t valueA, int32_t valueB) {
    if (!Start(kAiSpawnParked, slotIndex, m)) {
        return false;
    }
    parkedValueA = valueA;
    parkedValueB = valueB;
    state = kAiSpawnRequested;
    Process();
    return state != kAiSpawnFree;
}

bool AiSpawnRequest::StartRoadBlock(int32_t slotIndex, const qvMathMatrix& m) {
    if (!Start(kAiSpawnRoadBlock, slotIndex, m)) {
        return false;
    }
    police = true;
    botRow = -1;
    state = kAiSpawnRequested;
    Process();
    return state != kAiSpawnFree;
}

void AiSpawnRequest::Process() {
    if (state != kAiSpawnRequested) {
        return;
    }
    state = kAiSpawnCreating;
    switch (type) {
        case kAiSpawnTraffic: car = pool->MakeTrafficCar(slot, matrix, position, lane, &police); break;
        case kAiSpawnParked: car = pool->MakeParkedCar(slot, matrix); break;
        case kAiSpawnRoadBlock: car = pool->MakeRoadBlockCar(slot, matrix, &police); break;
        default: car = nullptr; break;
    }
    if (!car) {
        Reset();  // the pool gave the slot back
        return;
    }
    state = kAiSpawnCreated;
}

// Without flush it moves one state per call, from created to finishing to free, so Busy still
// holds after the step in which the car was finished.
void AiSpawnRequest::Step(bool flush) {
    switch (state) {
        case kAiSpawnCreated:
            if (!IsActive()) {
                return;
            }
            if (flush) {
                pool->slots[slot].loading = 0;  // listed as it stands: whoever flushed removes it with the others
                Reset();
                return;
            }
            state = kAiSpawnFinishing;
            if (type == kAiSpawnParked) {
                pool->FinishParkedCar(slot, matrix, parkedValueB);
            } else if (type == kAiSpawnRoadBlock) {
                pool->FinishRoadBlockCar(slot, matrix);
            } else {
                pool->FinishTrafficCar(slot, police);
            }
            return;
        case kAiSpawnFinishing: Reset(); return;
        default: return;
    }
}

// A built car of another model is left alone, unless modelId is -1. Each turn of the loop waits
// before it steps, so the physics thread gets time to bring the car to life.
void AiSpawnRequest::Flush(int32_t modelId) {
    if (state == kAiSpawnFree) {
        return;
    }
    if (car && modelId != -1 && car->carId != modelId) {
        return;
    }
    float (*now)() = clock ? clock : HighResolutionSeconds;
    void (*pause)() = wait ? wait : WaitForPhysics;
    const float start = now();
    while (state != kAiSpawnFree && now() - start < kAiFlushLimit) {
        pause();
        Step(true);
    }
    if (state != kAiSpawnFree) {
        // Its physics never came: the half-built car is not left for later frames.
        qvLogAt(g_gameLibrary, QV_LOG_WARNING, __FILE__, __LINE__,
                "AiSpawnRequest::Flush: car %d not active after %.1f s, its creation is given up",
                car ? car->carId : -1, static_cast<double>(kAiFlushLimit));
        ++flushCancels;
        // Reset sets slot to -1, so the number is kept for the pool, which is called when the
        // request is already free.
        const int32_t given = slot;
        Reset();
        pool->CancelCreation(given);
    }
}

#include "scenaric/MngActor.h"

#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/Entity.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCObjectFactory.h"
#include "scenaric/SCSpotContent.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/SCVolume.h"
#include "scenaric/SCZone.h"
#include "scenaric/ZoneManager.h"

namespace {
qvRenderScene* (*g_worldScene)() = nullptr;
MngActor::SpotContentSource g_spotContents = nullptr;
}  // namespace

void MngActor::SetWorldSceneSource(qvRenderScene* (*source)()) { g_worldScene = source; }

void MngActor::SetSpotContentSource(SpotContentSource source) { g_spotContents = source; }

bool MngActor::IsInSpotDetection(const qvMathMatrix* m) {
    qvMathVec position;
    if (m != nullptr) {
        position = m->row[3];
    } else {
        const SCCarHooks& cars = SCGetHooks().cars;
        if (cars.playerCar == nullptr || !cars.playerCar(position)) {
            return false;
        }
    }
    const SCSpotContent* spots[kSpotDetectionSpots] = {};
    const int32_t count = g_spotContents != nullptr ? g_spotContents(spots, kSpotDetectionSpots) : 0;
    for (int32_t i = 0; i < count && i < kSpotDetectionSpots; ++i) {
        if (spots[i] != nullptr && spots[i]->IsLoaded() && spots[i]->IsInDetection(position)) {
            return true;
        }
    }
    return false;
}

qvRenderScene* MngActor::GetRenderScene() { return g_worldScene != nullptr ? g_worldScene() : nullptr; }

bool MngActor::AddObject(Entity* entity) {
    QV_GUARD_RET(g_gameLibrary, count < kMngActorCapacity, false, "MngActor: kMngActorCapacity=%d instances",
                 kMngActorCapacity);
    instances[count++] = entity;
    return true;
}

bool MngActor::RemoveObject(Entity* entity) {
    for (int32_t i = 0; i < count; ++i) {
        if (instances[i] == entity) {
            instances[i] = instances[--count];
            instances[count] = nullptr;
            return true;
        }
    }
    return false;
}

Entity* MngActor::FindObjectByName(const char* name) const {
    for (int32_t i = 0; name != nullptr && i < count; ++i) {
        if (instances[i]->name != nullptr && strcmp(instances[i]->name, name) == 0) {
            return instances[i];
        }
    }
    return nullptr;
}

Entity* MngActor::FindObjectByType(uint32_t code) const {
    for (int32_t i = 0; i < count; ++i) {
        if (instances[i]->GetTypeCode() == code) {
            return instances[i];
        }
    }
    return nullptr;
}

Entity* MngActor::CreateObject(Entity* templ, MngActor* manager, qvMemHeap* heap) {
    if (!templ) {
        return nullptr;
    }
    Entity* instance = SCObjectCreate(templ->GetTypeCode(), heap);
    if (!instance) {
        return nullptr;
    }
    instance->allocator = heap;
    templ->CopyTo(manager, instance);
    // A full table would leave the instance listed nowhere: nobody would update or destroy it.
    const bool listed = manager == nullptr || SCIsAvatarType(instance) ||
                        instance->GetTypeCode() == kSCTypeZone || instance->GetTypeCode() == kSCTypeVolume;
    if (!listed && manager->count >= kMngActorCapacity) {
        QV_LOG_ERR(g_gameLibrary, "MngActor: kMngActorCapacity=%d instances, \"%s\" is not made", kMngActorCapacity,
                   templ->name != nullptr ? templ->name : "");
        SCObjectDestroy(instance);
        return nullptr;
    }
    instance->Register(manager, templ);
    instance->LoadPhysics();
    return instance;
}

void MngActor::DestroyObject(Entity* entity, MngActor* manager) {
    if (!entity || !entity->templ) {
        return;
    }
    const uint32_t code = entity->GetTypeCode();
    ZoneManager* zones = GetZoneManager();
    if (code == kSCTypeVolume) {
        if (zones != nullptr) {
            zones->RemoveVolume(dynamic_cast<SCVolume*>(entity));
        }
    } else if (code == kSCTypeZone) {
        if (zones != nullptr) {
            zones->RemoveZone(dynamic_cast<SCZone*>(entity));
        }
    } else if (manager != nullptr && !SCIsAvatarType(entity)) {
        manager->RemoveObject(entity);
    }
    entity->Unregister(manager);
    entity->ReleasePhysics();
    entity->DeactivatePhysics(manager);
    SCObjectDestroy(entity);
}

void MngActor::Update(float dt, float t) {
    for (int32_t i = 0; i < count; ++i) {
        instances[i]->Update(updateContext, dt, t);
    }
}

void MngActor::Draw(qvRenderScene* scene) {
    for (int32_t i = 0; i < count; ++i) {
        instances[i]->Draw(scene);
    }
}

void MngActor::OnOriginShift(qvMathVec* shift, qvMathVec* previousOrigin, qvMathVec* newOrigin) {
    if (attached != nullptr) {
        attached->OnOriginShift();
    }
    for (int32_t i = 0; i < count; ++i) {
        instances[i]->OnOriginShift();
    }
}

// Each destroyed instance leaves the table and the last one takes its place, which is visited next.
void MngActor::Exit() {
    for (int32_t i = 0; i < count; ++i) {
        if (Entity* instance = instances[i]; instance->templ != nullptr) {
            RemoveObject(instance);
            DestroyObject(instance);
            --i;
        }
    }
}

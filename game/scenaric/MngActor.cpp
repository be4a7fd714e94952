#include "scenaric/MngActor.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/Entity.h"
#include "scenaric/SCObjectFactory.h"

namespace {
qvRenderScene* (*g_worldScene)() = nullptr;
}  // namespace

void MngActor::SetWorldSceneSource(qvRenderScene* (*source)()) { g_worldScene = source; }

qvRenderScene* MngActor::GetRenderScene() { return g_worldScene != nullptr ? g_worldScene() : nullptr; }

bool MngActor::AddInstance(Entity* entity) {
    QV_GUARD_RET(g_gameLibrary, count < kMngActorCapacity, false, "MngActor: kMngActorCapacity=%d instances",
                 kMngActorCapacity);
    instances[count++] = entity;
    return true;
}

bool MngActor::RemoveInstance(Entity* entity) {
    for (int32_t i = 0; i < count; ++i) {
        if (instances[i] == entity) {
            instances[i] = instances[--count];
            instances[count] = nullptr;
            return true;
        }
    }
    return false;
}

Entity* MngActor::CreateObject(Entity* templ, MngActor* manager, qvMemHeap* heap) {
    if (!templ) {
        return nullptr;
    }
    Entity* instance = SCObjectCreate(templ->GetTypeCode(), heap);
    if (!instance) {
        return nullptr;
    }
    templ->CopyTo(manager, instance);
    instance->Register(manager, templ);
    instance->LoadPhysics();
    return instance;
}

void MngActor::DestroyObject(Entity* entity, MngActor* manager) {
    if (!entity) {
        return;
    }
    if (manager != nullptr) {
        manager->RemoveInstance(entity);
    }
    entity->Unregister(manager);
    entity->ReleasePhysics();
    SCObjectDestroy(entity);
}

void MngActor::Update(float dt, float t) {
    for (int32_t i = 0; i < count; ++i) {
        instances[i]->Update(this, dt, t);
    }
}

void MngActor::Draw(qvRenderScene* scene) {
    for (int32_t i = 0; i < count; ++i) {
        instances[i]->Draw(scene);
    }
}

void MngActor::Exit() {
    while (count > 0) {
        DestroyObject(instances[count - 1]);
    }
}

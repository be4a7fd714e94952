#include "scenaric/SectorActors.h"

#include <mutex>

#include "scenaric/Entity.h"
#include "scenaric/SCBank.h"

namespace {
std::recursive_mutex g_listMutex;
SectorActors* g_first = nullptr;

bool IsTemplateOf(const SCBank& bank, const Entity* e) {
    if (e == nullptr || e->templ == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < bank.GetObjectCount(); ++i) {
        if (bank.GetObject(i) == e->templ) {
            return true;
        }
    }
    return false;
}
}  // namespace

SectorActors::SectorActors() : placed(std::make_unique<SCPlacedGroups>()) {
    std::lock_guard<std::recursive_mutex> lock(g_listMutex);
    next = g_first;
    g_first = this;
}

SectorActors::~SectorActors() {
    {
        std::lock_guard<std::recursive_mutex> lock(g_listMutex);
        for (SectorActors** at = &g_first; *at != nullptr; at = &(*at)->next) {
            if (*at == this) {
                *at = next;
                break;
            }
        }
    }
    Exit();
}

int32_t SectorActors::InstallActors(const uint8_t* block, uint32_t size, const qvMathVec& origin) {
    return InstallPlacedInstances(block, size, origin, *placed, nullptr);
}

void SectorActors::Update(float dt, float t) {
    MngActor::Update(dt, t);
    for (int32_t i = 0; i < placed->total; ++i) {
        if (Entity* e = placed->objects[i]) {
            e->Update(this, dt, t);
        }
    }
}

void SectorActors::Draw() {
    qvRenderScene* scene = GetRenderScene();
    MngActor::Draw(scene);
    for (int32_t i = 0; i < placed->total; ++i) {
        if (Entity* e = placed->objects[i]; e != nullptr && (e->flags & kSCEntityDrawable) != 0) {
            e->Draw(scene);
        }
    }
}

void SectorActors::Exit() {
    placed->DestroyAll();
    MngActor::Exit();
}

void SectorActors::DestroyInstancesOf(const SCBank& bank) {
    std::lock_guard<std::recursive_mutex> lock(g_listMutex);
    for (SectorActors* a = g_first; a != nullptr; a = a->next) {
        for (int32_t i = a->GetCount() - 1; i >= 0; --i) {
            if (Entity* e = a->GetInstance(i); IsTemplateOf(bank, e)) {
                a->DestroyObject(e);
            }
        }
        for (int32_t i = 0; i < a->placed->total; ++i) {
            if (IsTemplateOf(bank, a->placed->objects[i])) {
                MngActor::DestroyObject(a->placed->objects[i], nullptr);
                a->placed->objects[i] = nullptr;
            }
        }
    }
}

std::unique_lock<std::recursive_mutex> SectorActors::LockList() {
    return std::unique_lock<std::recursive_mutex>(g_listMutex);
}

void SectorActors::ForEach(void (*fn)(SectorActors& actors, void* user), void* user) {
    std::lock_guard<std::recursive_mutex> lock(g_listMutex);
    for (SectorActors* a = g_first; a != nullptr; a = a->next) {
        fn(*a, user);
    }
}

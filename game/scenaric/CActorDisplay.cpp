#include "scenaric/CActorDisplay.h"

#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderScene.h"
#include "scenaric/SCBank.h"

namespace {
qvMathVec (*g_originSource)() = nullptr;
}  // namespace

void CActorDisplay::SetOriginSource(qvMathVec (*source)()) { g_originSource = source; }

qvMathVec CActorDisplay::GetOrigin() { return g_originSource != nullptr ? g_originSource() : qvMathVec{}; }

void CActorDisplay::Resolve(SCBank& bank, const char* name) {
    model = nullptr;
    set = nullptr;
    if (name == nullptr) {
        return;
    }
    const uint64_t key = qvRenderHashName(name);
    model = bank.GetModels().FindObject(key);
    set = model != nullptr ? bank.GetModels().GetInstanceSet() : nullptr;
    modelKey = static_cast<uint32_t>(key);
}

void CActorDisplay::CopyFrom(const CActorDisplay& templ) {
    RemoveInstances();
    model = templ.model;
    set = templ.set;
    modelKey = templ.modelKey;
    persistent = templ.persistent;
    maxDrawDistance = templ.maxDrawDistance;
    hasPlacement = 0;
}

void CActorDisplay::Place(const qvMathMatrix& matrix, bool world) {
    placed = matrix;
    placed[3].w = 1.0f;
    placedInWorld = world ? 1 : 0;
    hasPlacement = 1;
}

bool CActorDisplay::Submit(qvRenderScene* scene) {
    if (model == nullptr || set == nullptr || scene == nullptr) {
        return false;
    }
    if (instance == nullptr) {
        instance = set->CreateInstance(model, modelKey);
        if (instance == nullptr) {
            return false;
        }
    }
    if (hasPlacement) {
        qvMathMatrix local = placed;
        if (placedInWorld) {
            const qvMathVec origin = GetOrigin();
            local[3].x -= origin.x;
            local[3].y -= origin.y;
            local[3].z -= origin.z;
        }
        instance->matrix = local;
        instance->UpdateFromMatrix();
    }
    return scene->AddInstance(instance, true);
}

void CActorDisplay::RemoveInstances() {
    if (instance != nullptr && set != nullptr) {
        set->FreeInstance(instance);
    }
    instance = nullptr;
}

/*
 * Connects an actor to the renderer. Resolve picks a hierarchy or a single object by the hash of
 * the name, Place records a matrix, and Submit creates the render instance on first use, places it
 * and adds it to the scene. The instances belong to the set they came from and are given back to
 * it by RemoveInstances.
 */
#include "scenaric/CActorDisplay.h"

#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderScene.h"
#include "scenaric/SCBank.h"

namespace {
// Shared by all displays; while it is null the origin is a default qvMathVec.
qvMathVec (*g_originSource)() = nullptr;
}  // namespace

void CActorDisplay::SetOriginSource(qvMathVec (*source)()) { g_originSource = source; }

qvMathVec CActorDisplay::GetOrigin() { return g_originSource != nullptr ? g_originSource() : qvMathVec{}; }

void CActorDisplay::Resolve(SCBank& bank, const char* name) {
    model = nullptr;
    hierarchyKey = 0;
    set = nullptr;
    if (name == nullptr) {
        return;
    }
    const uint64_t key = qvRenderHashName(name);
    SCBankModels& models = bank.GetModels();
    // A hierarchy wins over an object of the same name, so at most one of hierarchyKey and model
    // is set, and Submit can branch on the key alone.
    hierarchyKey = models.FindHierarchy(key) != nullptr ? key : 0;
    model = hierarchyKey == 0 ? models.FindObject(key) : nullptr;
    set = HasModel() ? models.GetInstanceSet() : nullptr;
    modelKey = static_cast<uint32_t>(key);
}

void CActorDisplay::CopyFrom(const CActorDisplay& templ) {
    // Must come before set is overwritten, because the instances are freed through the set that
    // made them. The template's own instances are not shared; this display creates its own at its
    // next Submit.
    RemoveInstances();
    model = templ.model;
    hierarchyKey = templ.hierarchyKey;
    set = templ.set;
    modelKey = templ.modelKey;
    persistent = templ.persistent;
    maxDrawDistance = templ.maxDrawDistance;
    hasPlacement = 0;
}

void CActorDisplay::Place(const qvMathMatrix& matrix, bool world) {
    placed = matrix;
    // Forces the translation row to be a point, whatever w the caller's matrix carried.
    placed[3].w = 1.0f;
    placedInWorld = world ? 1 : 0;
    hasPlacement = 1;
}

bool CActorDisplay::Submit(qvRenderScene* scene) {
    if (!HasModel() || set == nullptr || scene == nullptr) {
        return false;
    }
    if (hierarchyKey != 0) {
        return SubmitHierarchy(*scene);
    }
    if (instance == nullptr) {
        instance = set->CreateInstance(model, modelKey);
        if (instance == nullptr) {
            return false;
        }
    }
    // Without a placement since the last CopyFrom, the instance keeps the matrix it has.
    if (hasPlacement) {
        instance->matrix = DrawMatrix();
        instance->UpdateFromMatrix();
    }
    return scene->AddInstance(instance, true);
}

bool CActorDisplay::SubmitHierarchy(qvRenderScene& scene) {
    if (root == nullptr) {
        root = set->CreateHierarchy(hierarchyKey);
        if (root == nullptr) {
            return false;
        }
    }
    if (hasPlacement) {
        qvRenderInstanceNode::PlaceHierarchy(root, DrawMatrix());
    }
    return scene.AddHierarchy(root, true);
}

// The origin is subtracted from a copy at each submission, so the stored placement stays in world
// coordinates: x = 1010 with an origin at 1000 draws at 10. Local placements are used unchanged.
qvMathMatrix CActorDisplay::DrawMatrix() const {
    qvMathMatrix local = placed;
    if (placedInWorld) {
        const qvMathVec origin = GetOrigin();
        local[3].x -= origin.x;
        local[3].y -= origin.y;
        local[3].z -= origin.z;
    }
    return local;
}

void CActorDisplay::RemoveInstances() {
    if (set != nullptr) {
        if (instance != nullptr) {
            set->FreeInstance(instance);
        }
        if (root != nullptr) {
            set->FreeHierarchy(root);
        }
    }
    // Cleared so that the next Submit creates new instances and a repeated call frees nothing
    // twice.
    instance = nullptr;
    root = nullptr;
}

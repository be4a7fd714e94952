/*
 * Loads a spot's scenaric bank, makes actors from its templates and keeps them placed with the
 * spot. The steps run Create, Place, Install, Start, Attach: Install multiplies by the placement
 * that Place stores, and Start walks the actor list that Attach empties. Until Attach the content
 * destroys and shifts its actors through that list; afterwards it reaches them through the bank
 * they were made from.
 */
#include "scenaric/SCSpotContent.h"

#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderScene.h"
#include "scenaric/CActorDisplay.h"
#include "qvMath/qvMathMatrix.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/Actor.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/SCVolume.h"
#include "scenaric/SectorActors.h"

std::unique_ptr<SCSpotContent> SCSpotContent::Create(const uint8_t* image, uint32_t size) {
    std::unique_ptr<SCSpotContent> content(new SCSpotContent());
    if (image == nullptr || !content->bank.LoadFromMemory(image, size, 0, nullptr)) {
        return nullptr;
    }
    if (content->bank.GetObjectCount() == 0) {
        return nullptr;  // a spot without scenaric content
    }
    qvMathMat44Identity(content->placement);
    return content;
}

// Actors must go before the bank, whose templates they were made from. Once attached they are no
// longer in `actors`, so they are looked up by bank instead.
SCSpotContent::~SCSpotContent() {
    if (attached) {
        SectorActors::DestroyInstancesOf(bank);
    } else {
        for (Entity* e : actors) {
            MngActor::DestroyObject(e, nullptr);
        }
    }
    actors.clear();
    bank.Unload();
}

// Moves the bank's cinematics and model instances. Actors already made by Install are not moved by
// a second call.
void SCSpotContent::Place(const qvMathMatrix& at) {
    placement = at;
    placed = true;
    for (int32_t i = 0; i < bank.GetObjectCount(); ++i) {
        Entity* object = bank.GetObject(i);
        if (object != nullptr && object->header != nullptr && object->GetTypeCode() == kSCTypeCinematic) {
            static_cast<SCCinematic*>(object)->SetSpot(placement);
        }
    }
    const qvMathVec origin = CActorDisplay::GetOrigin();
    for (int32_t i = 0; i < bank.GetModelInstanceCount(); ++i) {
        if (SCModelInstance* instance = bank.GetModelInstance(i)) {
            // The matrix takes the world placement before the instance is placed against the
            // origin; OnOriginShift later repeats just the second step.
            instance->matrix = placement;
            instance->Place(origin);
        }
    }
}

int32_t SCSpotContent::DrawModelInstances(qvRenderScene* scene) const {
    int32_t put = 0;
    for (int32_t i = 0; scene != nullptr && i < bank.GetModelInstanceCount(); ++i) {
        const SCModelInstance* instance = bank.GetModelInstance(i);
        if (instance != nullptr && instance->hierarchy != nullptr && scene->AddHierarchy(instance->hierarchy, true)) {
            ++put;
        }
    }
    return put;
}

int32_t SCSpotContent::Install(SectorActors* owner_, const void* spot) {
    owner = owner_;
    for (int32_t i = 0; i < bank.GetObjectCount(); ++i) {
        Entity* templ = bank.GetObject(i);
        // Objects of other kinds, and null entries, fail the cast and make no actor.
        if (dynamic_cast<Actor*>(templ) == nullptr) {
            continue;
        }
        // The limit ends the loop but keeps the 64 actors already made.
        if (static_cast<int32_t>(actors.size()) >= kSCSpotActors) {
            QV_LOG_ERR(g_gameLibrary, "SCSpotContent::Install: kSCSpotActors=%d actors already made", kSCSpotActors);
            break;
        }
        Entity* actor = MngActor::CreateObject(templ, nullptr, nullptr);
        if (actor == nullptr) {
            continue;
        }
        // The template's placement is the spot's frame; the spot's placement takes it into the world.
        qvMathMatrix world;
        // Template first, placement second: a template at (2, 0, 0) under an unrotated placement
        // at (100, 0, 50) lands at (102, 0, 50).
        qvMathMatrixMultiply(world, templ->matrix, placement);
        actor->SetMatrixAndPhysics(world, true);
        actor->spot = spot;
        actors.push_back(actor);
    }
    // Kept apart from the list's size, which drops to 0 on Attach.
    made = static_cast<int32_t>(actors.size());
    return made;
}

// The first match wins. A null name or `out` gives false, and `out` is written only on success.
bool SCSpotContent::FindPlacedMatrix(uint32_t code, const char* name, qvMathMatrix* out) const {
    for (int32_t i = 0; name && out && i < bank.GetObjectCount(); ++i) {
        const Entity* object = bank.GetObject(i);
        if (object && object->GetTypeCode() == code && object->name && strcmp(object->name, name) == 0) {
            qvMathMatrixMultiply(*out, object->matrix, placement);
            return true;
        }
    }
    return false;
}

bool SCSpotContent::IsInDetection(const qvMathVec& point) const {
    for (int32_t i = 0; i < bank.GetObjectCount(); ++i) {
        const auto* volume = dynamic_cast<const SCVolume*>(bank.GetObject(i));
        if (volume == nullptr || volume->GetTypeCode() != kSCTypeVolume || volume->name == nullptr ||
            strcmp(volume->name, "Spot_Detection") != 0) {
            continue;
        }
        qvMathMatrix placed;
        // The shape's own local matrix applies first, then the volume's matrix, then the spot's
        // placement; swapping them would misplace a rotated volume.
        qvMathMatrixMultiply(placed, volume->matrix, placement);
        qvMathMatrix world;
        qvMathMatrixMultiply(world, volume->local, placed);
        qvMathMatrix inverse;
        // A volume whose matrix cannot be inverted is passed over, and the search goes on to the
        // next one.
        if (SCVolumeInverse(world, inverse) && SCVolumeContains(inverse, volume->shape, point, nullptr)) {
            return true;
        }
    }
    return false;
}

void SCSpotContent::Start() {
    for (Entity* e : actors) {
        e->Start(nullptr, nullptr);  // once
    }
}

bool SCSpotContent::Attach() {
    if (owner == nullptr || attached || actors.empty()) {
        // Without an owner this is true only when there was nothing to hand over. With an owner it
        // is true for a repeated call or an empty list.
        return owner != nullptr || actors.empty();
    }
    attached = true;
    const bool all = owner->AddSpotActors(actors.data(), static_cast<int32_t>(actors.size()));
    // Cleared even when the owner could not take them all, so the destructor never destroys these
    // pointers a second time.
    actors.clear();  // the owner's now
    return all;
}

void SCSpotContent::OnOriginShift() {
    const qvMathVec origin = CActorDisplay::GetOrigin();
    for (int32_t i = 0; i < bank.GetModelInstanceCount(); ++i) {
        if (SCModelInstance* instance = bank.GetModelInstance(i)) {
            instance->Place(origin);
        }
    }
    if (attached) {
        SectorActors::ForEachInstanceOf(bank, [](Entity& e) { e.OnOriginShift(); });
    } else {
        for (Entity* e : actors) {
            e->OnOriginShift();
        }
    }
}

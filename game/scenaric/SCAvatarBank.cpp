/*
 * Hands out figures from a fixed array of slots and counts their holders. Acquire shares a figure
 * or makes one, and Release destroys it with the last reference, so a successful Acquire needs one
 * matching Release. Load must have brought in the templates before a figure can be made. Update
 * marks the figures that animate in this frame before it updates them, and Draw asks each for its
 * layer.
 */
#include "scenaric/SCAvatarBank.h"

#include <algorithm>
#include <cfloat>

#include "avatar/GServiceAvatar.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCAvatarBase.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCTypeCode.h"

namespace {

constexpr int32_t kKindShopGirl = 5;
constexpr int32_t kKindHitchHiker = 7;
constexpr int32_t kKindConvoy = 8;
constexpr int32_t kKindTransport = 9;

}  // namespace

uint32_t SCAvatarTypeOfKind(int32_t kind) {
    switch (kind) {
        case kKindShopGirl:
            return kSCTypeAvatarShopGirl;
        case kKindHitchHiker:
            return kSCTypeAvatarHitchHiker;
        case kKindConvoy:
            return kSCTypeAvatarConvoy;
        case kKindTransport:
            return kSCTypeAvatarTransport;
        default:
            return kSCTypeAvatarDriver;
    }
}

// Destroys the figures whatever their counts. This body runs before the SCBank base is destroyed,
// so the figures go before the bank they were made from.
SCAvatarBank::~SCAvatarBank() {
    for (Slot& slot : slots) {
        if (slot.instance) {
            DestroyInstance(slot.instance);
            FreeSlot(slot);
        }
    }
}

void SCAvatarBank::Load() { GetScenaricService().LoadBank(*this, "Scenarics\\Avatars", "avatarsdriver"); }

// Leaves the slot's key in place; Acquire compares keys only in slots with a count above 0 and
// overwrites the key when it fills the slot.
void SCAvatarBank::FreeSlot(Slot& slot) {
    slot.instance = nullptr;
    slot.count = 0;
}

SCAvatarBase* SCAvatarBank::Acquire(int32_t kind, const SCBank*, uint64_t key) {
    // The player's figure is matched by kind alone, before the key is looked at, so a second one
    // isn't made while the first is held.
    if (kind == kSCAvatarKindPlayer) {
        for (Slot& slot : slots) {
            if (slot.count > 0 && slot.instance && slot.instance->GetKind() == kSCAvatarKindPlayer) {
                ++slot.count;
                slot.key = key;
                return slot.instance;
            }
        }
    }
    // The empty key matches nothing, so two requests without a key get two separate figures,
    // except for the player.
    if (key != kSCAvatarNoKey) {
        for (Slot& slot : slots) {
            if (slot.count > 0 && slot.key == key && slot.instance && slot.instance->GetKind() == kind) {
                ++slot.count;
                return slot.instance;
            }
        }
    }
    for (Slot& slot : slots) {
        // A slot is free when it has no instance; its count isn't consulted.
        if (slot.instance) {
            continue;
        }
        Entity* templ = FindFirstOfType(SCAvatarTypeOfKind(kind));
        Entity* made = templ ? MngActor::CreateObject(templ, nullptr, &slot.heap) : nullptr;
        auto* figure = dynamic_cast<SCAvatarBase*>(made);
        if (!figure) {
            // A failed creation leaves the slot free for the next one.
            if (made) {
                MngActor::DestroyObject(made, nullptr);
            }
            QV_LOG_ERR(g_gameLibrary, "SCAvatarBank: no figure of kind %d could be made", kind);
            return nullptr;
        }
        // The player shares the driver template with other kinds, so the type can't tell them
        // apart. The kind is written here because the searches above and FindPlayerAvatar compare
        // it.
        figure->SetKind(kind);
        slot.instance = figure;
        slot.key = key;
        slot.count = 1;
        return figure;
    }
    return nullptr;
}

// A shared figure passes through Dress as well, but one already installed in the car set keeps
// what it wears. A given configuration takes precedence even for the player. The caller owns one
// reference to the result.
SCAvatarBase* SCAvatarBank::AcquirePlaced(int32_t kind, uint64_t key, const AvatarConfiguration* configuration) {
    SCAvatarBase* figure = Acquire(kind, this, key);
    if (!figure) {
        return nullptr;
    }
    GServiceAvatar& avatars = GetAvatarService();
    if (configuration) {
        Dress(figure, *configuration, AVATAR_CLOTHE_SET_CAR);
    } else if (kind == kSCAvatarKindPlayer) {
        Dress(figure, avatars.GetPlayerConfiguration(), AVATAR_CLOTHE_SET_CAR);
    } else {
        Dress(figure, avatars.GetDefaultConfiguration(kAvatarMale), AVATAR_CLOTHE_SET_CAR);
    }
    return figure;
}

void SCAvatarBank::Dress(SCAvatarBase* instance, const AvatarConfiguration& configuration, int32_t set) {
    CAvatarModel* model = instance ? instance->model : nullptr;
    if (!model) {
        return;
    }
    GServiceAvatar& avatars = GetAvatarService();
    // A model that is loaded but not installed, or has no set yet, needs the whole configuration.
    // Otherwise only the set number is compared, so a different configuration with the same set
    // changes nothing.
    if (model->GetLoadLevel() == kAvatarPartLoaded || model->currentSet == kAvatarNoSet) {
        model->ApplyConfiguration(avatars, *instance, configuration, set, true);
    } else if (set != model->currentSet) {
        model->ApplyClothesSet(avatars, *instance, configuration, set, true);
    }
}

void SCAvatarBank::Release(SCAvatarBase* instance) {
    if (!instance) {
        return;
    }
    for (Slot& slot : slots) {
        if (slot.instance == instance && slot.count > 0) {
            // With a count of 2, the first release leaves 1 and the figure lives on; the second
            // destroys it and empties the slot, after which the caller's pointer is invalid.
            if (--slot.count == 0) {
                DestroyInstance(instance);
                slot.instance = nullptr;
            }
            return;
        }
    }
}

void SCAvatarBank::AddReference(SCAvatarBase* instance) {
    for (Slot& slot : slots) {
        if (instance && slot.instance == instance) {
            ++slot.count;
            return;
        }
    }
}

int32_t SCAvatarBank::GetReferenceCount(const SCAvatarBase* instance) const {
    for (const Slot& slot : slots) {
        if (instance && slot.instance == instance) {
            return slot.count;
        }
    }
    return 0;
}

SCAvatarBase* SCAvatarBank::GetSlotInstance(int32_t index) const {
    return index >= 0 && index < kSCAvatarBankSlots ? slots[index].instance : nullptr;
}

SCAvatarBase* SCAvatarBank::FindPlayerAvatar() const {
    for (const Slot& slot : slots) {
        if (slot.instance && slot.count > 0 && slot.instance->GetKind() == kSCAvatarKindPlayer) {
            return slot.instance;
        }
    }
    return nullptr;
}

SCAvatarBase* SCAvatarBank::AcquirePlayerHidden() {
    // Adds a reference even when the figure already exists, replaces its key with the empty one,
    // and hides it for its other holders too.
    SCAvatarBase* figure = Acquire(kSCAvatarKindPlayer, this, kSCAvatarNoKey);
    if (figure) {
        figure->ChangeVisibility(false);
    }
    return figure;
}

void SCAvatarBank::ReleasePlayer() { Release(FindPlayerAvatar()); }

void SCAvatarBank::ReleaseAll() {
    ReleasePlayer();
    for (Slot& slot : slots) {
        // Release clears the instance with the last reference, which ends the loop. A player held
        // 3 times loses one reference in ReleasePlayer and the other 2 here.
        while (slot.instance && slot.count > 0) {
            Release(slot.instance);
        }
    }
}

// Counts are disregarded, so pointers that callers still hold to these figures become invalid.
void SCAvatarBank::DestroyAllButPlayer() {
    for (Slot& slot : slots) {
        if (slot.instance && slot.instance->GetKind() != kSCAvatarKindPlayer) {
            DestroyInstance(slot.instance);
            FreeSlot(slot);
            slot.key = kSCAvatarNoKey;
        }
    }
}

void SCAvatarBank::ReleaseUnused() {
    for (Slot& slot : slots) {
        if (slot.instance && slot.count <= 0) {
            DestroyInstance(slot.instance);
            FreeSlot(slot);
        }
    }
}

// Empty slots are passed over, so a bank without figures answers true.
bool SCAvatarBank::AllLoaded() const {
    for (const Slot& slot : slots) {
        if (slot.instance && !slot.instance->IsLoaded()) {
            return false;
        }
    }
    return true;
}

// Ranks the slots by distance and gives each rank its own rhythm from the period and phase tables.
// Only the animateThisFrame mark is decided here.
void SCAvatarBank::Schedule() {
    struct Ranked {
        float key;
        int32_t slot;
    };
    Ranked ranks[kSCAvatarBankSlots];
    qvMathVec eye;
    float factor = 1.0f;
    const bool camera = SCAvatarBase::ReadViewEye(eye, factor);
    for (int32_t i = 0; i < kSCAvatarBankSlots; ++i) {
        const SCAvatarBase* figure = slots[i].instance;
        float key = kSCAvatarRankFree;
        if (figure && figure->GetTypeCode() == kSCTypeAvatarDriver) {
            // Without a camera the drivers all get 0 and tie; std::sort promises no order between
            // equal keys.
            key = camera ? figure->DistanceSquaredTo(eye) : 0.0f;
        } else if (figure) {
            // Above kSCAvatarRankFree, so these figures sort last. A single one gets rank 8, whose
            // period of 1 animates it each frame; with two, one of them falls to rank 7 and its
            // period of 6.
            key = FLT_MAX;
        }
        ranks[i] = {key, i};
    }
    std::sort(ranks, ranks + kSCAvatarBankSlots, [](const Ranked& a, const Ranked& b) { return a.key < b.key; });
    for (uint32_t r = 0; r < kSCAvatarBankSlots; ++r) {
        if (SCAvatarBase* figure = slots[ranks[r].slot].instance) {
            // The phases spread the work: ranks 1 and 2 both have period 2, but phases 0 and 1 put
            // them on even and odd frames. Rank 3, with period 3 and phase 2, is due on frames 1,
            // 4 and 7.
            figure->animateThisFrame =
                (kSCAvatarSchedulePhases[r] + frameCounter) % kSCAvatarSchedulePeriods[r] == 0 ? 1 : 0;
        }
    }
}

void SCAvatarBank::Update(float dt, float t) {
    ++frameCounter;
    if (updateAll) {
        for (Slot& slot : slots) {
            if (slot.instance) {
                slot.instance->animateThisFrame = 1;
            }
        }
    } else {
        Schedule();
    }
    // Runs for figures that aren't due as well; the mark set above tells them whether to animate.
    // It must therefore be set before this loop.
    for (Slot& slot : slots) {
        if (slot.instance) {
            slot.instance->Update(nullptr, dt, t);
        }
    }
}

void SCAvatarBank::Draw() {
    const SCRenderHooks& render = SCGetHooks().render;
    if (!render.layerScene) {
        return;
    }
    for (Slot& slot : slots) {
        if (slot.instance) {
            // The layer is asked on each draw because it can change with the camera and the seat
            // mode. A layer without a scene skips the figure.
            if (qvRenderScene* scene = render.layerScene(slot.instance->GetRenderLayer())) {
                slot.instance->Draw(scene);
            }
        }
    }
}

// Releases the clothing and deactivates the physics while the figure still exists, then destroys
// it. The slot isn't touched: the caller must clear its instance, or later loops would use a
// destroyed figure.
bool SCAvatarBank::DestroyInstance(SCAvatarBase* instance) {
    if (!instance) {
        return false;
    }
    if (CAvatarModel* model = instance->model) {
        for (CAvatarClothingPart& part : model->parts) {
            part.Release();
        }
    }
    instance->DeactivatePhysics(nullptr);
    MngActor::DestroyObject(instance, nullptr);
    return true;
}

/*
 * Turns a pedestrian's look into a render instance, a skeleton and a table of up to five texture
 * overrides. SetLook drops the previous state, BuildLook resolves the model and part choices
 * against the bank, and CreateRenderInstance then uses the first template of the chosen object
 * bank. LinkBones and Submit do nothing without a render instance, so a look that could not be
 * built is simply not drawn. Object banks and skeletons are borrowed from the pedestrian service,
 * and the render instance goes back to that service's instance set.
 */
#include "world/PedestrianInstance.h"

#include "qvMath/CRandom.h"
#include "qvMath/qvCRand.h"
#include "world/GServicePedestrian.h"
#include "world/PedestrianAnimRecord.h"
#include "world/WorldEffectHooks.h"

namespace {

// The first instance template of an object bank and its key; null when the first object of the
// template container is not an "INS." record.
struct FirstTemplate {
    // Follows the latest depth 0 chunk, so children of other containers are not taken for
    // templates.
    bool inTemplates = false;
    bool seen = false;
    const uint8_t* chunk = nullptr;
};

const uint8_t* FindFirstTemplate(qvRenderObjectBank& bank, hashcode* key) {
    if (!bank.instances) {
        return nullptr;
    }
    FirstTemplate found;
    bank.ForEachChunk(
        [](const uint8_t* chunk, int32_t depth, void* context) {
            FirstTemplate& f = *static_cast<FirstTemplate*>(context);
            const uint32_t tag = qvSysReadLE32(chunk);
            if (depth == 0) {
                f.inTemplates = tag == kRenderTagInstances;
            } else if (depth == 1 && f.inTemplates && !f.seen && tag != kRenderTagIndex) {
                f.seen = true;
                f.chunk = tag == qvRenderTag("INS.") ? chunk : nullptr;
            }
        },
        &found);
    if (!found.chunk) {
        return nullptr;
    }
    *key = bank.KeyOf(bank.instances, found.chunk);
    return found.chunk;
}

// The model index a look chooses in its set; -1 for none.
int32_t ChooseModel(const PedestrianLook& look, const PedestrianSet& set) {
    switch (look.model.mode) {
    case kPedChoiceFixed:
        // Returned unchecked; BuildLook tests it against the set's object count.
        return look.model.value;
    case kPedChoiceRandom: {
        int32_t count = 0;
        for (int32_t i = 0; i < set.objectCount; ++i) {
            count += set.groupKeys[i] == look.group ? 1 : 0;
        }
        if (count == 0) {
            return -1;
        }
        // Picks the k-th model of the group: with group keys 0, 1, 0, look group 0 and k = 2,
        // index 0 is counted first and index 2 is returned. The look's stored model value is not
        // used, so setting the same random look twice may give different models, while its parts
        // repeat.
        const int32_t k = CRandom::Shared().GetInt(1, count);
        for (int32_t i = 0, seen = 0; i < set.objectCount; ++i) {
            if (set.groupKeys[i] == look.group && ++seen == k) {
                return i;
            }
        }
        return -1;
    }
    default:
        // Any other mode, kPedChoiceNone included, takes the set's first model.
        return 0;
    }
}

}  // namespace

void PedestrianLook::Randomise() {
    model = PedestrianChoice{kPedChoiceRandom, qvCRand()};
    for (PedestrianChoice& part : parts) {
        part = PedestrianChoice{kPedChoiceRandom, qvCRand()};
    }
    set = kPedestrianNoSet;
}

void PedestrianInstance::FreeRenderInstance() {
    if (renderInstance) {
        GetPedestrianService().instanceSet.FreeInstance(renderInstance);
        renderInstance = nullptr;
    }
}

void PedestrianInstance::SetLook(const PedestrianLook& newLook) {
    FreeRenderInstance();
    objectBank = nullptr;
    skeleton = nullptr;
    overrideCount = 0;
    overridesBound = 0;
    look = newLook;
    // The look is kept even when the bank is not installed, but nothing builds it later: SetLook
    // has to be called again.
    if (GetPedestrianService().bank.IsInstalled() && BuildLook()) {
        CreateRenderInstance();
    }
}

// A part's variant replaces the texture parameter of the common bank's material for that part.
void PedestrianInstance::BindPart(const qvRenderModel& commonMaterial, const qvRenderModel& texture) {
    if (overridesBound >= kPedestrianParts) {
        return;  // a material bank naming a part twice: the first five overrides stand
    }
    const qvRenderObject block = texture.GetObject(0);
    if (!block.Valid() || block.Kind() != kBlockKindParameters) {
        return;
    }
    const uint8_t* data = block.ParameterByIdentifier(kPedestrianOverrideParameter);
    if (!data) {
        return;
    }
    // A record is claimed only after every check has passed, so the table has no gaps. Both
    // pointers refer to bank data, which must stay loaded while the override is in use.
    PedestrianOverride& record = overrides[overridesBound++];
    record = PedestrianOverride{};
    record.material = commonMaterial.body;
    record.data = data;
}

bool PedestrianInstance::BuildLook() {
    PedestrianBank& bank = GetPedestrianService().bank;
    // Also turns away kPedestrianNoSet (2), the value Randomise leaves behind.
    if (look.set < 0 || look.set >= kPedestrianSets) {
        return false;
    }
    PedestrianSet& set = bank.sets[look.set];
    const int32_t e = ChooseModel(look, set);
    qvRenderMaterialBank* materials = nullptr;
    if (e >= 0 && e < set.objectCount) {
        objectBank = &set.objects[e];
        if (e < set.materialCount) {
            materials = &set.materials[e];
        }
    }
    skeleton = &set.skeleton;
    // All or nothing: if one piece is absent, both pointers are cleared again, so no half-built
    // look remains.
    if (!objectBank || !objectBank->Installed() || !materials || !materials->Installed() || !bank.common.Installed() ||
        !skeleton->IsAttached()) {
        objectBank = nullptr;
        skeleton = nullptr;
        return false;
    }
    const int32_t count = materials->GetEntryCount();
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* body = materials->GetEntryData(i);
        if (!body) {
            continue;
        }
        // The entry data starts after the chunk header, while the key lookup takes the chunk
        // itself, hence the step back.
        const hashcode key = materials->KeyOf(materials->materials, body - kRenderChunkHeaderSize);
        const qvRenderModel commonMaterial = qvRenderModel::Find(bank.common, key);
        const qvRenderModel own = qvRenderModel::Find(*materials, key);
        const int32_t part = PedestrianPartOf(key);
        if (!commonMaterial.Valid() || !own.Valid() || part == kPedestrianNoPart) {
            continue;
        }
        qvRenderModel chosen;
        const PedestrianChoice& choice = look.parts[part];
        if (part < bank.variantCount && bank.variants[part].Installed()) {
            const qvRenderMaterialBank& variants = bank.variants[part];
            const int32_t entries = variants.GetEntryCount();
            int32_t index = -1;
            if (choice.mode == kPedChoiceRandom && entries > 0) {
                // The unsigned casts keep the index in range for negative values: -1 with 4
                // entries gives 4294967295 % 4 = 3, where a signed remainder would give -1.
                index = static_cast<int32_t>(static_cast<uint32_t>(choice.value) % static_cast<uint32_t>(entries));
            } else if (choice.mode == kPedChoiceFixed && choice.value >= 0 && choice.value < entries) {
                index = choice.value;  // out of range keeps the set's own texture
            }
            if (index >= 0) {
                chosen = qvRenderModel::FromBank(variants, variants.GetEntryData(index));
            }
        }
        // Without a usable variant the set's own material supplies the texture, so the part is
        // still overridden on the common material.
        BindPart(commonMaterial, chosen.Valid() && choice.mode != kPedChoiceNone ? chosen : own);
    }
    overrideCount = overridesBound;
    // Points into this object, so a plain copy of the instance would still refer to the original's
    // records.
    overrideArray = overrides;
    return true;
}

bool PedestrianInstance::CreateRenderInstance() {
    hashcode key = 0;
    if (!objectBank || !FindFirstTemplate(*objectBank, &key)) {
        return false;
    }
    renderInstance = GetPedestrianService().instanceSet.CreateInstanceOf(key);
    if (!renderInstance) {
        return false;
    }
    // Added with OR so that flags already on the new instance survive.
    renderInstance->flags |= kPedestrianInstanceFlags;
    return true;
}

void PedestrianInstance::Release() {
    // Makes a second Release harmless. The look and the shadow and reflection switches keep their
    // values for the next user.
    if (!inUse) {
        return;
    }
    FreeRenderInstance();
    objectBank = nullptr;
    skeleton = nullptr;
    overrideCount = 0;
    overridesBound = 0;
    inUse = 0;
    tag = -1;
}

void PedestrianInstance::LinkBones(const PedestrianAnimRecord* record) {
    if (!renderInstance) {
        return;
    }
    if (!record) {
        renderInstance->palette = nullptr;
        renderInstance->paletteCount = 0;
    } else if (record->skeleton && record->skeleton == skeleton) {
        // Matrices are taken only when the record plays the very same skeleton object; otherwise
        // the old palette stays. The palette belongs to the record, so it has to be detached with
        // a null record before the record goes away.
        renderInstance->palette = record->GetBoneMatrices();
        renderInstance->paletteCount = record->player ? record->player->GetBoneCount() : 0;
    }
}

void PedestrianInstance::Submit(qvRenderScene* scene) {
    if (!renderInstance) {
        return;
    }
    if (scene) {
        // The lock covers only the scene insertion; the effect hooks below run after it is
        // released.
        qvSysMutexLock lock(qvRenderGetLibrary().renderListMutex);
        scene->AddInstance(renderInstance, true);
    }
    const WorldEffectHooks& effects = GetWorldEffectHooks();
    if (effects.addShadowCaster && castsShadow) {
        effects.addShadowCaster(renderInstance, kPedestrianShadowWeight);
    }
    if (effects.addReflected && reflected) {
        effects.addReflected(renderInstance);
    }
}

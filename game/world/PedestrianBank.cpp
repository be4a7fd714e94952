/*
 * Sorts the entries of an opened character bank by type number into fixed arrays, ties the shared
 * textures to the common materials and registers the installed object banks with the instance set.
 * Install walks the entries and hands each to File; Link runs after the last one, so linking does
 * not depend on the order of entries. The running counts give the next free slot and tell Unload
 * how many slots to undo. Part names become 64-bit keys, so a material entry is matched to a body
 * part by comparing integers.
 */
#include "world/PedestrianBank.h"

#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvString/qvString.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

const char kPedestrianBankName[] = "PEDESTRIANS";
const char kPedestrianFolderName[] = "CHARACTERS";
// The position here is the part index that also selects look.parts and the bank's variants, so a
// new order would change which choice drives which part.
const char* const kPedestrianPartNames[kPedestrianParts] = {"ACC", "BOD", "TOP", "BOT", "SHADOW"};

uint64_t PedestrianPartKey(const char* name) {
    uint8_t key[kStringFoldKeySize];
    qvStringFoldKey8(name, key);
    return qvSysReadLE64(key);
}

// The result for an unknown key is 5, one past the last part, so callers must test for it before
// indexing with it.
int32_t PedestrianPartOf(uint64_t key) {
    for (int32_t part = 0; part < kPedestrianParts; ++part) {
        if (key == PedestrianPartKey(kPedestrianPartNames[part])) {
            return part;
        }
    }
    return kPedestrianNoPart;
}

namespace {

struct SetEntry {
    int32_t set;
    int32_t what;  // 0 objects, 1 geometry, 2 materials, 3 skeleton
};

// Types 0..7: what of which set; -1 for the shared types.
SetEntry Classify(int32_t type) {
    // Each set owns four consecutive types: type 6 gives set 1 (6 / 4) and what 2 (6 % 4), its
    // materials.
    if (type >= kPedEntryObjects0 && type <= kPedEntrySkeleton1) {
        return SetEntry{type / 4, type % 4};
    }
    return SetEntry{-1, -1};
}

}  // namespace

void PedestrianBank::File(int32_t type, uint8_t* data, uint32_t entrySize) {
    const SetEntry entry = Classify(type);
    if (entry.set >= 0) {
        PedestrianSet& set = sets[entry.set];
        switch (entry.what) {
        case 0:
            // The slot number is the model index, and BuildLook pairs object bank n with material
            // bank n. The count rises even when a load fails, which keeps later banks in step.
            // Entries past the limit are dropped.
            if (set.objectCount < kPedestrianModels) {
                qvRenderResource::LoadObjects(set.objects[set.objectCount++], data, entrySize);
            }
            return;
        case 1:
            if (set.geometryCount < kPedestrianModels) {
                qvRenderResource::LoadGeometry(set.geometry[set.geometryCount++], data, entrySize);
            }
            return;
        case 2:
            if (set.materialCount < kPedestrianModels) {
                qvRenderResource::Load2DM(set.materials[set.materialCount++], data, entrySize);
            }
            return;
        default:
            // A refused block (logged by Validate) leaves the set without a skeleton.
            if (!set.skeleton.IsAttached() && entrySize >= kPedestrianSkeletonHeader) {
                set.skeleton.Validate(data + kPedestrianSkeletonHeader, entrySize - kPedestrianSkeletonHeader);
            }
            return;
        }
    }
    switch (type) {
    case kPedEntryTexture:
        if (textureCount < kPedestrianTextureImages) {
            qvRenderResource::Load2DB(textures[textureCount++], data, entrySize);
        }
        break;
    case kPedEntryCommonMaterials:
        if (!commonFiled) {
            commonFiled = true;
            qvRenderResource::Load2DM(common, data, entrySize);
        }
        break;
    case kPedEntryVariants:
        // The order of filing decides the part: the first variant bank serves part 0 (ACC), the
        // fourth part 3 (BOT).
        if (variantCount < kPedestrianParts) {
            qvRenderResource::Load2DM(variants[variantCount++], data, entrySize);
        }
        break;
    default:
        break;
    }
}

void PedestrianBank::Link() {
    if (common.Installed()) {
        for (int32_t i = 0; i < textureCount; ++i) {
            if (textures[i].Installed()) {
                qvRenderMaterialLinkTexture(common, textures[i]);
            }
        }
    }
    for (PedestrianSet& set : sets) {
        for (int32_t i = 0; i < set.objectCount; ++i) {
            if (set.objects[i].Installed()) {
                instanceSet.AddModel(&set.objects[i]);
            }
        }
    }
}

void PedestrianBank::Install() {
    if (IsOpen()) {
        qvBankEntry entry;
        for (uint32_t i = 0; i < bank.GetEntryCount(); ++i) {
            if (bank.GetEntry(static_cast<int32_t>(i), entry) == 0 && entry.data) {
                File(entry.type, const_cast<uint8_t*>(entry.data), entry.size);
            }
        }
        entry.Reset();
        Link();
    }
    // Everything is filed on the thread that opened the bank: no material job.
    MarkInstalled();
}

// Models leave the instance set before their object data is unloaded, and the base class goes
// last, after what was loaded from its entries. Zeroed counts let a second call, such as the
// destructor's, find no slots to undo.
void PedestrianBank::Unload() {
    for (PedestrianSet& set : sets) {
        for (int32_t i = 0; i < set.objectCount; ++i) {
            instanceSet.RemoveModel(&set.objects[i]);
            qvRenderResource::UnloadObjects(set.objects[i]);
        }
        for (int32_t i = 0; i < set.geometryCount; ++i) {
            qvRenderResource::UnloadAndMark(set.geometry[i]);
        }
        for (int32_t i = 0; i < set.materialCount; ++i) {
            set.materials[i].Unload();
        }
        set.objectCount = set.geometryCount = set.materialCount = 0;
        set.skeleton.Detach();
    }
    for (int32_t i = 0; i < textureCount; ++i) {
        textures[i].Unload();
    }
    common.Unload();
    for (int32_t i = 0; i < variantCount; ++i) {
        variants[i].Unload();
    }
    textureCount = variantCount = 0;
    commonFiled = false;
    AvatarBnk::Unload();
}

int32_t PedestrianBank::GetMaxBoneCount() const {
    const int32_t a = sets[0].skeleton.GetBoneCount();
    const int32_t b = sets[1].skeleton.GetBoneCount();
    return a > b ? a : b;
}

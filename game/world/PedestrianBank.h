#pragma once
// PedestrianBank: the character bank "PEDESTRIANS": for each of the two sets (0 men, 1 women) up to 20
// object banks (one character each), geometry banks and material banks, the set's skeleton and the
// variant group of each model; shared by both sets the common material bank, up to 5 texture images
// and one texture-variant bank per body part. Opening the bank files its entries by type and
// registers the characters in the service's instance set.

#include <cstdint>

#include "avatar/AvatarBnk.h"
#include "qvAnim/qvAnimSkeleton.h"
#include "qvRender/qvRender.h"

constexpr int32_t kPedestrianSets = 2;
constexpr int32_t kPedestrianModels = 20;        // object, geometry and material banks of a set
constexpr int32_t kPedestrianTextureImages = 5;
constexpr int32_t kPedestrianParts = 5;          // ACC, BOD, TOP, BOT, SHADOW
constexpr int32_t kPedestrianNoPart = kPedestrianParts;
constexpr uint32_t kPedestrianSkeletonHeader = 32;  // an entry's bytes before its skeleton

// Entry types of the bank.
enum PedestrianEntryType : int32_t {
    kPedEntryObjects0 = 0,
    kPedEntryGeometry0 = 1,
    kPedEntryMaterials0 = 2,
    kPedEntrySkeleton0 = 3,
    kPedEntryObjects1 = 4,
    kPedEntryGeometry1 = 5,
    kPedEntryMaterials1 = 6,
    kPedEntrySkeleton1 = 7,
    kPedEntryTexture = 8,
    kPedEntryCommonMaterials = 9,
    kPedEntryVariants = 10,
};

extern const char kPedestrianBankName[];    // "PEDESTRIANS"
extern const char kPedestrianFolderName[];  // "CHARACTERS"
extern const char* const kPedestrianPartNames[kPedestrianParts];

// The part index (0..4) of a material key, kPedestrianNoPart for any other key.
int32_t PedestrianPartOf(uint64_t key);
// The key of a part name, as material entries are named.
uint64_t PedestrianPartKey(const char* name);

struct PedestrianSet {
    qvRenderObjectBank objects[kPedestrianModels];
    int32_t objectCount = 0;
    qvRenderGeometryBank geometry[kPedestrianModels];
    int32_t geometryCount = 0;
    qvRenderMaterialBank materials[kPedestrianModels];
    int32_t materialCount = 0;
    qvAnimSkeleton skeleton;
    uint32_t groupKeys[kPedestrianModels] = {};  // nothing writes them: every model is of group 0
};

class PedestrianBank : public AvatarBnk {
public:
    explicit PedestrianBank(qvRenderInstanceSet& set) : instanceSet(set) {}
    ~PedestrianBank() override { PedestrianBank::Unload(); }

    void Unload() override;
    // The larger bone count of the two skeletons (0 without skeletons).
    int32_t GetMaxBoneCount() const;

    PedestrianSet sets[kPedestrianSets];
    qvRenderMaterialBank common;
    bool commonFiled = false;
    qvRenderTexture textures[kPedestrianTextureImages];
    int32_t textureCount = 0;
    qvRenderMaterialBank variants[kPedestrianParts];
    int32_t variantCount = 0;

protected:
    void Install() override;

private:
    void File(int32_t type, uint8_t* data, uint32_t size);
    void Link();

    qvRenderInstanceSet& instanceSet;
};

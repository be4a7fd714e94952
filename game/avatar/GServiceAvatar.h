#pragma once
// "Service : Avatar": avatars: configured, dressed and drawn. It holds the tables (the shop's catalogue
// from the database's clothes rows, the built-in ones) with the two default configurations, the preset
// banks, the avatar banks and the nine avatar models, made at Init and released at Term.

#include <cstdint>

#include "avatar/AvatarBankSet.h"
#include "avatar/AvatarConfiguration.h"
#include "avatar/AvatarHooks.h"
#include "avatar/AvatarTables.h"
#include "avatar/CAvatarModel.h"
#include "data/GSBankFile.h"
#include "frame/GService.h"
#include "qvMath/qvMathTypes.h"

constexpr int32_t kNoAvatarClothingSet = 2;
constexpr int32_t kAvatarPoseBones = 256;  // the bones of a low-detail pose
constexpr int32_t kAvatarBodyLayerCount = 10;
// The body mesh layers, in the order of the service's keys.
enum AvatarBodyLayer : int32_t {
    kAvatarLayerArms, kAvatarLayerEyes, kAvatarLayerFeet, kAvatarLayerHands, kAvatarLayerHead,
    kAvatarLayerLegs, kAvatarLayerSexe, kAvatarLayerTeeth, kAvatarLayerTorso, kAvatarLayerHideable,
};
extern const char* const kAvatarBodyLayerNames[kAvatarBodyLayerCount];  // "ARMS" ... "HIDEABLE"

class GServiceAvatar : public GService {
public:
    GServiceAvatar();
    const char* GetName() override { return "Service : Avatar"; }
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Draw() override;
    void Term() override;

    AvatarBankSet& GetBankSet() { return bankSet; }
    CAvatarModelPool& GetModelPool() { return modelPool; }

    // The configuration of the preset "<name>.avt" of the style (PNJ) preset bank; false when the bank
    // is not loaded, has no such entry, or the entry is not a tagged configuration.
    bool LoadConfigurationFile(const char* name, AvatarConfiguration& configuration);
    bool LoadPnjConfigurationFile(const char* name, AvatarConfiguration& configuration);
    static bool ReadConfigurationEntry(GSBankFile& bank, int32_t index, AvatarConfiguration& configuration);
    // The folded key of a body mesh layer's name.
    uint64_t GetBodyLayerKey(int32_t layer) const {
        return layer >= 0 && layer < kAvatarBodyLayerCount ? bodyLayerKeys[layer] : 0;
    }
    // The morph weight range of a face parameter: (0, 1) unless changed.
    float faceRanges[2][kAvatarFaceParamCount][2] = {};

    // The entry of the face-modifier set of the gender's face animation (20 male, 21 female); null for
    // another gender or without a face-modifier set.
    const AnmSetEntry* GetFaceModifierAnimation(int32_t gender) const;
    const void* GetFaceModifierSet() const { return faceModifierSet; }
    // The fixed pose of the low-detail bodies of a gender, the impostor instances' bone palette: the male
    // one for gender 0, the female one for 1 (kAvatarPoseBones skin matrices each, the identity where no
    // pose was built), null for any other gender.
    const qvMathMatrix* GetLodPose(int32_t gender) const;
    // Entry 1 of the animation set "LOD_pose" of the bank "lod_bod_anim" evaluated on the skeletons of
    // "MAN_BODY" and "WOMAN_BODY" of the common bodies bank into the two poses; a pose whose body is
    // missing keeps its matrices. Run by Init after the models are made.
    void BuildLodPoses();
    // The player's configuration, the male default without player data.
    const AvatarConfiguration& GetPlayerConfiguration() const;
    // The kind of the style row of the player's style; 2 without player data or such a row.
    int32_t GetPlayerStyleValue() const;
    // Dresses the owner in the player's configuration (its items' banks installed by worker jobs).
    void ApplyPlayerConfiguration(CAvatarOwner& owner, int32_t set);
    // The owner's look becomes the player's configuration; nothing without player data.
    void StorePlayerConfiguration(CAvatarOwner& owner);

    // The rows of the tables by id; null when the table has none.
    const AvatarClothingItem* FindClothingItem(uint16_t id) const;
    const AvatarFixedItem* FindCommonClothingItem(uint16_t id) const;
    const AvatarBodyEntry* FindBody(uint16_t id) const;
    const AvatarBodyEntry* FindLodBody(int32_t gender) const;
    const AvatarStyleEntry* FindStyleEntry(uint16_t id) const;
    const AvatarSkinEntry* FindSkin(uint16_t id) const;
    const AvatarEyeEntry* FindEye(uint16_t id) const;

    // The seat belt of that kind ('2', '3' or '4' first) and variant, for the owner's car-set top size
    // and body gender, put on its model; false (nothing changed) when any of them is not found.
    bool ApplySeatBelt(CAvatarOwner& owner, const char* beltType, uint8_t variant);

    // The environment-map listener: event 1 reinstalls every model whose parts are all installed, each
    // in its display mode; every event answers true.
    bool OnEnvironmentMapChanged(int32_t event);

    // The clothing set of the player's avatar: kNoAvatarClothingSet while there is no avatar data.
    int32_t GetClothingSet() const { return clothingSet; }
    // The catalogue items of a clothing set (kNoAvatarClothingSet: of either) whose brand text is the
    // given one and that are bought.
    int32_t CountBoughtClothesOfBrand(int32_t set, const char* brand) const;
    int32_t clothingSet = kNoAvatarClothingSet;

    // The colour variants of the catalogue items of that gender and brand, and how many are bought.
    int32_t CountClothingColours(int32_t gender, const char* brand) const;
    int32_t CountBoughtClothingColours(int32_t gender, const char* brand) const;
    // True when the shoes of the model's current clothes set are a catalogue item of the large size.
    bool HasLargeShoes(CAvatarOwner& owner) const;
    // Every item the player's configuration wears, in both sets, is bought in its colour; nothing
    // without player data.
    void MarkClothesBought();
    // The look of the first "MRV_PNJ" row of that name (exact): its preset from the PNJ preset bank,
    // then its six clothes and colours in both sets. False, the configuration untouched, for a name
    // no row has.
    bool FindStyle(const char* name, AvatarConfiguration& configuration);
    bool FillConfigurationFromStyle(const uint8_t* row, AvatarConfiguration& configuration);

    // The catalogue, from the database's clothes rows: capacity the row count + 1, the valid rows in
    // order.
    void BuildClothingTable();
    const AvatarTable<AvatarCatalogueItem>& GetClothingTable() const { return clothing; }
    uint16_t GetLargestClothingId() const { return largestClothingId; }

    // The built-in tables, each made at its capacity and filled (the clothing table from the
    // database comes with the catalogue items).
    void BuildCommonClothingTable();
    void BuildBodyTable();
    void BuildLodBodyTable();
    void BuildStyleTable();
    void BuildSkinTable();
    void BuildSeatBeltTable();
    void BuildEyeTable();
    // The male and the female default configurations, from the common clothing table.
    void BuildDefaultConfigurations();
    // The first seat belt of that variant flag, size, gender and kind; null when none.
    const AvatarSeatBeltItem* FindSeatBelt(uint8_t variant, int32_t size, int32_t gender, int32_t kind) const;

    const AvatarTable<AvatarFixedItem>& GetCommonClothingTable() const { return commonClothing; }
    const AvatarTable<AvatarBodyEntry>& GetBodyTable() const { return bodies; }
    const AvatarTable<AvatarBodyEntry>& GetLodBodyTable() const { return lodBodies; }
    const AvatarTable<AvatarStyleEntry>& GetStyleTable() const { return styles; }
    const AvatarTable<AvatarSkinEntry>& GetSkinTable() const { return skins; }
    const AvatarTable<AvatarSeatBeltItem>& GetSeatBeltTable() const { return seatBelts; }
    const AvatarTable<AvatarEyeEntry>& GetEyeTable() const { return eyes; }
    // A copy of the male default; the female one by gender.
    AvatarConfiguration GetDefaultConfiguration() const { return defaultConfigurations[kAvatarMale]; }
    const AvatarConfiguration& GetDefaultConfiguration(int32_t gender) const {
        return defaultConfigurations[gender == kAvatarFemale ? kAvatarFemale : kAvatarMale];
    }

private:
    AvatarTable<AvatarFixedItem> commonClothing;
    AvatarTable<AvatarBodyEntry> bodies;
    AvatarTable<AvatarBodyEntry> lodBodies;
    AvatarTable<AvatarStyleEntry> styles;
    AvatarTable<AvatarSkinEntry> skins;
    AvatarTable<AvatarSeatBeltItem> seatBelts;
    AvatarTable<AvatarEyeEntry> eyes;
    AvatarConfiguration defaultConfigurations[2];
    AvatarTable<AvatarCatalogueItem> clothing;
    uint16_t largestClothingId = 0;

    AvatarBankSet bankSet;
    CAvatarModelPool modelPool;
    GSBankFile pnjPresets;
    GSBankFile stylePresets;
    uint64_t bodyLayerKeys[kAvatarBodyLayerCount] = {};
    const void* faceModifierSet = nullptr;
    qvMathMatrix lodPoses[2][kAvatarPoseBones];  // the female pose, then the male one

    void ResetLodPoses();

    void LoadPresetBanks();
    static bool LoadPreset(GSBankFile& bank, const char* name, AvatarConfiguration& configuration);
};

inline GServiceAvatar& GetAvatarService() {
    static GServiceAvatar service;
    return service;
}

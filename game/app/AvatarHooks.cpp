// The avatar items' bought flags in the player's data: the bought-clothes store holds its message id,
// then one big-endian flag word per item id (bit c: colour c bought, 0xFFFF: every colour). The avatar
// service's face modifiers: the first object of the scenaric bank "Scenarics\Avatars\facemodifset",
// an animation set; and the low-detail pose: the animation of entry 1 of the set "LOD_pose" of the
// scenaric bank "Scenarics\Avatars\lod_bod_anim", the bank kept until the service has posed its bodies.
// The player data holds no avatar configuration: the player wears the male default.

#include "app/GServiceHooks.h"
#include "avatar/AvatarHooks.h"
#include "avatar/AvatarItems.h"
#include "scenaric/AnmSet.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCTypeCode.h"
#include "qvSys/qvSysBytes.h"
#include "player/GServicePlayerData.h"

namespace {

constexpr uint32_t kFirstWord = 2;  // after the store's message id

// The flag word's first byte in the store, or null for an id past the store.
uint8_t* FlagWord(uint16_t id) {
    CBoughtClothes* clothes = GetPlayerDataService().GetAvatarData();
    const uint32_t at = kFirstWord + 2u * id;
    return clothes && at + 2 <= kBoughtClothesStoreSize ? &clothes->store[at] : nullptr;
}

SCBank& FaceModifierBank() {
    static SCBank bank;
    return bank;
}

const void* LoadFaceModifierSet() {
    SCBank& bank = FaceModifierBank();
    GServiceScenaric& scenarics = GetScenaricService();
    scenarics.LoadBank(bank, "Scenarics\\Avatars", "facemodifset");
    const AnmSet* set = bank.GetObjectCount() > 0 ? dynamic_cast<const AnmSet*>(bank.GetObject(0)) : nullptr;
    if (!set) {
        scenarics.UnloadBank(bank);
    }
    return set;
}

SCBank& LodPoseBank() {
    static SCBank bank;
    return bank;
}

constexpr uint32_t kLodPoseEntry = 1;

const uint8_t* LoadLodPoseAnimation(uint32_t* size) {
    *size = 0;
    SCBank& bank = LodPoseBank();
    GetScenaricService().LoadBank(bank, "Scenarics\\Avatars", "lod_bod_anim");
    const auto* set = dynamic_cast<const AnmSet*>(bank.FindObject(kSCTypeAnimationSet, "LOD_pose"));
    const AnmSetEntry* entry = AnmSet::Find(set, kLodPoseEntry);
    if (!entry || entry->animationCount == 0) {
        return nullptr;
    }
    const uint64_t key = qvSysReadLE64(entry->animations);
    const uint8_t* data = bank.FindItem(kSCKeyTableAnimations, key);
    *size = data ? bank.GetAnimationSize(key) : 0;
    return data;
}

}  // namespace

void InstallAvatarHooks() {
    AvatarHooks avatar;
    avatar.loadFaceModifierSet = &LoadFaceModifierSet;
    avatar.unloadFaceModifierSet = [] { GetScenaricService().UnloadBank(FaceModifierBank()); };
    avatar.loadLodPoseAnimation = &LoadLodPoseAnimation;
    avatar.unloadLodPoseAnimation = [] { GetScenaricService().UnloadBank(LodPoseBank()); };
    avatar.findAnimation = [](const void* set, uint32_t id) {
        return AnmSet::Find(static_cast<const AnmSet*>(set), id);
    };
    SetAvatarHooks(avatar);

    AvatarBoughtFlags flags;
    flags.present = [] { return GetPlayerDataService().GetAvatarData() != nullptr; };
    flags.get = [](uint16_t id) -> uint16_t {
        const uint8_t* w = FlagWord(id);
        return w ? static_cast<uint16_t>(w[0] << 8 | w[1]) : 0;
    };
    flags.set = [](uint16_t id, uint16_t value) {
        if (uint8_t* w = FlagWord(id)) {
            w[0] = static_cast<uint8_t>(value >> 8);
            w[1] = static_cast<uint8_t>(value);
        }
    };
    SetAvatarBoughtFlags(flags);
}

#pragma once
// AvatarBankSet: the avatar banks the avatar service holds for the whole game: the common bodies bank
// "<data>Avatar/COMMON_BODIES.bnk", the common clothes bank "<data>Avatar/CLOTHES/COMMON_CLOTHES.bnk"
// (each loaded once, from the boot data or the disk, and keeping one user until the service ends) and
// the cache through which the clothing items' own banks are loaded.

#include <cstdint>

#include "avatar/AvatarBankCache.h"
#include "avatar/AvatarBnk.h"

extern const char kAvatarBodiesBank[];   // "COMMON_BODIES"
extern const char kAvatarClothesBank[];  // "COMMON_CLOTHES"

class AvatarBankSet {
public:
    AvatarBankSet() = default;
    ~AvatarBankSet() = default;  // the cache, then the clothes, then the bodies

    // Loads both banks at once; a missing one stays empty and the other is loaded regardless. Then the
    // cache slot takes its load buffer.
    void Init();
    // Gives back the cache's banks and buffers, then each common bank's user, and unloads them.
    void Term();
    AvatarTexturedBnk* GetBodies() { return bodies.IsInstalled() ? &bodies : nullptr; }
    AvatarTexturedBnk* GetClothes() { return clothes.IsInstalled() ? &clothes : nullptr; }
    int32_t GetItemBank(const AvatarClothingItem& item, bool installAsJob, bool asynchronous, AvatarBnk** outBank) {
        return cache.GetItemBank(item, installAsJob, asynchronous, outBank);
    }

    AvatarTexturedBnk bodies;
    AvatarTexturedBnk clothes;
    AvatarBankCache cache;
};

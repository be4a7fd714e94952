#pragma once
// AvatarCommonBanks: the avatar resources every avatar shares: the common bodies bank
// "<data>Avatar/COMMON_BODIES.bnk" and the common clothes bank "<data>Avatar/CLOTHES/COMMON_CLOTHES.bnk",
// loaded once at the avatar service's Init and held until its Term, and the cache of further banks.

#include <cstdint>

#include "avatar/AvatarBankCache.h"
#include "avatar/AvatarBnk.h"

extern const char kAvatarBodiesBank[];   // "COMMON_BODIES"
extern const char kAvatarClothesBank[];  // "COMMON_CLOTHES"

class AvatarCommonBanks {
public:
    AvatarCommonBanks() = default;
    ~AvatarCommonBanks() = default;  // the cache, then the clothes, then the bodies (reverse order)

    // Loads both banks at once; each one loaded gains a reference. A missing bank stays uninstalled
    // and the other is loaded regardless. Then the cache takes its load buffer.
    void Load();
    // Gives back the cache's bank and buffer, then each installed bank's reference (never below 0).
    void Release();
    AvatarBnk* GetBodies() { return bodies.IsInstalled() ? &bodies : nullptr; }
    AvatarBnk* GetClothes() { return clothes.IsInstalled() ? &clothes : nullptr; }
    AvatarBnk* RequestBank(const char* bankName, const char* folder, uint32_t arguments) {
        return cache.Request(bankName, folder, arguments);
    }

    AvatarBnk bodies;
    AvatarBnk clothes;
    AvatarBankCache cache;
};

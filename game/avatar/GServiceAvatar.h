#pragma once
// "Service : Avatar": avatars: configured, dressed and animated. So far it holds the common avatar
// banks, loaded at Init and released at Term; the avatar model comes with its own subsystem.

#include <cstdint>

#include "avatar/AvatarCommonBanks.h"
#include "frame/GService.h"

constexpr int32_t kNoAvatarClothingSet = 2;

class GServiceAvatar : public GService {
public:
    const char* GetName() override { return "Service : Avatar"; }
    bool Init(GApplication* app) override;
    void Term() override;

    AvatarCommonBanks& GetCommonBanks() { return commonBanks; }

    // The clothing set of the player's avatar: kNoAvatarClothingSet while there is no avatar data.
    int32_t GetClothingSet() const { return clothingSet; }
    // The bought items of a clothing set whose brand text is the given one. The avatar shop's item
    // list comes with the avatar model; until it lists items none is bought.
    int32_t CountBoughtClothesOfBrand(int32_t set, const char* brand) const;
    int32_t clothingSet = kNoAvatarClothingSet;

private:
    AvatarCommonBanks commonBanks;
};

inline GServiceAvatar& GetAvatarService() {
    static GServiceAvatar service;
    return service;
}

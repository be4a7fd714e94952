#pragma once
// "Service : Avatar": avatars: configured, dressed and animated. So far it holds the common avatar
// banks, loaded at Init and released at Term; the avatar model comes with its own subsystem.

#include "avatar/AvatarCommonBanks.h"
#include "frame/GService.h"

class GServiceAvatar : public GService {
public:
    const char* GetName() override { return "Service : Avatar"; }
    bool Init(GApplication* app) override;
    void Term() override;

    AvatarCommonBanks& GetCommonBanks() { return commonBanks; }

private:
    AvatarCommonBanks commonBanks;
};

inline GServiceAvatar& GetAvatarService() {
    static GServiceAvatar service;
    return service;
}

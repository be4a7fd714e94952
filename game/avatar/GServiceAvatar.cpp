#include "avatar/GServiceAvatar.h"

bool GServiceAvatar::Init(GApplication* app) {
    GService::Init(app);
    commonBanks.Load();
    return true;
}

void GServiceAvatar::Term() {
    commonBanks.Release();
    GService::Term();
}

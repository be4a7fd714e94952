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

// The avatar shop's item list is not built: no item of any set or brand is bought yet.
int32_t GServiceAvatar::CountBoughtClothesOfBrand(int32_t set, const char* brand) const {
    static_cast<void>(set);
    static_cast<void>(brand);
    return 0;
}

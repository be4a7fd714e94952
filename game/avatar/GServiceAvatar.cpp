#include "avatar/GServiceAvatar.h"

bool GServiceAvatar::Init(GApplication* app) {
    GService::Init(app);
    clothing.Allocate(1);
    BuildCommonClothingTable();
    BuildBodyTable();
    BuildLodBodyTable();
    BuildStyleTable();
    BuildSkinTable();
    BuildSeatBeltTable();
    BuildEyeTable();
    LoadPresetBanks();
    BuildDefaultConfigurations();
    bankSet.Init();
    modelPool.Create(&bankSet);
    return true;
}

void GServiceAvatar::Update(float, float) { modelPool.Update(); }

void GServiceAvatar::Draw() { modelPool.Draw(); }

void GServiceAvatar::Term() {
    modelPool.Destroy();
    bankSet.Term();
    pnjPresets.Unload();
    stylePresets.Unload();
    // The tables go in the reverse of their making.
    eyes.Allocate(0);
    seatBelts.Allocate(0);
    skins.Allocate(0);
    styles.Allocate(0);
    lodBodies.Allocate(0);
    bodies.Allocate(0);
    commonClothing.Allocate(0);
    clothing.Allocate(0);
    GService::Term();
}

// The avatar shop's item list is not built: no item of any set or brand is bought yet.
int32_t GServiceAvatar::CountBoughtClothesOfBrand(int32_t set, const char* brand) const {
    static_cast<void>(set);
    static_cast<void>(brand);
    return 0;
}

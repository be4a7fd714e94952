/*
 * Starts, runs and stops the avatar service, and ties it to the rest of the game through one
 * shared set of optional function hooks. Init fills the tables, then opens the bank set, then
 * makes the models that use it; Term goes the other way. Init calls the hooks it finds, so they
 * must be set before it runs. Player data is asked for again at every use: without it readers get
 * a default and writers do nothing.
 */
#include "avatar/GServiceAvatar.h"

namespace {

constexpr int32_t kEnvironmentMapsMade = 1;

// Init and Term pass this same function to the hooks, so the listener removed is the one that was
// added.
bool EnvironmentMapListener(int32_t event) { return GetAvatarService().OnEnvironmentMapChanged(event); }

}  // namespace

bool GServiceAvatar::Init(GApplication* app) {
    GService::Init(app);
    BuildClothingTable();
    BuildCommonClothingTable();
    BuildBodyTable();
    BuildSkinTable();
    BuildLodBodyTable();
    BuildStyleTable();
    BuildSeatBeltTable();
    BuildEyeTable();
    LoadPresetBanks();
    // Needs the common clothing table, so it cannot move above that step.
    BuildDefaultConfigurations();
    const AvatarHooks& hooks = GetAvatarHooks();
    faceModifierSet = hooks.loadFaceModifierSet ? hooks.loadFaceModifierSet() : nullptr;
    bankSet.Init();
    modelPool.Create(&bankSet);
    // Reads the body skeletons out of the bank set, which must be initialised by now.
    BuildLodPoses();
    // Registered last, so an event finds the model pool already made.
    if (hooks.addEnvironmentMapListener) {
        hooks.addEnvironmentMapListener(&EnvironmentMapListener);
    }
    return true;
}

void GServiceAvatar::Update(float, float) { modelPool.Update(); }

void GServiceAvatar::Draw() { modelPool.Draw(); }

void GServiceAvatar::Term() {
    // Removed first, so that no event walks the models while they are being destroyed.
    if (GetAvatarHooks().removeEnvironmentMapListener) {
        GetAvatarHooks().removeEnvironmentMapListener(&EnvironmentMapListener);
    }
    modelPool.Destroy();
    bankSet.Term();
    if (GetAvatarHooks().unloadFaceModifierSet) {
        GetAvatarHooks().unloadFaceModifierSet();
    }
    faceModifierSet = nullptr;
    ResetLodPoses();
    pnjPresets.Unload();
    stylePresets.Unload();
    // The tables go in the reverse of their making.
    eyes.Allocate(0);
    seatBelts.Allocate(0);
    styles.Allocate(0);
    lodBodies.Allocate(0);
    skins.Allocate(0);
    bodies.Allocate(0);
    commonClothing.Allocate(0);
    clothing.Allocate(0);
    GService::Term();
}

namespace {

AvatarHooks g_avatarHooks;

constexpr uint32_t kMaleFaceAnimation = 20;
constexpr uint32_t kFemaleFaceAnimation = 21;

}  // namespace

// Replaces the whole set: a hook left null here is off from now on, even if it was set before.
void SetAvatarHooks(const AvatarHooks& hooks) { g_avatarHooks = hooks; }
const AvatarHooks& GetAvatarHooks() { return g_avatarHooks; }

const AnmSetEntry* GServiceAvatar::GetFaceModifierAnimation(int32_t gender) const {
    // The gender is checked here because the choice below would give the female animation to every
    // value but male.
    if (!faceModifierSet || !g_avatarHooks.findAnimation || (gender != kAvatarMale && gender != kAvatarFemale)) {
        return nullptr;
    }
    return g_avatarHooks.findAnimation(faceModifierSet, gender == kAvatarMale ? kMaleFaceAnimation : kFemaleFaceAnimation);
}

const AvatarConfiguration& GServiceAvatar::GetPlayerConfiguration() const {
    const AvatarConfiguration* player = g_avatarHooks.playerConfiguration ? g_avatarHooks.playerConfiguration() : nullptr;
    return player ? *player : defaultConfigurations[kAvatarMale];
}

int32_t GServiceAvatar::GetPlayerStyleValue() const {
    constexpr int32_t kNoStyleValue = 2;
    const AvatarConfiguration* player = g_avatarHooks.playerConfiguration ? g_avatarHooks.playerConfiguration() : nullptr;
    const AvatarStyleEntry* row = player ? FindStyleEntry(player->GetStyleID()) : nullptr;
    return row ? row->kind : kNoStyleValue;
}

void GServiceAvatar::ApplyPlayerConfiguration(CAvatarOwner& owner, int32_t set) {
    if (CAvatarModel* model = owner.GetAvatarModel()) {
        model->ApplyConfiguration(*this, owner, GetPlayerConfiguration(), set, true);
    }
}

void GServiceAvatar::StorePlayerConfiguration(CAvatarOwner& owner) {
    // The owner writes straight into the player's own configuration, not into a copy.
    if (AvatarConfiguration* player = g_avatarHooks.playerConfiguration ? g_avatarHooks.playerConfiguration() : nullptr) {
        owner.BuildConfiguration(*player);
    }
}

bool GServiceAvatar::OnEnvironmentMapChanged(int32_t event) {
    if (event == kEnvironmentMapsMade) {
        for (CAvatarModel& model : modelPool.models) {
            if (model.GetLoadLevel() == kAvatarPartInstalled) {
                model.Reinstall();
            }
        }
    }
    return true;
}

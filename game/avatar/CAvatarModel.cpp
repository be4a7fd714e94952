/*
 * Holds each avatar's body, clothing parts, seat belt and low-detail lod, and switches to new
 * items only when the whole look has loaded. SetBody, SetLod and SetClothingItem hand items to the
 * parts; the pool's Update then steps the parts of busy models in four passes, and each model
 * installs its loaded parts once no other part of the look is behind. The far view registers the
 * lod with hair and helmet, the near view registers the body, clothes and belt. Create comes
 * before any other use, and Destroy releases what it made.
 */
#include "avatar/CAvatarModel.h"

#include "avatar/AvatarBankSet.h"
#include "avatar/AvatarItems.h"
#include "avatar/AvatarTables.h"
#include "qvAnim/qvAnimPlayer.h"
#include "qvAnim/qvAnimSkeleton.h"
#include "qvMemMaster/qvMemHeap.h"

namespace {

const char* const kBodySkeletons[] = {"MAN_BODY", "WOMAN_BODY"};

// These parts are the same in all clothing sets: setting one in any set writes it to every set.
bool IsSharedPart(int32_t part) {
    return part == AVATAR_PART_HAIR || part == AVATAR_PART_PILOSITY || part == AVATAR_PART_EYEBROWS ||
           part == AVATAR_PART_GLASSES || part == AVATAR_PART_HELMET;
}

int32_t SkeletonBones(const AvatarBnk* bank, const char* name) {
    uint32_t size = 0;
    const uint8_t* entry = bank ? bank->FindXsb(name, &size) : nullptr;
    qvAnimSkeleton skeleton;
    // The length is tested before the subtraction, which is unsigned and would wrap for a short
    // entry. A missing or invalid skeleton counts as 0 bones.
    if (!entry || size <= kAvatarSkeletonEntryHeader || !skeleton.Validate(entry + kAvatarSkeletonEntryHeader, size - kAvatarSkeletonEntryHeader)) {
        return 0;
    }
    return skeleton.GetBoneCount();
}

}  // namespace

uint32_t AvatarBoneBufferSize(int32_t bones) {
    if (bones <= 0) {
        return 0;
    }
    const size_t size = qvAnimPlayer::GetSize(bones, kAvatarBoneChannels);
    // Rounds up to a multiple of 16, the alignment Create asks for: 100 becomes 112, and 112 stays
    // 112.
    return static_cast<uint32_t>((size + 15u) & ~size_t{15});
}

// Turns off RegisterFar and RegisterNear for all models at once; the pool's Draw does not look at
// it.
bool CAvatarModel::drawAvatars = true;

void CAvatarModel::Create(AvatarBankSet* bankSet, int32_t slotIndex) {
    banks = bankSet;
    slot = slotIndex;
    lod.instanceSet = &instanceSet;
    body.instanceSet = &instanceSet;
    seatBelt.instanceSet = &instanceSet;
    for (CAvatarClothingPart& part : parts) {
        part.instanceSet = &instanceSet;
    }
    lod.Init(bankSet, nullptr);
    lod.CreateImpostors(slotIndex);
    body.Init(bankSet, &lod);
    for (int32_t p = 0; p < kAvatarPartCount; ++p) {
        // Hair and helmet get no lod target; RegisterFar registers them by themselves beside the
        // lod.
        CAvatarLodPart* target = p == AVATAR_PART_HAIR || p == AVATAR_PART_HELMET ? nullptr : &lod;
        uint32_t geometry = 0;
        uint32_t textures = 0;
        if (p == AVATAR_PART_TOP || p == AVATAR_PART_BOTTOM) {
            geometry = kAvatarGeometryCopyBytes;
            textures = kAvatarTextureCopyBytes;
        } else if (p == AVATAR_PART_SHOES) {
            geometry = kAvatarGeometryCopyBytes;
            textures = kAvatarShoesTextureCopyBytes;
        }
        parts[p].InitWithCopyBuffers(bankSet, target, geometry, textures);
    }
    seatBelt.InitWithCopyBuffers(bankSet, &lod, 0, 0);
    for (auto& set : clothingIds) {
        for (uint16_t& id : set) {
            id = kAvatarNoItem;
        }
    }
    AvatarBnk* bodies = bankSet ? bankSet->GetBodies() : nullptr;
    int32_t bones = 0;
    for (const char* name : kBodySkeletons) {
        const int32_t n = SkeletonBones(bodies, name);
        bones = n > bones ? n : bones;
    }
    // Sized for the larger of the two skeletons, so one buffer fits either body. A boneBufferSize
    // of 0 means there is no buffer, because no bones were found or the allocation failed.
    boneBufferSize = AvatarBoneBufferSize(bones);
    if (boneBufferSize) {
        boneBuffer = static_cast<uint8_t*>(qvMemAllocAligned(boneBufferSize, 16));
        boneBufferSize = boneBuffer ? boneBufferSize : 0;
    }
}

void CAvatarModel::Destroy() {
    qvMemFree(boneBuffer);
    boneBuffer = nullptr;
    boneBufferSize = 0;
    // The lod is ended last, since the body, the belt and most clothing parts were given its
    // address in Create.
    for (CAvatarClothingPart& part : parts) {
        part.Term();
    }
    seatBelt.Term();
    body.Release();
    body.Term();
    lod.Release();
    lod.Term();
    lod.DestroyImpostors();
    skeleton = nullptr;
    skeletonSize = 0;
    banks = nullptr;
    // The look points into the avatar service's tables, which go with the service: a pool made again by
    // a later start begins with no look and no holder.
    body.item = body.pending = nullptr;
    skin = nullptr;
    eye = nullptr;
    style = nullptr;
    inUse = 0;
}

int32_t CAvatarModel::GetBodyGender() const { return body.item ? body.item->gender : kAvatarNoGender; }

bool CAvatarModel::SetClothingItem(int32_t part, int32_t set, const AvatarClothingItem* item, uint8_t colour,
                                   bool asJob, bool async) {
    if (!item || part < 0 || part >= kAvatarPartCount || set < 0 || set >= kAvatarClotheSetCount) {
        return false;
    }
    // The ids are recorded before the checks that follow, so a false answer can still mean that
    // the choice was stored for its set.
    for (int32_t s = 0; s < kAvatarClotheSetCount; ++s) {
        if (s == set || IsSharedPart(part)) {
            clothingIds[s][part] = item->id;
            colourIds[s][part] = colour;
        }
    }
    if (item->part < 0 || item->part >= kAvatarPartCount) {
        return false;
    }
    // Only an item for the current set and the body's own gender goes on to a part. Without a body
    // the gender is kAvatarNoGender, 2, which no male or female item matches.
    if (set != currentSet || item->gender != GetBodyGender()) {
        return false;
    }
    // The item's own part decides where it loads, while the argument decided where its id was
    // stored; a PART_BOTH item goes to the top.
    parts[item->part].SetItem(item, colour, asJob, async);
    return true;
}

void CAvatarModel::CopyClothingIds(const AvatarConfiguration& configuration) {
    for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
        for (int32_t part = 0; part < kAvatarPartCount; ++part) {
            for (int32_t s = 0; s < kAvatarClotheSetCount; ++s) {
                // A shared part is written to every set on each outer pass, so all sets end up
                // with the ids of the last one.
                if (s == set || IsSharedPart(part)) {
                    clothingIds[s][part] = configuration.GetClotheID(set, part);
                    colourIds[s][part] = configuration.GetColorID(set, part);
                }
            }
        }
    }
    const uint16_t top = configuration.GetClotheID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_TOP);
    const uint16_t bottom = configuration.GetClotheID(AVATAR_CLOTHE_SET_CAR, AVATAR_PART_BOTTOM);
    specialOutfit = IsSpecialClothingId(top) || IsSpecialClothingId(bottom) ? 1 : 0;
}

void CAvatarModel::SetBody(const AvatarBodyEntry* entry) {
    // Gives the model a skeleton before the body has loaded. Once one is held, a change of body
    // keeps it until InstallLoadedParts takes the new body's.
    if (!skeleton && entry && banks && banks->GetBodies()) {
        skeleton = banks->GetBodies()->FindXsb(entry->name, &skeletonSize);
    }
    body.SetItem(entry);
}

bool CAvatarModel::SetLod(const AvatarBodyEntry* entry) {
    lod.SetItem(entry);
    return true;
}

bool CAvatarModel::SetSeatBelt(const AvatarSeatBeltItem* item, bool asJob, bool async) {
    seatBelt.SetItem(item, 0, asJob, async);
    return true;
}

void CAvatarModel::ReleaseLook() {
    for (CAvatarClothingPart& part : parts) {
        part.Release();
    }
    lod.Release();
    body.Release();
}

int32_t CAvatarModel::GetLoadLevel() const {
    int32_t level = 0;
    auto take = [&level](int32_t state) {
        // Parts in the none state are skipped, so an empty slot holds nothing back; among the rest
        // the lowest state wins. The seat belt is not asked.
        if (state != kAvatarPartNone && (level == 0 || state < level)) {
            level = state;
        }
    };
    take(lod.state);
    take(body.state);
    for (const CAvatarClothingPart& part : parts) {
        take(part.state);
    }
    return level > kAvatarPartInstalled ? kAvatarPartInstalled : level;
}

// Wider than the load level: it counts the belt too, and a request still open behind an installed
// part, so the pool keeps stepping a model while an item is being replaced.
bool CAvatarModel::IsBusy() const {
    auto settled = [](int32_t state) { return state == kAvatarPartNone || state == kAvatarPartInstalled; };
    if (!settled(body.state) || !settled(lod.state)) {
        return true;
    }
    for (const CAvatarClothingPart& part : parts) {
        if (!settled(part.state) || part.request.state != kAvatarRequestIdle || part.request.bank) {
            return true;
        }
    }
    return !settled(seatBelt.state) || seatBelt.request.state != kAvatarRequestIdle || seatBelt.request.bank;
}

bool CAvatarModel::InstallLoadedParts() {
    // Anything below loaded means a part is still on its way and the finished ones wait for it;
    // when all are installed there is nothing to do.
    if (GetLoadLevel() != kAvatarPartLoaded) {
        return false;
    }
    bool installed = false;
    if (lod.state == kAvatarPartLoaded) {
        lod.Install();
        lod.state = kAvatarPartInstalled;
        installed = true;
    }
    if (body.state == kAvatarPartLoaded) {
        body.Install();
        body.state = kAvatarPartInstalled;
        skeleton = body.skeleton;
        skeletonSize = body.skeletonSize;
        installed = true;
    }
    for (CAvatarClothingPart& part : parts) {
        if (part.state != kAvatarPartLoaded) {
            continue;
        }
        if (part.request.state == kAvatarRequestReady) {
            // The remaining loaded parts still install in this same call; only this one goes back
            // to loading.
            part.Unload();  // a newer item is ready: load that one first
            part.state = kAvatarPartRequested;
        } else {
            part.Install();
            part.state = kAvatarPartInstalled;
            installed = true;
        }
    }
    return installed;
}

// A top that covers the bottom hides the bottom part from the impostor; any other top shows it again.
void CAvatarModel::ApplyBottomCover() {
    // The both flag is set for catalogue rows read as PART_BOTH and is 0 for fixed items. With no
    // top at all, the bottom is shown.
    const AvatarClothingItem* top = parts[AVATAR_PART_TOP].item;
    SetPartVisible(AVATAR_PART_BOTTOM, !(top && top->both));
}

bool CAvatarModel::Update() {
    if (!InstallLoadedParts()) {
        return false;
    }
    installToggle ^= 1;
    ApplyBottomCover();
    return true;
}

// Also shows a bottom that ApplyBottomCover had hidden, until the next Update that installs
// something applies the cover again.
void CAvatarModel::ShowAll() {
    lod.SetVisible(true);
    body.SetVisible(true);
    seatBelt.SetVisible(true);
    for (CAvatarClothingPart& part : parts) {
        part.SetVisible(true);
    }
    visible = 1;
    currentSet = kAvatarNoSet;
}

void CAvatarModel::SetPartVisible(int32_t part, bool show) {
    if (part >= 0 && part < kAvatarPartCount) {
        parts[part].SetVisible(show);
    }
}

int32_t CAvatarModel::RegisterFar(qvRenderScene* scene) {
    if (!visible || !drawAvatars) {
        return 0;
    }
    return int32_t{lod.Register(scene)} + int32_t{parts[AVATAR_PART_HAIR].Register(scene)} +
           int32_t{parts[AVATAR_PART_HELMET].Register(scene)};
}

int32_t CAvatarModel::RegisterNear(qvRenderScene* scene) {
    if (!visible || !drawAvatars || GetLoadLevel() != kAvatarPartInstalled) {
        return 0;
    }
    int32_t count = 0;
    for (CAvatarClothingPart& part : parts) {
        count += part.Register(scene) ? 1 : 0;
    }
    count += body.Register(scene) ? 1 : 0;
    count += seatBelt.Register(scene) ? 1 : 0;
    return count;
}

void CAvatarModel::Reinstall() {
    auto again = [](CAvatarPart& part) {
        if (!part.installed) {
            return;
        }
        // The name is held across Uninstall and put back, so Install works from the same resource
        // whatever Uninstall does to the field.
        const char* resource = part.resourceName;
        part.Uninstall();
        part.resourceName = resource;
        part.Install();
    };
    again(lod);
    again(body);
    again(seatBelt);
    for (CAvatarClothingPart& part : parts) {
        again(part);
    }
}

void CAvatarModel::SetTransform(const qvMathMatrix& matrix) {
    lod.SetTransform(matrix);
    body.SetTransform(matrix);
    seatBelt.SetTransform(matrix);
    for (CAvatarClothingPart& part : parts) {
        part.SetTransform(matrix);
    }
}

void CAvatarModelPool::Create(AvatarBankSet* bankSet) {
    for (int32_t i = 0; i < kAvatarModelCount; ++i) {
        models[i].Create(bankSet, i);
    }
}

void CAvatarModelPool::Destroy() {
    for (CAvatarModel& model : models) {
        model.Destroy();
    }
}

// The last three passes exclude one another, but kNotPending tests a different field, so a part
// can be stepped twice in one Update. The request is read afresh in each pass, after the steps of
// the earlier ones.
bool CAvatarModelPool::Selects(Pass pass, const CAvatarClothingPart& part) {
    switch (pass) {
    case Pass::kNotPending:
        return part.request.state != kAvatarRequestPending;
    case Pass::kImmediate:
        return part.request.installAsJob == 0;
    case Pass::kJobAsync:
        return part.request.installAsJob != 0 && part.request.asynchronous == 1;
    default:
        return part.request.installAsJob != 0 && part.request.asynchronous == 0;
    }
}

void CAvatarModelPool::UpdatePass(Pass pass) {
    for (int32_t i = 0; i < kAvatarModelCount; ++i) {
        CAvatarModel& model = models[i];
        if (!busy[i]) {
            continue;
        }
        for (CAvatarClothingPart& part : model.parts) {
            if (Selects(pass, part)) {
                part.Update();
            }
        }
        // Body and lod are not sorted by pass: a busy model steps them four times per Update.
        model.body.Update();
        model.lod.Update();
        if (Selects(pass, model.seatBelt)) {
            model.seatBelt.Update();
        }
    }
}

// A model with nothing under way is left alone: its parts' steps and its gate would change nothing.
void CAvatarModelPool::Update() {
    bool any = false;
    for (int32_t i = 0; i < kAvatarModelCount; ++i) {
        // Taken once before the passes, so a model that settles midway still gets its remaining
        // passes and its install step. A model without banks, as after Destroy, is left out.
        busy[i] = models[i].banks && models[i].IsBusy();
        any = any || busy[i];
    }
    if (!any) {
        return;
    }
    UpdatePass(Pass::kNotPending);
    UpdatePass(Pass::kImmediate);
    UpdatePass(Pass::kJobAsync);
    UpdatePass(Pass::kJobSync);
    for (int32_t i = 0; i < kAvatarModelCount; ++i) {
        CAvatarModel& model = models[i];
        if (!busy[i]) {
            continue;
        }
        model.Update();
        // GetLoadLevel leaves the belt out, so it is installed here on its own, whether or not the
        // rest of the look is ready. As with the clothes, a newer item that is ready goes first.
        CAvatarClothingPart& belt = model.seatBelt;
        if (belt.state == kAvatarPartLoaded) {
            if (belt.request.state == kAvatarRequestReady) {
                belt.Unload();
                belt.state = kAvatarPartRequested;
            } else {
                belt.Install();
                belt.state = kAvatarPartInstalled;
            }
        }
    }
}

void CAvatarModelPool::Draw() {
    for (CAvatarModel& model : models) {
        model.lod.DrawImpostor();
    }
}

// Acts on event 0 alone, by setting refresh on every model's lod, created or not; other numbers
// have no effect here.
void CAvatarModelPool::OnEvent(int32_t event) {
    if (event == 0) {
        for (CAvatarModel& model : models) {
            model.lod.refresh = 2;
        }
    }
}

/*
 * Runs a human figure on a model borrowed from the avatar service's pool. CopyTo claims the model
 * for a new instance and DeactivatePhysics hands it back, dropping with it the animation player,
 * which lives in the model's bone buffer. Update works in a fixed order: detail level, a new
 * player when the model's skeleton entry changed, listeners, pose, then UpdateDisplay, which
 * places the model and passes the pose to its parts. Draw relies on the detail level left by the
 * last Update, so a figure that is far, or not yet updated, puts nothing in the scene.
 */
#include "scenaric/SCAvatarBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "avatar/GServiceAvatar.h"
#include "data/GServiceDatabase.h"
#include "qvAnim/qvAnimSkeletonDesc.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderInstance.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SC_VoiceEmiter.h"
#include "scenaric/SCTypeCode.h"
#include "world/CWorldPosTracker.h"

namespace {

// The parts that go with the head.
constexpr int32_t kHeadParts[] = {AVATAR_PART_HAIR, AVATAR_PART_PILOSITY, AVATAR_PART_GLASSES, AVATAR_PART_EYEBROWS};

}  // namespace

SCAvatarBase::SCAvatarBase() { SetDefaultLodDistances(); }

SCAvatarBase::~SCAvatarBase() {
    // A figure destroyed with its model gives it back.
    if (model) {
        // A virtual call made in a destructor does not reach derived classes, so this runs the
        // version of this class even for a driver figure.
        DeactivatePhysics(nullptr);
    }
}

// Compares just the first four characters, so a longer text that begins with "ovlp" is taken too.
// A null argument clears the voice and still counts as handled.
bool SCAvatarBase::HandleCommand(const char* text, void* argument) {
    if (text && std::strncmp(text, "ovlp", 4) == 0) {
        voice = static_cast<SCVoice*>(argument);
        if (voice != nullptr) {
            voice->PlayAt(&matrix.row[3]);
        }
        return true;
    }
    return Actor::HandleCommand(text, argument);
}

// The player argument hides the member of the same name; it is passed through to the entity and
// the figure's animation player is not touched.
void SCAvatarBase::Start(void* state, void* player) {
    Entity::Start(state, player);
    for (SCAvatarListener* l = listeners; l; l = l->next) {
        l->OnStarted();
    }
}

void SCAvatarBase::LoadPhysics() {
    Entity::LoadPhysics();
    pendingTime = 0.0f;
}

void SCAvatarBase::CopyTo(MngActor* manager, Entity* instance) {
    Actor::CopyTo(manager, instance);
    auto* figure = dynamic_cast<SCAvatarBase*>(instance);
    if (!figure) {
        return;
    }
    // The model goes to the instance, not to this object. Setting inUse at once keeps the next
    // copy from taking the same entry. When no free model with banks is found, the instance stays
    // without one, which the other methods allow for.
    CAvatarModelPool& pool = GetAvatarService().GetModelPool();
    for (CAvatarModel& m : pool.models) {
        if (!m.inUse && m.banks != nullptr) {
            m.inUse = 1;
            m.ShowAll();
            figure->model = &m;
            break;
        }
    }
    figure->SetMatrix(matrix, true);
}

// Gives the model back before the pointers are cleared. The player must go too, since the next
// owner of the model will lay its own player out in the same buffer. Clearing recordedSkeleton
// makes Update build a player again even if the next model brings the same skeleton entry.
void SCAvatarBase::DeactivatePhysics(MngActor* manager) {
    opacity = 1.0f;
    translucencySlot = -1;
    if (model && model->inUse) {
        model->ReleaseLook();
        model->seatBelt.Release();
        model->inUse = 0;
        model->currentSet = kAvatarNoSet;
    }
    model = nullptr;
    bodyResource = nullptr;
    player = nullptr;
    skeleton.Detach();
    recordedSkeleton = nullptr;
    headBone = -1;
    Entity::DeactivatePhysics(manager);
}

bool SCAvatarBase::IsLoaded() const { return model != nullptr && model->GetLoadLevel() == kAvatarPartInstalled; }

bool SCAvatarBase::ReadViewEye(qvMathVec& eye, float& lodFactor) {
    const SCCameraHooks& camera = SCGetHooks().camera;
    return camera.viewEye != nullptr && camera.viewEye(eye, lodFactor);
}

bool SCAvatarBase::ReadCameraFlags(uint32_t& flags) {
    const SCCameraHooks& camera = SCGetHooks().camera;
    uint8_t seatByte = 0;
    return camera.currentView != nullptr && camera.currentView(flags, seatByte);
}

// The distances must descend, since the first one exceeded decides. With the defaults 150, 10 and
// 0, a scaled distance of 200 gives 0 (far), 50 gives 1 (middle) and 5 gives 2 (near). Without a
// camera the figure counts as far and is neither updated nor drawn.
int32_t SCAvatarBase::GetLodLevel() {
    qvMathVec eye;
    float factor = 1.0f;
    if (!ReadViewEye(eye, factor)) {
        return kSCAvatarLodFar;
    }
    const float d = std::sqrt(DistanceSquaredTo(eye)) * factor;
    for (int32_t i = 0; i < 3; ++i) {
        if (d > lodDistances[i]) {
            return i;
        }
    }
    return kSCAvatarLodFar;
}

float SCAvatarBase::DistanceSquaredTo(const qvMathVec& point) const {
    qvMathVec at = matrix.row[3];
    // The point is relative to the world origin, so a matrix that is not yet local has the origin
    // taken off first.
    if (matrixIsLocal == 0) {
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        at = {at.x - origin.x, at.y - origin.y, at.z - origin.z, 1.0f};
    }
    const float dx = at.x - point.x;
    const float dy = at.y - point.y;
    const float dz = at.z - point.z;
    return dx * dx + dy * dy + dz * dz;
}

int32_t SCAvatarBase::GetRenderLayer() { return kSCAvatarLayer; }

void SCAvatarBase::Update(void* context, float dt, float t) {
    detailLevel = GetLodLevel();
    // A far figure stops here: no player is built, no listener runs and the pose stays as it was.
    // Changes of skeleton or look are picked up when it comes nearer, because they are found by
    // comparison with recorded values.
    if (detailLevel == kSCAvatarLodFar) {
        return;
    }
    if (model && model->skeleton && model->skeleton != recordedSkeleton) {
        RebuildPlayer(model->skeleton, model->skeletonSize);
    }
    // Any difference from the recorded value means a new installation. This comes before the face
    // step because OnModelInstalled sets faceChanged, so the face is handled in the same update.
    if (model && model->installToggle != installToggle) {
        OnModelInstalled();
        installToggle = model->installToggle;
    }
    for (SCAvatarListener* l = listeners; l; l = l->next) {
        if (l->enabled) {
            l->Update(dt, t);
        }
    }
    if (faceChanged) {
        ApplyFace();
    }
    Actor::Update(context, dt, t);
    const float step = AnimationStep(dt);
    // A negative step keeps the last pose; the driver figure returns one on frames it skips.
    // UpdateDisplay still runs, so the figure goes on moving with its matrix.
    if (player && step >= 0.0f) {
        qvAnimEvaluatePose(player, step);
    }
    UpdateDisplay();
    for (SCAvatarListener* l = listeners; l; l = l->next) {
        l->AfterUpdate();
    }
}

// The old player is dropped before the skeleton it refers to is detached. Listeners are called
// even when no new player could be made, so they can let go of the old one, and they run before
// the head bone is looked up, so it is still -1 for them.
void SCAvatarBase::RebuildPlayer(const uint8_t* skeletonEntry, uint32_t size) {
    player = nullptr;
    skeleton.Detach();
    headBone = -1;
    // The skeleton data follows an entry header. Testing the size first also keeps the unsigned
    // subtraction from wrapping round.
    if (skeletonEntry && size > kAvatarSkeletonEntryHeader &&
        skeleton.Validate(skeletonEntry + kAvatarSkeletonEntryHeader, size - kAvatarSkeletonEntryHeader)) {
        CreatePlayer();
    }
    for (SCAvatarListener* l = listeners; l; l = l->next) {
        l->OnPlayerRebuilt();
    }
    // Recorded even when validation failed, so that an unusable entry is not tried again at each
    // update.
    recordedSkeleton = skeletonEntry;
    if (player) {
        SetHeadBone(kSCAvatarHeadBone);
    }
}

bool SCAvatarBase::CreatePlayer() {
    if (!model || !model->boneBuffer || !skeleton.IsAttached()) {
        return false;
    }
    player = qvAnimPlayer::Create(skeleton.GetBoneCount(), kAvatarBoneChannels, model->boneBuffer, model->boneBufferSize);
    if (player) {
        player->SetSkeleton(&skeleton);
        // The reference pose until an animation is played.
        qvAnimEvaluatePose(player, 0.0f);
    }
    return player != nullptr;
}

void SCAvatarBase::SetHeadBone(const char* name) {
    headBone = player ? skeleton.FindBone(qvAnimNameId(name)) : -1;
}

// A skin matrix carries points from the reference pose to the current one, so the bone's reference
// position is needed first. When the skeleton stores plain vectors the inverse bind is a pure
// shift and is negated: (0, -1.5, 0) gives a bone at height 1.5. Otherwise the full matrix is
// inverted and its translation taken.
bool SCAvatarBase::GetBonePosition(int32_t bone, qvMathVec& out) const {
    if (!player || bone < 0 || bone >= skeleton.GetBoneCount()) {
        return false;
    }
    qvMathVec bind;
    if (skeleton.GetFlags() & kAnimSkeletonBindVectors) {
        const qvMathVec v = skeleton.GetInverseBindVector(bone);
        bind = {-v.x, -v.y, -v.z, 1.0f};
    } else {
        qvMathMatrix inverse;
        qvMathMatrix model;
        skeleton.GetInverseBindMatrix(bone, inverse);
        qvMathMatrixInverse(inverse, model);
        bind = qvMathMat44GetTranslation(model);
    }
    out = qvMathMat44TransformPoint(bind, player->GetBoneMatrices()[bone]);
    return true;
}

// The parts receive a pointer to the player's matrices, not a copy, so the model's bone buffer
// must stay intact as long as they are drawn with it.
void SCAvatarBase::ApplySkin(const qvMathMatrix& figure) {
    displayMatrix = figure;
    if (!player || !model) {
        return;
    }
    const qvMathMatrix* skin = player->GetBoneMatrices();
    const int32_t bones = player->GetBoneCount();
    auto pose = [skin, bones](CAvatarPart& part) {
        if (part.mainInstance && part.mainInstance->instance) {
            part.mainInstance->instance->palette = skin;
            part.mainInstance->instance->paletteCount = bones;
        }
    };
    pose(model->body);
    pose(model->lod);
    pose(model->seatBelt);
    // The loop stops before the helmet, which is not skinned: it is placed as a rigid piece by the
    // head's matrix below.
    for (int32_t i = 0; i < AVATAR_PART_HELMET; ++i) {
        pose(model->parts[i]);
    }
    if (headBone >= 0) {
        qvMathMatrix head;
        qvMathMatrixMultiply(head, skin[headBone], figure);
        SetHeadTransform(head);
    }
}

void SCAvatarBase::SetHeadTransform(const qvMathMatrix& m) {
    if (model) {
        model->parts[AVATAR_PART_HELMET].SetTransform(m);
    }
}

void SCAvatarBase::ApplyFace() {
    // The face-modifier clips need the figure's animation player, which the sample figures lack: the
    // face keeps its neutral pose.
    ++faceBuilds;
    faceChanged = 0;
}

bool SCAvatarBase::Draw(qvRenderScene* scene) {
    if (!model || visibility < 1 || (flags & kSCEntityVisible) == 0) {
        return true;
    }
    if (detailLevel == kSCAvatarLodNear) {
        model->RegisterNear(scene);
    } else if (detailLevel == kSCAvatarLodMiddle) {
        model->RegisterFar(scene);
    }
    return true;
}

void SCAvatarBase::UpdateDisplay() {
    qvMathMatrix m = matrix;
    if (matrixIsLocal == 0) {
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        m.row[3] = {m.row[3].x - origin.x, m.row[3].y - origin.y, m.row[3].z - origin.z, 1.0f};
    }
    displayDirty = 0;
    if (model) {
        // The order matters: SetTransform places the whole model, then ApplySkin moves the helmet
        // to the head. Without a head bone the helmet keeps the figure's own placement.
        model->SetTransform(m);
        ApplySkin(m);
    }
}

void SCAvatarBase::OnModelInstalled() {
    for (SCAvatarListener* l = listeners; l; l = l->next) {
        l->OnModelInstalled();
    }
    translucencySlot = -1;
    faceChanged = 1;
}

// Nothing is done when the state already holds, which makes the calls from each draw cheap.
// Without a model headShown is left unchanged.
void SCAvatarBase::ShowHead(bool shown) {
    const uint8_t value = shown ? 1 : 0;
    if (!model || headShown == value) {
        return;
    }
    for (int32_t part : kHeadParts) {
        model->SetPartVisible(part, shown);
    }
    headShown = value;
}

void SCAvatarBase::CopyPlayerLighting() {
    if (!model) {
        lightLevel = 0;
        return;
    }
    // Large shoes are tested first, so a woman's body wearing them gives 2, not 1.
    if (GetAvatarService().HasLargeShoes(*this)) {
        lightLevel = 2;
        return;
    }
    lightLevel = model->GetBodyGender() == kAvatarFemale ? 1 : 0;
}

void SCAvatarBase::BuildConfiguration(AvatarConfiguration& out) {
    // Reset comes before the model test, so a figure without a model yields a cleared
    // configuration rather than what the caller's object held. Items that are not set are written
    // as id 0.
    out.Reset();
    if (!model) {
        return;
    }
    out.SetStyleID(model->style ? model->style->id : 0);
    out.SetSkinID(model->skin ? model->skin->id : 0);
    out.SetEyeID(model->eye ? model->eye->id : 0);
    out.SetBodyID(model->body.item ? model->body.item->id : 0);
    for (int32_t set = 0; set < kAvatarClotheSetCount; ++set) {
        for (int32_t part = 0; part < kAvatarPartCount; ++part) {
            out.SetClotheID(set, part, model->GetClothingId(set, part));
            out.SetColorID(set, part, model->GetColourId(set, part));
        }
    }
    for (int32_t i = 0; i < kSCAvatarFaceParams; ++i) {
        out.SetFaceParam(i, static_cast<uint8_t>(faceParams[i] & 0xFF));
    }
    out.SetWearMotoClothesOnBike(model->bikeClothes != 0);
}

void SCAvatarBase::SetSkin(const AvatarSkinEntry* skin) {
    if (model) {
        model->SetSkin(skin);
    }
}

void SCAvatarBase::SetDefaultLodDistances() { std::copy(kSCAvatarLodDefaults, kSCAvatarLodDefaults + 3, lodDistances); }

void SCAvatarBase::SetSeatedLodDistances() { std::copy(kSCAvatarLodSeated, kSCAvatarLodSeated + 3, lodDistances); }

void SCAvatarBase::SetLodDistance(int32_t index, float value) {
    if (index >= 0 && index < 3) {
        lodDistances[index] = value;
    }
}

// A counter, not a switch: from 1, a raise and then a lower leave it at 1 and still shown, and one
// more lower hides the figure. Because it stops at 0, a single raise shows it again however often
// it was lowered.
void SCAvatarBase::ChangeVisibility(bool raise) {
    if (raise) {
        ++visibility;
    } else if (visibility > 0) {
        --visibility;
    }
}

int32_t SCAvatarBase::GetFaceParam(int32_t index) const {
    return index >= 0 && index < kSCAvatarFaceParams ? faceParams[index] : 0;
}

void SCAvatarBase::SetFaceParam(int32_t index, int32_t value) {
    if (index < 0 || index >= kSCAvatarFaceParams) {
        return;
    }
    // The limit works on the upper side: 20 is stored as 15.
    faceParams[index] = std::min(value, kSCAvatarFaceMax);
    faceChanged = 1;
}

// Appends at the end, so listeners are called in the order they were added. The listener must not
// be in a list already, since its next pointer is reused. The closing call lets one added late
// take up a player that already exists.
void SCAvatarBase::AddListener(SCAvatarListener* listener) {
    if (!listener) {
        return;
    }
    listener->next = nullptr;
    SCAvatarListener** at = &listeners;
    while (*at) {
        at = &(*at)->next;
    }
    *at = listener;
    listener->OnPlayerRebuilt();
}

void SCAvatarBase::RemoveListener(SCAvatarListener* listener) {
    for (SCAvatarListener** at = &listeners; *at; at = &(*at)->next) {
        if (*at == listener) {
            *at = listener->next;
            // The update loops read next after each call, so a listener that removes itself from
            // inside its own callback ends that round for those behind it.
            listener->next = nullptr;
            listener->OnPlayerRebuilt();
            return;
        }
    }
}

void SCAvatarBase::SetPartVisible(int32_t part, bool visible) {
    if (model) {
        model->SetPartVisible(part, visible);
    }
}

void SCAvatarBase::ReleaseClothingPart(int32_t part) {
    if (model && part >= 0 && part < kAvatarPartCount) {
        model->parts[part].Release();
    }
}

void SCAvatarBase::ReleaseSeatBeltPart() {
    if (model) {
        model->seatBelt.Release();
    }
}

void SCAvatarBase::ChooseLightSetInCar(const CarState* car) {
    GServiceDatabase& database = GetDatabaseService();
    const SCCarHooks& hooks = SCGetHooks().cars;
    const uint8_t* row = database.FindVehicle(hooks.databaseId ? hooks.databaseId(car) : -1);
    if (!row || database.IsVehicleOfClass(row, kDbMotorbikeClassTextId)) {
        SetLightSetC();
        return;
    }
    const char* body = dbReadRef<const char>(row, kDbCarBodyText);
    // The body text is turned back into its string id and compared by id. A row without body text
    // gives 0, which matches neither convertible id and so ends in set A.
    const uint64_t id = body ? database.GetIdOfString(database.GetTextList(DB_CARS), body) : 0;
    if (id == kSCConvertibleTextIds[0] || id == kSCConvertibleTextIds[1]) {
        SetLightSetB();
    } else {
        SetLightSetA();
    }
}

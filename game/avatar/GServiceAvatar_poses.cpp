// The low-detail poses: the fixed posture the bodies and clothes take in the impostor pictures, one per
// gender, made once at Init from the low-detail pose animation over each body's skeleton.

#include <algorithm>

#include "avatar/AvatarBnk.h"
#include "avatar/GServiceAvatar.h"
#include "frame/GGameLibrary.h"
#include "qvAnim/qvAnimClip.h"
#include "qvAnim/qvAnimInstance.h"
#include "qvAnim/qvAnimPlayer.h"
#include "qvAnim/qvAnimSkeleton.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int32_t kFemalePose = 0;
constexpr int32_t kMalePose = 1;
constexpr float kPoseEvaluationTime = 1.0f;

// The clip played on a one-channel player over the body's skeleton, its skin matrices copied into the
// pose. False (the pose untouched) without a sound skeleton entry of that name.
bool PoseBody(const AvatarBnk& bank, const char* name, const qvAnimClip& clip, qvMathMatrix (&pose)[kAvatarPoseBones]) {
    uint32_t size = 0;
    const uint8_t* entry = bank.FindXsb(name, &size);
    qvAnimSkeleton skeleton;
    if (!entry || size <= kAvatarSkeletonEntryHeader ||
        !skeleton.Validate(entry + kAvatarSkeletonEntryHeader, size - kAvatarSkeletonEntryHeader)) {
        QV_LOG_WARN(g_gameLibrary, "GServiceAvatar: no skeleton of %s for the low-detail pose", name);
        return false;
    }
    const int32_t bones = skeleton.GetBoneCount();
    const size_t bytes = qvAnimPlayer::GetSize(bones, 1);
    void* block = qvMemAllocAligned(bytes, 16);
    qvAnimPlayer* player = block ? qvAnimPlayer::Create(bones, 1, block, bytes) : nullptr;
    if (!player) {
        qvMemFree(block);
        return false;
    }
    player->SetSkeleton(&skeleton);
    qvAnimPlayRequest request;
    request.key = 0;
    request.kind = kAnimKindBareClip;
    request.object = &clip;
    request.options = kAnimOptionLooped;
    player->Play(request);
    qvAnimEvaluatePose(player, kPoseEvaluationTime);
    const qvMathMatrix* matrices = player->GetBoneMatrices();
    std::copy(matrices, matrices + std::min(bones, kAvatarPoseBones), pose);
    qvMemFree(block);
    return true;
}

}  // namespace

const qvMathMatrix* GServiceAvatar::GetLodPose(int32_t gender) const {
    if (gender == kAvatarMale) {
        return lodPoses[kMalePose];
    }
    return gender == kAvatarFemale ? lodPoses[kFemalePose] : nullptr;
}

void GServiceAvatar::ResetLodPoses() {
    for (auto& pose : lodPoses) {
        for (qvMathMatrix& matrix : pose) {
            qvMathMat44Identity(matrix);
        }
    }
}

void GServiceAvatar::BuildLodPoses() {
    const AvatarHooks& hooks = GetAvatarHooks();
    uint32_t size = 0;
    const uint8_t* data = hooks.loadLodPoseAnimation ? hooks.loadLodPoseAnimation(&size) : nullptr;
    qvAnimClip clip;
    AvatarTexturedBnk* bodies = bankSet.GetBodies();
    if (data && !clip.Validate(data, size)) {
        QV_LOG_ERR(g_gameLibrary, "GServiceAvatar: the low-detail pose animation (%u bytes) is not a sound clip", size);
    } else if (data && bodies) {
        // The bank is held while its skeletons are read.
        bodies->AddUser();
        PoseBody(*bodies, "MAN_BODY", clip, lodPoses[kMalePose]);
        PoseBody(*bodies, "WOMAN_BODY", clip, lodPoses[kFemalePose]);
        bodies->RemoveUser();
    }
    if (hooks.unloadLodPoseAnimation) {
        hooks.unloadLodPoseAnimation();
    }
}

/*
 * Runs one pedestrian's animation in memory taken once and reused. Construct allocates the bone
 * buffer, BindSkeleton builds the player inside it, Play and Evaluate drive that player, and
 * Release ends the binding with the last reference. Until a skeleton is bound there is no player,
 * and Play and Evaluate do nothing.
 */
#include "world/PedestrianAnimRecord.h"

#include "qvMemMaster/qvMemHeap.h"
#include "world/GServicePedestrian.h"

namespace {

constexpr size_t kBoneBufferAlignment = 16;
constexpr int32_t kNoSet = 2;
// Any change of clip fades from the clip playing (which keeps playing) into the new one.
const qvAnimTransition kPedestrianTransition = {kAnimTargetAny, kAnimModePlay, kAnimModePlay, kPedestrianBlendTime};

}  // namespace

PedestrianAnimRecord::~PedestrianAnimRecord() { qvMemFree(boneBuffer); }

void PedestrianAnimRecord::Construct(int32_t maxBones) {
    // A second call keeps the buffer already held, whatever its maxBones. A refused allocation
    // still marks the record constructed, so BindSkeleton tests the buffer itself.
    if (maxBones > 0 && !boneBuffer) {
        bufferSize = qvAnimPlayer::GetSize(maxBones, kPedestrianChannels);
        boneBuffer = static_cast<uint8_t*>(qvMemAllocAligned(bufferSize, kBoneBufferAlignment));
        if (!boneBuffer) {
            bufferSize = 0;
        }
    }
    constructed = 1;
}

bool PedestrianAnimRecord::BindSkeleton(int32_t newSet) {
    if (!boneBuffer) {
        return false;
    }
    // Binding the same set again succeeds with the player untouched; another set has to wait until
    // Release clears the skeleton.
    if (newSet == set && skeleton) {
        return true;
    }
    if (skeleton || newSet < 0 || newSet >= kPedestrianSets) {
        return false;
    }
    const qvAnimSkeleton& candidate = GetPedestrianService().bank.sets[newSet].skeleton;
    if (!candidate.IsAttached()) {
        return false;
    }
    player = qvAnimPlayer::Create(candidate.GetBoneCount(), kPedestrianChannels, boneBuffer, bufferSize);
    if (!player) {
        return false;
    }
    player->SetSkeleton(&candidate);
    set = newSet;
    skeleton = &candidate;
    return true;
}

void PedestrianAnimRecord::Play(int32_t key, const qvAnimClip* clip) {
    if (!player || !clip || !clip->IsAttached()) {
        return;
    }
    qvAnimPlayRequest request;
    request.channel = 0;
    request.key = key;
    request.kind = kAnimKindBareClip;
    request.object = clip;
    request.options = kAnimOptionLooped;
    request.transitionCount = 1;
    request.transitions = &kPedestrianTransition;
    player->Play(request);
}

void PedestrianAnimRecord::Evaluate(float dt) {
    if (player) {
        qvAnimEvaluatePose(player, dt);
    }
}

void PedestrianAnimRecord::Release() {
    // Users of the record raise references themselves. The player lies inside boneBuffer, which is
    // kept for the next bind, so dropping the pointer is enough.
    if (--references <= 0) {
        references = 0;
        player = nullptr;
        set = kNoSet;
        skeleton = nullptr;
        tag = -1;
    }
}

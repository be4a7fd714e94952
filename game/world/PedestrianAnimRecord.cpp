#include "world/PedestrianAnimRecord.h"

#include "qvMemMaster/qvMemHeap.h"
#include "world/GServicePedestrian.h"

namespace {

constexpr size_t kBoneBufferAlignment = 16;
constexpr int32_t kNoSet = 2;

}  // namespace

PedestrianAnimRecord::~PedestrianAnimRecord() { qvMemFree(boneBuffer); }

void PedestrianAnimRecord::Construct(int32_t maxBones) {
    if (maxBones > 0 && !boneBuffer) {
        bufferSize = qvAnimPlayer::GetSize(maxBones, 1);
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
    player = qvAnimPlayer::Create(boneBuffer, bufferSize, 1, candidate);
    if (!player) {
        return false;
    }
    set = newSet;
    skeleton = &candidate;
    return true;
}

void PedestrianAnimRecord::Play(const void* animation) {
    if (player) {
        qvAnimBlendPose(player, animation, kPedestrianBlendTime, kPedestrianPlayFlags);
    }
}

void PedestrianAnimRecord::Evaluate(float dt) {
    if (player) {
        qvAnimEvaluatePose(player, dt);
    }
}

void PedestrianAnimRecord::Release() {
    if (--references <= 0) {
        references = 0;
        player = nullptr;
        set = kNoSet;
        skeleton = nullptr;
        tag = -1;
    }
}

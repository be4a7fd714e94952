#include "qvAnim/qvAnimPlayer.h"

#include <new>

#include "qvAnim/qvAnimLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr size_t kMatrixAlignment = 16;
constexpr size_t kMatricesOffset = (sizeof(qvAnimPlayer) + kMatrixAlignment - 1) / kMatrixAlignment * kMatrixAlignment;
static_assert(kMatricesOffset <= kAnimPlayerHeaderSize, "the player record and its padding fit the header");

void SetBindPose(qvAnimPlayer& player) {
    for (int i = 0; i < player.GetBoneCount(); ++i) {
        qvMathMatrix& m = player.matrices[i];
        m = qvMathMatrix{};
        m[0].x = m[1].y = m[2].z = m[3].w = 1.0f;
    }
}

}  // namespace

size_t qvAnimPlayer::GetSize(int bones, int layers) {
    return static_cast<size_t>(bones < 0 ? 0 : bones) * kAnimBoneMatrixSize + kAnimPlayerHeaderSize +
           static_cast<size_t>(layers > 1 ? layers - 1 : 0) * kAnimPlayerHeaderSize;
}

qvAnimPlayer* qvAnimPlayer::Create(void* buffer, size_t size, int layers, const qvAnimSkeleton& skeleton) {
    QV_GUARD_RET(qvAnimGetLibrary(), buffer && reinterpret_cast<uintptr_t>(buffer) % kMatrixAlignment == 0, nullptr,
                 "qvAnimPlayer::Create: buffer missing or not 16-byte aligned");
    QV_GUARD_RET(qvAnimGetLibrary(), layers == 1, nullptr, "qvAnimPlayer::Create: %d layers, only 1 is played", layers);
    QV_GUARD_RET(qvAnimGetLibrary(), size >= GetSize(skeleton.GetBoneCount(), layers), nullptr,
                 "qvAnimPlayer::Create: %zu bytes for %d bones, %zu needed", size, skeleton.GetBoneCount(),
                 GetSize(skeleton.GetBoneCount(), layers));
    qvAnimPlayer* player = new (buffer) qvAnimPlayer();
    player->skeleton = skeleton;
    player->layers = layers;
    player->matrices = reinterpret_cast<qvMathMatrix*>(static_cast<uint8_t*>(buffer) + kMatricesOffset);
    SetBindPose(*player);
    return player;
}

void qvAnimBlendPose(qvAnimPlayer* player, const void* animation, float blendTime, uint32_t flags) {
    if (!player) {
        return;
    }
    player->animation = animation;
    player->blendTime = blendTime;
    player->flags = flags;
    player->time = 0.0f;
}

void qvAnimEvaluatePose(qvAnimPlayer* player, float dt) {
    if (!player) {
        return;
    }
    player->time += dt;
    SetBindPose(*player);
}

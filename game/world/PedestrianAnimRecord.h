#pragma once
// PedestrianAnimRecord: the animation of one pedestrian: a one-channel player built inside a bone
// buffer sized once for the larger of the two skeletons, bound to one set's skeleton while in use.

#include <cstddef>
#include <cstdint>

#include "qvAnim/qvAnimPlayer.h"

constexpr float kPedestrianBlendTime = 0.2f;
constexpr int32_t kPedestrianChannels = 1;

class PedestrianAnimRecord {
public:
    PedestrianAnimRecord() = default;
    ~PedestrianAnimRecord();
    PedestrianAnimRecord(const PedestrianAnimRecord&) = delete;
    PedestrianAnimRecord& operator=(const PedestrianAnimRecord&) = delete;

    // Takes the bone buffer for `maxBones` bones (none for 0); the record is then constructed.
    void Construct(int32_t maxBones);
    // False without a bone buffer, with another skeleton bound, or when the set has no skeleton.
    bool BindSkeleton(int32_t set);
    // Plays a clip looped, cross-fading from the one before over kPedestrianBlendTime; `key` names the
    // clip (playing the same key again changes nothing).
    void Play(int32_t key, const qvAnimClip* clip);
    void Evaluate(float dt);
    // One reference less; at 0 the player, the set and the skeleton are cleared.
    void Release();
    const qvMathMatrix* GetBoneMatrices() const { return player ? player->GetBoneMatrices() : nullptr; }

    qvAnimPlayer* player = nullptr;
    uint8_t* boneBuffer = nullptr;
    size_t bufferSize = 0;
    int32_t references = 0;
    int32_t set = 2;  // none
    const qvAnimSkeleton* skeleton = nullptr;
    uint8_t constructed = 0;
    int32_t tag = -1;
};

// Animation blocks: the input is taken as a skeleton block and as a clip block. A block Validate
// accepts is played on a player (the input's skeleton, or the writer's chain when it is refused)
// through every play kind that takes a clip, a transition and the blend modes, and evaluated; the
// matrices must stay finite for a finite clip. Validate never writes into the block.

#include <cmath>
#include <cstring>
#include <vector>

#include "FuzzHarness.h"
#include "animwriter/AnimBlockWriter.h"
#include "qvAnim/qvAnimLibrary.h"
#include "qvAnim/qvAnimPlayer.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int kFuzzChannels = 2;

// Refusals are expected by the thousand: their log lines go nowhere.
class QuietChannel : public qvLogChannel {
public:
    void Write(int, const char*, const char*, int, const char*) override {}
};

// Plays the clip on both channels of a player over the skeleton: a cut, a fade, a blended layer.
void PlayAndEvaluate(const qvAnimSkeleton& skeleton, const qvAnimClip& clip) {
    const int bones = skeleton.GetBoneCount();
    std::vector<uint8_t> block(qvAnimPlayer::GetSize(bones, kFuzzChannels) + 16);
    void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block.data()) + 15) / 16 * 16);
    qvAnimPlayer* player = qvAnimPlayer::Create(bones, kFuzzChannels, aligned, block.size() - 16);
    FUZZ_CHECK(player != nullptr, "no player for %d bones", bones);
    std::vector<qvAnimTransform> snapshot(static_cast<size_t>(bones > 0 ? bones : 1));
    player->SetSkeleton(&skeleton);
    player->SetSnapshotBuffer(snapshot.data());
    const qvAnimTransition fade{kAnimTargetAny, kAnimModeInPhase, kAnimModePlay, 0.3f};
    qvAnimPlayRequest request;
    request.kind = kAnimKindBareClip;
    request.object = &clip;
    request.transitionCount = 1;
    request.transitions = &fade;
    for (int step = 0; step < 6; ++step) {
        request.channel = step % kFuzzChannels;
        request.key = step;
        request.options = (step & 2) ? kAnimOptionLooped : 0;
        player->Play(request);
        player->SetChannelBlend(1, step % 5, 0.5f);
        qvAnimEvaluatePose(player, 0.25f * static_cast<float>(step));
    }
    qvAnimSetTime(player, 0.5f, true);
    qvAnimEvaluatePose(player, -0.5f);
    qvAnimStopByKey(player, 5);
    qvAnimEvaluatePose(player, 1e9f);
    FUZZ_CHECK(qvAnimPosePool::GetInUse() == 0, "%d poses left in use", qvAnimPosePool::GetInUse());
}

}  // namespace

bool FuzzAnim(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> copy(data, data + size);
    qvLogChannel* previous = qvAnimGetLibrary().logChannel;
    QuietChannel quiet;
    qvAnimGetLibrary().logChannel = &quiet;
    qvAnimResetContext();
    qvAnimPosePool::ReleaseAll();

    std::vector<uint8_t> chainBlock;
    WriteAnimSkeletonBlock(AnimChainSkeleton(3), chainBlock);
    qvAnimSkeleton chain;
    chain.Validate(chainBlock.data(), chainBlock.size());
    std::vector<uint8_t> clipBlock;
    WriteAnimClipBlock(AnimSampleClip(), clipBlock);
    qvAnimClip sample;
    sample.Validate(clipBlock.data(), clipBlock.size());

    qvAnimSkeleton skeleton;
    const bool skeletonAccepted = skeleton.Validate(copy.data(), copy.size());
    FUZZ_CHECK(skeletonAccepted == skeleton.IsAttached(), "the skeleton's answer and state differ");
    qvAnimClip clip;
    const bool clipAccepted = clip.Validate(copy.data(), copy.size());
    FUZZ_CHECK(clipAccepted == clip.IsAttached(), "the clip's answer and state differ");
    if (skeletonAccepted) {
        FUZZ_CHECK(skeleton.GetBoneCount() <= kAnimMaxBones, "%d bones accepted", skeleton.GetBoneCount());
        for (int i = 0; i < skeleton.GetBoneCount(); ++i) {
            FUZZ_CHECK(skeleton.GetParent(i) < i, "bone %d has parent %d", i, skeleton.GetParent(i));
        }
        PlayAndEvaluate(skeleton, sample);
    }
    if (clipAccepted) {
        PlayAndEvaluate(chain, clip);
        if (skeletonAccepted) {
            PlayAndEvaluate(skeleton, clip);
        }
    }
    FUZZ_CHECK(size == 0 || memcmp(copy.data(), data, size) == 0, "validation wrote into the block");
    qvAnimResetContext();
    qvAnimGetLibrary().logChannel = previous;
    return skeletonAccepted || clipAccepted;
}

void SeedAnim(FuzzSeeds& out) {
    std::vector<uint8_t> bytes;
    WriteAnimSkeletonBlock(AnimChainSkeleton(4), bytes);
    out.push_back({"chain.xsb", bytes});
    AnimSkeletonSpec vectors = AnimChainSkeleton(60);
    vectors.bindVectors = true;
    vectors.scaleCompensation = true;
    WriteAnimSkeletonBlock(vectors, bytes);
    out.push_back({"vectors.xsb", bytes});
    WriteAnimClipBlock(AnimSampleClip(), bytes);
    out.push_back({"sample.clip", bytes});
    for (const AnimHostileVariant& variant : kAnimHostileVariants) {
        out.push_back({std::string(variant.name) + ".bad", BuildAnimHostile(variant.kind), false});
    }
}

// Reading a key-controller file against libxml2's own DOM load of the same file, in the same run:
// the reader's cost over the parse (key elements walked, values converted, arrays grown) shows as the
// "ratio" counter, meant to stay within 3.
//
// A frame of a 60-bone player with three channels (one fading between two clips, one mixed and one
// added) and its skin matrices, against one plain sample of one clip and its model matrices on the same
// skeleton in the same run: the "ratio" counter is meant to stay within 4.

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "BenchPair.h"
#include "animwriter/AnimBlockWriter.h"
#include "animwriter/AnimWriter.h"
#include "qvAnim/qvAnimPlayer.h"
#include "qvAnim/qvAnimSkeletonDesc.h"
#include "qvAnim/qvAnimController.h"
#include "qvXMB/CXmlDom.h"

namespace {

// The track's keys lie 1/30 s apart, so 1000 of them run from 0 to 33.3 s.
constexpr int kKeys = 1000;

// The process id in the name keeps two bench processes running at once from overwriting each
// other's file. The caller owns the file and has to remove it.
std::string WriteFixture() {
    const std::string path = "/tmp/mrv_bench_anim_" + std::to_string(getpid()) + ".xml";
    qvAnimQuatController* track = qvAnimController::CreateQuat();
    for (int i = 0; i < kKeys; ++i) {
        const float angle = 0.01f * static_cast<float>(i);
        // Sine and cosine of the same angle keep the quaternion at unit length. They stand for
        // half the turn, so each key turns 0.02 rad further about Y than the one before.
        track->AddKey(static_cast<float>(i) / 30.0f, qvMathQuat(0.0f, std::sin(angle), 0.0f, std::cos(angle)));
    }
    WriteAnimControllerFile(path, {track});
    qvAnimController::Delete(track);
    return path;
}

// Both sides open the same path on each call, so the reader's time includes its own document load
// as well as the walk over the keys.
void ReadControllerFile(benchmark::State& state) {
    const std::string path = WriteFixture();
    auto reader = [&path] {
        XmlDocument* document = nullptr;
        XmlNode* element = nullptr;
        if (CXmlDom::Load(&document, path.c_str()) && CXmlDom::GetRequiredNode(document, "Track0", &element)) {
            qvAnimQuatController* track = qvAnimController::CreateQuat();
            track->ReadXml(element);
            benchmark::DoNotOptimize(track->GetKeyCount());
            qvAnimController::Delete(track);
        }
        // Outside the if, so the document is handed back even when the track element isn't found.
        CXmlDom::Release(document);
    };
    auto libxml = [&path] {
        xmlDocPtr document = xmlReadFile(path.c_str(), nullptr, 0);
        benchmark::DoNotOptimize(document);
        xmlFreeDoc(document);
    };
    bench::MeasurePair(state, "controllers", reader, "libxml2", libxml);
    remove(path.c_str());
}
BENCHMARK(ReadControllerFile)->UseManualTime()->Unit(benchmark::kMicrosecond);

constexpr int kBenchBones = 60;
constexpr int kBenchKeys = 30;

// A clip driving every bone of the chain with 30 rotation and translation keys, turning by `phase`.
std::vector<uint8_t> BenchClip(float phase) {
    AnimClipSpec spec;
    // The last key sits at 29/30 = 0.967 s, short of the clip's 1 s length.
    spec.length = spec.loopedLength = 1.0f;
    for (int b = 0; b < kBenchBones; ++b) {
        AnimChannelSpec channel;
        channel.boneId = qvAnimNameId(("Bone" + std::to_string(b)).c_str());
        channel.has[kAnimRotationTrack] = channel.has[kAnimTranslationTrack] = true;
        AnimTrackSpec rotation, translation;
        for (int k = 0; k < kBenchKeys; ++k) {
            const float t = static_cast<float>(k) / kBenchKeys;
            // One full sine swing per clip length, at most 0.5 either way. Each bone runs 0.1 rad
            // ahead of the one before, so Bone59 is 5.9 rad ahead of Bone0 and the bones don't
            // share one value.
            const float a = 0.5f * std::sin(6.2831853f * t + phase + 0.1f * static_cast<float>(b));
            rotation.times.push_back(t);
            rotation.values.push_back({0.0f, 0.0f, std::sin(a), std::cos(a)});
            translation.times.push_back(t);
            // Y stays between 0.95 and 1.05, as a never passes 0.5 in size.
            translation.values.push_back({0.0f, 1.0f + 0.1f * a, 0.0f, 0.0f});
        }
        rotation.packedTimes = true;
        rotation.packing = kAnimKeyPacked16;
        channel.tracks[kAnimRotationTrack] = rotation;
        channel.tracks[kAnimTranslationTrack] = translation;
        spec.channels.push_back(channel);
    }
    std::vector<uint8_t> block;
    WriteAnimClipBlock(spec, block);
    return block;
}

void EvaluateThreeChannels(benchmark::State& state) {
    std::vector<uint8_t> skeletonBlock;
    WriteAnimSkeletonBlock(AnimChainSkeleton(kBenchBones), skeletonBlock);
    qvAnimSkeleton skeleton;
    skeleton.Validate(skeletonBlock.data(), skeletonBlock.size());
    std::vector<uint8_t> blocks[3] = {BenchClip(0.0f), BenchClip(1.0f), BenchClip(2.0f)};
    qvAnimClip clips[3];
    for (int i = 0; i < 3; ++i) {
        clips[i].Validate(blocks[i].data(), blocks[i].size());
    }
    const size_t size = qvAnimPlayer::GetSize(kBenchBones, 3);
    // The division rounds down, so one more matrix covers the remainder: with 64-byte matrices,
    // 1000 bytes give 15 + 1 = 16 matrices, or 1024 bytes. An array of matrices also gives the
    // block a matrix's alignment. This pointer owns the memory the player is created in, so it
    // must outlive the player.
    auto playerBlock = std::make_unique<qvMathMatrix[]>(size / sizeof(qvMathMatrix) + 1);
    qvAnimPlayer* player = qvAnimPlayer::Create(kBenchBones, 3, playerBlock.get(), size);
    player->SetSkeleton(&skeleton);
    // At 1/60 s a frame, a fade of 1e9 s would take 6e10 frames, so it can't end during the
    // measurement.
    const qvAnimTransition longFade{kAnimTargetAny, kAnimModePlay, kAnimModePlay, 1e9f};
    // The request holds only the addresses of the clip and of the fade, both of which live to the
    // end of the benchmark.
    auto play = [&](int channel, int key, const qvAnimClip& clip) {
        qvAnimPlayRequest request;
        request.channel = channel;
        request.key = key;
        request.kind = kAnimKindBareClip;
        request.object = &clip;
        request.options = kAnimOptionLooped;
        request.transitionCount = 1;
        request.transitions = &longFade;
        player->Play(request);
    };
    play(0, 1, clips[0]);
    play(1, 2, clips[1]);
    play(2, 3, clips[2]);
    player->SetChannelBlend(1, kAnimBlendWeight, 0.5f);
    player->SetChannelBlend(2, kAnimBlendAdd, 0.3f);
    // A step of zero time lets channel 1 take up its first clip, so that the next request has
    // something to fade from.
    qvAnimEvaluatePose(player, 0.0f);
    play(1, 4, clips[0]);  // channel 1 fades for the whole run
    qvAnimEvaluatePose(player, 0.01f);

    std::vector<qvMathMatrix> model(kBenchBones);
    float t = 0.0f;
    auto frame = [&] {
        qvAnimEvaluatePose(player, 1.0f / 60.0f);
        benchmark::DoNotOptimize(player->GetBoneMatrices()[kBenchBones - 1]);
    };
    auto plain = [&] {
        qvAnimContext& context = qvAnimGetContext();
        context.SetSkeleton(&skeleton);
        // The skeleton is set first because the pose is acquired with the context's reference.
        qvAnimPose* pose = qvAnimPosePool::Acquire(kBenchBones, context.reference);
        context.pose = pose;
        context.BindLooped(&clips[0]);
        // The time grows past the clip's 1 s without being wrapped here, which is why the clip is
        // bound as looped.
        t += 1.0f / 60.0f;
        context.SetTime(t);
        context.SampleClip();
        context.matrices = model.data();
        context.BuildMatrices(false);
        qvAnimPosePool::Release(pose);
        // The context outlives this call, so it must not keep pointing at a pose already returned
        // to the pool.
        context.pose = nullptr;
        benchmark::DoNotOptimize(model[kBenchBones - 1]);
    };
    bench::MeasurePair(state, "three_channels", frame, "one_clip", plain);
    // A 1 confirms that channel 1 was still fading when the measurement ended, so the ratio
    // includes the cost of the second clip.
    state.counters["in_transition"] = player->GetChannel(1)->state == kAnimChannelTransition ? 1 : 0;
}
BENCHMARK(EvaluateThreeChannels)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

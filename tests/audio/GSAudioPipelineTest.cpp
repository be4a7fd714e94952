// The audio service's client pipelines: one spatial pipeline a client, shared by its requests and
// counted, destroyed with its sources by the last release; an unknown client name builds nothing.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/GSAudio.h"
#include "audio/GSAudioClientPipeline.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "qvAudio/qvAudioAdapter.h"
#include "qvAudio/qvAudioBufferNode.h"
#include "qvAudio/qvAudioDecoder.h"
#include "qvAudio/qvAudioEmitter.h"
#include "qvAudio/qvAudioSource.h"
#include "qvAudio/qvAudioHeap.h"
#include "qvAudio/qvAudioReverb.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvAudio/qvAudioStereoSource.h"
#include "soundwriter/SampleEntryWriter.h"
#include "soundwriter/SoundSynth.h"
#include "soundwriter/SoundWriter.h"

namespace {

// The spatial client pipeline of a client (null when the service answers none).
GSAudioSpatialClientPipeline* SpatialClient(GSAudio& audio, const char* name) {
    return static_cast<GSAudioSpatialClientPipeline*>(audio.GetClientPipeline(name, kAudioSpatialKind));
}

class AudioPipelines : public ::testing::Test {
protected:
    void SetUp() override {
        memory.assign(1 << 20, 0);
        qvAudioHeapInit(memory.data(), memory.size());
        audio.ResetTables();
        GSAudioClientDesc desc;
        snprintf(desc.name, sizeof desc.name, "%s", "ClientVehicle");
        desc.volume = 0.8f;
        ASSERT_TRUE(audio.AddClient(desc));
    }
    void TearDown() override {
        qvAudioGetSourceServices() = qvAudioSourceServices{};
        audio.ResetTables();
        EXPECT_EQ(qvAudioHeapUsedBytes(), 0u) << "everything went back to the heap";
        qvAudioHeapInit(nullptr, 0);
    }
    int32_t PipelinesInUse() const {
        int32_t n = 0;
        for (const GSAudioPipelineUse& use : audio.pipelineUses) {
            n += use.pipeline ? 1 : 0;
        }
        return n;
    }
    std::vector<uint8_t> memory;
    GSAudio audio;
};

TEST_F(AudioPipelines, AClientsSpatialPipelineIsSharedAndCounted) {
    qvAudioSpatialPipeline* first = audio.GetSpatialPipeline("ClientVehicle");
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->GetOutputNode()->volume, 0.8f) << "the client's volume";
    EXPECT_EQ(audio.GetSpatialPipeline("ClientVehicle"), first);
    EXPECT_EQ(audio.GetPipelineUseCount(first), 2);
    EXPECT_EQ(PipelinesInUse(), 1);
    ASSERT_NE(first->CreateEmitter(), nullptr);
    audio.ReleasePipeline(first);
    EXPECT_EQ(audio.GetPipelineUseCount(first), 1);
    audio.ReleasePipeline(first);
    EXPECT_EQ(PipelinesInUse(), 0);
    EXPECT_EQ(qvAudioHeapUsedBytes(), 0u) << "the pipeline and its emitter were destroyed";
}

// The kinds every hook saw built and going.
std::vector<GSAudioPipelineKind> g_built;
std::vector<GSAudioPipelineKind> g_gone;

// Each kind of pipeline of a client is shared by that kind's requests and counted; a mono or stereo
// pipeline of a client whose output is "Output" plays into the main output, every other one into the
// spatial chain (a spatial pipeline's five channels always). The hooks see each pipeline built and going.
TEST_F(AudioPipelines, EachKindPlaysIntoItsClientsTarget) {
    qvAudioBufferNode root(2);
    root.SetName("Output");
    ASSERT_TRUE(audio.BuildSpatialChain(&root));
    GSAudioClientDesc menu;
    snprintf(menu.name, sizeof menu.name, "%s", "ClientMenuSFX");
    snprintf(menu.output, sizeof menu.output, "%s", "Output");
    ASSERT_TRUE(audio.AddClient(menu));
    g_built.clear();
    g_gone.clear();
    GSAudioClientPipeline::createdHook = [](GSAudioClientPipeline& p) { g_built.push_back(p.GetKind()); };
    GSAudioClientPipeline::destroyedHook = [](GSAudioClientPipeline& p) { g_gone.push_back(p.GetKind()); };
    struct Case {
        const char* client;
        GSAudioPipelineKind kind;
        bool intoOutput;
        int32_t channels;  // of the pipeline's output node
    };
    const Case cases[] = {
        {"ClientMenuSFX", kAudioMonoKind, true, 2},       {"ClientMenuSFX", kAudioStereoKind, true, 2},
        {"ClientMenuSFX", kAudioSpatialKind, false, 5},   {"ClientVehicle", kAudioMonoKind, false, 5},
        {"ClientVehicle", kAudioStereoKind, false, 5},    {"ClientVehicle", kAudioSpatialKind, false, 5},
    };
    std::vector<qvAudioPipeline*> made;
    for (const Case& c : cases) {
        GSAudioClientPipeline* pipeline = audio.GetClientPipeline(c.client, c.kind);
        ASSERT_NE(pipeline, nullptr) << c.client << " " << c.kind;
        EXPECT_EQ(pipeline->GetKind(), c.kind);
        qvAudioPipeline& engine = pipeline->GetPipeline();
        EXPECT_STREQ(engine.GetOutputNode()->GetName(), c.client);
        EXPECT_EQ(engine.GetOutputNode()->GetParent(),
                  c.intoOutput ? static_cast<qvAudioNode*>(&root) : audio.GetSpatialBuffer())
            << c.client << " " << c.kind;
        EXPECT_EQ(engine.GetOutputNode()->outputChannels, c.channels) << c.client << " " << c.kind;
        EXPECT_EQ(audio.GetClientPipeline(c.client, c.kind), pipeline) << "shared by its kind";
        EXPECT_EQ(audio.GetPipelineUseCount(&engine), 2);
        EXPECT_EQ(audio.FindClientPipeline(&engine), pipeline);
        made.push_back(&engine);
    }
    EXPECT_EQ(PipelinesInUse(), 6) << "one pipeline a client and kind";
    EXPECT_EQ(g_built.size(), 6u);
    qvAudioMonoPipeline* mono = audio.GetMonoPipeline("ClientMenuSFX");
    qvAudioStereoPipeline* stereo = audio.GetStereoPipeline("ClientMenuSFX");
    EXPECT_EQ(static_cast<qvAudioPipeline*>(mono), made[0]);
    EXPECT_EQ(static_cast<qvAudioPipeline*>(stereo), made[1]);
    EXPECT_EQ(audio.GetMonoPipeline("ClientNobody"), nullptr);
    EXPECT_EQ(audio.GetStereoPipeline("ClientNobody"), nullptr);
    audio.ReleasePipeline(mono);
    audio.ReleasePipeline(stereo);
    for (qvAudioPipeline* pipeline : made) {
        audio.ReleasePipeline(pipeline);
        EXPECT_EQ(audio.GetPipelineUseCount(pipeline), 1);
        audio.ReleasePipeline(pipeline);
    }
    EXPECT_EQ(PipelinesInUse(), 0);
    EXPECT_EQ(g_gone.size(), 6u);
    EXPECT_EQ(root.GetInputCount(), 1) << "only the spatial chain is left under the output";
    GSAudioClientPipeline::createdHook = nullptr;
    GSAudioClientPipeline::destroyedHook = nullptr;
    audio.DestroySpatialChain();
}

// A stop-all request is taken at the start of the next pass: every source of the pipeline stops, a
// stereo sound's requested play is cancelled, and the request is gone (a later play is not stopped).
TEST_F(AudioPipelines, AStopAllStopsEverySourceOfEachKind) {
    qvAudioDecoderRegistry registry;
    registry.RegisterStandard();
    qvAudioGetSourceServices().registry = &registry;
    qvAudioGetSourceServices().clock = [] { return 0.0f; };
    std::vector<uint8_t> entry;
    std::string error;
    const std::vector<double> tone = SoundTone(440.0, 0.5, 8000.0, 48000);
    ASSERT_TRUE(SoundWriteSampleEntry(SoundWriteWavePCM(SoundMakeWave(tone, 1, 48000)), true, &entry, &error)) << error;
    auto pass = [](GSAudioClientPipeline* p) {
        qvAudioProcessContext context;
        p->GetPipeline().Pass(context);
    };

    GSAudioClientPipeline* mono = audio.GetClientPipeline("ClientVehicle", kAudioMonoKind);
    ASSERT_NE(mono, nullptr);
    qvAudioSource* source = static_cast<GSAudioMonoClientPipeline*>(mono)->CreateSource();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->SetSample(entry.data(), entry.size()));
    source->Play(0.0f);
    pass(mono);
    EXPECT_TRUE(source->IsPlaying());
    mono->RequestStopAll();
    pass(mono);
    EXPECT_FALSE(source->IsPlaying()) << "mono";
    EXPECT_FALSE(mono->IsStopAllRequested());

    GSAudioClientPipeline* stereo = audio.GetClientPipeline("ClientVehicle", kAudioStereoKind);
    ASSERT_NE(stereo, nullptr);
    auto* stereoPipeline = static_cast<GSAudioStereoClientPipeline*>(stereo);
    qvAudioStereoSource* playing = stereoPipeline->CreateSource();
    qvAudioStereoSource* pending = stereoPipeline->CreateSource();
    ASSERT_TRUE(playing && pending);
    ASSERT_TRUE(playing->SetSamples(entry.data(), entry.size(), entry.data(), entry.size()));
    ASSERT_TRUE(pending->SetSamples(entry.data(), entry.size(), entry.data(), entry.size()));
    playing->RequestPlay(0.0f);
    pass(stereo);
    EXPECT_TRUE(playing->left.IsPlaying() && playing->right.IsPlaying());
    pending->RequestPlay(0.0f);
    stereo->RequestStopAll();
    pass(stereo);
    EXPECT_FALSE(playing->IsPlaying()) << "both voices stopped";
    EXPECT_FALSE(pending->IsPlayRequested()) << "the requested play was cancelled";
    EXPECT_FALSE(pending->IsPlaying());
    pending->RequestPlay(0.0f);
    pass(stereo);
    EXPECT_TRUE(pending->left.IsPlaying()) << "a play after the stop-all plays";

    GSAudioClientPipeline* spatial = audio.GetClientPipeline("ClientVehicle", kAudioSpatialKind);
    ASSERT_NE(spatial, nullptr);
    qvAudioEmitter* emitter = static_cast<GSAudioSpatialClientPipeline*>(spatial)->CreateEmitter();
    ASSERT_NE(emitter, nullptr);
    ASSERT_TRUE(emitter->SetSample(entry.data(), entry.size(), "tone"));
    emitter->Play(0.0f);
    spatial->RequestStopAll();
    pass(spatial);
    EXPECT_FALSE(emitter->IsPlaying()) << "spatial";

    for (GSAudioClientPipeline* p : {mono, stereo, spatial}) {
        audio.ReleasePipeline(&p->GetPipeline());
    }
    qvAudioGetSourceServices() = qvAudioSourceServices{};
}

// A holder more through RetainPipeline keeps the pipeline until its own release too.
TEST_F(AudioPipelines, ARetainedPipelineLivesUntilEveryHolderReleasedIt) {
    auto* pipeline = SpatialClient(audio, "ClientVehicle");
    ASSERT_NE(pipeline, nullptr);
    EXPECT_TRUE(audio.RetainPipeline(pipeline));
    EXPECT_EQ(audio.GetPipelineUseCount(pipeline), 2);
    EXPECT_FALSE(audio.RetainPipeline(nullptr));
    audio.ReleasePipeline(pipeline);
    EXPECT_EQ(PipelinesInUse(), 1) << "one holder left";
    audio.ReleasePipeline(pipeline);
    EXPECT_EQ(PipelinesInUse(), 0);
    EXPECT_EQ(qvAudioHeapUsedBytes(), 0u);
}

TEST_F(AudioPipelines, AnUnknownClientNameBuildsNothing) {
    for (const char* name : {"ClientNobody", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(audio.GetSpatialPipeline(name), nullptr) << (name ? name : "null");
    }
    EXPECT_EQ(PipelinesInUse(), 0);
    EXPECT_EQ(qvAudioHeapUsedBytes(), 0u);
}

// A paused client's pipeline halves its way down to a hundredth of its target and then pauses its node
// (within 1 % of that lowered target: from above it never passes below 0.01); played again it climbs
// back from where it stopped.
TEST_F(AudioPipelines, APausedClientComesDownAndStops) {
    auto* pipeline = SpatialClient(audio, "ClientVehicle");
    ASSERT_NE(pipeline, nullptr);
    pipeline->SetClientState(1.0f, true, false);
    float volume = pipeline->GetSmoothedVolume();
    int32_t passes = 0;
    while (!pipeline->GetOutputNode()->paused.load() && passes < 100) {
        qvAudioProcessContext context;
        pipeline->Pass(context);
        const float expected = GSAudioClientPipeline::ComputeClientVolume(volume, 0.01f);
        EXPECT_FLOAT_EQ(pipeline->GetSmoothedVolume(), expected) << "pass " << passes;
        EXPECT_FLOAT_EQ(pipeline->GetOutputNode()->volume.load(), expected);
        volume = expected;
        ++passes;
    }
    // 0.99 / 2^14 is the first gap within 1 % of 0.01: 14 passes, 0.15 s of mixing.
    EXPECT_EQ(passes, 14) << "the node pauses once the volume is within 1 % of 0.01";
    EXPECT_GE(volume, 0.01f) << "from above";
    pipeline->SetClientState(1.0f, false, false);
    EXPECT_FALSE(pipeline->GetOutputNode()->paused.load()) << "played again at once";
    qvAudioProcessContext context;
    pipeline->Pass(context);
    EXPECT_FLOAT_EQ(pipeline->GetSmoothedVolume(), (volume + 1.0f) * 0.5f) << "from where it stopped";
    audio.ReleasePipeline(pipeline);
}

TEST_F(AudioPipelines, AMutedClientMutesItsNodeOnceDown) {
    auto* pipeline = SpatialClient(audio, "ClientVehicle");
    ASSERT_NE(pipeline, nullptr);
    pipeline->SetClientState(0.5f, false, true);
    for (int32_t pass = 0; pass < 12; ++pass) {
        qvAudioProcessContext context;
        pipeline->Pass(context);
    }
    EXPECT_TRUE(pipeline->GetOutputNode()->muted.load());
    EXPECT_FALSE(pipeline->GetOutputNode()->paused.load());
    EXPECT_NEAR(pipeline->GetSmoothedVolume(), 0.005f, 0.0005f);
    audio.ReleasePipeline(pipeline);
}

// The names of a node and of its parents up to the root, joined by " > ".
std::string ChainAbove(const qvAudioNode* node) {
    std::string names;
    for (; node; node = node->GetParent()) {
        names += names.empty() ? "" : " > ";
        names += node->GetName();
    }
    return names;
}

// The spatial chain under the main output, its channel counts, and the reverbs ADDREVERB inserts in series
// between the spatial mixer and its target (the spatial output for "Output", else the named reverb's
// input); a third reverb and an unknown parent add nothing; emptying the tables takes them out again.
TEST_F(AudioPipelines, ReverbsChainInSeriesBetweenTheSpatialMixerAndItsTarget) {
    qvAudioBufferNode root(2);
    root.SetName("Output");
    ASSERT_TRUE(audio.BuildSpatialChain(&root));
    const std::string bare = "Spatial Pipelines Buffer > Spatial Pipelines Mixer > Spatial Pipeline Output > "
                             "Spatial Pipelines Adapter > Output";
    EXPECT_EQ(ChainAbove(audio.GetSpatialBuffer()), bare);
    struct Node {
        const qvAudioNode* node;
        int32_t in;
        int32_t out;
    };
    for (const Node& n : {Node{audio.GetSpatialBuffer(), 5, 5}, Node{audio.GetSpatialMixer(), 5, 5},
                          Node{audio.GetSpatialOutput(), 5, 5}, Node{audio.GetSpatialAdapter(), 5, 2}}) {
        EXPECT_EQ(n.node->inputChannels, n.in) << n.node->GetName();
        EXPECT_EQ(n.node->outputChannels, n.out) << n.node->GetName();
    }
    auto* pipeline = audio.GetSpatialPipeline("ClientVehicle");
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->GetOutputNode()->GetParent(), audio.GetSpatialBuffer());

    struct Step {
        const char* name;
        const char* parent;
        bool added;
        const char* chain;
    };
    const Step series[] = {
        {"ReverbA", "Output", true,
         "Spatial Pipelines Buffer > Spatial Pipelines Mixer > Reverb buffer > ReverbA > Spatial Pipeline Output > "
         "Spatial Pipelines Adapter > Output"},
        {"ReverbB", "Output", true,
         "Spatial Pipelines Buffer > Spatial Pipelines Mixer > Reverb buffer > ReverbA > Reverb buffer > ReverbB > "
         "Spatial Pipeline Output > Spatial Pipelines Adapter > Output"},
        {"ReverbC", "Output", false,
         "Spatial Pipelines Buffer > Spatial Pipelines Mixer > Reverb buffer > ReverbA > Reverb buffer > ReverbB > "
         "Spatial Pipeline Output > Spatial Pipelines Adapter > Output"},
    };
    for (const Step& step : series) {
        EXPECT_EQ(audio.AddReverb(step.name, step.parent), step.added) << step.name;
        EXPECT_EQ(ChainAbove(audio.GetSpatialBuffer()), step.chain) << step.name;
        EXPECT_EQ(audio.FindReverb(step.name) != nullptr, step.added) << step.name;
    }
    ASSERT_NE(audio.FindReverb("ReverbA"), nullptr);
    EXPECT_NE(audio.FindReverb("ReverbA")->GetChannel(0), nullptr) << "connected: its channels exist";
    audio.ReleasePipeline(pipeline);
    audio.ResetTables();
    EXPECT_EQ(ChainAbove(audio.GetSpatialBuffer()), bare) << "the reverbs left the chain";

    const Step nested[] = {
        {"ReverbA", "Nobody", false, bare.c_str()},
        {"ReverbA", "Output", true,
         "Spatial Pipelines Buffer > Spatial Pipelines Mixer > Reverb buffer > ReverbA > Spatial Pipeline Output > "
         "Spatial Pipelines Adapter > Output"},
        {"ReverbB", "ReverbA", true,
         "Spatial Pipelines Buffer > Spatial Pipelines Mixer > Reverb buffer > ReverbB > Reverb buffer > ReverbA > "
         "Spatial Pipeline Output > Spatial Pipelines Adapter > Output"},
    };
    for (const Step& step : nested) {
        EXPECT_EQ(audio.AddReverb(step.name, step.parent), step.added) << step.name << " under " << step.parent;
        EXPECT_EQ(ChainAbove(audio.GetSpatialBuffer()), step.chain) << step.name << " under " << step.parent;
    }
    audio.DestroySpatialChain();
    EXPECT_EQ(root.GetInputCount(), 0);
}

// What holds a mode's mix back in the checks below.
bool g_inputHeld = false;
bool g_cinematicPlays = false;

// Runs the mixing passes a pipeline needs to come down (or up) and settle.
void Settle(GSAudioSpatialClientPipeline* pipeline) {
    for (int32_t pass = 0; pass < 20; ++pass) {
        qvAudioProcessContext context;
        pipeline->Pass(context);
    }
}

// A new game mode pauses the clients of the pipelines in use at once; its mix comes only once its fade-ins
// have run (transition bits 1 and 3 clear), no input is held and no cinematic plays. A pause's mix then
// gives way to the mode's again on request, and a mode without a mix pauses every client.
TEST_F(AudioPipelines, AGameModesMixComesWhenTheModeAllowsIt) {
    GSAudioClientDesc menu;
    snprintf(menu.name, sizeof menu.name, "%s", "ClientMenuMusic");
    ASSERT_TRUE(audio.AddClient(menu));
    EXPECT_TRUE(audio.FindClient("ClientMenuMusic")->paused) << "a client starts paused";
    const char* menuMix[] = {"ClientMenuMusic"};
    const char* worldMix[] = {"ClientVehicle"};
    ASSERT_TRUE(audio.AddMixPreset("MixMenu", 1, menuMix) && audio.AddMixPreset("MixWorld", 1, worldMix));
    ASSERT_TRUE(audio.SetGameModeMix("FREERIDE", "MixWorld"));
    auto* pipeline = SpatialClient(audio, "ClientVehicle");
    ASSERT_NE(pipeline, nullptr);
    audio.SetClientMask(~0u);
    audio.hooks.inputPending = [] { return g_inputHeld; };
    audio.hooks.cinematicPlaying = [] { return g_cinematicPlays; };
    constexpr int32_t kFreeRide = 1;
    audio.FollowGameMode(kFreeRide, kTransitionFadeInWorld);
    EXPECT_TRUE(audio.FindClient("ClientVehicle")->paused) << "its pipeline is in use";
    EXPECT_FALSE(audio.FindClient("ClientMenuMusic")->paused) << "no pipeline: left to the mix";
    struct Hold {
        const char* what;
        uint32_t flags;
        bool input;
        bool cinematic;
    };
    for (const Hold& h : {Hold{"world fade-in", kTransitionFadeInWorld, false, false},
                          Hold{"interface fade-in", kTransitionFadeInInterface, false, false},
                          Hold{"input held", 0u, true, false}, Hold{"a cinematic", 0u, false, true}}) {
        g_inputHeld = h.input;
        g_cinematicPlays = h.cinematic;
        audio.FollowGameMode(kFreeRide, h.flags);
        EXPECT_TRUE(audio.IsModeMixPending()) << h.what;
        EXPECT_EQ(audio.GetCurrentClientMask(), ~0u) << h.what;
    }
    g_inputHeld = false;
    g_cinematicPlays = false;
    audio.FollowGameMode(kFreeRide, kTransitionWarmUp | kTransitionFadeOutWorld);
    EXPECT_FALSE(audio.IsModeMixPending());
    EXPECT_EQ(audio.GetCurrentClientMask(), audio.GetClientMask("MixWorld"));
    EXPECT_FALSE(audio.FindClient("ClientVehicle")->paused);
    EXPECT_TRUE(audio.FindClient("ClientMenuMusic")->paused);

    // The pause's mix silences the vehicle's pipeline; leaving the pause brings the mode's mix back.
    audio.SetClientMask(audio.GetClientMask("MixMenu"));
    audio.UpdateClientPipelines();
    Settle(pipeline);
    EXPECT_TRUE(pipeline->GetOutputNode()->paused.load()) << "the client's pause reaches its pipeline";
    audio.RequestModeMix();
    audio.FollowGameMode(kFreeRide, 0u);
    audio.UpdateClientPipelines();
    EXPECT_FALSE(pipeline->GetOutputNode()->paused.load()) << "back with the mode's mix";
    Settle(pipeline);
    EXPECT_NEAR(pipeline->GetSmoothedVolume(), 0.8f, 0.001f);

    audio.FollowGameMode(GameModeNameToId("MAP"), 0u);
    EXPECT_EQ(audio.GetCurrentClientMask(), 0u) << "a mode without a mix";
    EXPECT_TRUE(audio.FindClient("ClientVehicle")->paused);
    EXPECT_TRUE(audio.FindClient("ClientMenuMusic")->paused);
    audio.hooks = GSAudioHooks{};
    audio.ReleasePipeline(pipeline);
}

// Below a time factor of 1 the level glides a tenth of the way to (f + 1) / 2 each frame; at 1 or sped up
// it is 1 at once.
TEST_F(AudioPipelines, SlowMotionGlidesTheSpatialLevel) {
    struct Step {
        float factor;
        float level;
    };
    float v = 1.0f;
    for (const Step& step : {Step{0.5f, 0.0f}, Step{0.5f, 0.0f}, Step{0.25f, 0.0f}, Step{1.0f, 1.0f},
                             Step{0.5f, 0.0f}, Step{4.0f, 1.0f}}) {
        v = step.factor < 1.0f ? (step.factor + 1.0f) * 0.5f * 0.1f + 0.9f * v : 1.0f;
        EXPECT_FLOAT_EQ(audio.StepSlowMotion(step.factor), v) << step.factor;
        if (step.factor >= 1.0f) {
            EXPECT_FLOAT_EQ(v, step.level);
        }
    }
    EXPECT_FLOAT_EQ(audio.GetSlowMotionLevel(), 1.0f);
}

// Ducking: the playing client of the smallest rank with a priority factor below 1 lowers every pipeline of
// a larger rank to its factor; paused, silent or unducking clients lead nothing.
TEST_F(AudioPipelines, TheMostImportantPlayingClientDucksTheOthers) {
    qvAudioDecoderRegistry registry;
    registry.RegisterStandard();
    qvAudioGetSourceServices().registry = &registry;
    qvAudioGetSourceServices().clock = [] { return 0.0f; };
    std::vector<uint8_t> entry;
    std::string error;
    const std::vector<double> tone = SoundTone(440.0, 0.5, 8000.0, 48000);
    ASSERT_TRUE(SoundWriteSampleEntry(SoundWriteWavePCM(SoundMakeWave(tone, 1, 48000)), true, &entry, &error)) << error;
    struct Client {
        const char* name;
        int32_t rank;
        float factor;
    };
    const Client table[] = {{"ClientCop", 1, 0.3f}, {"ClientRadio", 5, 1.0f}, {"ClientWoosh", 5, 0.5f}};
    GSAudioSpatialClientPipeline* pipelines[3] = {};
    qvAudioEmitter* emitters[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
        GSAudioClientDesc desc;
        snprintf(desc.name, sizeof desc.name, "%s", table[i].name);
        desc.priorityRank = table[i].rank;
        desc.priorityFactor = table[i].factor;
        ASSERT_TRUE(audio.AddClient(desc));
        pipelines[i] = SpatialClient(audio, table[i].name);
        ASSERT_NE(pipelines[i], nullptr);
        emitters[i] = pipelines[i]->CreateEmitter();
        ASSERT_NE(emitters[i], nullptr);
        ASSERT_TRUE(emitters[i]->SetSample(entry.data(), entry.size(), "tone")) << table[i].name;
    }
    auto attenuation = [&](int32_t i) {
        for (const GSAudioPipelineUse& use : audio.pipelineUses) {
            if (use.pipeline == pipelines[i]) {
                return use.attenuation;
            }
        }
        return -1.0f;
    };
    audio.SetClientMask(~0u);
    audio.UpdateDucking();
    EXPECT_FLOAT_EQ(attenuation(1), 1.0f) << "nothing plays: nothing ducks";
    emitters[0]->Play(0.0f);
    emitters[1]->Play(0.0f);
    audio.UpdateDucking();
    EXPECT_FLOAT_EQ(attenuation(0), 1.0f) << "the leader";
    EXPECT_FLOAT_EQ(attenuation(1), 0.3f) << "rank 5 under rank 1";
    EXPECT_FLOAT_EQ(attenuation(2), 0.3f) << "ducked even while silent";
    audio.FindClient("ClientCop")->paused = true;
    emitters[2]->Play(0.0f);
    audio.UpdateDucking();
    EXPECT_FLOAT_EQ(attenuation(2), 1.0f) << "the rank-5 leader";
    EXPECT_FLOAT_EQ(attenuation(1), 1.0f) << "a rank no larger than the leader's is spared";
    EXPECT_FLOAT_EQ(attenuation(0), 1.0f) << "a paused client leads nothing";
    for (GSAudioSpatialClientPipeline* pipeline : pipelines) {
        audio.ReleasePipeline(pipeline);
    }
    qvAudioGetSourceServices() = qvAudioSourceServices{};
}

// The music-off switch mutes every music client when it goes on and lets them play when it goes off.
TEST_F(AudioPipelines, TheMusicSwitchMutesTheMusicClients) {
    GSAudioClientDesc music;
    snprintf(music.name, sizeof music.name, "%s", "ClientRadio");
    music.music = true;
    ASSERT_TRUE(audio.AddClient(music));
    audio.musicOff = true;
    audio.FollowMusicSwitch();
    EXPECT_TRUE(audio.FindClient("ClientRadio")->muted);
    EXPECT_FALSE(audio.FindClient("ClientVehicle")->muted) << "not music";
    audio.FindClient("ClientRadio")->muted = false;
    audio.FollowMusicSwitch();
    EXPECT_FALSE(audio.FindClient("ClientRadio")->muted) << "applied when the switch changes";
    audio.musicOff = false;
    audio.FollowMusicSwitch();
    EXPECT_FALSE(audio.FindClient("ClientRadio")->muted);
}

// The mixers' volumes multiply up the parent chain; a disabled mixer gives neither volume nor mute.
TEST_F(AudioPipelines, AMixerChainsVolumeAndMute) {
    GSAudioMixerDesc master{"MixerMaster", "Output", 0.5f, true, false};
    GSAudioMixerDesc vehicle{"MixerVehicle", "MixerMaster", 0.8f, true, false};
    GSAudioMixerDesc off{"MixerOff", "MixerVehicle", 0.1f, false, true};
    ASSERT_TRUE(audio.AddMixer(master) && audio.AddMixer(vehicle) && audio.AddMixer(off));
    EXPECT_FLOAT_EQ(audio.GetMixerVolume(audio.FindMixer("MixerVehicle")), 0.4f);
    EXPECT_FLOAT_EQ(audio.GetMixerVolume(audio.FindMixer("MixerOff")), 0.4f) << "disabled: no volume";
    EXPECT_FALSE(audio.IsMixerMuted(audio.FindMixer("MixerOff"))) << "disabled: no mute";
    audio.FindMixer("MixerMaster")->muted = true;
    EXPECT_TRUE(audio.IsMixerMuted(audio.FindMixer("MixerOff"))) << "a muted parent";
    EXPECT_FLOAT_EQ(audio.GetMixerVolume(nullptr), 1.0f) << "the main output";
}

}  // namespace

// The mono, stereo and spatial pipelines: their node chains, the pass over their sources (released
// ones deleted, play requests carried out, counts), the spatial pass's clusters, and their debug items.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvAudio/qvAudioMonoPipeline.h"
#include "qvAudio/qvAudioSpatialPipeline.h"
#include "qvAudio/qvAudioStereoPipeline.h"

#include "AudioTestNodes.h"
#include "AudioTestSamples.h"

namespace {

constexpr int16_t kLevel = 1000;

class AudioPipelineTest : public AudioHeapFixture {
protected:
    void SetUp() override {
        AudioHeapFixture::SetUp();
        entry = ConstantSampleEntry(48000, kLevel);
    }
    void Pass(RootNode& root) { root.Pass(); }
    std::string Text(qvAudioPipeline& pipeline) {
        qvAudioDebugText text;
        pipeline.DrawDebugPage(text);
        std::string out;
        for (int32_t i = 0; i < text.count; ++i) {
            out += (i ? "|" : "") + std::string(text.indented[i] ? "  " : "") + text.lines[i];
        }
        return out;
    }
    std::vector<uint8_t> entry;
};

}  // namespace

TEST_F(AudioPipelineTest, AMonoPipelineFeedsEveryChannelOfItsTarget) {
    RootNode root(2);
    {
        qvAudioMonoPipeline pipeline(&root);
        qvAudioNode::AddInput(&root, pipeline.GetOutputNode());
        qvAudioSource* playing = pipeline.CreateSource();
        qvAudioSource* idle = pipeline.CreateSource();
        ASSERT_TRUE(playing && idle);
        ASSERT_TRUE(playing->SetSample(entry.data(), entry.size()));
        ASSERT_TRUE(idle->SetSample(entry.data(), entry.size()));
        playing->Play(0.0f);
        Pass(root);
        EXPECT_NEAR(root.At(0, 500), kLevel, 1.0f);
        EXPECT_NEAR(root.At(1, 500), kLevel, 1.0f);
        EXPECT_EQ(Text(pipeline), "Name : No description set|  Sources : 1+0/2");
        playing->muted = true;
        Pass(root);  // ramps down to silence
        Pass(root);
        EXPECT_EQ(root.At(0, 500), 0.0f);
        EXPECT_EQ(Text(pipeline), "Name : No description set|  Sources : 0+1/2") << "muted: counted silent";
        idle->ReleaseSample();
        Pass(root);
        EXPECT_EQ(pipeline.sourceCount, 1) << "the released source was deleted";
        EXPECT_EQ(pipeline.GetFirstSource(), playing);
        qvAudioNode::RemoveInput(&root, pipeline.GetOutputNode());
    }
    EXPECT_EQ(root.GetInputCount(), 0);
}

TEST_F(AudioPipelineTest, AStereoPipelineRoutesEachVoiceToItsSide) {
    RootNode root(2);
    qvAudioStereoPipeline* pipeline = qvAudioNew<qvAudioStereoPipeline>(&root);
    ASSERT_NE(pipeline, nullptr);
    qvAudioNode::AddInput(&root, pipeline->GetOutputNode());
    qvAudioStereoSource* left = pipeline->CreateSource();
    qvAudioStereoSource* both = pipeline->CreateSource();
    ASSERT_TRUE(left && both);
    ASSERT_TRUE(left->left.SetSample(entry.data(), entry.size()));
    ASSERT_TRUE(both->SetSamples(entry.data(), entry.size(), entry.data(), entry.size()));
    EXPECT_TRUE(both->HasSamples());
    EXPECT_FALSE(left->HasSamples());

    left->RequestPlay(0.0f);
    EXPECT_TRUE(left->IsPlaying()) << "a requested play counts as playing";
    EXPECT_FALSE(left->IsStopped());
    Pass(root);
    EXPECT_TRUE(left->left.IsPlaying()) << "the pass carried out the request";
    EXPECT_FALSE(left->IsPlayRequested());
    EXPECT_NEAR(root.At(0, 700), kLevel, 1.0f);
    EXPECT_EQ(root.At(1, 700), 0.0f) << "a left voice is heard on the left only";
    EXPECT_EQ(Text(*pipeline), "Name : No description set|  Sources : 1+0/2");

    both->RequestPlay(0.0f);
    both->right.muted = true;
    Pass(root);
    EXPECT_NEAR(root.At(0, 700), 2 * kLevel, 2.0f);
    EXPECT_NEAR(root.At(1, 700), 0.0f, 1.0f) << "its right voice is muted";
    EXPECT_EQ(Text(*pipeline), "Name : No description set|  Sources : 2+0/2") << "one voice muted: heard";
    both->left.muted = true;
    Pass(root);
    EXPECT_EQ(Text(*pipeline), "Name : No description set|  Sources : 1+1/2") << "both muted: silent";

    both->RequestPlay(0.0f);
    both->Stop(0.0f);
    EXPECT_FALSE(both->IsPlayRequested()) << "Stop cancels a requested play";
    left->RequestPlay(0.0f);
    left->ReleaseSamples();
    Pass(root);
    EXPECT_EQ(pipeline->sourceCount, 1) << "released, even with a play requested: deleted";
    EXPECT_EQ(pipeline->GetFirstSource(), both);

    qvAudioNode::RemoveInput(&root, pipeline->GetOutputNode());
    qvAudioDelete(pipeline);  // deletes the sound still in it
}

TEST_F(AudioPipelineTest, TheStereoChainIsNamedAndBuiltInOrder) {
    RootNode root(6);
    qvAudioStereoPipeline pipeline(&root);
    qvAudioNode* adapter = pipeline.GetOutputNode()->GetFirstInput();
    ASSERT_NE(adapter, nullptr);
    EXPECT_STREQ(adapter->GetName(), "PipelineStereo Adapter");
    EXPECT_EQ(adapter->inputChannels, 2);
    EXPECT_EQ(adapter->outputChannels, 6);
    qvAudioNode* stereo = adapter->GetFirstInput();
    EXPECT_STREQ(stereo->GetName(), "PipelineStereo Buffer");
    std::vector<std::string> routers;
    for (qvAudioNode* n = stereo->GetFirstInput(); n; n = n->GetNextSibling()) {
        routers.push_back(std::string(n->GetName()) + " < " + n->GetFirstInput()->GetName());
    }
    const std::vector<std::string> expected = {"PipelineStereo Right Router < PipelineStereo Right Buffer",
                                               "PipelineStereo Left Router < PipelineStereo Left Buffer"};
    EXPECT_EQ(routers, expected) << "the left router was added first, so it is processed last";
}

class AudioSpatialPipelineTest : public AudioPipelineTest {
protected:
    qvAudioEmitter* Emitter(qvAudioSpatialPipeline& pipeline, float x, float y, float z) {
        qvAudioEmitter* emitter = pipeline.CreateEmitter();
        EXPECT_NE(emitter, nullptr);
        EXPECT_TRUE(emitter->SetSample(entry.data(), entry.size()));
        emitter->SetLooped(true);
        emitter->SetPosition({x, y, z, 0.0f}, true);
        emitter->Play(0.0f);
        return emitter;
    }
};

TEST_F(AudioSpatialPipelineTest, EmittersArePannedThroughTheirClusters) {
    enum { FL, FR, RL, RR, C };
    RootNode root(kAudioSpatialChannels);
    qvAudioSpatialPipeline pipeline;
    EXPECT_STREQ(pipeline.GetOutputNode()->GetName(), "Pipeline Spatial");
    EXPECT_EQ(pipeline.GetOutputNode()->inputChannels, 5);
    qvAudioNode::AddInput(&root, pipeline.GetOutputNode());
    EXPECT_EQ(Text(pipeline), "Name : Pipeline Spatial|  Sources : 0+0/0|  Clusters : 0/16");

    qvAudioEmitter* left = Emitter(pipeline, -10.0f, 0.0f, 0.0f);  // at the near distance: gain 1
    Pass(root);
    EXPECT_NEAR(root.At(FL, 600), 0.707f * kLevel, 1.0f);
    EXPECT_NEAR(root.At(RL, 600), 0.707f * kLevel, 1.0f);
    EXPECT_EQ(root.At(FR, 600), 0.0f);
    EXPECT_EQ(root.At(RR, 600), 0.0f);
    EXPECT_EQ(root.At(C, 600), 0.0f);
    EXPECT_EQ(Text(pipeline), "Name : Pipeline Spatial|  Sources : 1+0/1|  Clusters : 1/16");

    qvAudioEmitter* right = Emitter(pipeline, 20.0f, 0.0f, 0.0f);  // opposite: a cluster of its own
    Pass(root);
    EXPECT_EQ(pipeline.GetClustersInUse(), 2);
    EXPECT_NEAR(root.At(FR, 600), 0.707f * 0.49959f * kLevel, 1.0f) << "20 m: the distance law";
    EXPECT_NEAR(root.At(FL, 600), 0.707f * kLevel, 1.0f);
    EXPECT_EQ(Text(pipeline), "Name : Pipeline Spatial|  Sources : 2+0/2|  Clusters : 2/16");

    right->SetPosition({0.0f, 0.0f, 900.0f, 0.0f}, true);  // beyond far: muted, still grouped
    left->Stop(0.0f);
    Pass(root);
    EXPECT_EQ(Text(pipeline), "Name : Pipeline Spatial|  Sources : 0+1/2|  Clusters : 2/16")
        << "a stopping emitter is still grouped for its last pass, but not counted";
    Pass(root);
    EXPECT_EQ(Text(pipeline), "Name : Pipeline Spatial|  Sources : 0+1/2|  Clusters : 1/16")
        << "a stopped emitter commits false: neither counted nor grouped";
    EXPECT_EQ(root.At(C, 600), 0.0f);

    left->ReleaseSample();
    Pass(root);
    EXPECT_EQ(pipeline.sourceCount, 1);
    right->Stop(0.0f);
    Pass(root);
    Pass(root);
    EXPECT_EQ(Text(pipeline), "Name : Pipeline Spatial|  Sources : 0+0/1|  Clusters : 0/16") << "no items, no cluster";
    EXPECT_EQ(pipeline.GetOutputNode()->GetInputCount(), 0);
    qvAudioNode::RemoveInput(&root, pipeline.GetOutputNode());
}

TEST_F(AudioSpatialPipelineTest, TheWorldPositionIsHeardFromTheListenersFrame) {
    enum { FL, FR, RL, RR, C };
    RootNode root(kAudioSpatialChannels);
    qvAudioSpatialPipeline pipeline;
    qvAudioNode::AddInput(&root, pipeline.GetOutputNode());
    qvAudioEmitter* emitter = Emitter(pipeline, 0.0f, 0.0f, 0.0f);
    qvAudioListener listener;
    listener.Set({50.0f, 0.0f, 50.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f});
    emitter->SetPosition({60.0f, 0.0f, 50.0f, 0.0f}, false);  // 10 m along the listener's front
    qvAudioProcessContext context;
    context.listener = listener;
    qvAudioNode::ProcessNode(&root, context);
    EXPECT_NEAR(root.At(C, 600), kLevel, 1.0f);
    EXPECT_NEAR(root.At(FL, 600), 0.707f * kLevel, 1.0f);
    EXPECT_EQ(root.At(RL, 600), 0.0f);
    EXPECT_FLOAT_EQ(pipeline.GetListener().position.x, 50.0f) << "the pass keeps its listener";
    qvAudioNode::RemoveInput(&root, pipeline.GetOutputNode());
}

TEST_F(AudioSpatialPipelineTest, DebugItemsWithTheirLabels) {
    qvAudioSpatialPipeline spatial;
    qvAudioDebugItems items;
    spatial.BuildDebugPage(items);
    const char* const labels[] = {"Volume ",
                                  "Pitch  ",
                                  "Muted  ",
                                  "Paused ",
                                  "Show listener position",
                                  "Show listener speed   ",
                                  "Show source name      ",
                                  "Show source position  ",
                                  "Show source clipping  ",
                                  "Show source cone      ",
                                  "Show cluster        "};
    ASSERT_EQ(items.count, 11);
    for (int32_t i = 0; i < items.count; ++i) {
        EXPECT_STREQ(items.items[i].label, labels[i]);
        EXPECT_EQ(items.items[i].kind, i < 2 ? kAudioDebugFloatItem : kAudioDebugBoolItem) << i;
    }
    EXPECT_EQ(items.items[0].value, static_cast<void*>(&spatial.GetOutputNode()->volume));
    EXPECT_EQ(items.items[0].maximum, 1.0f);
    EXPECT_EQ(items.items[1].maximum, 2.0f);
    EXPECT_EQ(items.items[1].step, 0.01f);
    EXPECT_EQ(items.items[10].value, static_cast<void*>(&spatial.debugSwitches[kAudioShowCluster]));
    RootNode root(2);
    qvAudioMonoPipeline mono(&root);
    qvAudioDebugItems monoItems;
    mono.BuildDebugPage(monoItems);
    EXPECT_EQ(monoItems.count, 4);
}

namespace {

// Writes each drawing as a word with its colour and size.
class DrawLog : public qvAudioDebugDraw {
public:
    void Line(const qvMathVec& from, const qvMathVec& to, const uint8_t (&rgba)[4]) override {
        Add("line", rgba, qvMathVec3DotScalar(qvMathVec3Sub(to, from), qvMathVec3Sub(to, from)));
    }
    void Text(const qvMathVec& at, const char* text, const uint8_t (&rgba)[4]) override {
        Add(std::string("text:") + text, rgba, at.w);
    }
    void Sphere(const qvMathVec& centre, float radius, const uint8_t (&rgba)[4]) override {
        Add("sphere", rgba, radius);
        lastCentre = centre;
    }
    void Cone(const qvMathVec&, const qvMathVec&, float degrees, float length, const uint8_t (&rgba)[4]) override {
        Add("cone" + std::to_string(static_cast<int>(degrees)), rgba, length);
    }
    void Add(const std::string& what, const uint8_t (&rgba)[4], float size) {
        char colour[32];
        snprintf(colour, sizeof colour, "%02x%02x%02x", rgba[0], rgba[1], rgba[2]);
        words.push_back(what + "/" + colour + "/" + std::to_string(static_cast<int>(size * 10.0f + 0.5f)));
    }
    std::vector<std::string> words;
    qvMathVec lastCentre{};
};

}  // namespace

TEST_F(AudioSpatialPipelineTest, TheDebugViewDrawsWhatItsSwitchesAsk) {
    RootNode root(kAudioSpatialChannels);
    qvAudioSpatialPipeline pipeline;
    qvAudioNode::AddInput(&root, pipeline.GetOutputNode());
    qvAudioEmitter* emitter = Emitter(pipeline, 0.0f, 0.0f, 20.0f);
    emitter->SetName("horn");
    emitter->SetDistances(10.0f, 500.0f, 300.0f, 0.0f);
    emitter->SetCone({0.0f, 0.0f, -1.0f, 0.0f}, 60.0f, 120.0f, 0.5f);
    qvAudioEmitter* quiet = Emitter(pipeline, 5.0f, 0.0f, 0.0f);
    quiet->Stop(0.0f);
    qvAudioProcessContext context;
    context.listener.Set({100.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
                         {0.0f, 0.0f, 3.0f, 0.0f});
    qvAudioNode::ProcessNode(&root, context);
    qvAudioNode::ProcessNode(&root, context);  // the stopping one is stopped now

    DrawLog none;
    pipeline.DrawDebug(none);
    EXPECT_TRUE(none.words.empty()) << "every switch off";

    for (bool& on : pipeline.debugSwitches) {
        on = true;
    }
    DrawLog all;
    pipeline.DrawDebug(all);
    const std::vector<std::string> expected = {
        "line/ff0000/10", "line/00ff00/10", "line/0000ff/10",  // the listener's axes
        "line/ffff00/90",                                      // its speed, 3 m/s
        "text:horn/ffffff/10",                                 // only the emitter still playing
        "sphere/ffffff/1",
        "sphere/ff0000/100", "sphere/ffff00/3000", "sphere/0000ff/5000",  // near, current far, far
        "cone60/ffff00/5000", "cone120/0000ff/5000",
        "sphere/ff0000/1",  // its group: one member, radius 0, drawn at 0.1
    };
    EXPECT_EQ(all.words, expected);
    EXPECT_FLOAT_EQ(all.lastCentre.x, 100.0f) << "the group's centre in the world";
    EXPECT_FLOAT_EQ(all.lastCentre.z, 20.0f);
    qvAudioNode::RemoveInput(&root, pipeline.GetOutputNode());
}

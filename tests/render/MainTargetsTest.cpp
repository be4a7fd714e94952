// The render service's main targets, sun luminance chain, noise and ocean targets and effect nodes on
// the recording null device: sizes, formats, target sets, the nodes' places in the scene list, the sun
// effects left out while nothing samples what they write, and the targets made again after a
// video-mode change.

#include <gtest/gtest.h>

#include <memory>

#include "gfx/GfxDeviceNull.h"
#include "frame/GraphicsOptions.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderSampleWatch.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTarget.h"
#include "render/GSRender.h"
#include "RenderServiceFixture.h"
#include "world/GSWeather.h"

namespace {

class MainTargetsTest : public RenderServiceFixture {
protected:
    bool Start(int32_t width, int32_t height) {
        render->video.windowWidth = width;
        render->video.windowHeight = height;
        started = render->Init(nullptr);
        return started;
    }
    static uint32_t W(const qvRenderTexture& t) { return qvRenderBitmap::Width(t.bitmap); }
    static uint32_t H(const qvRenderTexture& t) { return qvRenderBitmap::Height(t.bitmap); }
    // The entry right after `entry` in the scene list.
    static const void* After(const void* entry) {
        for (const qvRenderListNode* node = qvRenderGetSceneList().scenes.head; node; node = node->next) {
            if (node->item == entry) {
                return node->next ? node->next->item : nullptr;
            }
        }
        return nullptr;
    }
    const void* SceneEntry(int32_t pass) { return static_cast<const qvRenderSceneEntry*>(render->Scene(pass)); }
    const void* Node(int32_t node) { return static_cast<const qvRenderSceneEntry*>(render->targets.nodes[node]); }

};

TEST_F(MainTargetsTest, MainTargetsFollowThePresentationSize) {
    ASSERT_TRUE(Start(1023, 767));
    const GSRenderTargets& t = render->targets;
    EXPECT_EQ(W(t.mainRTwM), 1023u);
    EXPECT_EQ(H(t.mainRTwM), 767u);
    EXPECT_EQ(W(t.scnDown4), 255u);
    EXPECT_EQ(H(t.scnDown4), 191u);
    EXPECT_EQ(W(t.mainRT), 1023u);
    for (const qvRenderTexture* texture : {&t.mainRTwM, &t.scnDown4, &t.mainRT}) {
        EXPECT_EQ(qvRenderBitmap::Format(texture->bitmap), kRenderFormatX8R8G8B8) << "rendering mode 0";
    }
    ASSERT_NE(t.msaa, nullptr);
    EXPECT_EQ(t.msaa->creationFlags, 0u);
    EXPECT_EQ(qvRenderTarget::GetTexture(t.msaa), &t.mainRTwM);
    EXPECT_EQ(qvRenderTarget::GetTexture(t.main), &t.mainRT);
    EXPECT_EQ(qvRenderTarget::GetTexture(t.caB), &t.mainRTwM);
    EXPECT_EQ(qvRenderTarget::GetTexture(t.caA), &t.mainRT);
    // The main target draws on the picture; the CA targets apart from it, over its depth, each in a
    // colour surface of its own once bound.
    EXPECT_EQ(t.main->colour.id, t.msaa->colour.id);
    for (qvRenderTarget* ca : {t.caA, t.caB}) {
        ca->Bind(0);
        EXPECT_NE(ca->colour.id, 0u);
        EXPECT_NE(ca->colour.id, t.msaa->colour.id);
        EXPECT_EQ(ca->depth.id, t.msaa->depth.id);
    }
    EXPECT_NE(t.caA->colour.id, t.caB->colour.id);
    t.msaa->Bind(0);
    EXPECT_EQ(t.scnDown4Target->width, 255u);
    EXPECT_EQ(render->targetSets[kSetMsaa][0], t.msaa);
    EXPECT_EQ(render->targetSets[kSetMain][0], t.main);
    EXPECT_EQ(render->targetSets[kSetBackBuffer][0], qvRenderGetDefaultTarget());
    EXPECT_EQ(render->targetSets[kSetCaA][0], t.caA);
    EXPECT_EQ(render->targetSets[kSetCaB][0], t.caB);
    EXPECT_EQ(render->targetSets[kSetCaB2][0], t.caB);
    EXPECT_EQ(render->Scene(kPassNear)->targets, render->targetSets[kSetMsaa]);
}

// Only passes that are off at start draw into CA-A: it gets its screen-sized colour surface when one of
// them first draws into it, not at start. (CA-B is bound from the first frame by passes that are on.)
TEST_F(MainTargetsTest, CaAGetsItsColourWhenAPassFirstDrawsIntoIt) {
    ASSERT_TRUE(Start(640, 480));
    const GSRenderTargets& t = render->targets;
    EXPECT_EQ(t.caA->colour.id, 0u) << "CA-A at start";
    EXPECT_EQ(t.caB->colour.id, 0u) << "CA-B at start";
    for (int32_t frame = 0; frame < 2; ++frame) {
        render->Draw();
        ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    }
    EXPECT_EQ(t.caA->colour.id, 0u) << "CA-A before a pass draws into it";
    const int32_t made = GfxNullGetState().Count(kGfxNullCreateRenderTarget);
    render->SetPassEnabled(kPassNearCA, true);
    for (int32_t frame = 0; frame < 2; ++frame) {
        render->Draw();
        ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    }
    EXPECT_NE(t.caA->colour.id, 0u);
    EXPECT_NE(t.caA->colour.id, t.msaa->colour.id);
    EXPECT_NE(t.caA->colour.id, t.caB->colour.id);
    EXPECT_EQ(t.caA->depth.id, t.msaa->depth.id);
    EXPECT_EQ(GfxNullGetState().Count(kGfxNullCreateRenderTarget), made + 1) << "one surface, CA-A's, made once";
}

TEST_F(MainTargetsTest, TheSunChainAndTheNoiseTargetsHaveTheirSizes) {
    ASSERT_TRUE(Start(640, 480));
    const uint32_t sizes[kSunTargetCount] = {64, 16, 4, 1, 1, 1, 1, 1};
    for (int32_t i = 0; i < kSunTargetCount; ++i) {
        EXPECT_EQ(GSRenderSunTargetSize(i), sizes[i]) << i;
        ASSERT_NE(render->targets.sun[i].target, nullptr) << i;
        EXPECT_EQ(W(render->targets.sun[i]), sizes[i]) << i;
    }
    const uint32_t noise[kNoiseTargetCount] = {32, 256, 256, 128};
    for (int32_t i = 0; i < kNoiseTargetCount; ++i) {
        ASSERT_NE(render->targets.noise[i].target, nullptr) << i;
        EXPECT_EQ(W(render->targets.noise[i]), noise[i]) << i;
    }
    EXPECT_EQ(qvRenderBitmap::Flags(render->targets.noise[kOceanNMap].bitmap) & 0xC200u, 0xC200u);
    EXPECT_EQ(render->targetSets[kSetSunDs64][0], render->targets.sun[kSunDs64].target);
    EXPECT_EQ(render->targetSets[kSetSunEyeLum][0], render->targets.sun[kSunEyeLum].target);
    EXPECT_EQ(render->targetSets[kSetSunDazzleCoeff][0], render->targets.sun[kSunDazzleCoeff].target);
    EXPECT_EQ(render->targetSets[kSetOceanNMap][0], render->targets.noise[kOceanNMap].target);
}

TEST_F(MainTargetsTest, EffectNodesSitWhereTheFrameNeedsThem) {
    ASSERT_TRUE(Start(640, 480));
    EXPECT_EQ(After(SceneEntry(kPassEnvMapMini)), Node(kNodeDown3));
    EXPECT_EQ(After(Node(kNodeDown3)), Node(kNodeEyeBackup));
    EXPECT_EQ(After(Node(kNodeEyeBackup)), Node(kNodeDazzleBackup));
    EXPECT_EQ(After(Node(kNodeDazzleBackup)), SceneEntry(kPassEnvMapMini + 1));
    EXPECT_EQ(After(SceneEntry(kPassCarCompo)), Node(kNodeSceneDown));
    EXPECT_EQ(After(Node(kNodeCompose)), SceneEntry(kPassSunHalo));
    const GSRenderTargets& t = render->targets;
    EXPECT_EQ(t.nodes[kNodeSceneDown]->enabled, 0) << "switched off at the end of Init";
    EXPECT_EQ(t.nodes[kNodeDown3]->GetInputNode(0), t.nodes[kNodeDown2]);
    EXPECT_EQ(t.nodes[kNodeDown2]->GetInputNode(0), t.nodes[kNodeDown1]);
    EXPECT_EQ(t.nodes[kNodeDown1]->GetInputNode(0), t.nodes[kNodeLumSource]);
    EXPECT_EQ(t.nodes[kNodeDown3]->GetOutputTarget(0), t.sun[kSunRealLum].target);
    EXPECT_EQ(t.nodes[kNodeEyeBackup]->GetOutputTarget(0), t.sun[kSunEyeLumBk].target);
    EXPECT_EQ(t.nodes[kNodeEyeBackup]->GetParamInt(0), 6);
    EXPECT_EQ(t.nodes[kNodeSceneDown]->GetOutputTarget(0), t.scnDown4Target);
    EXPECT_EQ(t.nodes[kNodeLumSource]->GetParamHandle(0), t.sun[kSunDs64].target);
    // A frame evaluates the graph on the device.
    EXPECT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
}

// Asked for HDR by the options or by the scripts, the frame starts in rendering mode 1 with half-float main
// textures, and the quarter-size scene copy that the HDR luminance measure reads runs from the first frame.
TEST_F(MainTargetsTest, StartingInHdrModeRunsTheSceneCopy) {
    const struct {
        const char* what;
        int32_t optionsAsk;
        bool scriptsAsk;
    } cases[] = {{"the options", 1, false}, {"the scripts", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        GetGraphicsOptions().floatingPoint = c.optionsAsk;
        render->video.hdrRendering = c.scriptsAsk;
        ASSERT_TRUE(Start(640, 480));
        ASSERT_TRUE(render->IsHdrSupported());
        EXPECT_EQ(render->renderingMode, 1);
        EXPECT_EQ(render->previousRenderingMode, 1);
        const GSRenderTargets& t = render->targets;
        EXPECT_EQ(qvRenderBitmap::Format(t.scnDown4.bitmap), kRenderFormatA16B16G16R16F);
        EXPECT_EQ(t.nodes[kNodeSceneDown]->enabled, 1) << "the scene copy waits for a video-mode change";
    }
}

// The luminance chain runs for the sun's materials that read SUN_REAL_LUM, each backup for those that read
// its copy: after the first frame, an effect runs only in a frame after one that bound its output.
TEST_F(MainTargetsTest, SunEffectsRunOnlyForTheirReaders) {
    ASSERT_TRUE(Start(640, 480));
    const GSRenderTargets& t = render->targets;
    auto enabled = [&t](int32_t node) { return t.nodes[node]->enabled != 0; };
    render->Draw();
    EXPECT_TRUE(enabled(kNodeDown3) && enabled(kNodeEyeBackup) && enabled(kNodeDazzleBackup)) << "the first frame";
    const struct {
        const char* what;
        int32_t sampled;  // the sun target a material binds, or -1
        bool chain, eye, dazzle;
    } frames[] = {
        {"nothing sampled", -1, false, false, false},
        {"SUN_REAL_LUM sampled", kSunRealLum, true, false, false},
        {"SUN_DS_4x4 sampled: a step of the chain, no reader", kSunDs4, false, false, false},
        {"SUN_EYE_LUM_BK sampled", kSunEyeLumBk, false, true, false},
        {"SUN_DAZZLE_COEFF_BK sampled", kSunDazzleCoeffBk, false, false, true},
        {"nothing sampled again", -1, false, false, false},
    };
    for (const auto& frame : frames) {
        if (frame.sampled >= 0) {
            qvRenderStateCache::SetTextureCached(0, t.sun[frame.sampled].bitmap);
            qvRenderStateCache::SetTextureCached(0, nullptr);
        }
        render->Draw();
        EXPECT_EQ(enabled(kNodeDown3), frame.chain) << frame.what;
        EXPECT_EQ(enabled(kNodeEyeBackup), frame.eye) << frame.what;
        EXPECT_EQ(enabled(kNodeDazzleBackup), frame.dazzle) << frame.what;
        EXPECT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY) << frame.what;
    }
    const int32_t watched = qvRenderSampleWatch::Count();
    render->Term();
    started = false;
    EXPECT_EQ(qvRenderSampleWatch::Count(), watched - 4)
        << "the release stops watching the sun targets and the quarter-size scene copy";
}

// In the HDR mode the quarter-size scene copy runs for its readers: the HDR luminance measure in the frames
// it is on (the first frame among them), a material in the frame after one that bound the copy; the
// login's and the menus' frames, which nothing in them reads it, go without, their first frame too.
TEST_F(MainTargetsTest, TheSceneCopyRunsOnlyForItsReaders) {
    render->video.hdrRendering = true;
    ASSERT_TRUE(Start(640, 480));
    ASSERT_EQ(render->renderingMode, 1);
    const GSRenderTargets& t = render->targets;
    auto runs = [&t] { return t.nodes[kNodeSceneDown]->enabled != 0; };
    const struct {
        const char* what;
        bool measureOn;
        bool sampled;
        bool runs;
    } frames[] = {
        {"the first frame, nothing reads it", false, false, false},
        {"nothing reads it", false, false, false},
        {"the luminance measure is on", true, false, true},
        {"the measure is on again", true, false, true},
        {"the measure is off", false, false, false},
        {"a material bound it", false, true, true},
        {"nothing reads it again", false, false, false},
    };
    for (const auto& frame : frames) {
        render->sceneCopyRead = frame.measureOn;
        if (frame.sampled) {
            qvRenderStateCache::SetTextureCached(0, t.scnDown4.bitmap);
            qvRenderStateCache::SetTextureCached(0, nullptr);
        }
        render->Draw();
        EXPECT_EQ(runs(), frame.runs) << frame.what;
        EXPECT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY) << frame.what;
    }
    render->sceneCopyRead = false;
    // Made again (a video-mode change), the copy runs in its first frame when the measure is on.
    render->sceneCopyRead = true;
    ASSERT_TRUE(render->ChangeVideoMode(640, 480, 0, 0, true));
    render->Draw();
    EXPECT_TRUE(runs()) << "the first frame with the measure on";
    render->sceneCopyRead = false;
}

TEST_F(MainTargetsTest, AVideoModeChangeMakesTheMainTargetsAgain) {
    render->video.windowed = false;
    render->video.fullScreenWidth = 800;
    render->video.fullScreenHeight = 600;
    ASSERT_TRUE(Start(800, 600));
    ASSERT_TRUE(render->ChangeVideoMode(1024, 768, 60, 0, false));
    const GSRenderTargets& t = render->targets;
    EXPECT_EQ(W(t.scnDown4), 256u);
    EXPECT_EQ(H(t.scnDown4), 192u);
    EXPECT_EQ(t.msaa->width, 1024u);
    EXPECT_EQ(render->targetSets[kSetMsaa][0], t.msaa);
    EXPECT_EQ(render->targetSets[kSetMain][0], t.main);
    EXPECT_EQ(t.nodes[kNodeSceneSource]->GetParamHandle(0), t.main) << "wired to the new targets";
    EXPECT_EQ(t.nodes[kNodeCompose]->GetOutputTarget(0), qvRenderGetDefaultTarget());
    // Rendering mode 1: floating-point main textures and the surface flags of that mode.
    ASSERT_TRUE(render->ChangeVideoMode(1024, 768, 60, 0, true));
    EXPECT_EQ(qvRenderBitmap::Format(t.mainRTwM.bitmap), kRenderFormatA16B16G16R16F);
    EXPECT_EQ(qvRenderBitmap::Format(t.mainRT.bitmap), kRenderFormatA16B16G16R16F);
    EXPECT_EQ(t.msaa->creationFlags, 6u);
}

}  // namespace

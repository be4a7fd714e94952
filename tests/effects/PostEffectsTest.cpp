// The post-effect service on the recording null device: the six effects made off and entered into the
// renderer's scene list at their places (five without HDR support), the switching rules, the world
// modes' choice and grading, the HDR effect's graph, targets and settings, and the pause glow's fade
// into its passes.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "effects/DesaturateEffect.h"
#include "effects/FakeDofEffect.h"
#include "effects/FxSettings.h"
#include "effects/GSPostFX.h"
#include "effects/GlowPauseEffect.h"
#include "effects/HdriEffect.h"
#include "effects/PostEffectPages.h"
#include "effects/RadialBlurEffect.h"
#include "frame/GraphicsOptions.h"
#include "frame/PauseFxSettings.h"
#include "gfx/GfxDeviceNull.h"
#include "qvDebug/qvDebugPageTable.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderer.h"
#include "render/GSRender.h"
#include "world/GSWeather.h"

namespace {

// Both sizes divide by 8 without a remainder, so the half, quarter and eighth sizes that the tests
// expect are exact: 640 gives 320, 160 and 80, and 480 / 4 gives 120.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

// The services, the renderer and the settings records are process-wide objects, so whatever one
// test changes would still be there for the next. The fixture therefore resets them both before
// and after each test, and a test picks its rendering mode by calling Start itself.
class PostEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GfxNullResetState();
        ResetShared();
    }
    void TearDown() override {
        // The effects end before the render service, because they hold a hook, a slot mask bit and
        // scene list entries that belong to it. Each flag is set once the matching Init has
        // succeeded, so a start that failed is not ended here.
        if (effectsStarted) {
            GetPostFXService().Term();
        }
        if (renderStarted) {
            GetRenderService().Term();
        }
        // Building a debug page sets this flag on the shared service. Left set, it would keep the
        // world modes and the pause glow from switching anything in a later test.
        GetPostFXService().locked = false;
        ResetShared();
        qvRenderGetRenderer().ops = qvRenderDeviceOps{};
    }
    static void ResetShared() {
        qvRenderGetLibrary().config = qvRenderConfig{};
        qvRenderGetLibrary().state = QV_RENDER_READY;
        qvRenderGetDeviceSettings() = qvRenderDeviceSettings{};
        GetGraphicsOptions() = GraphicsOptions{};
        GetWeatherService().Reset();
        g_hdriSettings = HdriSettings{};
        g_pauseFxSettings = PauseFxSettings{};
        GetPostFXControls() = PostFXControls{};
        qvDebugGetPageTable() = qvDebugPageTable{};
    }
    // The render service (in HDR mode when asked, without HDR support when asked) and the effects.
    void Start(bool hdrMode, bool hdrSupported = true) {
        // The support has to be taken away before the two Init calls below, since the HDR effect
        // is either made or left out while the services start.
        if (!hdrSupported) {
            GfxNullGetState().formatUsage[kGfxFormatA16B16G16R16F] = 0;
        }
        GetGraphicsOptions().floatingPoint = hdrMode ? 1 : 0;
        GSRender& render = GetRenderService();
        render.video.backend = kGfxBackendNull;
        render.video.windowed = true;
        render.video.windowWidth = kWidth;
        render.video.windowHeight = kHeight;
        // A failing ASSERT leaves Start but not the test that called it. The flag after it then
        // stays false, which keeps TearDown from ending a service that never came up.
        ASSERT_TRUE(render.Init(nullptr));
        renderStarted = true;
        ASSERT_TRUE(GetPostFXService().Init(nullptr));
        effectsStarted = true;
    }
    static GSPostFX& Fx() { return GetPostFXService(); }
    template <class T>
    static T* Effect(int32_t index) {
        // The cast is unchecked, so the caller must pair the index with the right class. An empty
        // slot comes back as null, which is what the HDR effect's slot gives without HDR support.
        return static_cast<T*>(Fx().GetEffect(index));
    }
    // The scene list from "SUN" to "SUN_HALO", scenes by their names and effects by their main passes'.
    static std::vector<std::string> Chain() {
        std::vector<std::string> names;
        bool inside = false;
        for (const qvRenderListNode* node = qvRenderGetSceneList().scenes.head; node; node = node->next) {
            std::string name;
            for (int32_t i = 0; i < kRenderPassCount; ++i) {
                // Nodes are recognised by address: the render service's scenes are tried first,
                // then the effects' main passes. A node that is neither keeps an empty name and is
                // left out of the result.
                if (node->item == static_cast<qvRenderSceneEntry*>(GetRenderService().Scene(i))) {
                    name = GetRenderService().Scene(i)->name;
                }
            }
            for (int32_t i = 0; i < kPostEffectCount; ++i) {
                CPostEffect* effect = Fx().GetEffect(i);
                // The slot may be empty, without HDR support or after Term, so it is tested before
                // its main pass is asked for.
                if (effect && node->item == static_cast<qvRenderSceneEntry*>(effect->GetMainPass())) {
                    name = effect->name;
                }
            }
            // The switch is turned before the name is stored and the end is tested after it, so
            // both "SUN" and "SUN_HALO" are part of the result. Without a "SUN" the result is
            // empty.
            inside = inside || name == "SUN";
            if (inside && !name.empty()) {
                names.push_back(name);
            }
            if (name == "SUN_HALO") {
                break;
            }
        }
        return names;
    }
    static std::vector<std::string> Slice(const std::vector<std::string>& chain, const std::string& from, size_t n) {
        auto at = std::find(chain.begin(), chain.end(), from);
        // Too short a rest gives an empty list instead of a read past the end, and the comparison
        // in the test then fails cleanly. With 3 names left from the start name and n = 4, the
        // answer is {}.
        if (at == chain.end() || static_cast<size_t>(chain.end() - at) < n) {
            return {};
        }
        return std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(n));
    }
    static bool ComposeOn() { return GetRenderService().targets.nodes[kNodeCompose]->enabled != 0; }

    bool renderStarted = false;
    bool effectsStarted = false;
};

TEST_F(PostEffectsTest, TheSixEffectsStandOffInTheSceneListAfterSunAndCockpitCompo) {
    Start(false);
    for (int32_t i = 0; i < kPostEffectCount; ++i) {
        ASSERT_NE(Fx().GetEffect(i), nullptr) << i;
        EXPECT_EQ(Fx().GetEffect(i)->index, i);
        EXPECT_FALSE(Fx().IsEffectEnabled(i)) << i << " is off after creation";
    }
    const std::vector<std::string> chain = Chain();
    // "FAKEDOF PP" is a scene of the render service, not an effect's main pass, so this also fixes
    // the place of the effects relative to the service's own passes.
    EXPECT_EQ(Slice(chain, "SUN", 4),
              (std::vector<std::string>{"SUN", "PFX_RADIALBLUR", "PFX_FAKEDOF", "FAKEDOF PP"}));
    // The trailing space belongs to the scene's name, and the search in Slice is for an exact
    // match. "PFX_COCKPIT_RAD" is exactly 15 characters long, which is where the name is cut.
    EXPECT_EQ(Slice(chain, "COCKPIT COMPO ", 5),
              (std::vector<std::string>{"COCKPIT COMPO ", "PFX_GLOW_PAUSE", "PFX_HDRI", "PFX_DESATURE",
                                        "PFX_COCKPIT_RAD"}))
        << "the main passes' names keep 15 characters";
    EXPECT_EQ(chain.back(), "SUN_HALO");
    EXPECT_GE(Fx().maskBits[kPfxGlowPause], 0) << "the pause glow's filter has a mask bit";
    EXPECT_EQ(Effect<CGlowPauseEffect>(kPfxGlowPause)->filterPass->GetParamInt(kGlowFilterMaskBit),
              Fx().maskBits[kPfxGlowPause]);
    // These are the indexes other than the pause glow's. A value of -1 means that the effect holds
    // no mask bit, so a bit of 0 is a valid one and the check above has to be >= 0.
    for (int32_t i : {0, 1, 3, 4, 5}) {
        EXPECT_EQ(Fx().maskBits[i], -1) << i;
    }
}

TEST_F(PostEffectsTest, WithoutHdrSupportThereIsNoHdriEffectNorPage) {
    Start(false, false);
    EXPECT_EQ(Fx().GetEffect(kPfxHdri), nullptr);
    // Switching an effect that was not made must be harmless: the call is ignored and the effect
    // goes on answering that it is off.
    Fx().SetEffectEnabled(kPfxHdri, true);
    EXPECT_FALSE(Fx().IsEffectEnabled(kPfxHdri));
    EXPECT_EQ(Slice(Chain(), "PFX_GLOW_PAUSE", 2), (std::vector<std::string>{"PFX_GLOW_PAUSE", "PFX_DESATURE"}));
    EXPECT_EQ(qvDebugFindMenuPage(qvDebugGetPageTable(), kPostEffectMenu, "HDRI(f5)"), nullptr);
    g_hdriSettings.gameMode[5] = 1;
    Fx().SelectWorldEffects(5);
    EXPECT_TRUE(Fx().IsEffectEnabled(kPfxDesaturate)) << "the game-mode flags have no effect";
}

TEST_F(PostEffectsTest, SwitchingFollowsTheCompanionRules) {
    Start(false);
    qvRenderScene& sun = *GetRenderService().Scene(kPassSun);
    // The rows run in order on one service, each from the state the last one left. The sun's flag
    // is set in the rows that leave both blurs off: row 3 drops the radial blur while the fake
    // depth of field is still on, so the flag stays clear, and row 4 drops that one too and sets
    // it.
    struct Step {
        int32_t index;
        bool on;
        bool sunNoBlur;
    } steps[] = {
        {kPfxRadialBlur, true, false}, {kPfxFakeDof, true, false}, {kPfxRadialBlur, false, false},
        {kPfxFakeDof, false, true},    {kPfxFakeDof, true, false}, {kPfxFakeDof, false, true},
    };
    for (const Step& s : steps) {
        Fx().SetEffectEnabled(s.index, s.on);
        EXPECT_EQ(Fx().IsEffectEnabled(s.index), s.on) << s.index;
        EXPECT_EQ((sun.flags & kSunFlagNoBlur) != 0, s.sunNoBlur) << s.index << " " << s.on;
    }
    // The effect also switches on two scenes owned by the render service, so its own enabled state
    // is not the whole of the change.
    Fx().SetEffectEnabled(kPfxFakeDof, true);
    EXPECT_EQ(GetRenderService().Scene(kPassFakeDofPP)->enabled, 1);
    EXPECT_EQ(GetRenderService().Scene(kPassFakeDof)->enabled, 1);

    qvRenderEffect* hdri = Fx().GetEffect(kPfxHdri)->GetMainPass();
    qvRenderEffect* desat = Fx().GetEffect(kPfxDesaturate)->GetMainPass();
    EXPECT_EQ(hdri->flags & kRenderEffectFlagResolve, 0u);
    // The cockpit blur stands after both of these passes in the scene list and works on their
    // picture. Both get the resolve flag, whichever of them is on, and lose it again when the blur
    // goes off.
    Fx().SetEffectEnabled(kPfxCockpitRadialBlur, true);
    EXPECT_NE(hdri->flags & kRenderEffectFlagResolve, 0u);
    EXPECT_NE(desat->flags & kRenderEffectFlagResolve, 0u);
    Fx().SetEffectEnabled(kPfxCockpitRadialBlur, false);
    EXPECT_EQ(hdri->flags & kRenderEffectFlagResolve, 0u);
    EXPECT_EQ(desat->flags & kRenderEffectFlagResolve, 0u);

    EXPECT_TRUE(ComposeOn());
    Fx().SetEffectEnabled(kPfxDesaturate, true);
    EXPECT_FALSE(ComposeOn()) << "the grading writes the finished picture in place of the plain copy";
    Fx().SetEffectEnabled(kPfxDesaturate, false);
    EXPECT_TRUE(ComposeOn());
}

TEST_F(PostEffectsTest, InHdrModeThePauseGlowStaysOff) {
    Start(true);
    // The refusal is checked on both ways in, the direct switch here and EnterPauseGlow below,
    // because either could otherwise turn the glow on.
    Fx().SetEffectEnabled(kPfxGlowPause, true);
    EXPECT_FALSE(Fx().IsEffectEnabled(kPfxGlowPause));
    Fx().EnterPauseGlow();
    EXPECT_FALSE(Fx().IsEffectEnabled(kPfxGlowPause));
    auto* glow = Effect<CGlowPauseEffect>(kPfxGlowPause);
    ASSERT_NE(glow->targets[kGlowTargetFull], nullptr) << "the full-size target exists in HDR mode";
    // In HDR mode the modulation writes to the effect's own full-size target. Outside it that
    // target is not made and the pass writes to the scene target of kPassNear instead.
    EXPECT_EQ(glow->modulationPass->GetOutputTarget(0), glow->targets[kGlowTargetFull]->target);
}

// The world modes' choice on entering, by rendering mode and the mode's HDR flag.
TEST_F(PostEffectsTest, TheWorldModesChooseHdriOrDesaturation) {
    // The mode's flag counts in HDR mode alone: with it the HDR effect is chosen, without it
    // neither effect is, and the plain copy stays on. Outside HDR mode both rows give the
    // desaturation.
    struct Case {
        bool hdrMode;
        bool flagged;
        bool hdri;
        bool desat;
    } cases[] = {{true, true, true, false}, {true, false, false, false}, {false, true, false, true},
                 {false, false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hdrMode << c.flagged);
        Start(c.hdrMode);
        g_hdriSettings.gameMode[8] = c.flagged ? 1 : 0;
        // Each effect is first asked for the opposite of what the case expects, so a choice that
        // switches one effect on but forgets to switch the other off is caught.
        Fx().SetEffectEnabled(kPfxHdri, !c.hdri);
        Fx().SetEffectEnabled(kPfxDesaturate, !c.desat);
        Fx().SelectWorldEffects(8);
        EXPECT_EQ(Fx().IsEffectEnabled(kPfxHdri), c.hdri);
        EXPECT_EQ(Fx().IsEffectEnabled(kPfxDesaturate), c.desat);
        EXPECT_EQ(ComposeOn(), !c.hdri && !c.desat);
        EXPECT_EQ(GetRenderService().sceneCopyRead, c.hdri) << "the luminance measure reads the scene copy";
        Fx().LeaveWorldEffects();
        EXPECT_FALSE(Fx().IsEffectEnabled(kPfxHdri));
        EXPECT_FALSE(Fx().IsEffectEnabled(kPfxDesaturate));
        EXPECT_FALSE(GetRenderService().sceneCopyRead);
        // The rendering mode is set before the services start, so each case needs a full restart.
        // The fixture's own steps are called by hand to end this one and reset the shared state.
        TearDown();
        SetUp();
    }
}

TEST_F(PostEffectsTest, OnceADebugPageIsOpenedTheModesSwitchNothing) {
    Start(false);
    const qvDebugMenuPage* page = qvDebugFindMenuPage(qvDebugGetPageTable(), kPostEffectMenu, "Desaturation(f2)");
    ASSERT_NE(page, nullptr);
    // Building the page is what sets the lock, so that values set by hand from the menu are not
    // overridden by the world modes or the pause.
    page->build(nullptr);
    EXPECT_TRUE(Fx().locked);
    Fx().SelectWorldEffects(8);
    EXPECT_FALSE(Fx().IsEffectEnabled(kPfxDesaturate));
    Fx().EnterPauseGlow();
    EXPECT_FALSE(Fx().IsEffectEnabled(kPfxGlowPause));
}

// The grading from the weather: saturation = factor x the weather's, clamped to 0..1.
TEST_F(PostEffectsTest, TheGradingFollowsTheWeather) {
    Start(false);
    Fx().SelectWorldEffects(8);
    // The reference leads to the weather service's own record, so the values written in the loop
    // reach GradeFromWeather without another UpdateLighting.
    WeatherConfig& blend = const_cast<WeatherConfig&>(GetWeatherService().GetLightingBlend());
    GetWeatherService().UpdateLighting();
    // The product is clamped, not the factors: 2.0 x 0.8 = 1.6 becomes 1.0, -1.0 x 0.5 = -0.5
    // becomes 0.0, and 0.5 x 0.8 = 0.4 passes unchanged. The contrast does not depend on the
    // factor.
    struct Case {
        float factor;
        float weather;
        float expected;
    } cases[] = {{1.0f, 0.0f, 0.0f}, {0.5f, 0.8f, 0.4f}, {2.0f, 0.8f, 1.0f}, {-1.0f, 0.5f, 0.0f}};
    qvRenderEffect* pass = Effect<CDesaturateEffect>(kPfxDesaturate)->mainPass;
    for (const Case& c : cases) {
        blend.desaturation = c.weather;
        blend.contrast = 1.25f;
        blend.balance[0] = 3.0f;
        Fx().GradeFromWeather(c.factor);
        EXPECT_FLOAT_EQ(pass->GetParam(kDesatSaturation), c.expected) << c.factor << " " << c.weather;
        EXPECT_FLOAT_EQ(pass->GetParam(kDesatContrast), 1.25f);
        EXPECT_FLOAT_EQ(pass->GetParam(kDesatRed), 1.0f) << "colour factors clamped to -1..1";
    }
}

TEST_F(PostEffectsTest, TheHdriGraphReadsItsTargets) {
    Start(true);
    auto* h = Effect<CHdriEffect>(kPfxHdri);
    ASSERT_NE(h, nullptr);
    // The luminance is carried from frame to frame in oldLum. This pass first copies it to tmap,
    // and the tone mapping then reads the copy while it writes the new value to oldLum, so no pass
    // reads the target it is writing.
    EXPECT_EQ(h->lumCopyPass->GetInputNode(0), h->oldLumSource);
    EXPECT_EQ(h->downPass->GetInputNode(0), h->sceneSource);
    EXPECT_EQ(h->toneMapPass->GetInputNode(0), h->lumSource);
    EXPECT_EQ(h->toneMapPass->GetInputNode(1), h->lumCopyPass);
    EXPECT_EQ(h->glowBrightPass->GetInputNode(0), h->downPass);
    EXPECT_EQ(h->starBrightPass->GetInputNode(1), h->lumCopyPass);
    EXPECT_EQ(h->glowBlurPass->GetInputNode(0), h->glowBrightPass);
    EXPECT_EQ(h->starStreakPass->GetInputNode(0), h->starBrightPass);
    // The order is that of the final pass's input slots: the scene, the luminance result, the glow
    // and the star streaks. Two inputs swapped would still link up, so each slot is compared by
    // itself.
    const qvRenderEffect* hdriInputs[] = {h->sceneSource, h->toneMapPass, h->glowBlurPass, h->starStreakPass};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(h->hdriPass->GetInputNode(i), hdriInputs[i]) << i;
    }
    GSRender& render = GetRenderService();
    EXPECT_EQ(h->lumSource->GetParamHandle(0), render.targets.scnDown4Target);
    EXPECT_EQ(h->sceneSource->GetParamHandle(0), PostFxSceneTarget(kPassCockpitCompo));
    EXPECT_EQ(h->hdriPass->GetOutputTarget(0), PostFxSceneTarget(kPassSunHalo));
    EXPECT_EQ(h->oldLumSource->GetParamHandle(0), h->oldLum->target);
    EXPECT_EQ(h->toneMapPass->GetOutputTarget(0), h->oldLum->target);
    EXPECT_EQ(h->lumCopyPass->GetOutputTarget(0), h->tmap->target);
    EXPECT_EQ(h->glowBlurPass->GetOutputTarget(0), h->glowStarTargets[5]);
    EXPECT_EQ(h->starStreakPass->GetOutputTarget(0), h->glowStarTargets[6]);
    EXPECT_EQ(h->hdriPass->flags & kRenderEffectFlagResolve, 0u);
    // These one-pixel targets hold values that belong to this effect alone. If the pool could
    // share them, another user might overwrite the luminance kept for the next frame.
    for (const CPostFxTarget* one : {h->oldLum, h->tmap}) {
        EXPECT_EQ(qvRenderTarget::GetWidth(one->target), 1u);
        EXPECT_EQ(qvRenderTarget::GetFormat(one->target), kPostFxFormatR32F);
        EXPECT_FALSE(one->shareable);
    }
    // Each reduction target is a quarter of the one before it, 64, 16, 4 and 1, and the tone
    // mapping pass holds them in its handle slots in that same order.
    const uint32_t sizes[] = {64, 16, 4, 1};
    for (int32_t i = 0; i < kHdriReductionTargets; ++i) {
        EXPECT_EQ(qvRenderTarget::GetWidth(h->reduction[i]->target), sizes[i]);
        EXPECT_EQ(h->toneMapPass->GetParamHandle(i), h->reduction[i]->target);
        EXPECT_TRUE(h->reduction[i]->shareable);
    }
    EXPECT_EQ(qvRenderTarget::GetWidth(h->scnDown4.target), static_cast<uint32_t>(kWidth / 4));
    EXPECT_EQ(qvRenderTarget::GetFormat(h->scnDown4.target), kRenderFormatA16B16G16R16F);
    EXPECT_EQ(qvRenderTarget::GetHeight(h->bright[1].target), static_cast<uint32_t>(kHeight / 4));
}

// The settings record into the passes; the edge cases of the commands' values.
TEST_F(PostEffectsTest, TheHdriSettingsReachThePasses) {
    Start(true);
    auto* h = Effect<CHdriEffect>(kPfxHdri);
    // The kernel size is read before any settings are applied, because the first two cases expect
    // it to be untouched.
    const float keptKernel = h->glowBlurPass->GetParam(kBlurKernelSize);
    // A saturation outside 0..1 is clamped, a pass count of 0 becomes 1, and a kernel size of 0 or
    // less leaves the old one in place. The row with the kernel of 3.0 has to stay last, since it
    // replaces the value that the others compare with.
    struct Case {
        float saturation;
        int32_t nbPass;
        float kernel;
        float expectedSaturation;
        int32_t expectedNbPass;
        float expectedKernel;
    } cases[] = {{1.5f, 0, 0.0f, 1.0f, 1, keptKernel},
                 {0.25f, 4, -2.0f, 0.25f, 4, keptKernel},
                 {-1.0f, 2, 3.0f, 0.0f, 2, 3.0f}};
    for (const Case& c : cases) {
        HdriSettings settings;
        settings.saturation = c.saturation;
        settings.glowBlurPassCount = c.nbPass;
        settings.glowBlurKernelSize = c.kernel;
        settings.middleGray = 0.4f;
        h->ApplySettings(settings);
        EXPECT_FLOAT_EQ(h->hdriPass->GetParam(kHdriSaturation), c.expectedSaturation);
        EXPECT_EQ(h->glowBlurPass->GetParamInt(kBlurNbPass), c.expectedNbPass);
        EXPECT_FLOAT_EQ(h->glowBlurPass->GetParam(kBlurKernelSize), c.expectedKernel);
        EXPECT_FLOAT_EQ(h->glowBrightPass->GetParam(kBrightMiddleGray), 0.4f);
        // The test sets neither threshold, and the two differ, so a mix-up of the glow's and the
        // star's bright passes would show here.
        EXPECT_FLOAT_EQ(h->glowBrightPass->GetParam(kBrightThreshold), 0.6f);
        EXPECT_FLOAT_EQ(h->starBrightPass->GetParam(kBrightThreshold), 1.5f);
    }
}

// A screen-size change makes the quarter-size targets again at the new size and keeps the pooled ones.
TEST_F(PostEffectsTest, AScreenChangeRebuildsOnlyTheQuarterSizeTargets) {
    Start(true);
    auto* h = Effect<CHdriEffect>(kPfxHdri);
    // Both the pool's records and the targets inside them are remembered, because a rebuild could
    // keep a record and still put a new target into it.
    const CPostFxTarget* pooled[] = {h->oldLum, h->tmap, h->reduction[0], h->reduction[3]};
    const qvRenderTarget* pooledTargets[] = {h->oldLum->target, h->tmap->target, h->reduction[0]->target,
                                             h->reduction[3]->target};
    // Only the renderer's recorded size is changed and the hooks are called directly. No display
    // mode is set, so what follows is the work of the hooks: 800 / 4 = 200 and 600 / 4 = 150.
    qvRenderGetRenderer().params.backBufferWidth = 800;
    qvRenderGetRenderer().params.backBufferHeight = 600;
    EXPECT_TRUE(GSRender::CallHooks(GetRenderService().videoModeHooks));
    EXPECT_EQ(qvRenderTarget::GetWidth(h->scnDown4.target), 200u);
    EXPECT_EQ(qvRenderTarget::GetHeight(h->glowStar[6].target), 150u);
    EXPECT_EQ(qvRenderTarget::GetWidth(h->bright[0].target), 200u);
    // The pass must be pointed at the remade target as well. With the old handle it would draw
    // into a target that is gone.
    EXPECT_EQ(h->glowBlurPass->GetOutputTarget(0), h->glowStarTargets[5]);
    EXPECT_EQ(h->downPass->GetOutputTarget(0), h->scnDown4.target);
    const CPostFxTarget* after[] = {h->oldLum, h->tmap, h->reduction[0], h->reduction[3]};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(after[i], pooled[i]);
        EXPECT_EQ(after[i]->target, pooledTargets[i]);
    }
    auto* dof = Effect<CFakeDofEffect>(kPfxFakeDof);
    // The fake depth of field follows the same hook; this texture is half the width, 800 / 2 =
    // 400.
    EXPECT_EQ(qvRenderTarget::GetWidth(dof->textures[2].target), 400u);
}

// A new display mode makes the main targets again: the grading reads the new picture from the next frame
// on, before its own update has run (the freed one would be read otherwise).
TEST_F(PostEffectsTest, ANewDisplayModeGivesTheGradingTheNewPicture) {
    Start(false);
    auto* desat = Effect<CDesaturateEffect>(kPfxDesaturate);
    // One update binds the source to the picture of the old mode, so the check after the mode
    // change starts from a known, outdated handle.
    desat->Update();
    ASSERT_EQ(desat->sourcePass->GetParamHandle(0), PostFxSceneTarget(kPassCockpitCompo));
    ASSERT_TRUE(GetRenderService().SetDisplayMode(800, 600, 60, 0, false));
    const qvRenderTarget* picture = PostFxSceneTarget(kPassCockpitCompo);
    ASSERT_NE(picture, nullptr);
    // The width proves that the picture was really remade. Comparing addresses would not, since a
    // new target may be given the address of a freed one.
    EXPECT_EQ(qvRenderTarget::GetWidth(picture), 800u);
    EXPECT_EQ(desat->sourcePass->GetParamHandle(0), picture);
    EXPECT_EQ(desat->mainPass->GetOutputTarget(0), PostFxSceneTarget(kPassSunHalo));
}

// The start queues mid-grey clears of the luminance and bright-pass targets for the first frame; a video
// change before that frame remakes the bright-pass targets, whose clears go with them (they would write
// through the freed records when the frame runs the queue).
TEST_F(PostEffectsTest, ARebuildBeforeTheFirstFrameDropsTheClearsOfTheTargetsItRemade) {
    Start(true);
    qvRenderSceneList& list = qvRenderGetSceneList();
    const uint32_t queued = list.clearCount;
    // The eight are the two one-pixel luminance targets, the four reduction targets and the two
    // bright-pass targets.
    ASSERT_GE(queued, 8u);
    EXPECT_TRUE(GSRender::CallHooks(GetRenderService().videoModeHooks));
    // Two clears fewer are left, those of the two bright-pass targets. The pooled targets survive
    // the rebuild, so their clears must stay queued.
    EXPECT_EQ(list.clearCount, queued - 2);
    list.RunClears();
    EXPECT_EQ(list.clearCount, 0u);
}

// The pause glow with the defaults: a full glow ends at threshold 0.99, Coeff 0 1.0, Coeff 1 0.125 and
// three blur passes; the fade-out brings the modulation back to 1.0 and 0.0 with the fade-finished flag,
// and the next frame switches the glow off. While it shows, the grading reads the glow's picture.
TEST_F(PostEffectsTest, ThePauseGlowFadesInToFullGlowAndBackOut) {
    Start(false);
    auto* glow = Effect<CGlowPauseEffect>(kPfxGlowPause);
    auto* desat = Effect<CDesaturateEffect>(kPfxDesaturate);
    Fx().SetEffectEnabled(kPfxDesaturate, true);
    Fx().EnterPauseGlow();
    ASSERT_TRUE(Fx().IsEffectEnabled(kPfxGlowPause));
    // The start value lies below the coefficient's range, so the first frame passes the comparison
    // whatever small value it begins with.
    float lastCoeff1 = -1.0f;
    // Four steps of 0.125 add up to 0.5, without rounding in binary, and bring the glow to its
    // full values. The strict growth shows that it was not already full a frame earlier.
    for (int32_t frame = 0; frame < 4; ++frame) {
        Fx().StepPauseGlow(0.125f);
        EXPECT_GT(glow->modulationPass->GetParam(kGlowModCoeff1), lastCoeff1) << "the glow grows frame by frame";
        lastCoeff1 = glow->modulationPass->GetParam(kGlowModCoeff1);
    }
    EXPECT_FLOAT_EQ(glow->filterPass->GetParam(kGlowFilterThreshold), 0.99f);
    EXPECT_FLOAT_EQ(glow->modulationPass->GetParam(kGlowModCoeff0), 1.0f);
    EXPECT_FLOAT_EQ(glow->modulationPass->GetParam(kGlowModCoeff1), 0.125f);
    EXPECT_EQ(glow->blurPass->GetParamInt(kBlurNbPass), 3);
    // The grading picks its source in Update, not in StepPauseGlow, so a frame's update has to run
    // before the handle is compared.
    Fx().Update(0.0f, 0.0f);
    EXPECT_EQ(desat->sourcePass->GetParamHandle(0), glow->modulationPass->GetOutputTarget(0))
        << "the grading reads the glowing picture";

    Fx().LeavePauseGlow();
    for (int32_t frame = 0; frame < 4; ++frame) {
        Fx().StepPauseGlow(0.125f);
    }
    EXPECT_FLOAT_EQ(glow->modulationPass->GetParam(kGlowModCoeff0), 1.0f);
    EXPECT_FLOAT_EQ(glow->modulationPass->GetParam(kGlowModCoeff1), 0.0f);
    EXPECT_FLOAT_EQ(glow->filterPass->GetParam(kGlowFilterThreshold), 0.0f);
    EXPECT_TRUE(glow->fadeFinished);
    // The last step of the fade-out sets the flag but leaves the effect on. It is the next
    // StepPauseGlow that switches it off and clears the flag, and the Update in between must
    // already take the grading back to the ordinary picture.
    EXPECT_TRUE(Fx().IsEffectEnabled(kPfxGlowPause));
    Fx().Update(0.0f, 0.0f);
    EXPECT_EQ(desat->sourcePass->GetParamHandle(0), PostFxSceneTarget(kPassCockpitCompo))
        << "a finished fade no longer feeds the grading";
    Fx().StepPauseGlow(0.125f);
    EXPECT_FALSE(Fx().IsEffectEnabled(kPfxGlowPause));
    EXPECT_FALSE(glow->fadeFinished);
}

TEST_F(PostEffectsTest, ThePauseGlowTargetsComeFromThePool) {
    Start(false);
    auto* glow = Effect<CGlowPauseEffect>(kPfxGlowPause);
    EXPECT_EQ(glow->targets[kGlowTargetFull], nullptr) << "no full-size target outside HDR mode";
    // The 0 fills the full-size slot, which the loop skips, so that the other widths can be read
    // by target index: 320, 160, 80 and 80.
    const uint32_t widths[] = {0, kWidth / 2, kWidth / 4, kWidth / 8, kWidth / 8};
    for (int32_t i = kGlowTargetHalf; i < kGlowTargetCount; ++i) {
        ASSERT_NE(glow->targets[i], nullptr) << i;
        EXPECT_EQ(qvRenderTarget::GetWidth(glow->targets[i]->target), widths[i]) << i;
    }
    // The two eighth-size targets are alike in size but must be separate ones, as a blur that
    // alternates between targets cannot read the one it is writing.
    EXPECT_NE(glow->targets[kGlowTargetEighth], glow->targets[kGlowTargetEighthB]);
    EXPECT_EQ(glow->modulationPass->GetOutputTarget(0), PostFxSceneTarget(kPassNear));
    // The blur pass keeps the address of the effect's own array, so the array must live as long as
    // the pass uses it.
    EXPECT_EQ(glow->blurPass->GetParamHandle(kBlurWorkTargets), static_cast<void*>(glow->pingPong));
}

TEST_F(PostEffectsTest, TermGivesBackTargetsHookAndMaskBit) {
    Start(true);
    EXPECT_GT(Fx().Pool().InUse(), 0);
    // The bit number is taken before Term, which gives the bit back, because the check on the slot
    // mask afterwards needs it.
    const int32_t bit = Fx().maskBits[kPfxGlowPause];
    ASSERT_GE(bit, 0);
    Fx().Term();
    // Cleared by hand so that TearDown does not end the effects a second time.
    effectsStarted = false;
    EXPECT_EQ(Fx().Pool().InUse(), 0);
    EXPECT_EQ(GetRenderService().slotMask & (1u << bit), 0u);
    EXPECT_EQ(GetRenderService().videoModeHooks.head == &Fx().listener, false);
    for (int32_t i = 0; i < kPostEffectCount; ++i) {
        EXPECT_EQ(Fx().GetEffect(i), nullptr);
    }
    // An empty chain would let the loop below pass without checking a name. "SUN" belongs to the
    // render service, so it is still in the list after the effects have left.
    EXPECT_TRUE(Chain().size() > 0);
    for (const std::string& name : Chain()) {
        EXPECT_EQ(name.rfind("PFX_", 0), std::string::npos) << name << " left in the scene list";
    }
}

}  // namespace

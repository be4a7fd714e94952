/*
 * Builds the debug menu pages that edit the post effects while they run. PostEffectRegisterPages
 * puts the pages in the table; when one is built, Header locks the service, notes the effect and
 * adds the common items, and the builder then adds items that point straight into the parameters
 * of the effect's passes. The on/off state and the middle gray go through variables here instead,
 * which the idle callbacks carry to the service and the passes. These variables are shared by the
 * pages, so they describe the page built last.
 */
#include "effects/PostEffectPages.h"

#include "effects/DebugPageItems.h"
#include "effects/DesaturateEffect.h"
#include "effects/FakeDofEffect.h"
#include "effects/GSPostFX.h"
#include "effects/GlowPauseEffect.h"
#include "effects/HdriEffect.h"
#include "effects/RadialBlurEffect.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"

namespace {

constexpr float kUnbounded = 0.0f;  // minimum equal to maximum: no bounds
constexpr float kKernelMin = 0.00001f;
constexpr float kKernelMax = 10000.0f;
constexpr int32_t kNbPassMax = 100;
constexpr float kModMax = 1000.0f;
constexpr float kCoeffMax = 100.0f;

// The state of the page that shows: its effect and its On/Off value; the HDRI page's middle gray.
int32_t g_pageEffect = -1;
// The menu edits this copy, because a change of state has to go through SetEffectEnabled.
bool g_pageOn = false;
// One number on the page stands for a parameter that three passes hold, so it cannot point into a
// single pass.
float g_middleGray = 0.0f;

float* F(qvRenderEffect* pass, int32_t param) { return &pass->params[param].f; }
int32_t* I(qvRenderEffect* pass, int32_t param) { return &pass->params[param].i; }


// The state is applied again on each call, changed or not, so a state set elsewhere lasts only
// until the next one.
int Idle(qvDebugHandle) {
    GetPostFXService().SetEffectEnabled(g_pageEffect, g_pageOn);
    return 0;
}

// The effect is looked up again on each call instead of being remembered, so nothing is written
// once the service no longer has it. The tone pass and both bright passes get the same middle
// gray.
int HdriIdle(qvDebugHandle) {
    if (auto* hdri = static_cast<CHdriEffect*>(GetPostFXService().GetEffect(kPfxHdri))) {
        hdri->hdriPass->SetParam(kHdriMiddleGray, g_middleGray);
        hdri->glowBrightPass->SetParam(kBrightMiddleGray, g_middleGray);
        hdri->starBrightPass->SetParam(kBrightMiddleGray, g_middleGray);
    }
    return 0;
}

// The header every page starts with; the effect, or null when it does not exist.
template <class T>
T* Header(qvDebugHandle handle, int32_t index, qvDebugMenu*& menu) {
    // The menu goes back through the reference. A returned effect implies a menu, so the builders
    // test just the effect. T must be the class that stands at this index, since the cast is
    // unchecked.
    menu = qvDebugMenuOf(handle);
    GSPostFX& service = GetPostFXService();
    service.locked = true;
    g_pageEffect = index;
    // Starting from the present state keeps the first idle call from switching the effect. This
    // and the lock happen even when there is no menu.
    g_pageOn = service.IsEffectEnabled(index);
    if (!menu) {
        return nullptr;
    }
    qvDebugMenuBoolItem("On/Off", &g_pageOn).AddTo(*menu);
    qvDebugMenuCallbackItem("idle", Idle).AddTo(*menu);
    return static_cast<T*>(service.GetEffect(index));
}

void BuildDesaturation(qvDebugHandle handle) {
    qvDebugMenu* menu = nullptr;
    auto* effect = Header<CDesaturateEffect>(handle, kPfxDesaturate, menu);
    if (!effect) {
        // Without the effect the page keeps just the two common items.
        return;
    }
    qvRenderEffect* p = effect->mainPass;
    Float(*menu, "Desat: Saturation", F(p, kDesatSaturation), 0.0f, 1.0f, 0.01f);
    Float(*menu, "Desat : Contrast", F(p, kDesatContrast), kUnbounded, kUnbounded, 1.0f);
    Float(*menu, "Desat : Red factor", F(p, kDesatRed), -1.0f, 1.0f, 0.1f);
    Float(*menu, "Desat : Green factor", F(p, kDesatGreen), -1.0f, 1.0f, 0.1f);
    Float(*menu, "Desat : Blue factor", F(p, kDesatBlue), -1.0f, 1.0f, 0.1f);
}

void BuildGlowPause(qvDebugHandle handle) {
    qvDebugMenu* menu = nullptr;
    auto* effect = Header<CGlowPauseEffect>(handle, kPfxGlowPause, menu);
    if (!effect) {
        return;
    }
    Float(*menu, "LumFilter: Threshold", F(effect->filterPass, kGlowFilterThreshold), 0.0f, 1.0f, 0.01f);
    Int(*menu, "Blur: NbPass", I(effect->blurPass, kBlurNbPass), 0, kNbPassMax);
    Float(*menu, "Blur: Kernel size", F(effect->blurPass, kBlurKernelSize), kKernelMin, kKernelMax, 1.0f);
    Float(*menu, "Modulation: Coeff 0", F(effect->modulationPass, kGlowModCoeff0), 0.0f, kCoeffMax, 1.0f);
    Float(*menu, "Modulation: Coeff 1", F(effect->modulationPass, kGlowModCoeff1), 0.0f, kCoeffMax, 1.0f);
}

// Shared by two pages: the plain and the cockpit radial blur are the same class at two indices, 0
// and 5, each with its own main pass.
void RadialBlurItems(qvDebugMenu& menu, qvRenderEffect* p) {
    Float(menu, "RadialBlur: CenterX", F(p, kRadialBlurCenterX), kUnbounded, kUnbounded, 1.0f);
    Float(menu, "RadialBlur: CenterY", F(p, kRadialBlurCenterY), kUnbounded, kUnbounded, 1.0f);
    Float(menu, "RadialBlur: Intensity", F(p, kRadialBlurIntensity), kUnbounded, kUnbounded, 1.0f);
}

void BuildRadialBlur(qvDebugHandle handle) {
    qvDebugMenu* menu = nullptr;
    if (auto* effect = Header<CRadialBlurEffect>(handle, kPfxRadialBlur, menu)) {
        RadialBlurItems(*menu, effect->mainPass);
    }
}

void BuildRadialBlurCockpit(qvDebugHandle handle) {
    qvDebugMenu* menu = nullptr;
    if (auto* effect = Header<CRadialBlurEffect>(handle, kPfxCockpitRadialBlur, menu)) {
        RadialBlurItems(*menu, effect->mainPass);
    }
}

void BuildFakeDof(qvDebugHandle handle) {
    qvDebugMenu* menu = nullptr;
    if (auto* effect = Header<CFakeDofEffect>(handle, kPfxFakeDof, menu)) {
        Int(*menu, "Blur: NbPass", I(effect->blurPass, kBlurNbPass), 0, kNbPassMax);
        Float(*menu, "Blur: Kernel size", F(effect->blurPass, kBlurKernelSize), kKernelMin, kKernelMax, 1.0f);
    }
}

void BuildHdri(qvDebugHandle handle) {
    qvDebugMenu* menu = nullptr;
    auto* effect = Header<CHdriEffect>(handle, kPfxHdri, menu);
    if (!effect) {
        return;
    }
    qvRenderEffect* tone = effect->toneMapPass;
    qvRenderEffect* hdri = effect->hdriPass;
    // Read before the idle item is added. Otherwise HdriIdle would write the number left from an
    // earlier page, or the initial 0, into the passes.
    g_middleGray = hdri->GetParam(kHdriMiddleGray);
    qvDebugMenuBoolItem("ToneMap: adapt", reinterpret_cast<bool*>(&tone->params[kToneMapAdapt].i)).AddTo(*menu);
    Float(*menu, "ToneMap: time factor", F(tone, kToneMapRate), kUnbounded, kUnbounded, 1.0f);
    Float(*menu, "ToneMap: min average luminance", F(tone, kToneMapMin), kUnbounded, kUnbounded, 1.0f);
    Float(*menu, "ToneMap: max average luminance", F(tone, kToneMapMax), kUnbounded, kUnbounded, 1.0f);
    Float(*menu, "HDRI: Middle gray", &g_middleGray, kUnbounded, kUnbounded, 1.0f);
    Float(*menu, "HDRI: Saturation", F(hdri, kHdriSaturation), 0.0f, 1.0f, 0.01f);
    Float(*menu, "HDRI : Contrast", F(hdri, kHdriContrast), kUnbounded, kUnbounded, 1.0f);
    Float(*menu, "HDRI : Glow mod", F(hdri, kHdriGlowMod), 0.0f, kModMax, 1.0f);
    Float(*menu, "HDRI : Star mod", F(hdri, kHdriStarMod), 0.0f, kModMax, 1.0f);
    Float(*menu, "HDRI : Red factor", F(hdri, kHdriRed), -1.0f, 1.0f, 0.1f);
    Float(*menu, "HDRI : Green factor", F(hdri, kHdriGreen), -1.0f, 1.0f, 0.1f);
    Float(*menu, "HDRI : Blue factor", F(hdri, kHdriBlue), -1.0f, 1.0f, 0.1f);
    // Two items carry this label: the first sets the threshold of the glow's bright pass, the next
    // that of the star's.
    Float(*menu, "LumFilter: threshold", F(effect->glowBrightPass, kBrightThreshold), kUnbounded, kUnbounded, 1.0f);
    Float(*menu, "LumFilter: threshold", F(effect->starBrightPass, kBrightThreshold), kUnbounded, kUnbounded, 1.0f);
    Int(*menu, "Blur: NbPass", I(effect->glowBlurPass, kBlurNbPass), 0, kNbPassMax);
    Float(*menu, "Blur: Kernel size", F(effect->glowBlurPass, kBlurKernelSize), kKernelMin, kKernelMax, 1.0f);
    // At least one streak pass remains, while the blur counts may go down to 0.
    Int(*menu, "LightStreak: NbPass", I(effect->starStreakPass, kStreakNbPass), 1, 3);
    // This stands beside the idle item from Header: that one applies the on/off state, this one
    // the middle gray.
    qvDebugMenuCallbackItem("idle", HdriIdle).AddTo(*menu);
}

}  // namespace

void PostEffectRegisterPages() {
    static const qvDebugMenuPage kPages[] = {
        {"Desaturation(f2)", kPostEffectMenu, BuildDesaturation, nullptr, "F2"},
        {"GlowPause(f3)", kPostEffectMenu, BuildGlowPause, nullptr, "F3"},
        {"RadialBlur(f4)", kPostEffectMenu, BuildRadialBlur, nullptr, "F4"},
        {"HDRI(f5)", kPostEffectMenu, BuildHdri, nullptr, "F5"},
        {"FakeDOF(f6)", kPostEffectMenu, BuildFakeDof, nullptr, "F6"},
        {"RadialBlurCockpit(f7)", kPostEffectMenu, BuildRadialBlurCockpit, nullptr, "F7"},
    };
    qvDebugPageTable& table = qvDebugGetPageTable();
    // Tested once per call, so the effects have to exist before the pages are registered.
    const bool hdri = GetPostFXService().GetEffect(kPfxHdri) != nullptr;
    for (const qvDebugMenuPage& page : kPages) {
        // The page is recognised by its build function. The other pages are added even when their
        // effect is missing.
        if (page.build == BuildHdri && !hdri) {
            continue;
        }
        // A page already there under the same menu and name is left alone, so a second call adds
        // no duplicates.
        if (!qvDebugFindMenuPage(table, page.parent, page.name)) {
            qvDebugAddMenuPage(table, page);
        }
    }
}

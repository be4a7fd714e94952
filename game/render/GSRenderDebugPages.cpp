/*
 * Registers four debug menu pages and builds their items. Builders hand the menu the addresses of
 * live render service fields, so an edit lands directly in the service; the pass page alone points
 * at copies. The level-of-detail page goes one step further: its builder loads the library's
 * current factor into the service, and its apply callback later writes the edited value back to
 * the library.
 */
#include "render/GSRenderDebugPages.h"

#include "frame/GGameLibrary.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"
#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"
#include "render/GSRenderLocal.h"

// Global because the pass page's items are given the addresses of these fields, which must stay
// valid after the builder returns.
GSRenderPassPageCopies g_renderPassPageCopies;

namespace {

constexpr float kLodStep = 0.1f;
constexpr float kGlobalLodMin = 0.01f;
constexpr float kGlobalLodMax = 1.0f;
// Also the upper limit of the line mip bias, whose range is therefore -1000 to 10000.
constexpr float kLodMax = 10000.0f;
constexpr float kLineMipBiasMin = -1000.0f;
constexpr float kFadeMax = 1000000.0f;
constexpr float kFadeStep = 1.0f;
constexpr int32_t kRenderingModeMax = 2;

void Float(qvDebugMenu& menu, const char* label, float* value, float min, float max, float step) {
    qvDebugMenuFloatItem(label, value, min, max, step).AddTo(menu);
}

int DoNothing(qvDebugHandle) { return 0; }

}  // namespace

void GSRenderRegisterDebugPages() {
    static const qvDebugMenuPage kPages[] = {
        {"Level of detail", kRenderDebugMenu, GSRenderBuildLodPage, GSRenderApplyDebugLod, nullptr},
        {"Passes", kRenderDebugMenu, GSRenderBuildPassPage, nullptr, nullptr},
        {"Fade", kRenderDebugMenu, GSRenderBuildFadePage, nullptr, nullptr},
        {"Textures", kRenderDebugMenu, GSRenderBuildTexturePage, nullptr, nullptr},
    };
    qvDebugPageTable& table = qvDebugGetPageTable();
    for (const qvDebugMenuPage& page : kPages) {
        // A page already present under the same parent and name is skipped, so a repeated call
        // adds no duplicates.
        if (!qvDebugFindMenuPage(table, page.parent, page.name)) {
            qvDebugAddMenuPage(table, page);
        }
    }
}

void GSRenderBuildLodPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    GSRender& render = GetRenderService();
    render.dbgLodFactor = qvRenderGetLibrary().lodFactor;  // leaving it unchanged keeps the picture
    Float(*menu, "Global Lod Factor", &render.globalLodFactor, kGlobalLodMin, kGlobalLodMax, kLodStep);
    Float(*menu, "FovVsLodFactor", &render.fovVsLodFactor, 0.0f, kLodMax, kLodStep);
    Float(*menu, "FovVsLodFactorStart", &render.fovVsLodFactorStart, 0.0f, kLodMax, kLodStep);
    Float(*menu, "FovVsLodFactorEnd", &render.fovVsLodFactorEnd, 0.0f, kLodMax, kLodStep);
    qvDebugMenuBoolItem("FovVsLodOn", &render.fovVsLodOn).AddTo(*menu);
    Float(*menu, "DbgLodFactor", &render.dbgLodFactor, 0.0f, kLodMax, kLodStep);
    Float(*menu, "Line mip bias", &render.lineMipBias, kLineMipBiasMin, kLodMax, kLodStep);
    qvDebugMenuCallbackItem("Idle", GSRenderLodIdle, kDebugItemHidden).AddTo(*menu);
}

int GSRenderLodIdle(qvDebugHandle) {
    GSRender& render = GetRenderService();
    // The bias goes in unscaled; an edit on the page reaches the frame constants only through this
    // write.
    render.frameConstants[kFrameLineMipBias] = render.lineMipBias;
    return 0;
}

void GSRenderApplyDebugLod(qvDebugHandle handle) {
    qvRender& library = qvRenderGetLibrary();
    // Logged before the assignment, so an edit shows one call late: with 1.0 in force and 2.0
    // entered, this call prints 1.0 and the next prints 2.0, if nothing else changes the factor.
    qvLogInfo(g_gameLibrary, "Debug LOD Factor: %f", static_cast<double>(library.lodFactor));
    library.lodFactor = GetRenderService().dbgLodFactor;
    GSRenderLodIdle(handle);
}

void GSRenderBuildPassPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    GSRender& render = GetRenderService();
    GSRenderPassPageCopies& copies = g_renderPassPageCopies;
    // Each build takes fresh copies, which discards edits made on the page before.
    copies.renderingMode = render.renderingMode;
    const qvRenderScene* nearOpaque = render.Scene(kPassNearOpaque);
    const qvRenderScene* occlusion = render.Scene(kPassOcclusion);
    // Either scene may be null, and its switch then shows as off.
    copies.zPassEnabled = nearOpaque && (nearOpaque->flags & kZPassSceneFlag) != 0;
    copies.occlusionEnabled = occlusion && occlusion->enabled != 0;
    qvDebugMenuIntItem("Rendering mode ", &copies.renderingMode, 0, kRenderingModeMax, 1).AddTo(*menu);
    qvDebugMenuBoolItem("ZPass enabled", &copies.zPassEnabled).AddTo(*menu);
    qvDebugMenuBoolItem("Occlusion scn enabled", &copies.occlusionEnabled).AddTo(*menu);
    qvDebugMenuCallbackItem("", DoNothing, kDebugItemHidden).AddTo(*menu);
}

void GSRenderBuildFadePage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    GSRender& render = GetRenderService();
    Float(*menu, "HM: BeginFade dist", &render.hmBeginFadeDist, 0.0f, kFadeMax, kFadeStep);
    // The minimum is 1, not 0, because the fade constants divide by a fade length: start 1000 and
    // length 200 give a scale of -0.005 and an offset of 6.
    Float(*menu, "HM: Fade length", &render.hmFadeLength, 1.0f, kFadeMax, kFadeStep);
}

void GSRenderBuildTexturePage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return;
    }
    qvDebugMenuBoolItem("Force dump texture", &GetRenderService().forceDumpTexture).AddTo(*menu);
}

#pragma once
// The render service's pages of the debug menu (menu "Render"): level of detail and line mip bias, a few
// pass switches (shown from copies, so editing them changes nothing), the height-map fade, and the
// texture dump switch.

#include <cstdint>

#include "qvDebug/qvDebugMenu.h"

constexpr char kRenderDebugMenu[] = "Render";

// What the pass page shows and edits: copies taken when it is built.
struct GSRenderPassPageCopies {
    int32_t renderingMode = 0;
    bool zPassEnabled = false;
    bool occlusionEnabled = false;
};
extern GSRenderPassPageCopies g_renderPassPageCopies;

constexpr uint32_t kZPassSceneFlag = 0x2;  // bit 1 of NEAR_OPAQUE's scene flags

void GSRenderRegisterDebugPages();
void GSRenderBuildLodPage(qvDebugHandle handle);
void GSRenderBuildPassPage(qvDebugHandle handle);
void GSRenderBuildFadePage(qvDebugHandle handle);
void GSRenderBuildTexturePage(qvDebugHandle handle);
// The LOD page's idle item: the line mip bias into its frame constants word.
int GSRenderLodIdle(qvDebugHandle handle);
// The LOD page's frame: prints the LOD factor in force, then puts "DbgLodFactor" in force and applies
// the line mip bias.
void GSRenderApplyDebugLod(qvDebugHandle handle);

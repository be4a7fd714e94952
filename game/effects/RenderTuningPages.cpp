/*
 * Fills the "Render tuning" pages of the debug menu, where road colours, water and shadow settings
 * are changed while the game runs. RenderTuningRegisterPages enters the pages in the page table
 * with a build function and, for two of them, a function that prints statistics; both are called
 * later with a page handle. The build functions hand the menu the addresses of the renderers' own
 * fields, so an edit goes straight into the renderer. Each function asks for its renderer anew and
 * returns at once when there is none.
 */
#include "effects/RenderTuningPages.h"

#include <cmath>
#include <cstdio>

#include "effects/DebugPageItems.h"
#include "effects/Shadow.h"
#include "effects/WorldRenderers.h"
#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"

namespace {

constexpr int32_t kStatsX = 10;
constexpr int32_t kShadowStatsX = 20;
constexpr int32_t kColourMax = 255;
constexpr float kWaterMax = 1000.0f;
constexpr float kRefractionMax = 10000.0f;


// Label i belongs to colours[i], so the order here must follow that array: six groups of red,
// green and blue. Index 10, for example, is group 3, component 1, the green of the locked second
// highway.
constexpr const char* kRoadColourLabels[kRoadColourComponents] = {
    "Unlocked Highway Red      ", "Unlocked Highway Green    ", "Unlocked Highway Blue     ",
    "Locked Highway Red        ", "Locked Highway Green      ", "Locked Highway Blue       ",
    "Unlocked 2nd Higway Red   ", "Unlocked 2nd Higway Green ", "Unlocked 2nd Higway Blue  ",
    "Locked 2nd Higway Red     ", "Locked 2nd Higway Green   ", "Locked 2nd Higway Blue    ",
    "Unlocked Street Red       ", "Unlocked Street Green     ", "Unlocked Street Blue      ",
    "Locked Street Red         ", "Locked Street Green       ", "Locked Street Blue        ",
};

constexpr const char* kRefractionLabels[3] = {"Refrac R ", "Refrac G ", "Refrac B "};

// Shared by the river and the lake, which have the same fields; `lake` adds the one item that only
// the lake page shows. The menu is given pointers into `layer`, so the layer must live as long as
// the items do.
void BuildWaterLayer(qvDebugMenu& menu, WaterLayer& layer, bool lake) {
    Float(menu, "Attenu. perturb.", &layer.attenPerturb, 0.0f, kWaterMax, 0.01f);
    Float(menu, "Attenu. Fresnel", &layer.attenFresnel, 0.0f, kWaterMax, 0.01f);
    Float(menu, "Fresnel bias", &layer.fresnelBias, 0.0f, 1.0f, 0.1f);
    Float(menu, "Fresnel scale", &layer.fresnelScale, 0.0f, kWaterMax, 0.1f);
    Float(menu, "Fresnel pow", &layer.fresnelPow, 0.0f, kWaterMax, 0.1f);
    for (int32_t c = 0; c < 3; ++c) {
        Float(menu, kRefractionLabels[c], &layer.refraction[c], 0.0f, kRefractionMax, 1.0f);
    }
    if (lake) {
        Float(menu, "Alpha fix", &layer.alphaFix, 0.0f, kRefractionMax, 1.0f);
    }
    // The labels are formatted once and must outlive the menu's contents.
    static char headers[kWaterUVLayers][40];
    // River and lake write the same text into the same buffers, so building one page leaves the
    // other page's headings as they were.
    for (int32_t n = 0; n < kWaterUVLayers; ++n) {
        snprintf(headers[n], sizeof headers[n], "********* UVLayer %d ***********", n);
        // A heading only: the item has no callback, so choosing it does nothing.
        qvDebugMenuCallbackItem(headers[n], nullptr, kDebugItemAction).AddTo(menu);
        Float(menu, "SpeedTransX", &layer.uvLayers[n].speedTransX, 0.0f, 0.0f, 1.0f);
        Float(menu, "SpeedTransY", &layer.uvLayers[n].speedTransY, 0.0f, 0.0f, 1.0f);
        Float(menu, "Scale", &layer.uvLayers[n].scale, 0.0f, kWaterMax, 0.1f);
    }
}

// Straight-line distance over x, y and z; w is left out.
float Distance(const qvMathVec& a, const qvMathVec& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Enters the five pages under their common parent menu. The list is static, so the page
// descriptions and the strings they point to stay in place after the call.
void RenderTuningRegisterPages() {
    static const qvDebugMenuPage kPages[] = {
        {"RoadNetwork Var Table", kRenderTuningMenu, RenderTuningBuildRoadColours, RenderTuningRoadStats, "A"},
        {"TweakOcean", kRenderTuningMenu, RenderTuningBuildOcean, nullptr, "1"},
        {"TweakRiver", kRenderTuningMenu, RenderTuningBuildRiver, nullptr, "2"},
        {"TweakLake", kRenderTuningMenu, RenderTuningBuildLake, nullptr, "3"},
        {"Shadow Var Table", kRenderTuningMenu, RenderTuningBuildShadow, RenderTuningShadowStats, "A"},
    };
    qvDebugPageTable& table = qvDebugGetPageTable();
    for (const qvDebugMenuPage& page : kPages) {
        // A page already found under its parent and name is left alone, so a second call adds no
        // duplicates. This also means that two pages of this menu may not share a name: the later
        // one would be skipped.
        if (!qvDebugFindMenuPage(table, page.parent, page.name)) {
            qvDebugAddMenuPage(table, page);
        }
    }
}

void RenderTuningRoadStats(qvDebugHandle handle) {
    const RoadNetworkRenderer* road = GetRoadNetworkRenderer();
    if (!road) {
        return;
    }
    qvDebug& out = qvDebugPageLibrary(handle);
    qvDebugSetColourIndex(out, QV_DEBUG_BLUE);
    // Printed as a double because a variable argument list carries no plain float.
    qvDebugPrintAt(out, kStatsX, 60, "Cam dist: %f",
                   static_cast<double>(Distance(road->cameraPosition, road->viewerPosition)));
    qvDebugPrintAt(out, kStatsX, 80, "Nb Vertex: %d", road->vertexCount);
    qvDebugPrintAt(out, kStatsX, 100, "Nb Index: %d", road->indexCount);
    qvDebugPrintAt(out, kStatsX, 120, "Nb Entity: %d", road->entityCount);
}

// One integer item per colour component, limited to 0..255 in steps of 1. When the menu or the
// road renderer is missing the page stays empty, and it can be built again once they exist.
void RenderTuningBuildRoadColours(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    RoadNetworkRenderer* road = GetRoadNetworkRenderer();
    if (!menu || !road) {
        return;
    }
    for (int32_t i = 0; i < kRoadColourComponents; ++i) {
        qvDebugMenuIntItem(kRoadColourLabels[i], &road->colours[i], 0, kColourMax, 1).AddTo(*menu);
    }
}

void RenderTuningBuildOcean(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    WaterRenderer* water = GetWaterRenderer();
    if (!menu || !water) {
        return;
    }
    // Taken by reference: the items below point into the renderer's own record, and a copy would
    // leave them pointing at a dead local.
    OceanRecord& o = water->ocean;
    Float(*menu, "ShadingReflBluriness", &o.reflBluriness, 0.0f, 1.0f, 0.01f);
    Float(*menu, "ShadingSpecPower", &o.specPower, 0.0f, 2048.0f, 5.0f);
    Float(*menu, "Height", &o.height, -5000.0f, 5000.0f, 5.0f);
    // The lower limit is just above zero, so neither UV scaler can be set to 0 or turned negative
    // from the menu.
    Float(*menu, "NMap UV scaler LR", &o.nmapScaleLR, 0.0001f, 10.0f, 0.001f);
    Float(*menu, "NMap UV scaler HR", &o.nmapScaleHR, 0.0001f, 10.0f, 0.001f);
    Float(*menu, "NMap height scaler", &o.nmapHeight, 0.001f, 1.0f, 0.01f);
    Float(*menu, "Attenuation bluriness ", &o.attenBluriness, 0.0f, 10000.0f, 0.001f);
    Float(*menu, "Attenuation fresnel ", &o.attenFresnel, 0.0f, 10000.0f, 0.001f);
    Float(*menu, "Attenuation normal ", &o.attenNormal, 0.0f, 10000.0f, 0.001f);
    Float(*menu, "Fresnel bias", &o.fresnelBias, 0.0f, 10000.0f, 0.001f);
    Float(*menu, "Fresnel power", &o.fresnelPower, 0.0f, 10000.0f, 0.001f);
    // Only these arrays of pointers are local. The labels they point to are string literals, which
    // outlive the function and therefore the menu items.
    const char* specular[3] = {"Mat Specular R ", "Mat Specular G ", "Mat Specular B "};
    const char* reflection[3] = {"Reflection R ", "Reflection G ", "Reflection B "};
    for (int32_t c = 0; c < 3; ++c) {
        // With a range of 0 to 1 and a step of 1, one step takes a specular component from one end
        // to the other.
        Float(*menu, specular[c], &o.matSpecular[c], 0.0f, 1.0f, 1.0f);
    }
    for (int32_t c = 0; c < 3; ++c) {
        Float(*menu, reflection[c], &o.reflection[c], 0.0f, 10000.0f, 1.0f);
    }
    // `on` is a bool and gets the bool item; `visible` is an integer and is held to 0 or 1 by its
    // range.
    qvDebugMenuBoolItem("_State(ON/OFF)", &o.on).AddTo(*menu);
    qvDebugMenuIntItem("_Visible(ON/OFF)", &o.visible, 0, 1, 1).AddTo(*menu);
    qvDebugMenuIntItem("_FillMode(ON/OFF)", &o.fillMode, 0, 0, 1).AddTo(*menu);
    Float(*menu, "_MinProjectorHeight", &o.minProjectorHeight, 0.0f, 0.0f, 1.0f);
    Float(*menu, "_VirtualTargetDistance", &o.virtualTargetDistance, 0.0f, 0.0f, 1.0f);
}

// Builds the common water items on the river's layer, without the lake's extra one.
void RenderTuningBuildRiver(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    WaterRenderer* water = GetWaterRenderer();
    if (menu && water) {
        BuildWaterLayer(*menu, water->river, false);
    }
}

// The same items on the lake's layer, with "Alpha fix" added.
void RenderTuningBuildLake(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    WaterRenderer* water = GetWaterRenderer();
    if (menu && water) {
        BuildWaterLayer(*menu, water->lake, true);
    }
}

void RenderTuningShadowStats(qvDebugHandle handle) {
    const Shadow* shadow = Shadow::Current();
    if (!shadow) {
        return;
    }
    // The counts printed are the ones Shadow::Draw saves before it resets its lists, so they
    // describe the last drawn frame. The two vertex totals change only in an update that had world
    // casters; without any, the earlier figures stay on the page. They are shown against the
    // capacity of their arrays.
    qvDebug& out = qvDebugPageLibrary(handle);
    qvDebugSetColourIndex(out, QV_DEBUG_RED);
    qvDebugPrintAt(out, kStatsX, 60, "Shadow stats");
    qvDebugPrintAt(out, kShadowStatsX, 80, "Nb caster       : %d", shadow->worldCastersDrawn);
    qvDebugPrintAt(out, kShadowStatsX, 100, "Nb receiver     : %d", shadow->worldReceiversDrawn);
    qvDebugPrintAt(out, kShadowStatsX, 120, "Nb heightmap vtx: %d / %d", shadow->heightMapVerticesUsed,
                   kShadowHeightMapVertices);
    qvDebugPrintAt(out, kShadowStatsX, 140, "Nb road vtx     : %d / %d", shadow->roadVerticesUsed, kShadowRoadVertices);
    qvDebugPrintAt(out, kShadowStatsX, 200, "Nb cockpit caster    : %d", shadow->cockpitCastersDrawn);
    qvDebugPrintAt(out, kShadowStatsX, 220, "Nb cockpit receiver  : %d", shadow->cockpitReceiversDrawn);
}

void RenderTuningBuildShadow(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    // The items edit the shadow renderer's fields, while the statistics page reads the shadow
    // manager; either can be missing without the other.
    ShadowRenderer* s = GetShadowRenderer();
    if (!menu || !s) {
        return;
    }
    qvDebugMenuBoolItem("Enable Shadow", &s->enabled).AddTo(*menu);
    Float(*menu, "Ground Offset", &s->groundOffset, -1.0f, 1.0f, 0.1f);
    Float(*menu, "Shadow Intensity", &s->intensity, 0.0f, 1.0f, 0.01f);
    Float(*menu, "Front Plane", &s->frontPlane, 0.0f, 500.0f, 2.0f);
    Float(*menu, "Back Plane", &s->backPlane, 0.0f, 500.0f, 2.0f);
    // The scale stops at 0.1 so that the light's window cannot be shrunk to nothing from the menu.
    Float(*menu, "Frustum Scale", &s->frustumScale, 0.1f, 2.0f, 0.1f);
    Float(*menu, "Min sun angle", &s->minSunAngle, 0.0f, 90.0f, 1.0f);
    Float(*menu, "Cockpit Shadow Intensity", &s->cockpitIntensity, 0.0f, 1.0f, 0.01f);
    Float(*menu, "Cockpit ZBias", &s->cockpitZBias, 0.0f, 1.0f, 0.005f);
    Float(*menu, "Cockpit Front Plane", &s->cockpitFrontPlane, 0.0f, 10.0f, 0.1f);
    Float(*menu, "Cockpit Back Plane", &s->cockpitBackPlane, 0.0f, 10.0f, 0.1f);
    Float(*menu, "Cockpit Frustum Scale", &s->cockpitFrustumScale, 0.1f, 2.0f, 0.1f);
    Float(*menu, "Cockpit Min sun angle", &s->cockpitMinSunAngle, 0.0f, 90.0f, 1.0f);
    Float(*menu, "Shadow plane alpha", &s->planeAlpha, 0.0f, 1.0f, 0.0001f);
}

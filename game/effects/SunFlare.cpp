/*
 * Draws the sun as seven screen quads and lets the eye react to it. Init makes a batch and a
 * material per quad and registers for weather and video mode changes; the weather then supplies
 * sizes, colours, direction and pictures. Each frame Update projects the sun, rebuilds the quads
 * and writes the shader parameters, and Draw posts the batches to their passes. On the graphics
 * side values flow through small targets: marker, extracted brightness, eye luminance, dazzle
 * coefficient, white overlay. The ready flag guards these steps, and the hook and debug page find
 * the sun through Current().
 */
#include "effects/SunFlare.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "effects/BackGround.h"
#include "effects/DebugPageItems.h"
#include "effects/RenderTuningPages.h"
#include "effects/MngResources.h"
#include "effects/OwnMaterial.h"
#include "effects/WorldEffectSwitches.h"
#include "frame/GSTimer.h"
#include "qvMath/qvMathMatrix.h"
#include "qvDebug/qvDebugPageTable.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderHook.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderTarget.h"
#include "qvSys/qvSysBytes.h"
#include "render/GSRender.h"
#include "world/WeatherConfig.h"

namespace {

constexpr int32_t kPassSunMarker = 57;
constexpr int32_t kPassSunRealLum = 58;
constexpr int32_t kPassSunEyeLum = 31;
constexpr int32_t kPassSunDazzleCoeff = 32;
constexpr size_t kSunAlignment = 16;
constexpr uint32_t kSunParameterBytes = kSunParameterFloats * 4;
constexpr int32_t kSunColourKind = 2;
constexpr int32_t kSunTextureKind = 4;
constexpr uint8_t kSunBlendSourceAlpha = 5;
constexpr uint8_t kSunBlendOne = 2;
constexpr uint8_t kSunBlendAdd = 0;
// Takes the place of kSunBlendAdd in the same material state when a quad is not blended.
constexpr uint8_t kSunBlendOff = 6;
constexpr uint8_t kSunDepthTest = 1;    // less or equal
constexpr uint8_t kSunDepthAlways = 3;  // no test
constexpr uint8_t kSunDepthWriteOff = 2;
constexpr uint8_t kSunCullNone = 3;
constexpr uint8_t kSunAlphaTestOff = 1;
constexpr uint8_t kSunSamplingBytes[4] = {0, 1, 2, 2};  // linear, no mip levels, clamped

// Each quad: its pass, its batch's name and vertex format, its material's family, texture slots and
// draw states.
struct QuadRow {
    int32_t pass;
    const char* name;
    qvRenderVertexFormat format;
    uint32_t familyLow;
    // Texture slots the quad's shader has filled; BuildMaterials still makes one slot for a row
    // with 0.
    int32_t slots;
    bool blended;
    // True lets the scene's depth hide the quad, as for the core and the marker; the halo is drawn
    // over whatever stands in front of it.
    bool depthTested;
};
constexpr uint32_t kSunFamilyHigh = 0x5C1D5A17u;
// Indexed by the kSunQuad values, as are kVertexShaders and kPixelShaders, so the three tables
// must keep the same order.
const QuadRow kQuads[kSunQuadCount] = {
    {kPassSunHalo, "SunHalo", {{0, 1, 0, 1, 0, 0}, 1}, 0x6C0D0A01u, 3, true, false},
    {kPassSun, "SunCore", {{0, 1, 0, 1, 0, 0}, 1}, 0x6C0D0A02u, 3, true, true},
    {kPassSunMarker, "SunMarker", {{0, 0, 0, 1, 0, 0}, 1}, 0x6C0D0A03u, 0, false, true},
    {kPassSunRealLum, "ExtractMarker", {{0, 0, 0, 1, 0, 0}, 1}, 0x6C0D0A04u, 1, false, false},
    {kPassSunEyeLum, "ComputeEyeLum", {{0, 0, 0, 0, 0, 0}, 1}, 0x6C0D0A05u, 2, false, false},
    {kPassSunDazzleCoeff, "ComputeDazzle", {{0, 0, 0, 0, 0, 0}, 1}, 0x6C0D0A06u, 3, false, false},
    {kPassSunDazzle, "ApplyDazzle", {{0, 0, 0, 0, 0, 0}, 1}, 0x6C0D0A07u, 1, true, false},
};
// The order the quads are posted in.
constexpr int32_t kPostingOrder[kSunQuadCount] = {kSunQuadExtract, kSunQuadEyeLum, kSunQuadDazzle, kSunQuadCore,
                                                  kSunQuadHalo,    kSunQuadMarker, kSunQuadApply};

// The render targets read by name, and which slot of which quad reads them.
struct TargetSlot {
    int32_t quad;
    int32_t slot;
    int32_t target;  // a sun target, or -1 for the marker pass's picture
};
// Slots 0 and 1 of the halo and the core are absent because SetSunTextures fills them with the
// periods' pictures.
const TargetSlot kTargetSlots[] = {
    {kSunQuadHalo, 2, kSunEyeLum},         {kSunQuadCore, 2, kSunEyeLum},       {kSunQuadExtract, 0, -1},
    {kSunQuadEyeLum, 0, kSunRealLum},      {kSunQuadEyeLum, 1, kSunEyeLumBk},  {kSunQuadDazzle, 0, kSunEyeLum},
    {kSunQuadDazzle, 1, kSunEyeLumBk},     {kSunQuadDazzle, 2, kSunDazzleCoeffBk}, {kSunQuadApply, 0, kSunDazzleCoeff},
};
// Indexed by the sun target values. BindTargets hashes these names into the slots' keys, so they
// must stay in step with the order of the targets.
const char* const kSunTargetNames[kSunTargetCount] = {"SUN_DS_64x64", "SUN_DS_16x16", "SUN_DS_4x4",
                                                      "SUN_REAL_LUM", "SUN_EYE_LUM", "SUN_EYE_LUM_BK",
                                                      "SUN_DAZZLE_COEFF", "SUN_DAZZLE_COEFF_BK"};

// The sprites: the current period's picture (s0) and the next one's (s1) blended by b (pc[4].z), tinted
// by the modulator and the emissive colour (pc[14]), as bright as the eye's luminance (s2) says; the
// halo never drops below its minimum size factor's share (pc[4].x).
const char* const kSpritePixel = R"(uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
in vec4 vertexColour;
in vec2 uv0;
void main() {
    vec4 picture = mix(texture(s0, uv0), texture(s1, uv0), clamp(pc[4].z, 0.0, 1.0));
    float eye = max(texture(s2, vec2(0.5, 0.5)).r, clamp(pc[4].x, 0.0, 1.0));
    gfxWrite(vec4(picture.rgb * vertexColour.rgb * pc[14].rgb, picture.a * vertexColour.a * eye));
}
)";
// The marker: plain white where the scene leaves it visible.
const char* const kMarkerPixel = R"(void main() {
    gfxWrite(vec4(1.0, 1.0, 1.0, 1.0));
}
)";
// The extract: the marker's picture copied; its brightness is the share of the sun in view.
const char* const kExtractPixel = R"(uniform sampler2D s0;
in vec2 uv0;
void main() {
    float seen = dot(texture(s0, uv0).rgb, vec3(0.299, 0.587, 0.114));
    gfxWrite(vec4(seen, seen, seen, 1.0));
}
)";
// The eye follows the measured luminance (s0) from its last value (s1) by pc[4].x of the way a frame.
const char* const kEyeLumPixel = R"(uniform sampler2D s0;
uniform sampler2D s1;
void main() {
    float real = texture(s0, vec2(0.5, 0.5)).r;
    float last = texture(s1, vec2(0.5, 0.5)).r;
    float eye = mix(last, real, clamp(pc[4].x, 0.0, 1.0));
    gfxWrite(vec4(eye, eye, eye, 1.0));
}
)";
// The dazzle: the eye's luminance above the threshold (pc[4].z), times the gain (pc[4].w); it rises at
// once and decays from its last value (s2) by pc[4].x a frame.
const char* const kDazzlePixel = R"(uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
void main() {
    float eye = texture(s0, vec2(0.5, 0.5)).r;
    float last = texture(s2, vec2(0.5, 0.5)).r;
    float wanted = clamp((eye - pc[4].z) * pc[4].w, 0.0, 1.0);
    float coeff = max(wanted, last - max(pc[4].x, 0.0));
    gfxWrite(vec4(coeff, coeff, coeff, 1.0));
}
)";
// The dazzle laid over the whole picture: white, as opaque as the coefficient. The coefficient (s0) is
// one value for the whole quad, so each corner reads it; without any dazzle the corners all go outside
// the view and no pixel is drawn (white at no opacity leaves every pixel as it was).
const char* const kApplyVertex = R"(layout(location = 0) in vec3 position;
uniform sampler2D s0;
flat out float coeff;
void main() {
    coeff = clamp(textureLod(s0, vec2(0.5, 0.5), 0.0).r, 0.0, 1.0);
    vec4 p = vec4(position, 1.0);
    vec4 clip = vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3]));
    gl_Position = coeff > 0.0 ? gfxClip(clip) : vec4(2.0, 2.0, 2.0, 1.0);
}
)";
const char* const kApplyPixel = R"(flat in float coeff;
void main() {
    gfxWrite(vec4(1.0, 1.0, 1.0, coeff * 0.5));
}
)";
// The sprites (null here) draw with the render library's textured vertex shader.
const char* const kVertexShaders[kSunQuadCount] = {nullptr,
                                                   nullptr,
                                                   qvRenderUvVertexShader(),
                                                   qvRenderUvVertexShader(),
                                                   kOwnPositionVertex,
                                                   kOwnPositionVertex,
                                                   kApplyVertex};
const char* const kPixelShaders[kSunQuadCount] = {kSpritePixel, kSpritePixel, kMarkerPixel, kExtractPixel,
                                                  kEyeLumPixel, kDazzlePixel, kApplyPixel};

// Copies the float's bits through memcpy, which avoids reading it through a pointer of another
// type, and stores them little-endian.
void WriteSunFloat(uint8_t* p, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    qvSysWriteLE32(p, bits);
}

// Packs to A, R, G, B from the highest byte down, clamped and rounded to the nearest step. For
// example {1, 0.5, 0, 1} gives bytes 255, 128, 0 and alpha 255, so 0xFFFF8000.
uint32_t PackSunColour(const float c[4]) {
    auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f)); };
    return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

// The first mesh of the material's first object holds its texture slots. Returns null when the
// body has no valid object, and callers must test for that.
uint8_t* LayerOf(const qvRenderMaterialBank& bank, uint8_t* body) {
    const qvRenderModel model = qvRenderModel::FromBank(bank, body);
    const qvRenderObject block = model.Valid() ? model.GetObject(0) : qvRenderObject{};
    return block.Valid() ? block.GetMesh(0) : nullptr;
}

// Writes the hash of the name as two 32-bit halves, or 0 for a null or empty name. It also clears
// the slot's texture handle, so the old picture does not stay under a new key; a picture must
// therefore be bound after this call, not before.
void KeySlot(uint8_t* layer, int32_t slot, const char* name) {
    uint8_t* at = layer + kLayerSlots + static_cast<uint32_t>(slot) * kSlotSize;
    const hashcode key = name != nullptr && name[0] != '\0' ? qvRenderHashName(name) : 0;
    qvSysWriteLE32(at + kSlotHash, static_cast<uint32_t>(key));
    qvSysWriteLE32(at + kSlotHash + 4, static_cast<uint32_t>(key >> 32));
    qvSysWriteLE32(at + kSlotTexture, 0);
}

void BindPicture(uint8_t* layer, int32_t slot, uint8_t* picture) {
    if (layer == nullptr || picture == nullptr) {
        return;
    }
    // The picture carries its own link handle. The old one is handed to Acquire and the result is
    // stored both in the picture and in the slot, so the next slot bound to the same picture
    // starts from the current handle.
    const uint32_t handle = qvRenderTextureLinks().Acquire(picture, qvSysReadLE32(picture + kBitmapLink));
    qvSysWriteLE32(picture + kBitmapLink, handle);
    qvSysWriteLE32(layer + kLayerSlots + static_cast<uint32_t>(slot) * kSlotSize + kSlotTexture, handle);
}

// Tells the sun when the renderer made its targets again.
class SunTargetsHook : public qvRenderHook {
public:
    // Without a sun there is nothing to bind again and the call reports success.
    bool Call(int32_t) override { return SunFlare::Current() == nullptr || SunFlare::Current()->OnRenderTargetsChanged(); }
};
// One hook for the whole program: it looks up the current sun at each call and holds no pointer to
// it, so Init and Exit can add and remove the same object.
SunTargetsHook g_sunTargetsHook;

// The "SunFlare" page edits the manager; while it is open the values go back into the current period's
// configuration, where the weather's tuning page saves them from.
int SunPageIdle(qvDebugHandle) {
    SunFlare* sun = SunFlare::Current();
    WeatherConfig* c = GetWeatherService().GetCurrentConfig();
    if (sun == nullptr || c == nullptr) {
        return 0;
    }
    // OnLightingChanged overwrites these fields of the sun, so without copying them back the next
    // lighting change would replace the values edited on the page.
    c->sunMarkerSize = sun->markerSize;
    for (int32_t i = 0; i < 4; ++i) {
        c->sunCoreColor[i] = sun->coreModulator[i];
        c->sunHaloColor[i] = sun->haloModulator[i];
    }
    c->sunCoeff = sun->coeffSizeSun;
    c->sunCoeffHalo = sun->coeffSizeHalo;
    c->sunDazzleThreshold = sun->dazzleThreshold;
    c->sunDazzleDecreaseSpeed = sun->dazzleDecreaseSpeed;
    return 0;
}

void SunBuildPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    SunFlare* sun = SunFlare::Current();
    if (menu == nullptr || sun == nullptr) {
        return;
    }
    static const char* const kCore[4] = {"Sun core modulator R", "Sun core modulator G", "Sun core modulator B",
                                         "Sun core modulator A"};
    static const char* const kHalo[4] = {"Sun halo modulator R", "Sun halo modulator G", "Sun halo modulator B",
                                         "Sun halo modulator A"};
    Float(*menu, "Sun Marker Size", &sun->markerSize, 0.0f, 1.0f, 0.005f);
    for (int32_t i = 0; i < 4; ++i) {
        Float(*menu, kCore[i], &sun->coreModulator[i], 0.0f, 1.0f, 0.005f);
    }
    for (int32_t i = 0; i < 4; ++i) {
        Float(*menu, kHalo[i], &sun->haloModulator[i], 0.0f, 1.0f, 0.005f);
    }
    Float(*menu, "Coeff Size Sun", &sun->coeffSizeSun, 0.0f, 100.0f, 0.05f);
    Float(*menu, "Coeff Size Halo", &sun->coeffSizeHalo, 0.0f, 100.0f, 0.05f);
    Float(*menu, "Sun Dazzle threshold", &sun->dazzleThreshold, 0.0f, 100000.0f, 1.0f);
    // This value and the minimum halo size factor are not among those SunPageIdle copies back, nor
    // does OnLightingChanged set them, so an edit here lives in the sun object alone.
    Float(*menu, "Sun Core Decrease Speed", &sun->coreDecreaseSpeed, 0.0f, 100000.0f, 1.0f);
    Float(*menu, "Sun Dazzle Decrease Speed", &sun->dazzleDecreaseSpeed, 0.0f, 100000.0f, 1.0f);
    Float(*menu, "Min halo size factor", &sun->minHaloSizeFactor, 0.0f, 100000.0f, 0.1f);
    qvDebugMenuCallbackItem("Idle", SunPageIdle, kDebugItemHidden).AddTo(*menu);
}

void SunRegisterPage() {
    static const qvDebugMenuPage kPage{"SunFlare", kRenderTuningMenu, SunBuildPage};
    qvDebugPageTable& table = qvDebugGetPageTable();
    // Init can run again after Exit, so the page is looked up first and added once.
    if (!qvDebugFindMenuPage(table, kPage.parent, kPage.name)) {
        qvDebugAddMenuPage(table, kPage);
    }
}

}  // namespace

// The sun made last becomes the current one.
SunFlare::SunFlare() { Current() = this; }

SunFlare::~SunFlare() {
    // A newer sun may have taken over the pointer; it must not be cleared then.
    if (Current() == this) {
        Current() = nullptr;
    }
    // ready is set exactly while the hook and the listener are registered. The world switch is not
    // asked here, so a sun that was switched off after Init is still taken off both lists before
    // its memory goes.
    if (ready) {
        GSRender::RemoveHook(GetRenderService().videoModeHooks, &g_sunTargetsHook);
        GetWeatherService().RemoveListener(this);
    }
    ReleaseAll();
}

bool SunFlare::Active() const { return g_worldEffectSwitches.sunEnabled && ready && visible; }

// The sun stands against the direction of its light, at a fixed distance from the eye, so it moves
// with the viewer and shows no parallax. A direction of {0, -1, 0} puts it kSunDistance above the
// eye along y.
qvMathVec SunFlare::SunPosition(const qvMathVec& eye, const qvMathVec& direction) {
    return qvMathVec{eye.x - direction.x * kSunDistance, eye.y - direction.y * kSunDistance,
                     eye.z - direction.z * kSunDistance, 1.0f};
}

qvMathVec SunFlare::ScreenPosition(const qvMathVec& world, const qvMathMatrix& view, const qvMathMatrix& projection) {
    float v[4] = {};
    const float p[4] = {world.x, world.y, world.z, 1.0f};
    for (int32_t c = 0; c < 4; ++c) {
        // Row vector times matrix: row 3 holds the translation, and p[3] = 1 applies it.
        v[c] = p[0] * view.row[0][c] + p[1] * view.row[1][c] + p[2] * view.row[2][c] + p[3] * view.row[3][c];
    }
    float s[4] = {};
    for (int32_t c = 0; c < 4; ++c) {
        s[c] = v[0] * projection.row[0][c] + v[1] * projection.row[1][c] + v[2] * projection.row[2][c] +
               v[3] * projection.row[3][c];
    }
    // At or behind the viewer's plane the division below would divide by zero or mirror the sun
    // into view, so a fixed position with w = 0 is returned instead.
    if (s[3] <= 0.0f) {
        return qvMathVec{kSunBehindViewer, kSunBehindViewer, 0.0f, 0.0f};
    }
    // Inside the view x and y run from -1 to 1, with y pointing up.
    return qvMathVec{s[0] / s[3], s[1] / s[3], 0.0f, 1.0f};
}

// Maps -1..1 to pixels with y turned downwards. On a 1920 x 1080 screen the position (0, 0.5)
// becomes pixel (960, 270).
void SunFlare::GetSunPixelPosition(int32_t& x, int32_t& y) const {
    const GSRender& render = GetRenderService();
    x = static_cast<int32_t>(static_cast<float>(render.screenWidth) * (screen.x + 1.0f) * 0.5f);
    y = static_cast<int32_t>(static_cast<float>(render.screenHeight) * (1.0f - screen.y) * 0.5f);
}

// markerSize is half the marker's height as a share of the screen's height, hence the factor 2: a
// size of 0.25 on 1080 lines gives 540 pixels.
int32_t SunFlare::GetMarkerPixelSize() const {
    return static_cast<int32_t>(2.0f * static_cast<float>(GetRenderService().screenHeight) * markerSize);
}

// Scaling the width by height / width keeps the marker square in pixels. At 1920 x 1080 a size of
// 0.1 gives hw = 0.05625 and hh = 0.1, which are 108 pixels each. A width of 0 falls back to a
// ratio of 1.
void SunFlare::MarkerHalfSize(int32_t width, int32_t height, float& hw, float& hh) const {
    const float a = width > 0 ? static_cast<float>(height) / static_cast<float>(width) : 1.0f;
    hw = markerSize * a;
    hh = markerSize;
}

// Finds the part of the marker that lies on the screen (cx, cy) and the matching part of the
// extract's target (s, t), so a marker cut by the screen's edge is not stretched over the whole
// target. Leaving out the shrink, u = 0 and hw = 0.1 give x0 = -0.1 and x1 = 0.1, so cx runs from
// 0 to 0.1 and s from 0.5 to 1. A marker wholly outside gives s0 equal to s1 and the quad has no
// area.
SunExtractRect SunFlare::ExtractRect(float u, float v, float hw, float hh, int32_t width, int32_t height) {
    // At least 1, since the shrink below divides by the size.
    const float w = static_cast<float>(std::max(width, 1));
    const float h = static_cast<float>(std::max(height, 1));
    // The rectangle is drawn in by a few pixels on each side, which keeps the copy off the
    // marker's border.
    const float x0 = u - hw + kSunMarkerShrinkPixels / w;
    const float x1 = u + hw - kSunMarkerShrinkPixels / w;
    const float y0 = v - hh + kSunMarkerShrinkPixels / h;
    const float y1 = v + hh - kSunMarkerShrinkPixels / h;
    auto unit = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
    SunExtractRect r{};
    r.cx0 = unit(x0);
    r.cx1 = unit(x1);
    r.cy0 = unit(y0);
    r.cy1 = unit(y1);
    // A marker of no size would divide by zero below; a span of 1 takes its place.
    const float spanX = hw > 0.0f ? 2.0f * hw : 1.0f;
    const float spanY = hh > 0.0f ? 2.0f * hh : 1.0f;
    r.s0 = unit(-(x0 - r.cx0) / spanX);
    r.s1 = unit(1.0f - (x1 - r.cx1) / spanX);
    r.t0 = unit(-(y0 - r.cy0) / spanY);
    r.t1 = unit(1.0f - (y1 - r.cy1) / spanY);
    return r;
}

// Builds, installs and registers one material per quad. On failure it returns at once with some
// arrays filled; Init then calls ReleaseAll, which clears them.
bool SunFlare::BuildMaterials() {
    for (int32_t q = 0; q < kSunQuadCount; ++q) {
        const QuadRow& row = kQuads[q];
        const uint32_t size = qvRenderMaterialGetSize(2, 2 * kSunParameterBytes);
        materialImages[q] = static_cast<uint8_t*>(qvMemAllocAligned(size, kSunAlignment));
        if (materialImages[q] == nullptr) {
            return false;
        }
        // The marker reads no texture, yet its material is built with one slot.
        const uint32_t slots = static_cast<uint32_t>(std::max(row.slots, 1));
        qvRenderModel model = qvRenderMaterialBuild(materialImages[q], size, row.familyLow, kSunFamilyHigh, slots, 2,
                                                    2 * kSunParameterBytes, 0);
        const qvRenderObject block = model.Valid() ? model.GetObject(0) : qvRenderObject{};
        uint8_t* layer = block.Valid() ? block.GetMesh(0) : nullptr;
        if (layer == nullptr) {
            return false;
        }
        // Two parameters per material: entry 0 is reached through parameters[q] and entry 1
        // through tints[q] further down.
        const uint32_t ids[2] = {kSunParameterId, kSunTintParameterId};
        for (uint32_t i = 0; i < 2; ++i) {
            uint8_t* entry = block.body + kBlockEntries + i * kParameterEntrySize;
            qvSysWriteLE32(entry, ids[i]);
            qvSysWriteLE32(entry + 4, 2);
            qvSysWriteLE32(entry + 8, kSunParameterBytes);
            qvSysWriteLE32(entry + 12, 0);
        }
        for (int32_t s = 0; s < row.slots; ++s) {
            memcpy(layer + kLayerSlots + static_cast<uint32_t>(s) * kSlotSize + kSlotSampling, kSunSamplingBytes,
                   sizeof kSunSamplingBytes);
        }
        // Installing classifies the material: its list and draw states go in afterwards. The sun's
        // quads all draw in the sun's own list, in posting order within each pass.
        const qvRenderModel installed = InstallOwnMaterial(
            materials[q], model,
            OwnMaterialStates{static_cast<uint16_t>(kRenderListShipped - 4),
                              row.depthTested ? kSunDepthTest : kSunDepthAlways, kSunDepthWriteOff, kSunCullNone,
                              kSunAlphaTestOff, kSunBlendSourceAlpha, kSunBlendOne,
                              row.blended ? kSunBlendAdd : kSunBlendOff});
        if (!installed.Valid()) {
            return false;
        }
        // The body and the parameter pointers are taken from the installed model, because that is
        // the one the batches draw with and WriteParameters writes to.
        materialBodies[q] = installed.body;
        const qvRenderObject installedBlock = installed.GetObject(0);
        parameters[q] = installedBlock.Valid() ? installedBlock.ParameterData(0) : nullptr;
        tints[q] = installedBlock.Valid() ? installedBlock.ParameterData(1) : nullptr;
        RegisterOwnShaderPair(installed, kVertexShaders[q] ? kVertexShaders[q] : qvRenderTexturedVertexShader(),
                              kPixelShaders[q]);
        if (parameters[q] == nullptr || tints[q] == nullptr) {
            return false;
        }
    }
    // Needs the bodies of the quads it binds, so it follows the loop.
    BindTargets();
    return true;
}

// The luminance targets and the marker's picture, into the slots that read them.
void SunFlare::BindTargets() {
    GSRender& render = GetRenderService();
    // The marker's picture is the first target of its own pass. The pass may have none, and the
    // extract's slot is then keyed but left without a picture.
    qvRenderTarget* const* markerTargets = render.Pass(kPassSunMarker).targets;
    const qvRenderTexture* marker =
        markerTargets != nullptr && markerTargets[0] != nullptr ? qvRenderTarget::GetTexture(markerTargets[0]) : nullptr;
    for (const TargetSlot& t : kTargetSlots) {
        uint8_t* layer = LayerOf(materials[t.quad], materialBodies[t.quad]);
        if (layer == nullptr) {
            continue;
        }
        // Key first, then picture: KeySlot sets the slot's texture handle to 0.
        KeySlot(layer, t.slot, t.target >= 0 ? kSunTargetNames[t.target] : "SUNMARKER");
        uint8_t* picture = t.target >= 0 ? render.targets.sun[t.target].bitmap : (marker ? marker->bitmap : nullptr);
        BindPicture(layer, t.slot, picture);
    }
}

bool SunFlare::OnRenderTargetsChanged() {
    // Before Init has finished or after a release there are no materials to bind; the hook still
    // gets true.
    if (ready) {
        BindTargets();
    }
    return true;
}

// Also clears a half-built sun, as when Init fails. It does not touch the hook or the listener, so
// a registered sun must be taken off both lists by the caller first, while ready still tells that
// it is registered.
void SunFlare::ReleaseAll() {
    for (int32_t q = 0; q < kSunQuadCount; ++q) {
        ReleaseOwnMaterial(materials[q], materialImages[q]);
        materialBodies[q] = nullptr;
        parameters[q] = nullptr;
        tints[q] = nullptr;
        qvRenderHelper::ReleaseBatch(batches[q]);
    }
    ready = false;
}

void SunFlare::Init() {
    // A second call on a ready sun does nothing, which keeps the hook and the listener from being
    // added twice.
    if (!g_worldEffectSwitches.sunEnabled || ready) {
        return;
    }
    coeffSizeSun = 1.0f;
    bool made = true;
    // Stops at the first batch that cannot be made, and the materials are then not tried.
    for (int32_t q = 0; q < kSunQuadCount && made; ++q) {
        made = qvRenderHelper::CreateBatch(batches[q], 1, kSunQuadVertices, 0, &kQuads[q].format, false, true,
                                           kQuads[q].name);
    }
    ready = made && BuildMaterials();
    if (!ready) {
        ReleaseAll();
        return;
    }
    // Registered last, when batches and materials exist. A failed Init returns above, so it leaves
    // nothing on either list.
    GetWeatherService().AddListener(this);
    GSRender::AddHook(GetRenderService().videoModeHooks, &g_sunTargetsHook);
    SunRegisterPage();
}

void SunFlare::Enter() {
    if (!g_worldEffectSwitches.sunEnabled || !ready) {
        return;
    }
    GSWeather& weather = GetWeatherService();
    // The blend read below must belong to the present weather. The direction is taken from it
    // directly, as no change need be reported when the lighting was already up to date.
    if (!weather.IsLightingUpToDate()) {
        weather.UpdateLighting();
    }
    sunDirection = weather.GetLightingBlend().sunDirection;
    SetSunTextures(weather.GetPeriod());
}

void SunFlare::Exit() {
    if (!g_worldEffectSwitches.sunEnabled) {
        return;
    }
    // The same removal as in the destructor; ReleaseAll then clears ready, so destroying the sun
    // later does not remove them a second time.
    if (ready) {
        GSRender::RemoveHook(GetRenderService().videoModeHooks, &g_sunTargetsHook);
        GetWeatherService().RemoveListener(this);
    }
    ReleaseAll();
}

void SunFlare::OnPeriodChanged(int32_t period) { SetSunTextures(period); }

// Takes over the values the weather hands in, replacing what the sun held. They reach the screen
// with the next Update, which builds the quads and writes the parameters from these fields.
void SunFlare::OnLightingChanged(const WeatherConfig& values) {
    if (!ready) {
        return;
    }
    markerSize = values.sunMarkerSize;
    dazzleThreshold = values.sunDazzleThreshold;
    coeffSizeHalo = values.sunCoeffHalo;
    coeffSizeSun = values.sunCoeff;
    for (int32_t c = 0; c < 4; ++c) {
        coreModulator[c] = values.sunCoreColor[c];
        haloModulator[c] = values.sunHaloColor[c];
    }
    sunDirection = values.sunDirection;
    emissive = values.sunEmissive;
}

// Puts the pictures of the period into slot 0 and those of the next period into slot 1 of the core
// and the halo; the sprite shader blends the two by the weather's progress. Slot 2, the eye's
// luminance, stays as BindTargets left it.
void SunFlare::SetSunTextures(int32_t period) {
    if (!ready) {
        return;
    }
    const WeatherConfig* configs[2] = {BackGround::PeriodConfig(period), BackGround::NextPeriodConfig(period)};
    uint8_t* core = LayerOf(materials[kSunQuadCore], materialBodies[kSunQuadCore]);
    uint8_t* halo = LayerOf(materials[kSunQuadHalo], materialBodies[kSunQuadHalo]);
    if (core == nullptr || halo == nullptr) {
        return;
    }
    for (int32_t s = 0; s < 2; ++s) {
        const char* coreName = configs[s] != nullptr ? configs[s]->sunImage : "";
        // A period without a halo picture uses the core's for the halo. Without a configuration
        // both names are empty and the slots get key 0.
        const char* haloName = configs[s] != nullptr && configs[s]->sunHaloImage[0] != '\0' ? configs[s]->sunHaloImage
                                                                                            : coreName;
        // The stored copies are cut to their buffers' size, while the keys are made from the full
        // names.
        snprintf(coreNames[s], sizeof coreNames[s], "%s", coreName);
        snprintf(haloNames[s], sizeof haloNames[s], "%s", haloName);
        KeySlot(core, s, coreName);
        KeySlot(halo, s, haloName);
    }
    // KeySlot has just cleared the handles, so the pictures are linked again, each one offered to
    // both materials.
    const CBankTextureArray& pictures = GetMngResourcesService().sun.Textures();
    for (int32_t i = 0; i < pictures.Count(); ++i) {
        qvRenderMaterialLinkTexture(materials[kSunQuadCore], pictures.At(i));
        qvRenderMaterialLinkTexture(materials[kSunQuadHalo], pictures.At(i));
    }
}

// Rebuilds the seven quads from the projected position in screen. Coordinates run from 0 to 1 with
// y downwards, so a sun at screen (0, 0) is centred on u = v = 0.5.
void SunFlare::BuildQuads(int32_t width, int32_t height) {
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    const float u = (screen.x + 1.0f) * 0.5f;
    const float v = (1.0f - screen.y) * 0.5f;
    const float a = width > 0 ? static_cast<float>(height) / static_cast<float>(width) : 1.0f;
    const float z = kSunMarkerDepth;
    // Fills one batch with a four-vertex strip. A null uv or colour leaves that attribute out, for
    // quads that do not use it.
    auto quad = [&](int32_t q, float x0, float x1, float y0, float y1, const float* uv, const float* colour) {
        qvRenderBatch& batch = batches[q];
        batch.Clear();
        batch.SetTransform(identity);
        batch.SetMaterial(materialBodies[q]);
        if (colour != nullptr) {
            const uint32_t packed = PackSunColour(colour);
            // Set once before the vertices, so the whole quad has one colour.
            batch.SetAttribute(kSunColourKind, 0, &packed);
        }
        // The batch was cleared above, so when Begin fails it stays empty rather than keeping last
        // frame's quad.
        if (!batch.Begin(kGfxTriangleStrip, kSunQuadVertices)) {
            return;
        }
        // Strip order: top left, bottom left, top right, bottom right. The uv arrays passed in
        // must list their pairs in the same order.
        const float corners[kSunQuadVertices][2] = {{x0, y0}, {x0, y1}, {x1, y0}, {x1, y1}};
        for (int32_t k = 0; k < kSunQuadVertices; ++k) {
            if (uv != nullptr) {
                batch.SetAttribute(kSunTextureKind, 0, uv + 2 * k);
            }
            batch.AddVertex(corners[k][0], corners[k][1], z);
        }
        batch.End();
    };
    static const float kCornersUv[8] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f};
    // Widths are scaled by height / width, so the sprites stay square in pixels; the sizes
    // themselves are half heights as a share of the screen.
    const float coreW = coeffSizeSun * a;
    const float haloW = coeffSizeHalo * a;
    quad(kSunQuadCore, u - coreW, u + coreW, v - coeffSizeSun, v + coeffSizeSun, kCornersUv, coreModulator);
    quad(kSunQuadHalo, u - haloW, u + haloW, v - coeffSizeHalo, v + coeffSizeHalo, kCornersUv, haloModulator);
    float hw = 0.0f;
    float hh = 0.0f;
    MarkerHalfSize(width, height, hw, hh);
    quad(kSunQuadMarker, u - hw, u + hw, v - hh, v + hh, kCornersUv, nullptr);
    const SunExtractRect r = ExtractRect(u, v, hw, hh, width, height);
    // The uv pairs are the marker's rectangle on the screen, while the quad's corners are the
    // matching part of the target, both from ExtractRect.
    const float extractUv[8] = {r.cx0, r.cy0, r.cx0, r.cy1, r.cx1, r.cy0, r.cx1, r.cy1};
    quad(kSunQuadExtract, r.s0, r.s1, r.t0, r.t1, extractUv, nullptr);
    // These three cover their whole target and need neither texture coordinates nor a colour.
    for (int32_t q : {kSunQuadEyeLum, kSunQuadDazzle, kSunQuadApply}) {
        quad(q, 0.0f, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    }
}

// Fills the first parameter of four materials, which their shaders read as pc[4]. The marker,
// extract and overlay shaders read none, so they have no row here.
void SunFlare::WriteParameters(float dt, float realFrameTime, float blend) {
    const float halo[kSunParameterFloats] = {minHaloSizeFactor, 1.0f, blend, 0.0f};
    // The first value is 0 because only the halo has a minimum brightness; the core may fade out
    // completely when the sun is hidden.
    const float core[kSunParameterFloats] = {0.0f, 1.0f, blend, 0.0f};
    // The first value is what the dazzle loses in this frame: a speed of 2 and a frame of 0.05 s
    // take off 0.1.
    const float dazzle[kSunParameterFloats] = {dazzleDecreaseSpeed * realFrameTime, dt, dazzleThreshold,
                                               kSunDazzleGain};
    // The share of the way to the measured luminance covered in this frame. A speed of 4 and a
    // frame of 0.05 s give 0.2, so an eye at 0.5 looking at 1.0 moves to 0.6; the shader clamps
    // the share to 1.
    const float eye[kSunParameterFloats] = {coreDecreaseSpeed * realFrameTime, 0.0f, 0.0f, 0.0f};
    const struct {
        int32_t quad;
        const float* values;
    } writes[] = {{kSunQuadHalo, halo}, {kSunQuadCore, core}, {kSunQuadDazzle, dazzle}, {kSunQuadEyeLum, eye}};
    for (const auto& w : writes) {
        if (parameters[w.quad] == nullptr) {
            continue;
        }
        for (int32_t i = 0; i < kSunParameterFloats; ++i) {
            WriteSunFloat(parameters[w.quad] + 4 * i, w.values[i]);
        }
    }
    // The sprites' emissive colour, in their second parameter.
    for (int32_t q : {kSunQuadHalo, kSunQuadCore}) {
        if (tints[q] != nullptr) {
            // One brightness for red, green and blue, so the emissive value brightens the sprite
            // without shifting its hue.
            const float e[4] = {emissive, emissive, emissive, 1.0f};
            for (int32_t c = 0; c < 4; ++c) {
                WriteSunFloat(tints[q] + 4 * c, e[c]);
            }
        }
    }
}

// The order matters: the sun's position gives screen, which BuildQuads reads, and Draw later posts
// the batches built here.
void SunFlare::Update(float dt, float) {
    if (!Active()) {
        return;
    }
    GSRender& render = GetRenderService();
    const qvRenderCamera& camera = render.GetCurrentCamera();
    // Row 3 of the camera's frame is its position, used as the eye.
    sunPosition = SunPosition(camera.frame.row[3], sunDirection);
    const qvRenderScene* near = render.Scene(kPassNear);
    screen = ScreenPosition(sunPosition, camera.view, near != nullptr ? near->view.matrix : camera.view);
    BuildQuads(render.screenWidth, render.screenHeight);
    // The frame time is capped, so that after a long pause the eye and the dazzle do not run their
    // whole course in one frame.
    WriteParameters(dt, std::min(GetTimer().frameTime, kSunRealFrameTimeMax), GetWeatherService().GetProgress());
}

// Posts what Update built, in the fixed order of kPostingOrder; a quad whose pass has no scene is
// left out.
void SunFlare::Draw() {
    if (!Active()) {
        return;
    }
    GSRender& render = GetRenderService();
    qvSysMutex& mutex = qvRenderGetLibrary().renderListMutex;
    for (int32_t q : kPostingOrder) {
        if (qvRenderScene* scene = render.Scene(kQuads[q].pass)) {
            // The lock is held for one batch at a time, since the scenes' lists are shared with
            // other users of the render library.
            mutex.Lock();
            scene->AddBatch(&batches[q], true);
            mutex.Unlock();
        }
    }
}

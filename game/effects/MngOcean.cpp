/*
 * Draws the sea as a grid that is laid afresh over the visible part of the water plane each frame,
 * with a mirrored view of the sky as its reflection. Init builds the batch, the material and the
 * reflection scene, then redirects the water materials of loaded sectors. Update computes the
 * grid, fills the batch and writes the shader blocks; Draw then posts what Update prepared, and
 * only when the sea was found in view. Sector loading shares the water materials with this
 * manager, so those and the ready flag change under WaterLock.
 */
#include "effects/MngOcean.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/DebugPageItems.h"
#include "effects/FxSettings.h"
#include "effects/MngResources.h"
#include "effects/OceanResource.h"
#include "effects/BackGround.h"
#include "effects/Clouds.h"
#include "effects/OwnMaterial.h"
#include "effects/RenderTuningPages.h"
#include "effects/WorldEffectSwitches.h"
#include "qvMath/qvMathMatrix.h"
#include "qvDebug/qvDebugPageTable.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderResource.h"
#include "qvSys/qvSysBytes.h"
#include "render/GSRender.h"
#include "world/GSWeather.h"
#include "world/GServiceWorld.h"
#include "world/Sector.h"
#include "world/World.h"
#include "world/WeatherConfig.h"

namespace {

constexpr uint32_t kOceanFamilyLow = 0x0CEA0A01u;
constexpr uint32_t kOceanFamilyHigh = 0x5C1D0CEAu;
constexpr size_t kOceanAlignment = 16;
constexpr uint32_t kShadingBytes = 64;
constexpr uint32_t kVectorBytes = 16;
constexpr uint32_t kMatrixBytes = 64;
constexpr uint32_t kOceanParameters = 5;
constexpr float kOriginScaleX = 1.4796402e-05f;
constexpr float kOriginScaleZ = 1.8084491e-05f;
// The reflection and the normals: linear, no mip levels, clamped (the reflection) or wrapped (the normals).
constexpr uint8_t kReflectionSampling[4] = {0, 1, 3, 3};
constexpr uint8_t kNormalSampling[4] = {0, 1, 1, 1};
constexpr int32_t kReflectionSlot = 0;
constexpr int32_t kNormalMapSlot = 1;
constexpr int32_t kDetailSlot = 2;
constexpr qvRenderVertexFormat kGridFormat{{0, 0, 0, 0, 0, 0}, 1};
// The frustum box's twelve edges, by corner: bit 0 of a corner is x, bit 1 y and bit 2 depth.
constexpr int32_t kBoxEdges[12][2] = {{0, 1}, {0, 2}, {2, 3}, {1, 3}, {0, 4}, {2, 6},
                                      {3, 7}, {1, 5}, {4, 6}, {4, 5}, {5, 7}, {6, 7}};
// Blended over what lies under the water, tested against the scene's depth without writing it.
constexpr uint8_t kOceanDepthTest = 1;
constexpr uint8_t kOceanDepthWriteOff = 2;
constexpr uint8_t kOceanCullNone = 3;
constexpr uint8_t kOceanAlphaTestOff = 1;
constexpr uint8_t kOceanSourceAlpha = 5;
constexpr uint8_t kOceanInverseSourceAlpha = 6;
constexpr uint8_t kOceanBlendAdd = 0;
constexpr uint32_t kSeaStencilAll = 0xFFFFFFFFu;
// The wave material's second slot shows the sea's reflection.
constexpr int32_t kWaveReflectionSlot = 1;
constexpr uint8_t kWaveReflectionAddress = 3;
// The water materials of the world's models, by name.
struct WaterKeys {
    hashcode wave = qvRenderHashName("vague");
    hashcode lake = qvRenderHashName("Lac");
    hashcode shore = qvRenderHashName("Bord_blanc");
    hashcode foam = qvRenderHashName("Ecume");
};
// The four names are hashed once, on the first call, and shared by every model bound afterwards.
const WaterKeys& Water() {
    static const WaterKeys keys;
    return keys;
}

// vc[125..128]: the reflection texture matrix, by columns.
const char* const kOceanVertex = R"(layout(location = 0) in vec3 position;
out vec3 world;
out vec4 mirrored;
void main() {
    vec4 p = vec4(position, 1.0);
    gl_Position = gfxClip(vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3])));
    world = position;
    mirrored = vec4(dot(p, vc[125]), dot(p, vc[126]), dot(p, vc[127]), dot(p, vc[128]));
}
)";
// pc[4]: the eye and the ocean's blend; pc[14]: the sky's tint and the time; pc[23..25]: (specular power,
// mix a, mix b), (reflection colour, reflection map weight), (fresnel bias, 1 - bias, fresnel power);
// pc[27..29]: (normal-map scales LR and HR, blurriness), the origin terms, (blurriness, fresnel and
// normal attenuations). Two scrolling samples of the detail normals ripple the mirrored sky, less with
// distance; the deep water shows through where the view is steep.
const char* const kOceanPixel = R"(uniform sampler2D s0;
uniform sampler2D s2;
in vec3 world;
in vec4 mirrored;
void main() {
    vec3 toEye = pc[4].xyz - world;
    float reach = length(toEye);
    toEye /= max(reach, 0.001);
    float t = pc[14].w;
    vec2 at = world.xz + pc[28].zw;
    vec2 n0 = texture(s2, at * pc[27].y + vec2(0.021, 0.013) * t).xy * 2.0 - 1.0;
    vec2 n1 = texture(s2, at * pc[27].x * 10.0 - vec2(0.008, 0.017) * t).xy * 2.0 - 1.0;
    float calm = 1.0 / (1.0 + reach * pc[29].z);
    vec2 ripple = (n0 + n1) * 0.04 * calm;
    float facing = clamp(toEye.y, 0.0, 1.0);
    float fresnel = pc[25].x + pc[25].y * pow(1.0 - facing, max(pc[25].z, 0.0));
    fresnel = clamp(mix(fresnel, 1.0, clamp(reach * pc[29].y, 0.0, 1.0)), 0.0, 1.0);
    vec2 uv = clamp(mirrored.xy / max(mirrored.w, 0.0001) + ripple, vec2(0.002), vec2(0.998));
    vec3 sky = texture(s0, uv).rgb;
    vec3 reflected = mix(pc[24].rgb * (0.4 + 0.8 * pc[14].rgb), sky, clamp(pc[24].a, 0.0, 1.0));
    vec3 deep = vec3(0.02, 0.10, 0.22) * (0.5 + 0.5 * pc[14].rgb);
    vec3 colour = mix(deep, reflected * vec3(0.80, 0.90, 1.0), fresnel);
    gfxWrite(vec4(colour, (0.8 + 0.2 * fresnel) * clamp(pc[4].w, 0.0, 1.0)));
}
)";

// The shader blocks are raw bytes: the float's bits are copied out and stored little-endian, so p
// needs no alignment or float type.
void WriteOceanFloat(uint8_t* p, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    qvSysWriteLE32(p, bits);
}

// Points are row vectors multiplied from the left, so a translation sits in row 3 and combined
// matrices are multiplied in the order they apply: view first, then projection.
qvMathVec Transform(const qvMathVec& p, const qvMathMatrix& m) {
    qvMathVec out{};
    for (int32_t c = 0; c < 4; ++c) {
        out[c] = p.x * m.row[0][c] + p.y * m.row[1][c] + p.z * m.row[2][c] + p.w * m.row[3][c];
    }
    return out;
}

// A point with w of zero cannot be divided and comes back as transformed, with its w still zero.
qvMathVec Project(const qvMathVec& p, const qvMathMatrix& m) {
    qvMathVec out = Transform(p, m);
    if (out.w != 0.0f) {
        out = qvMathVec{out.x / out.w, out.y / out.w, out.z / out.w, 1.0f};
    }
    return out;
}

// The "MngOcean" page: the ocean settings the shading reads, the sea's height, the switches and the
// projector's terms.
void OceanBuildPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    MngOcean* ocean = MngOcean::Current();
    // The items below take addresses inside the current ocean, so without one the page stays
    // empty.
    if (menu == nullptr || ocean == nullptr) {
        return;
    }
    OceanFxSettings& s = g_oceanFxSettings;
    static const char* const kReflection[3] = {"Reflection R ", "Reflection G ", "Reflection B "};
    Float(*menu, "ShadingReflBluriness", &s.reflectionBlurriness, 0.0f, 1.0f, 0.01f);
    Float(*menu, "ShadingSpecPower", &s.specularPower, 0.0f, 2048.0f, 5.0f);
    Float(*menu, "Height", &ocean->seaHeight, -5000.0f, 5000.0f, 5.0f);
    Float(*menu, "NMap UV scaler LR", &s.normalMapLowRes, 0.0001f, 10.0f, 0.001f);
    Float(*menu, "NMap UV scaler HR", &s.normalMapHighRes, 0.0001f, 10.0f, 0.001f);
    Float(*menu, "NMap height scaler", &s.normalMapScaler, 0.001f, 1.0f, 0.01f);
    Float(*menu, "Attenuation bluriness ", &s.blurrinessAttenuation, 0.0f, 10000.0f, 0.001f);
    Float(*menu, "Attenuation fresnel ", &s.fresnelAttenuation, 0.0f, 10000.0f, 0.001f);
    // This value reaches the pixel shader as pc[29].z, where it flattens the ripples with
    // distance: at 0.01, a point 100 units away keeps half of its ripple, 1 / (1 + 100 * 0.01).
    Float(*menu, "Attenuation normal ", &s.reserved0, 0.0f, 10000.0f, 0.001f);
    Float(*menu, "Fresnel bias", &s.fresnel[0], 0.0f, 10000.0f, 0.001f);
    Float(*menu, "Fresnel power", &s.fresnel[1], 0.0f, 10000.0f, 0.001f);
    for (int32_t c = 0; c < 3; ++c) {
        Float(*menu, kReflection[c], &s.reflectionColor[c], 0.0f, 10000.0f, 1.0f);
    }
    qvDebugMenuBoolItem("_State(ON/OFF)", &g_worldEffectSwitches.oceanEnabled).AddTo(*menu);
    qvDebugMenuBoolItem("_Visible(ON/OFF)", &ocean->visible).AddTo(*menu);
    Float(*menu, "_MinProjectorHeight", &ocean->minProjectorHeight, 0.0f, 10000.0f, 1.0f);
    Float(*menu, "_VirtualTargetDistance", &ocean->virtualTargetDistance, 0.0f, 10000.0f, 1.0f);
}

void OceanRegisterPage() {
    static const qvDebugMenuPage kPage{"MngOcean", kRenderTuningMenu, OceanBuildPage};
    qvDebugPageTable& table = qvDebugGetPageTable();
    // Init can run again after a Release, so the page is looked up first and added only when it is
    // absent.
    if (!qvDebugFindMenuPage(table, kPage.parent, kPage.name)) {
        qvDebugAddMenuPage(table, kPage);
    }
}

}  // namespace

// Update sends this value as pc[4].w, which multiplies the sea's output alpha: 0 makes the water
// wholly transparent, although the grid is still computed and posted.
void MngOcean::SetOceanBlend(float value) { OceanBlend() = std::clamp(value, 0.0f, 1.0f); }

void OceanWaterLayers::Advance(float dt) {
    for (OceanWaveLayer& layer : layers) {
        layer.offset[0] += layer.speed[0] * dt;
        layer.offset[1] += layer.speed[1] * dt;
    }
}

// The block is a row of four-float vectors: the two scales first, then for each layer its offset,
// its weight and a zero. The weight of layer 1 is float 4 * 2 + 2 = 10, at byte 40. The block must
// hold 16 * (kOceanWaveLayers + 1) bytes, as nothing here checks its size.
void OceanWaterLayers::Write(uint8_t* block) const {
    float values[4 * (kOceanWaveLayers + 1)] = {scales[0], scales[1], 0.0f, 0.0f};
    for (int32_t i = 0; i < kOceanWaveLayers; ++i) {
        values[4 * (i + 1)] = layers[i].offset[0];
        values[4 * (i + 1) + 1] = layers[i].offset[1];
        values[4 * (i + 1) + 2] = layers[i].weight;
    }
    for (int32_t i = 0; i < 4 * (kOceanWaveLayers + 1); ++i) {
        WriteOceanFloat(block + 4 * i, values[i]);
    }
}

// The stencil bit belongs to the object, not to one Init: it is kept across Release and a new
// Init. The object is published last, under the lock, when its bit is already known.
MngOcean::MngOcean() {
    qvMathMat44Identity(range);
    stencilBit = GetRenderService().AllocMaskBit();
    qvSysMutexLock lock(WaterLock());
    Current() = this;
}

// The object is withdrawn first, so a sector loading meanwhile no longer finds it. The lock's
// scope closes before Release, which takes the same lock itself, and the bit is given back only
// after the materials that use it are released.
MngOcean::~MngOcean() {
    {
        qvSysMutexLock lock(WaterLock());
        if (Current() == this) {
            Current() = nullptr;
        }
    }
    Release();
    GetRenderService().FreeMaskBit(stencilBit);
}

// Restricts a material to pixels where MarkSeaStencil has set the bit. The read mask cuts both
// sides of the comparison down to that bit: with bit 3 the mask is 8, and the test passes where
// the stored value has 8 set, whatever its other bits are.
void MngOcean::TestSeaStencil(uint8_t* body, int32_t bit) {
    if (bit < 0) {
        return;  // no bit of its own: the shore draws everywhere
    }
    qvRenderStencilBytes test;
    test.function = kMaterialStencilEqual;
    test.reference = kSeaStencilAll;
    test.readMask = 1u << bit;
    qvRenderMaterialSetStencil(body, test);
}

// Makes the sea leave its mark for TestSeaStencil. The write mask limits the replacement to one
// bit, so with bit 3 a stored value of 0x01 becomes 0x09 and other users' bits stay as they were.
// A negative bit leaves the material's stencil state alone.
void MngOcean::MarkSeaStencil(uint8_t* body, int32_t bit) {
    if (bit < 0) {
        return;
    }
    qvRenderStencilBytes mark;
    mark.pass = kMaterialStencilReplace;
    mark.reference = kSeaStencilAll;
    mark.readMask = kSeaStencilAll;
    mark.writeMask = 1u << bit;
    qvRenderMaterialSetStencil(body, mark);
}

// Finds the water materials in a model by name hash. Wave and lake materials are redirected to the
// shared ones, which lets one write per frame animate them all; shore and foam keep their own
// material and only gain the stencil test. A name that is not found is skipped. The callers hold
// WaterLock, because ready and waveMaterial change under it.
void MngOcean::BindWaterMaterials(qvRenderObjectBank& model, const qvRenderMaterialBank& materials, bool stencil) {
    const qvRenderMaterialBank* bank = &materials;
    if (!ready || materials.Root() == nullptr) {
        return;
    }
    const qvRenderModel wave = qvRenderModel::Find(*bank, Water().wave);
    if (wave.Valid() && waveMaterial.Valid()) {
        model.RedirectMaterial(wave.body, &waveMaterial);
    }
    const qvRenderModel lake = qvRenderModel::Find(*bank, Water().lake);
    const qvRenderModel& clone = Resource().RiverClone();
    if (lake.Valid() && clone.Valid()) {
        model.RedirectMaterial(lake.body, &clone);
    }
    if (!stencil) {
        return;
    }
    for (const hashcode key : {Water().shore, Water().foam}) {
        const qvRenderModel shore = qvRenderModel::Find(*bank, key);
        if (shore.Valid()) {
            TestSeaStencil(shore.body, stencilBit);
            qvRenderRefreshModelShaders(shore);
        }
    }
}

// One lock for all instances, created on first use. It covers changes to Current, ready and the
// shared water materials, and is held for as long as a sector model is being bound to them.
qvSysMutex& MngOcean::WaterLock() {
    static qvSysMutex lock("MngOcean water");
    return lock;
}

// Looks up the current ocean and uses it under the same lock, so the destructor cannot withdraw
// and release it halfway. With no ocean, or one that is not ready, the model is left as it is; a
// later Init reaches it through BindLoadedSectors.
void MngOcean::BindSectorModel(qvRenderObjectBank& model, const qvRenderMaterialBank& materials) {
    qvSysMutexLock lock(WaterLock());
    if (MngOcean* ocean = Current()) {
        ocean->BindWaterMaterials(model, materials, true);
    }
}

// The sectors the world holds already: those that load later come through BindSectorModel.
void MngOcean::BindLoadedSectors() {
    const World* world = GetWorldService().GetWorld();
    if (world == nullptr) {
        return;
    }
    // Held over the whole walk, so the shared materials stay the same for every slot. Init must
    // have left its own locked scope before it comes here.
    qvSysMutexLock lock(WaterLock());
    for (const WorldSectorSlot& slot : world->slots) {
        if (slot.unit != nullptr && slot.State() == kSlotLoaded && slot.unit->content.images.HasModel()) {
            BindWaterMaterials(slot.unit->content.images.objectBank, slot.unit->content.images.material, true);
        }
    }
}

namespace {

// The per-object layer block (id 187) of a water material: null without one of 64 bytes.
uint8_t* WaterLayerBlock(const qvRenderModel& material) {
    const qvRenderObject block = material.Valid() ? material.GetObject(0) : qvRenderObject{};
    int32_t index = -1;
    const uint8_t* entry = block.Valid() ? block.FindParameter(kOceanShadingParameter, &index) : nullptr;
    // OceanWaterLayers::Write does not check sizes, so a block that is too short is refused here
    // and its material simply goes without scrolling layers.
    if (entry == nullptr || qvSysReadLE32(entry + kParameterSize) < kShadingBytes) {
        return nullptr;
    }
    return block.ParameterData(index);
}

// The result is source * alpha + destination * (1 - alpha): an alpha of 0.8 lets a fifth of what
// lies behind show through.
void BlendWithAlpha(uint8_t* body) {
    body[kMaterialSrcBlend] = kOceanSourceAlpha;
    body[kMaterialDestBlend] = kOceanInverseSourceAlpha;
    body[kMaterialBlendOp] = kOceanBlendAdd;
}

}  // namespace

// The wave material (the river's first) and the lake material (its clone): blended by their alpha, the
// waves showing the sea's reflection and drawn, as the shore is, only over the sea surface.
void MngOcean::SetupWaterMaterials() {
    COceanResource& resource = Resource();
    qvRenderMaterialBank& river = resource.RiverModel();
    // The river bank is read only when it is loaded and has an entry. Otherwise waveMaterial
    // becomes an empty model, and BindWaterMaterials leaves the wave materials of the world as
    // they are.
    uint8_t* first = resource.RiverLoaded() && river.GetEntryCount() > 0 ? river.GetEntryData(0) : nullptr;
    waveMaterial = first != nullptr ? qvRenderModel::FromBank(river, first) : qvRenderModel{};
    if (waveMaterial.Valid()) {
        BlendWithAlpha(waveMaterial.body);
        TestSeaStencil(waveMaterial.body, stencilBit);
        BindWaveReflection();
        waveLayerBlock = WaterLayerBlock(waveMaterial);
    }
    const qvRenderModel& lake = resource.RiverClone();
    if (lake.Valid()) {
        BlendWithAlpha(lake.body);
        lakeLayerBlock = WaterLayerBlock(lake);
    }
}

// Called once from the setup and again when the render settings change, since the reflection
// target's picture may then be another one. If the layer or the picture is missing, the existing
// binding is left untouched.
void MngOcean::BindWaveReflection() {
    const qvRenderObject block = waveMaterial.Valid() ? waveMaterial.GetObject(0) : qvRenderObject{};
    uint8_t* layer = block.Valid() ? block.GetMesh(0) : nullptr;
    const qvRenderTexture* texture = qvRenderTarget::GetTexture(Resource().ReflectionTarget());
    if (layer != nullptr && texture != nullptr && texture->bitmap != nullptr) {
        qvRenderLayerBindTexture(layer, kWaveReflectionSlot, texture->bitmap, kWaveReflectionAddress,
                                 kWaveReflectionAddress);
    }
}

// The offsets advance even for a material that has no block; only the write is skipped. Draw is
// the caller, so the layers stand still while the sea is hidden or out of view.
void MngOcean::UpdateWaterLayers(float dt) {
    waveLayers.Advance(dt);
    lakeLayers.Advance(dt);
    if (waveLayerBlock != nullptr) {
        waveLayers.Write(waveLayerBlock);
    }
    if (lakeLayerBlock != nullptr) {
        lakeLayers.Write(lakeLayerBlock);
    }
}

// Collects the points where the box given by corners meets the plane y = s: crossings of its edges
// first, then corners lying on the plane. For an edge from (0, 10, 0) to (30, -30, 0) and s = 0,
// the length is 50, u is (0.6, -0.8, 0), t is 10 / 0.8 = 12.5 and the point is (7.5, 0, 0). The
// result is 0 when the box misses the plane.
int32_t MngOcean::PlanePoints(const qvMathVec corners[8], float s, qvMathVec out[kOceanPlanePointsMax]) {
    int32_t count = 0;
    for (const auto& edge : kBoxEdges) {
        const qvMathVec& a = corners[edge[0]];
        const qvMathVec& b = corners[edge[1]];
        const float da = a.y - s;
        const float db = b.y - s;
        // A positive product means both ends are on the same side. Zero means that an end lies on
        // the plane: that corner is left to the second loop, or each edge meeting there would add
        // it again.
        if (da * db >= 0.0f) {
            continue;
        }
        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        const float dz = b.z - a.z;
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (length <= 0.0f) {
            continue;
        }
        const qvMathVec u{dx / length, dy / length, dz / length, 0.0f};
        // The next step divides by u.y, so an edge almost parallel to the plane is dropped.
        if (std::fabs(u.y) <= kOceanPlaneEpsilon) {
            continue;
        }
        const float t = da / -u.y;
        out[count++] = qvMathVec{a.x + u.x * t, a.y + u.y * t, a.z + u.z * t, 1.0f};
    }
    for (int32_t k = 0; k < 8; ++k) {
        if (std::fabs(corners[k].y - s) <= kOceanPlaneEpsilon) {
            out[count++] = qvMathVec{corners[k].x, corners[k].y, corners[k].z, 1.0f};
        }
    }
    return count;
}

// Lifts the projector when the eye is too close to the water or below it. With floor 8, sea 10 and
// minimum 5, m is 15. An eye at y 20 has h = 12 and is raised by 3 to 23, which is 15 above the
// floor. An eye at y 4 has h = -4 and goes to 4 + 15 + 8 = 27, its depth below the floor being
// added on top of m.
qvMathVec MngOcean::ProjectorEye(const qvMathVec& eye, float floor, float sea, float minimum) {
    const float h = eye.y - floor;
    const float m = sea + minimum;
    qvMathVec out = eye;
    if (h < m) {
        out.y += h < 0.0f ? m - 2.0f * h : m - h;
    }
    return out;
}

// Chooses the point on the grid plane at which the projector looks. It blends the view ray's hit
// with a point at a fixed distance ahead, weighted by the steepness of the view. From (0, 20, 0)
// along (0.8, -0.6, 0) with grid 0 and distance 100, the hit is at x 26.67 and the point ahead at
// x 80, giving 0.6 * 26.67 + 0.4 * 80 = 48.
qvMathVec MngOcean::ProjectorTarget(const qvMathVec& eye, const qvMathVec& f, float grid, float distance) {
    const qvMathVec ahead{eye.x + f.x * distance, grid, eye.z + f.z * distance, 1.0f};
    const float d = f.y;
    const float ad = std::fabs(d);
    // A level view never reaches the plane, and dividing by so small a slope would throw the hit
    // far away; the point ahead is used alone.
    if (ad <= kOceanPlaneEpsilon) {
        return ahead;
    }
    // The forward ray's crossing of the plane, or, when it leads away from the plane, its mirror's.
    const bool towards = (eye.y - grid) * d < 0.0f;
    const float fy = towards ? d : -d;
    const float t = (grid - eye.y) / fy;
    const qvMathVec hit{eye.x + f.x * t, grid, eye.z + f.z * t, 1.0f};
    return qvMathVec{ad * hit.x + (1.0f - ad) * ahead.x, grid, ad * hit.z + (1.0f - ad) * ahead.z, 1.0f};
}

// Joins all rows of the grid into one strip. If the side were 4, row 0 would give 0 4 1 5 2 6 3 7,
// then 7 and 4, and row 1 would start 4 8. The repeated indices form triangles without area, which
// draw nothing while the strip jumps to the next row. Each row takes 2 * kOceanGridSide + 2
// indices, the last one included, and out must have room for them.
void MngOcean::FillStripIndices(uint16_t* out) {
    int32_t i = 0;
    for (int32_t r = 0; r < kOceanGridSide - 1; ++r) {
        for (int32_t c = 0; c < kOceanGridSide; ++c) {
            out[i++] = static_cast<uint16_t>(kOceanGridSide * r + c);
            out[i++] = static_cast<uint16_t>(kOceanGridSide * (r + 1) + c);
        }
        out[i] = out[i - 1];
        ++i;
        out[i++] = static_cast<uint16_t>(kOceanGridSide * (r + 1));
    }
}

// Packs pc[23..25]. The two mix terms are scaled so that they add up to 2: 1 and 3 become 0.5 and
// 1.5. When their sum is zero it is replaced by 1 to avoid the division, so two zero terms stay
// zero.
void MngOcean::ShadingBlock(float out[12]) {
    const OceanFxSettings& s = g_oceanFxSettings;
    const float a = s.reserved1[0];
    const float b = s.reserved1[1];
    const float sum = a + b != 0.0f ? a + b : 1.0f;
    const float values[12] = {s.specularPower,      2.0f * a / sum,       2.0f * b / sum,       0.0f,
                              s.reflectionColor[0], s.reflectionColor[1], s.reflectionColor[2], s.reflectionColor[3],
                              s.fresnel[0],         1.0f - s.fresnel[0],  s.fresnel[1],         0.0f};
    std::copy(values, values + 12, out);
}

// Packs pc[27..29] in the order the pixel shader reads them. The origin is added to the world x
// and z before the normals are sampled; Update passes zeros, which ties the ripple pattern to
// world coordinates.
void MngOcean::SurfaceBlock(float originX, float originZ, float out[12]) {
    const OceanFxSettings& s = g_oceanFxSettings;
    const float values[12] = {s.normalMapLowRes,         s.normalMapHighRes,    s.reflectionBlurriness, 0.0f,
                              kOriginScaleX,             kOriginScaleZ,         originX,                originZ,
                              s.blurrinessAttenuation,   s.fresnelAttenuation,  s.reserved0,            0.0f};
    std::copy(values, values + 12, out);
}

// Reflects the camera in the plane y = sea: with the sea at 10, an eye at 30 goes to -10. The
// frame stores the backward axis, so forward is its negative, and flipping forward's y once more
// gives back.y with its sign unchanged. Up is flipped too, so that the image is a true mirror at
// any roll of the camera.
void MngOcean::MirrorCamera(const qvRenderCamera& source, float sea, qvRenderCamera& out) {
    out.SetProjection(source.fov, source.aspect);
    out.farPlane = source.farPlane;
    const qvMathVec& eye = source.frame.row[3];
    const qvMathVec& back = source.frame.row[2];
    const qvMathVec& up = source.frame.row[1];
    const qvMathVec mirroredEye{eye.x, 2.0f * sea - eye.y, eye.z, 1.0f};
    const qvMathVec forward{-back.x, back.y, -back.z, 0.0f};
    const qvMathVec mirroredUp{up.x, -up.y, up.z, 0.0f};
    out.LookAt(mirroredEye, forward, &mirroredUp);
}

// Takes a world point to the picture's coordinates. The bias maps clip -1..1 to 0..1 and turns y
// over, as picture rows run downwards. Its offset sits in row 3 and so is multiplied by w, which
// lets the shader divide afterwards: clip x 1 with w 2 gives 1.5, then 0.75.
void MngOcean::ReflectionTextureMatrix(const qvMathMatrix& view, const qvMathMatrix& projection, qvMathMatrix& out) {
    qvMathMatrix viewProjection;
    qvMathMatrixMultiply(viewProjection, view, projection);
    qvMathMatrix bias;
    qvMathMat44Identity(bias);
    bias.row[0] = qvMathVec{0.5f, 0.0f, 0.0f, 0.0f};
    bias.row[1] = qvMathVec{0.0f, -0.5f, 0.0f, 0.0f};
    bias.row[3] = qvMathVec{0.5f, 0.5f, 0.0f, 1.0f};
    qvMathMatrixMultiply(out, viewProjection, bias);
}

void MngOcean::ReflectionClearColour(uint8_t out[4]) {
    const OceanFxSettings& s = g_oceanFxSettings;
    for (int32_t i = 0; i < 4; ++i) {
        // The settings page allows colours far above 1, and converting a float outside the byte's
        // range is undefined, so the clamp comes before the cast. The added 0.5 rounds: 0.5 gives
        // 128.
        out[i] = static_cast<uint8_t>(std::clamp(s.reflectionColor[i] * 255.0f + 0.5f, 0.0f, 255.0f));
    }
}

// Fits the grid to the water that the camera can see. The view volume is cut by the sea plane, the
// cut is seen from a projector above the water, and the rectangle bounding it there is spread back
// onto the grid plane. It returns false when a matrix has no inverse or no water is in view; the
// vertices then keep their former values and must not be posted, which Update ensures through
// inView.
bool MngOcean::ComputeGrid(const qvRenderCamera& camera, const qvMathMatrix& projection) {
    // The grid lies in the middle of the wave's range and the floor at its bottom: a sea height of
    // 10 with amplitude 4 gives 8 and 6.
    gridHeight = seaHeight - amplitude * 0.5f;
    floorHeight = seaHeight - amplitude;
    qvMathMatrix viewProjection;
    qvMathMatrixMultiply(viewProjection, camera.view, projection);
    qvMathMatrix inverse;
    if (!qvMathMatrixInverse(viewProjection, inverse)) {
        return false;
    }
    qvMathVec corners[8];
    // The bits of k pick the sides as kBoxEdges expects: corner 5 is at positive x, negative y and
    // depth 1. Both tables must keep the same numbering, or the edges would run across the box.
    for (int32_t k = 0; k < 8; ++k) {
        const qvMathVec clip{(k & 1) ? kOceanFrustumWiden : -kOceanFrustumWiden,
                             (k & 2) ? kOceanFrustumWiden : -kOceanFrustumWiden, (k & 4) ? 1.0f : 0.0f, 1.0f};
        corners[k] = Project(clip, inverse);
    }
    qvMathVec points[kOceanPlanePointsMax];
    // The cut is made at the sea height, while the vertices are laid at gridHeight, half the
    // amplitude lower.
    planePointCount = PlanePoints(corners, seaHeight, points);
    if (planePointCount == 0) {
        return false;
    }
    projectorEye = ProjectorEye(camera.frame.row[3], floorHeight, seaHeight, minProjectorHeight);
    const qvMathVec& back = camera.frame.row[2];
    const qvMathVec forward{-back.x, -back.y, -back.z, 0.0f};
    const qvMathVec target = ProjectorTarget(projectorEye, forward, gridHeight, virtualTargetDistance);
    qvMathMatrix frame;
    const qvMathVec up = camera.frame.row[1];
    qvRenderFrameLookAt(&frame, &projectorEye, &target, &up);
    qvMathMatrix projectorView;
    // The look-at gives the projector's placement in the world; its inverse is the view matrix,
    // which takes world points into the projector's space.
    if (!qvMathMatrixInverse(frame, projectorView)) {
        return false;
    }
    qvMathMatrix projectorViewProjection;
    qvMathMatrixMultiply(projectorViewProjection, projectorView, projection);
    qvMathMatrix projectorInverse;
    if (!qvMathMatrixInverse(projectorViewProjection, projectorInverse)) {
        return false;
    }
    // The limits start inverted, so the first point sets all four. There is at least one point, as
    // an empty cut has returned already.
    float xmin = 1e30f;
    float xmax = -1e30f;
    float ymin = 1e30f;
    float ymax = -1e30f;
    for (int32_t i = 0; i < planePointCount; ++i) {
        const qvMathVec p = Project(points[i], projectorViewProjection);
        xmin = std::min(xmin, p.x);
        xmax = std::max(xmax, p.x);
        ymin = std::min(ymin, p.y);
        ymax = std::max(ymax, p.y);
    }
    qvMathMatrix scale;
    qvMathMat44Identity(scale);
    // Stretches u and v from 0..1 over the rectangle and leaves depth alone: with xmin -0.8 and
    // xmax 1.2, a u of 0.25 lands at -0.3. Multiplied by the projector's inverse, range takes (u,
    // v, depth) directly to a world point before its division by w.
    scale.row[0] = qvMathVec{xmax - xmin, 0.0f, 0.0f, 0.0f};
    scale.row[1] = qvMathVec{0.0f, ymax - ymin, 0.0f, 0.0f};
    scale.row[3] = qvMathVec{xmin, ymin, 0.0f, 1.0f};
    qvMathMatrixMultiply(range, scale, projectorInverse);
    // The grid's corners: each (u, v) of the range cut by the grid plane between the depths 0 and 1.
    qvMathVec cut[4];
    const float uv[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    for (int32_t i = 0; i < 4; ++i) {
        const qvMathVec a = Transform(qvMathVec{uv[i][0], uv[i][1], 0.0f, 1.0f}, range);
        const qvMathVec b = Transform(qvMathVec{uv[i][0], uv[i][1], 1.0f, 1.0f}, range);
        // Solves (a.y + t * dy) / (a.w + t * dw) = gridHeight for t, since the points are not yet
        // divided by w. With both w at 1, heights 20 and -60 and a grid height of 0, t is -20 /
        // -80 = 0.25. If the line never changes its height there is no solution, and its near end
        // is taken.
        const float denominator = (b.y - a.y) - gridHeight * (b.w - a.w);
        const float t = denominator != 0.0f ? (gridHeight * a.w - a.y) / denominator : 0.0f;
        cut[i] = qvMathVec{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
    }
    const float step = 1.0f / static_cast<float>(kOceanGridSide - 1);
    for (int32_t r = 0; r < kOceanGridSide; ++r) {
        const float v = static_cast<float>(r) * step;
        for (int32_t c = 0; c < kOceanGridSide; ++c) {
            const float u = static_cast<float>(c) * step;
            // The weights follow the order of uv and add up to 1: u 0.5 and v 0.25 give 0.375,
            // 0.375, 0.125 and 0.125. The corners are mixed with their w still in place and
            // divided per vertex, which keeps the spacing right in perspective; mixing divided
            // corners would space the vertices evenly over the world.
            const float w[4] = {(1.0f - u) * (1.0f - v), u * (1.0f - v), (1.0f - u) * v, u * v};
            float p[4] = {};
            for (int32_t k = 0; k < 4; ++k) {
                for (int32_t e = 0; e < 4; ++e) {
                    p[e] += w[k] * cut[k][e];
                }
            }
            float* out = vertices[kOceanGridSide * r + c];
            const float h = p[3] != 0.0f ? p[3] : 1.0f;
            out[0] = p[0] / h;
            // The plane's height is written directly, so rounding in the division cannot make the
            // surface uneven.
            out[1] = gridHeight;
            out[2] = p[2] / h;
        }
    }
    return true;
}

COceanResource& MngOcean::Resource() { return GetMngResourcesService().ocean; }

// Builds the material image by hand, installs it, and only then sets the stencil, the shaders and
// the pictures on the installed body. A failure at any step returns false, and Init then calls
// Release to clear up what was made so far.
bool MngOcean::BuildMaterial() {
    // Two blocks of 64 bytes, the matrix of 64 and two vectors of 16 make 224 bytes. The sum must
    // agree with the sizes in the entries table below.
    const uint32_t bytes = 2 * kShadingBytes + kMatrixBytes + 2 * kVectorBytes;
    const uint32_t size = qvRenderMaterialGetSize(kOceanParameters, bytes);
    materialImage = static_cast<uint8_t*>(qvMemAllocAligned(size, kOceanAlignment));
    if (materialImage == nullptr) {
        return false;
    }
    qvRenderModel model = qvRenderMaterialBuild(materialImage, size, kOceanFamilyLow, kOceanFamilyHigh, kOceanLayers,
                                                kOceanParameters, bytes, 0);
    const qvRenderObject block = model.Valid() ? model.GetObject(0) : qvRenderObject{};
    uint8_t* layer = block.Valid() ? block.GetMesh(0) : nullptr;
    if (layer == nullptr) {
        return false;
    }
    // The reflection matrix goes to the vertex shader, the rest to the pixel shader.
    const struct {
        uint32_t id;
        uint32_t bytes;
        uint32_t vertex;
    } entries[kOceanParameters] = {{kOceanShadingParameter, kShadingBytes, 0}, {kOceanEyeParameter, kVectorBytes, 0},
                                   {kOceanSkyParameter, kVectorBytes, 0}, {kOceanReflectionParameter, kMatrixBytes, 1},
                                   {kOceanSurfaceParameter, kShadingBytes, 0}};
    for (uint32_t i = 0; i < kOceanParameters; ++i) {
        uint8_t* entry = block.body + kBlockEntries + i * kParameterEntrySize;
        qvSysWriteLE32(entry, entries[i].id);
        qvSysWriteLE32(entry + 4, 2);
        qvSysWriteLE32(entry + kParameterSize, entries[i].bytes);
        qvSysWriteLE32(entry + kParameterTarget, entries[i].vertex);
    }
    // Each slot is named after its picture (a slot without a name is not drawn with) and bound below.
    const uint8_t* sampling[kOceanLayers] = {kReflectionSampling, kNormalSampling, kNormalSampling};
    const char* names[kOceanLayers] = {kOceanReflectionName, kOceanDetailName, kOceanDetailName};
    for (int32_t i = 0; i < kOceanLayers; ++i) {
        uint8_t* slot = layer + kLayerSlots + i * kSlotSize;
        const hashcode key = qvRenderHashName(names[i]);
        // The 64-bit name hash is stored as two little-endian words, the low one first.
        qvSysWriteLE32(slot + kSlotHash, static_cast<uint32_t>(key));
        qvSysWriteLE32(slot + kSlotHash + 4, static_cast<uint32_t>(key >> 32));
        memcpy(slot + kSlotSampling, sampling[i], 4);
    }
    // Installing classifies the material: its list and draw states go in afterwards.
    const qvRenderModel installed = InstallOwnMaterial(
        material, model,
        OwnMaterialStates{kOceanListWaterSea, kOceanDepthTest, kOceanDepthWriteOff, kOceanCullNone, kOceanAlphaTestOff,
                          kOceanSourceAlpha, kOceanInverseSourceAlpha, kOceanBlendAdd});
    if (!installed.Valid()) {
        return false;
    }
    materialBody = installed.body;
    MarkSeaStencil(materialBody, stencilBit);
    const qvRenderObject installedBlock = installed.GetObject(0);
    // The order must match the entries table, because a parameter is fetched by its position
    // there. The pointers lead into the installed material and are cleared when Release gives it
    // up.
    uint8_t** blocks[kOceanParameters] = {&shading, &eyeBlock, &skyBlock, &reflectionBlock, &surfaceBlock};
    for (uint32_t i = 0; i < kOceanParameters; ++i) {
        *blocks[i] = installedBlock.Valid() ? installedBlock.ParameterData(static_cast<int32_t>(i)) : nullptr;
    }
    RegisterOwnShaderPair(installed, kOceanVertex, kOceanPixel);
    const COceanResource& resource = Resource();
    BindLayer(kReflectionSlot, qvRenderTarget::GetTexture(resource.ReflectionTarget()));
    BindLayer(kDetailSlot, resource.Detail());
    BindLayer(kNormalMapSlot, resource.Detail());
    // One missing block fails the build. Update relies on this: it writes to all five without
    // testing them.
    return std::all_of(blocks, blocks + kOceanParameters, [](uint8_t** b) { return *b != nullptr; });
}

// A picture into a slot of the ocean's layer, by its link handle (kept in the picture); a missing
// picture leaves the slot empty.
void MngOcean::BindLayer(int32_t slot, const qvRenderTexture* texture) {
    const qvRenderModel installed = qvRenderModel::FromBank(material, materialBody);
    const qvRenderObject block = installed.Valid() ? installed.GetObject(0) : qvRenderObject{};
    uint8_t* layer = block.Valid() ? block.GetMesh(0) : nullptr;
    if (layer == nullptr) {
        return;
    }
    uint8_t* picture = texture != nullptr ? texture->bitmap : nullptr;
    uint32_t handle = 0;
    if (picture != nullptr) {
        // The handle the picture already holds is passed in and the answer stored back in it. The
        // detail picture is bound to two slots, so its second binding starts from the handle left
        // by the first.
        handle = qvRenderTextureLinks().Acquire(picture, qvSysReadLE32(picture + kBitmapLink));
        qvSysWriteLE32(picture + kBitmapLink, handle);
    }
    qvSysWriteLE32(layer + kLayerSlots + slot * kSlotSize + kSlotTexture, handle);
}

// "SEAREF_F": the sky seen in the sea, drawn first in the frame into the reflection target.
bool MngOcean::SetupReflection() {
    // Without a target farSceneSet stays false, and the rest of the code goes by that:
    // UpdateReflection writes an identity matrix and Draw posts no sky.
    farTargets[0] = Resource().ReflectionTarget();
    if (farTargets[0] == nullptr) {
        return true;  // no target: the sea shows its reflection colour alone
    }
    farClear = qvRenderViewportClear{};
    farClear.clearFlags = 7;
    ReflectionClearColour(farClear.colour);
    MirrorCamera(GetRenderService().GetCurrentCamera(), seaHeight, farCamera);
    if (!farScene.Setup(&farCamera, &farClear, farTargets, kOceanReflectionSceneFlags, kOceanFarSceneName, 0, false,
                        nullptr)) {
        return false;
    }
    // Set only after Setup has succeeded, so Release destroys the scene exactly when there is one.
    farSceneSet = true;
    // Drawn after the normal-map pass, before the passes that read the reflection.
    qvRenderSceneList& scenes = qvRenderGetSceneList();
    qvRenderScene* nmap = GetRenderService().Scene(kPassOceanNMap);
    if (nmap != nullptr && scenes.scenes.Find(static_cast<qvRenderSceneEntry*>(nmap)) != nullptr) {
        // The scene changes place by being taken out and inserted again. If the insertion fails,
        // it is added without a chosen neighbour, so that it does not drop out of the list.
        scenes.RemoveScene(&farScene);
        if (!scenes.AddSceneAfter(&farScene, nmap)) {
            scenes.AddScene(&farScene, false);
        }
    }
    farScene.view.camera = &farCamera;
    // Lit as the sky pass is.
    if (qvRenderGroup* lights = GetRenderService().Pass(kPassBack).lights) {
        farScene.AddObject(lights);
    }
    if (const qvRenderScene* sky = GetRenderService().Scene(kPassBack)) {
        farScene.view.SetNearFar(sky->view.nearDistance, sky->view.farDistance);
        farScene.fog = sky->fog;
    }
    // The scene is enabled for single frames only: Update switches it off and Draw switches it on
    // when the sea is posted.
    farScene.enabled = 0;
    return true;
}

// Answers the resource's notice that the render settings changed. The reflection picture is bound
// again to the sea and to the waves, and the new target is stored for the scene. Other contexts,
// and calls before the ocean is ready, are accepted without doing anything.
bool MngOcean::OnRenderSettingsChanged(int32_t context) {
    if (context != kOceanListenerContext || !ready) {
        return true;
    }
    qvRenderTarget* target = Resource().ReflectionTarget();
    BindLayer(kReflectionSlot, qvRenderTarget::GetTexture(target));
    BindWaveReflection();
    farTargets[0] = target;
    if (target == nullptr) {
        farScene.enabled = 0;
    }
    return true;
}

// Serves Exit, the destructor and a failed Init, so it must cope with a half-built ocean and with
// being called twice: the flags guard the listener and the scene. The listener goes first, so that
// no settings notice arrives while the material is being taken apart.
void MngOcean::Release() {
    if (listening) {
        Resource().dependants.Remove(this);
        listening = false;
    }
    if (farSceneSet) {
        farScene.Destroy();
        farSceneSet = false;
    }
    ReleaseOwnMaterial(material, materialImage);
    materialBody = nullptr;
    shading = nullptr;
    eyeBlock = nullptr;
    skyBlock = nullptr;
    reflectionBlock = nullptr;
    surfaceBlock = nullptr;
    qvRenderHelper::ReleaseBatch(batch);
    // From here on the fields that sector loading reads are reset, so the lock is held to the end.
    // The wave and lake materials belong to the shared resource; only the references to them are
    // dropped.
    qvSysMutexLock lock(WaterLock());
    waveMaterial = qvRenderModel{};
    waveLayerBlock = nullptr;
    lakeLayerBlock = nullptr;
    ready = false;
    inView = false;
}

// Does nothing while the resource is not loaded or the ocean already stands, so it can be called
// again until it succeeds. The three builders run in order and stop at the first failure, after
// which Release returns everything to the unbuilt state.
void MngOcean::Init() {
    if (!g_worldEffectSwitches.oceanEnabled || ready || !Resource().loaded) {
        return;
    }
    const bool built = qvRenderHelper::CreateBatch(batch, 1, kOceanGridVertices, kOceanGridIndices, &kGridFormat, true,
                                                   true, kOceanBatchName) &&
                       BuildMaterial() && SetupReflection();
    if (!built) {
        Release();
        return;
    }
    {
        // ready has to be true before BindLoadedSectors, as BindWaterMaterials turns away an ocean
        // that is not. The scope ends first because BindLoadedSectors takes the lock itself. A
        // sector that finishes loading in between is bound through BindSectorModel.
        qvSysMutexLock lock(WaterLock());
        SetupWaterMaterials();
        ready = true;
    }
    BindLoadedSectors();
    Resource().dependants.Add(this);
    listening = true;
    OceanRegisterPage();
}

void MngOcean::Exit() { Release(); }

// Refills the batch each frame the sea is in view, as the grid moves with the camera. The vertices
// are world positions already, hence the identity transform. If the batch gives no room for the
// streams, nothing is copied or marked as changed.
void MngOcean::FillBatch() {
    batch.Clear();
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    batch.SetTransform(identity);
    batch.SetMaterial(materialBody);
    const int32_t sub = batch.Add(kGfxTriangleStrip, kOceanGridVertices, kOceanGridIndices);
    uint8_t* positions = sub >= 0 ? batch.StreamData(sub, 0) : nullptr;
    uint8_t* indices = sub >= 0 ? batch.IndexData(sub) : nullptr;
    if (positions == nullptr || indices == nullptr) {
        return;
    }
    memcpy(positions, vertices, sizeof vertices);
    uint16_t strip[kOceanGridIndices];
    FillStripIndices(strip);
    for (int32_t i = 0; i < kOceanGridIndices; ++i) {
        qvSysWriteLE16(indices + 2 * i, strip[i]);
    }
    batch.MarkStreamDirty(sub, 0, 0);
    batch.MarkIndicesDirty(sub);
}

// The mirrored camera follows the game camera; the ocean's reflection matrix follows it.
void MngOcean::UpdateReflection(const qvRenderCamera& camera) {
    qvMathMatrix texture;
    if (farSceneSet && farTargets[0] != nullptr) {
        MirrorCamera(camera, seaHeight, farCamera);
        // The projection is brought up to date after the mirrored camera has changed and before
        // farScene.view.matrix is read below; otherwise the texture matrix would belong to the
        // previous frame's camera.
        farScene.view.UpdateProjection();
        ReflectionClearColour(farClear.colour);
        // The sky pass's depth range (the dome and the clouds lie far beyond the world's) and fog.
        if (const qvRenderScene* sky = GetRenderService().Scene(kPassBack)) {
            if (farScene.view.nearDistance != sky->view.nearDistance ||
                farScene.view.farDistance != sky->view.farDistance) {
                farScene.view.SetNearFar(sky->view.nearDistance, sky->view.farDistance);
            }
            farScene.fog = sky->fog;
        }
        ReflectionTextureMatrix(farCamera.view, farScene.view.matrix, texture);
    } else {
        qvMathMat44Identity(texture);
    }
    // By columns: the vertex shader takes each coordinate as a dot product with the world point.
    for (int32_t c = 0; c < 4; ++c) {
        // Transposes while writing: column c fills the vector at byte 16 * c. The x translation,
        // row 3 of column 0, lands at byte 12, where the dot product multiplies it by the point's
        // w of 1.
        for (int32_t r = 0; r < 4; ++r) {
            WriteOceanFloat(reflectionBlock + 16 * c + 4 * r, texture.row[r][c]);
        }
    }
}

void MngOcean::Update(float dt, float) {
    if (!g_worldEffectSwitches.oceanEnabled || !ready) {
        return;
    }
    // Time runs on while the sea is out of view, so the ripples do not resume from an old position
    // when it returns.
    time += dt;
    GSRender& render = GetRenderService();
    const qvRenderScene* near = render.Scene(kPassNear);
    const qvRenderCamera& camera = render.GetCurrentCamera();
    // The grid is fitted with the projection of the near pass, the pass in which Draw posts it.
    // Without that pass the sea counts as out of view.
    inView = near != nullptr && ComputeGrid(camera, near->view.matrix);
    // Cleared before the test, so a frame without visible sea does not render the mirrored sky;
    // Draw sets it again.
    farScene.enabled = 0;
    if (!inView) {
        return;
    }
    FillBatch();
    UpdateReflection(camera);
    float block[12];
    ShadingBlock(block);
    // Twelve floats fill 48 of the block's 64 bytes. The same local array then serves the surface
    // block, so each must be written out before the next is computed.
    for (int32_t i = 0; i < 12; ++i) {
        WriteOceanFloat(shading + 4 * i, block[i]);
    }
    SurfaceBlock(0.0f, 0.0f, block);
    for (int32_t i = 0; i < 12; ++i) {
        WriteOceanFloat(surfaceBlock + 4 * i, block[i]);
    }
    const qvMathVec& eye = camera.frame.row[3];
    const float eyeValues[4] = {eye.x, eye.y, eye.z, OceanBlend()};
    const qvMathVec& sky = GetWeatherService().GetLightingBlend().fogColor;
    // The weather's fog colour tints both the reflection colour and the deep water in the shader,
    // and the fourth value is the clock that scrolls the normals.
    const float skyValues[4] = {sky.x, sky.y, sky.z, time};
    for (int32_t i = 0; i < 4; ++i) {
        WriteOceanFloat(eyeBlock + 4 * i, eyeValues[i]);
        WriteOceanFloat(skyBlock + 4 * i, skyValues[i]);
    }
}

// Relies on the Update of the same frame for the grid, the blocks and the mirrored camera.
// Clearing visible stops only the posting; Update goes on computing.
void MngOcean::Draw() {
    if (!g_worldEffectSwitches.oceanEnabled || !ready || !visible || !inView) {
        return;
    }
    UpdateWaterLayers(qvRenderGetLibrary().frameTime);
    // Additions to the scenes are made under this mutex. It is taken once for the reflection and
    // again for the sea, and no path returns between a Lock and its Unlock.
    qvSysMutex& mutex = qvRenderGetLibrary().renderListMutex;
    // The same condition as in UpdateReflection, so the scene is enabled only when its camera was
    // mirrored for this frame.
    if (farSceneSet && farTargets[0] != nullptr) {
        // The far reflection: the sky dome and the cloud layer, as the sky pass draws them.
        farScene.enabled = 1;
        const BackGround* background = BackGround::Current();
        Clouds* clouds = Clouds::Current();
        mutex.Lock();
        if (background != nullptr && background->enabled && background->dome != nullptr) {
            farScene.AddHierarchy(background->dome, true);
        }
        if (background != nullptr && background->enabled) {
            CSkyObjectSet* sets[kSkySetCount] = {};
            // The count is cut to the array's size, so the loop stays inside sets whatever
            // CollectSets returns.
            const int32_t count = std::min(BackGround::Current()->CollectSets(sets, kSkySetCount), kSkySetCount);
            for (int32_t i = 0; i < count; ++i) {
                BackGround::PostSet(*sets[i], &farScene, nullptr);
            }
        }
        if (clouds != nullptr && clouds->ready && clouds->draw) {
            farScene.AddBatch(&clouds->batch, true);
        }
        mutex.Unlock();
    }
    if (qvRenderScene* scene = GetRenderService().Scene(kPassNear)) {
        mutex.Lock();
        // Without a near pass nothing is posted. The batch holds the vertices FillBatch copied
        // during Update.
        scene->AddBatch(&batch, true);
        mutex.Unlock();
    }
}

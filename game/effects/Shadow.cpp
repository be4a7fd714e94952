/*
 * Draws the sun's shadows of cars and other instances onto terrain, roads and scenery, and a
 * second set inside a car's cockpit. Callers register casters, which extend a box. Update then
 * fits a light camera to that box, writes its matrices into the receiver materials and gathers the
 * world surfaces to be darkened. Draw posts the casters to the light's pass and the receivers to
 * the scene, then empties the lists. That order matters, because each step reads what the one
 * before left in the boxes, the counters and the shared staging array, and registering has no
 * effect before Init has succeeded.
 */
#include "effects/Shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera/CCameraBase.h"
#include "camera/GSCamera.h"
#include "cars/CarDisplayModel.h"
#include "cars/CarState.h"
#include "cars/TrafficDisplayModel.h"
#include "cars/VehicleDisplayModel.h"
#include "effects/MngResources.h"
#include "effects/OwnMaterial.h"
#include "effects/ShadowMapResource.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderTarget.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"
#include "world/CWorldPosTracker.h"
#include "world/GSWeather.h"
#include "world/GServiceWorld.h"
#include "world/Sector.h"
#include "world/World.h"
#include "world/Heightmap.h"
#include "world/WorldHeightmap.h"

namespace {

constexpr uint32_t kShadowTagObject = qvRenderTag("OBJ.");
constexpr uint32_t kShadowObjectSphere = 16;  // "OBJ." body: the bounding sphere's centre and radius
// The light's passes: the clear of the "SHADOW" target, then the casters.
constexpr int32_t kShadowPassClear = 24;
constexpr int32_t kShadowPass = 25;
// The cockpit light's passes: the clear of the "COCKPIT SHADOW" target, then the cockpit's casters.
constexpr int32_t kShadowCockpitPassClear = 26;
constexpr int32_t kShadowCockpitPass = 27;
constexpr float kShadowCockpitWiden = 0.5f;
constexpr float kShadowPi = 3.14159265358979f;
constexpr float kShadowUpSwitch = 0.0001f;      // |up x forward|^2 at or below which up becomes +x
constexpr float kShadowCarAbove = 4.0f;         // a car this far above the focus or more casts nothing here
constexpr float kShadowCarWiden = 0.6f;
constexpr float kShadowObjectWidenSide = 0.7f;
constexpr float kShadowObjectWidenDown = 0.2f;
constexpr float kShadowObjectWidenUp = 1.7f;
constexpr float kShadowHeightMapWiden = 1.0f;
constexpr float kShadowWideHeightMapLow = 2.4f;
constexpr float kShadowWideHeightMapHigh = 2.0f;
// Added to the casters' radius when sectors are picked, because the distance is measured to the
// middle of a sector and not to its nearest edge.
constexpr float kShadowAreaReach = 550.0f;
constexpr int32_t kShadowSceneryTree = 1;  // of a sector's two scene trees, "BLOCK" (the other: the roads)
constexpr float kShadowObjectCasterTerm = 0.3f;
constexpr float kShadowCarCasterTerm = 0.7f;
// A cockpit caster darkens its target fully, whatever its distance.
constexpr float kShadowCockpitCasterTerms[4] = {0.0f, 0.0f, 1.0f, 0.3f};
constexpr uint32_t kShadowVectorBytes = 16;
constexpr uint32_t kShadowMatrixBytes = 64;
constexpr size_t kShadowAlignment = 16;
constexpr uint32_t kShadowParameterType = 2;
constexpr uint32_t kShadowVertexSide = 1;
constexpr qvRenderVertexFormat kShadowReceiveFormat{{0, 0, 0, 0, 0, 0}, 1};  // positions only, 16-bit indices
constexpr GfxPrimitiveType kShadowStrip = static_cast<GfxPrimitiveType>(4);

// Shader families of our caster and receiver shaders.
constexpr uint32_t kShadowCasterFamilyLow = 0x5AD0CA57u;
constexpr uint32_t kShadowCasterFamilyHigh = 0x5C1D0DE3u;
constexpr uint32_t kShadowReceiverFamilyLow = 0x5AD0AEC1u;
constexpr uint32_t kShadowReceiverFamilyHigh = 0x5C1D0DE3u;
// Casters darken the light's target (cleared white) with their second term, whatever lies behind them;
// receivers multiply what the scene holds by the shade the target gives their point, tested against the
// scene's depth without writing it.
constexpr OwnMaterialStates kShadowCasterStates{kShadowShaderClass, 2, 2, 3, 1, 2, 1, 0};
constexpr OwnMaterialStates kShadowReceiverStates{kShadowShaderClass, 1, 2, 3, 1, 9, 1, 0};
// The shadow target read by the receivers: linear, no mip levels, addressing mode 2 on both axes.
constexpr uint8_t kShadowReceiverSampling[4] = {0, 1, 2, 2};

// vc[117]: the caster's terms (0, shade, 1, kind).
const char* const kShadowCasterVertex = R"(layout(location = 0) in vec3 position;
out float shade;
void main() {
    vec4 p = vec4(position, 1.0);
    gl_Position = gfxClip(vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3])));
    shade = clamp(vc[117].y, 0.0, 1.0);
}
)";
// The term goes out as an opaque grey: 1 looks like the cleared white and so casts nothing, 0 is
// the darkest shadow. The receiver shader reads it back from the red channel as `lit`.
const char* const kShadowCasterPixel = R"(in float shade;
void main() { gfxWrite(vec4(shade, shade, shade, 1.0)); }
)";
// The shadow texture matrix maps drawn world points: the receive batch lies in world units (identity
// matrix), an object receiver's points are carried there by its world matrix (vc[4..7], given with every
// draw).
// vc[226..229]: the shadow texture matrix, by columns; vc[117]: (target width, 1 - receiver shade,
// receiver factor, 0).
const char* const kShadowReceiverVertex = R"(layout(location = 0) in vec3 position;
out vec2 lightUv;
out float floorShade;
void main() {
    vec4 p = vec4(position, 1.0);
    gl_Position = gfxClip(vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3])));
    vec4 w = vec4(dot(p, vc[4]), dot(p, vc[5]), dot(p, vc[6]), 1.0);
    lightUv = vec2(dot(w, vc[226]), dot(w, vc[227]));
    floorShade = clamp(vc[117].y, 0.0, 1.0);
}
)";
// Outside the light's window nothing is shadowed.
const char* const kShadowReceiverPixel = R"(uniform sampler2D s0;
in vec2 lightUv;
in float floorShade;
void main() {
    float lit = texture(s0, clamp(lightUv, vec2(0.0), vec2(1.0))).r;
    if (any(lessThan(lightUv, vec2(0.0))) || any(greaterThan(lightUv, vec2(1.0)))) {
        lit = 1.0;
    }
    float shade = mix(floorShade, 1.0, lit);
    gfxWrite(vec4(shade, shade, shade, 1.0));
}
)";

// Goes through the bit pattern so that the bytes are stored in little-endian order whatever the
// host.
void ShadowWriteFloat(uint8_t* p, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    qvSysWriteLE32(p, bits);
}

void ShadowWriteVector(uint8_t* p, const float (&v)[4]) {
    for (int32_t i = 0; i < 4; ++i) {
        ShadowWriteFloat(p + 4 * i, v[i]);
    }
}

// A matrix stored transposed: row i of the stored block is column i of m.
void ShadowWriteTransposed(uint8_t* p, const qvMathMatrix& m) {
    // The shaders compute each output component with one dot product, so a register must hold the
    // four factors of one component. Points are row vectors here, with the translation in row 3.
    // For c = 0 the sixteen bytes at p are therefore row[0][0], row[1][0], row[2][0] and
    // row[3][0], the factors of x followed by its shift.
    for (int32_t c = 0; c < 4; ++c) {
        for (int32_t r = 0; r < 4; ++r) {
            ShadowWriteFloat(p + 16 * c + 4 * r, m.row[r][c]);
        }
    }
}

float ShadowLengthSquared(const qvMathVec& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// A zero vector comes back unchanged instead of being divided by zero, so the result is not always
// of unit length. Otherwise w is cleared; it takes no part in the length.
qvMathVec ShadowNormalised(const qvMathVec& v) {
    const float length = std::sqrt(ShadowLengthSquared(v));
    return length > 0.0f ? qvMathVec{v.x / length, v.y / length, v.z / length, 0.0f} : v;
}

// The instance's first level's "OBJ." object chunk, or null.
const uint8_t* ShadowObjectOf(const qvRenderInstance* instance) {
    // An instance without levels or without an object gives null, and the tag check keeps callers
    // from reading a bounding sphere out of a chunk of another kind.
    if (instance == nullptr || instance->levelCount == 0 || instance->levels[0].object == nullptr) {
        return nullptr;
    }
    const uint8_t* chunk = instance->levels[0].object;
    return qvSysReadLE32(chunk) == kShadowTagObject ? chunk : nullptr;
}

// Null counts as not visible, so a caller that tests this first may then read the instance.
bool ShadowVisible(const qvRenderInstance* instance) {
    return instance != nullptr && (instance->flags & kRenderInstanceHidden) == 0;
}

// Extends the box by the object's bounding sphere where the instance places it: centre +/- (r, r, r).
void ShadowExtendBySphere(ShadowBox& box, const qvRenderInstance& instance, const uint8_t* object) {
    // The centre is carried through the instance's matrix and the radius is taken as stored. Two
    // opposite corners are enough to extend an axis-aligned box: a centre of (5, 1, 0) with radius
    // 2 adds (7, 3, 2) and (3, -1, -2).
    float sphere[4];
    memcpy(sphere, object + kRenderChunkHeaderSize + kShadowObjectSphere, sizeof sphere);
    const qvMathVec centre =
        qvMathMat44TransformPoint(qvMathVec{sphere[0], sphere[1], sphere[2], 1.0f}, instance.matrix);
    const float r = sphere[3];
    box.Extend(qvMathVec{centre.x + r, centre.y + r, centre.z + r, 1.0f});
    box.Extend(qvMathVec{centre.x - r, centre.y - r, centre.z - r, 1.0f});
}

// The node of the hierarchy (the root and its descendants) whose instance bears the name, or null.
qvRenderInstanceNode* ShadowFindNamed(qvRenderInstanceNode* root, hashcode name) {
    // The hierarchy is walked as a flat list through `next`. Counting up to and including
    // root->descendants covers the root as well: with 3 descendants, i runs from 0 to 3 and four
    // nodes are seen. Without this bound the walk could go on into nodes that do not belong to the
    // root.
    qvRenderInstanceNode* node = root;
    for (int32_t i = 0; node != nullptr && i <= root->descendants; ++i, node = node->next) {
        if (node->instance != nullptr && node->instance->name == name) {
            return node;
        }
    }
    return nullptr;
}

// Hashed on the first call and kept for the later ones.
hashcode ShadowSteeringWheelName() {
    static const hashcode name = qvRenderHashName("Steer_HR");
    return name;
}

hashcode ShadowNoReceiverName() {
    static const hashcode name = qvRenderHashName("NOREC");
    return name;
}

// The sun's direction of the blended weather, its lighting brought up to date first.
qvMathVec ShadowSunDirection() {
    GSWeather& weather = GetWeatherService();
    if (!weather.IsLightingUpToDate()) {
        weather.UpdateLighting();
    }
    return weather.GetLightingBlend().sunDirection;
}

// Switches a light's two passes on, drawing into the target, with an orthographic camera of its shape.
bool ShadowStartPasses(GSRender& render, int32_t set, int32_t clearPass, int32_t pass, qvRenderTarget* target) {
    // Without a target nothing is switched on, and the caller keeps the false so that Draw posts
    // nothing to these passes. The target is entered in its set before the passes are enabled, so
    // they are not enabled without one.
    if (target == nullptr) {
        return false;
    }
    render.targetSets[set][0] = target;
    if (qvRenderScene* scene = render.Scene(pass)) {
        if (scene->camera != nullptr) {
            scene->camera->SetProjection(scene->camera->fov, 1.0f);
        }
        scene->word = 0;
        scene->view.orthographic = 1;
    }
    render.SetPassEnabled(clearPass, true);
    render.SetPassEnabled(pass, true);
    return true;
}

// Undoes ShadowStartPasses. The set only forgets the target; the target itself belongs to the
// shadow map resource and is not deleted here.
void ShadowStopPasses(GSRender& render, int32_t set, int32_t clearPass, int32_t pass) {
    render.targetSets[set][0] = nullptr;
    render.SetPassEnabled(clearPass, false);
    render.SetPassEnabled(pass, false);
}

struct ShadowParameterSpec {
    uint32_t id;
    uint32_t bytes;
};

// One material of our shaders: no picture or the one named, its parameters on the vertex side.
bool BuildShadowMaterial(ShadowMaterial& m, uint32_t familyLow, uint32_t familyHigh, const char* picture,
                         const ShadowParameterSpec* specs, int32_t count, const OwnMaterialStates& states,
                         const char* vertex, const char* pixel) {
    // On failure the image stays in m.image and the function just returns false. Shadow::Release
    // later hands it to ReleaseOwnMaterial together with the bank, which is why the early returns
    // clean up nothing.
    uint32_t bytes = 0;
    // The total is needed before the allocation, as entries and data share one image. A receiver
    // has 64 + 64 + 16 + 16 = 160 bytes of data in four parameters, a caster 16 bytes in one.
    for (int32_t i = 0; i < count; ++i) {
        bytes += specs[i].bytes;
    }
    const uint32_t size = qvRenderMaterialGetSize(static_cast<uint32_t>(count), bytes);
    m.image = static_cast<uint8_t*>(qvMemAllocAligned(size, kShadowAlignment));
    if (m.image == nullptr) {
        return false;
    }
    const uint32_t slots = picture != nullptr ? 1 : 0;
    qvRenderModel model = qvRenderMaterialBuild(m.image, size, familyLow, familyHigh, slots,
                                                static_cast<uint32_t>(count), bytes, 0);
    const qvRenderObject block = model.Valid() ? model.GetObject(0) : qvRenderObject{};
    uint8_t* layer = block.Valid() ? block.GetMesh(0) : nullptr;
    if (layer == nullptr) {
        return false;
    }
    // The index i in `specs` becomes the index into m.parameters further down, so the order of the
    // specs is the order that the code writing the parameters relies on.
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* entry = block.body + kBlockEntries + static_cast<uint32_t>(i) * kParameterEntrySize;
        qvSysWriteLE32(entry, specs[i].id);
        qvSysWriteLE32(entry + 4, kShadowParameterType);
        qvSysWriteLE32(entry + kParameterSize, specs[i].bytes);
        qvSysWriteLE32(entry + kParameterTarget, kShadowVertexSide);
    }
    // The 64-bit name hash is stored as two 32-bit halves, the low one first. ShadowBindPicture
    // later fills in the handle of the texture itself.
    if (picture != nullptr) {
        uint8_t* slot = layer + kLayerSlots;
        const hashcode key = qvRenderHashName(picture);
        qvSysWriteLE32(slot + kSlotHash, static_cast<uint32_t>(key));
        qvSysWriteLE32(slot + kSlotHash + 4, static_cast<uint32_t>(key >> 32));
        memcpy(slot + kSlotSampling, kShadowReceiverSampling, sizeof kShadowReceiverSampling);
    }
    const qvRenderModel installed = InstallOwnMaterial(m.bank, model, states);
    if (!installed.Valid()) {
        return false;
    }
    // From here on the installed model is used, since that is the one drawn; pointers into the
    // model as first built could miss it. Each parameter pointer is checked once here, so the code
    // that writes the terms each frame uses m.parameters without a test.
    m.body = installed.body;
    const qvRenderObject installedBlock = installed.GetObject(0);
    for (int32_t i = 0; i < count; ++i) {
        m.parameters[i] = installedBlock.Valid() ? installedBlock.ParameterData(i) : nullptr;
        if (m.parameters[i] == nullptr) {
            return false;
        }
    }
    RegisterOwnShaderPair(installed, vertex, pixel);
    return true;
}

// Binds a picture into the material's first slot by its link handle (kept in the picture).
void ShadowBindPicture(ShadowMaterial& m, const qvRenderTexture* texture) {
    // A material without a picture slot is left as it is. A null texture, or one without a bitmap,
    // writes handle 0 into the slot.
    const qvRenderModel installed = qvRenderModel::FromBank(m.bank, m.body);
    const qvRenderObject block = installed.Valid() ? installed.GetObject(0) : qvRenderObject{};
    uint8_t* layer = block.Valid() ? block.GetMesh(0) : nullptr;
    uint8_t* picture = texture != nullptr ? texture->bitmap : nullptr;
    if (layer == nullptr || layer[kLayerSlotCount] == 0) {
        return;
    }
    uint32_t handle = 0;
    if (picture != nullptr) {
        // The handle already kept in the picture is passed in and the result is stored back. When
        // Init binds one shadow map to several materials in turn, each binding therefore starts
        // from the handle the previous one left.
        handle = qvRenderTextureLinks().Acquire(picture, qvSysReadLE32(picture + kBitmapLink));
        qvSysWriteLE32(picture + kBitmapLink, handle);
    }
    qvSysWriteLE32(layer + kLayerSlots + kSlotTexture, handle);
}

CShadowMapResource& ShadowMaps() { return GetMngResourcesService().shadowMaps; }

// The terrain triangles of an installed sector inside the box (x and z; drawn coordinates) as the ground
// is drawn: the patches' triangles at the levels the last frame drew them at, or six points a cell of the
// full grid (`cells` set) where the ground is not drawn through patches.
int32_t TerrainHeightMapQuery(Sector& sector, qvMathVec* out, int32_t capacity, const qvMathVec& low,
                              const qvMathVec& high, bool& cells) {
    // A sector that is not installed or has no terrain, or a capacity of 0, gives 0 points with
    // `cells` still true. The caller can add that result without a special case.
    WorldHeightmap* terrain = sector.IsInstalled() ? sector.heightmap.get() : nullptr;
    const Heightmap* map = terrain != nullptr ? terrain->GetTerrainMap() : nullptr;
    cells = true;
    return map != nullptr && capacity > 0 ? map->grids[0].BuildDrawnTriangles(out, capacity, low, high, &cells) : 0;
}

// A traffic car towing its trailer ("REMORK") casts no shadow here.
bool ShadowTowsTrailer(const CarState& car) {
    // The kind is tested before the static_cast, which makes no check of its own. A car without a
    // display model reads as not towing.
    const VehicleDisplayModel* model = car.displayModel;
    return car.driveMode == kCarDriveAiTraffic && model != nullptr && model->kind == kVehicleModelTraffic &&
           static_cast<const TrafficDisplayModel*>(model)->trailerNode != nullptr;
}

// A receiver draws the whole surface of its meshes: a cut-out (alpha-tested) model would be darkened
// where it is see-through.
bool ShadowCutOut(const qvRenderInstance& instance) {
    // One alpha-tested material rules out the whole instance, because a receiver is drawn with a
    // single shadow material that knows nothing of the model's cut-outs.
    const uint16_t count = instance.MaterialCount();
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* body = instance.EntryMaterial(i);
        if (body != nullptr && (qvSysReadLE32(body + kMaterialShaderFlags) & kMaterialAlphaTested) != 0) {
            return true;
        }
    }
    return false;
}

// The materials of the world's water models, by name.
struct ShadowWaterNames {
    hashcode names[3] = {qvRenderHashName("Bord_blanc"), qvRenderHashName("vague"), qvRenderHashName("Ecume")};
};

const ShadowWaterNames& WaterNames() {
    static const ShadowWaterNames names;
    return names;
}

}  // namespace

void ShadowBox::Extend(const qvMathVec& p) {
    minimum = qvMathVec{std::min(minimum.x, p.x), std::min(minimum.y, p.y), std::min(minimum.z, p.z), minimum.w};
    maximum = qvMathVec{std::max(maximum.x, p.x), std::max(maximum.y, p.y), std::max(maximum.z, p.z), maximum.w};
}

// The newest manager becomes the current one and the sink that casters are sent to. Enter claims
// both again when an older manager comes back into use.
Shadow::Shadow() {
    Current() = this;
    g_shadowCasterSink = this;
}

// Both pointers are cleared only if they still lead here. Several managers can be alive at once,
// and destroying one must not cut off another that has taken over since.
Shadow::~Shadow() {
    Release();
    if (Current() == this) {
        Current() = nullptr;
    }
    if (g_shadowCasterSink == this) {
        g_shadowCasterSink = nullptr;
    }
}

// Makes the receive batch, then the receiver materials, then the caster materials. It stops at the
// first failure and leaves what was made so far in place, so a false must be followed by Release,
// as Init does.
bool Shadow::Build() {
    if (!qvRenderHelper::CreateBatch(receiveBatch, kShadowReceiveSubBatches, kShadowReceiveVertices,
                                     kShadowReceiveIndices, &kShadowReceiveFormat, true, true, kShadowReceiveBatchName)) {
        return false;
    }
    // This order fixes the indices that WriteReceiverParameters uses: 0 is the texture matrix, 1
    // the light matrix, 2 the terms and 3 the light direction.
    const ShadowParameterSpec receiver[4] = {{kShadowTextureMatrixParameter, kShadowMatrixBytes},
                                       {kShadowLightMatrixParameter, kShadowMatrixBytes},
                                       {kShadowTermsParameter, kShadowVectorBytes},
                                       {kShadowLightDirectionParameter, kShadowVectorBytes}};
    for (int32_t i = 0; i < kReceiverMaterials; ++i) {
        // Receiver materials below kCockpitPlain read the world's shadow map, the rest the
        // cockpit's.
        const char* target = i < kCockpitPlain ? kShadowMapName : kCockpitShadowMapName;
        if (!BuildShadowMaterial(receiverMaterials[i], kShadowReceiverFamilyLow, kShadowReceiverFamilyHigh, target, receiver, 4,
                                 kShadowReceiverStates, kShadowReceiverVertex, kShadowReceiverPixel)) {
            return false;
        }
    }
    const ShadowParameterSpec caster[1] = {{kShadowTermsParameter, kShadowVectorBytes}};
    // World casters have a material for each slot because the shade is a material parameter and
    // differs from caster to caster. The first kShadowWorldCasters materials serve plain casters,
    // the next run skinned ones, the third takes the cars' quad terms, and the last is shared by
    // the cockpit casters.
    for (int32_t i = 0; i < kCasterMaterials; ++i) {
        if (!BuildShadowMaterial(casterMaterials[i], kShadowCasterFamilyLow, kShadowCasterFamilyHigh, nullptr, caster, 1,
                                 kShadowCasterStates, kShadowCasterVertex, kShadowCasterPixel)) {
            return false;
        }
        const bool cockpit = i == kCasterMaterials - 1;
        // Until a caster fills its slot the shade is 1, which is no shadow. The cockpit material
        // starts at 0, full shadow, the same value AddCockpitCaster writes.
        const float initial[4] = {0.0f, cockpit ? 0.0f : 1.0f, 1.0f, 0.0f};
        ShadowWriteVector(casterMaterials[i].parameters[0], initial);
    }
    return true;
}

// Also clears up after a Build that stopped halfway. The passes are switched off before the
// materials drawn in them are let go. Flags and entries are reset, so a second call, such as the
// destructor's after Exit, finds no passes to stop and no materials to release.
void Shadow::Release() {
    if (passesOn) {
        ShadowStopPasses(GetRenderService(), kSetShadow, kShadowPassClear, kShadowPass);
        passesOn = false;
    }
    if (cockpitPassesOn) {
        ShadowStopPasses(GetRenderService(), kSetCockpitShadow, kShadowCockpitPassClear, kShadowCockpitPass);
        cockpitPassesOn = false;
    }
    for (ShadowMaterial& m : casterMaterials) {
        ReleaseOwnMaterial(m.bank, m.image);
        m = ShadowMaterial{};
    }
    for (ShadowMaterial& m : receiverMaterials) {
        ReleaseOwnMaterial(m.bank, m.image);
        m = ShadowMaterial{};
    }
    qvRenderHelper::ReleaseBatch(receiveBatch);
    ready = false;
}

// Does nothing when already built. `ready` is set even if one of the two shadow targets is
// missing: its passes flag then stays false, casters can still register, and Draw leaves out that
// half.
void Shadow::Init() {
    if (ready) {
        return;
    }
    if (!Build()) {
        QV_LOG_ERR(g_gameLibrary, "Shadow: the receive batch or the shadow materials cannot be made");
        Release();
        return;
    }
    GSRender& render = GetRenderService();
    qvRenderTarget* target = ShadowMaps().WorldTarget();
    passesOn = ShadowStartPasses(render, kSetShadow, kShadowPassClear, kShadowPass, target);
    // Build gave the materials only the map's name; the texture of the live target is bound here,
    // and only when its passes were started.
    for (int32_t i = kWorldPlain; passesOn && i <= kHeightMap; ++i) {
        ShadowBindPicture(receiverMaterials[i], qvRenderTarget::GetTexture(target));
    }
    qvRenderTarget* cockpitTarget = ShadowMaps().CockpitTarget();
    cockpitPassesOn = ShadowStartPasses(render, kSetCockpitShadow, kShadowCockpitPassClear, kShadowCockpitPass,
                                        cockpitTarget);
    for (int32_t i = kCockpitPlain; cockpitPassesOn && i <= kCockpitSkinned; ++i) {
        ShadowBindPicture(receiverMaterials[i], qvRenderTarget::GetTexture(cockpitTarget));
    }
    ready = true;
}

void Shadow::Exit() { Release(); }

// The lists are emptied through their counters and the old entries stay in the arrays, so nothing
// may read at or beyond a count. The `Drawn` counters and the vertex totals are left alone for the
// statistics page.
void Shadow::ResetFrame() {
    worldCasterCount = cockpitCasterCount = worldReceiverCount = cockpitReceiverCount = 0;
    framePending = carRegistered = wideHeightMapBox = false;
    worldBox.Reset();
    cockpitBox.Reset();
}

// Every mode of the interior family holds a shadow manager of its own and several modes live at once: the
// one entered is the current one.
void Shadow::Enter() {
    // Casters registered when this manager was last in use are dropped, since their instances may
    // no longer exist.
    ResetFrame();
    Current() = this;
    g_shadowCasterSink = this;
}

// Gives the point that casters are measured from. It is taken as a world point, so the callers
// subtract the world origin before comparing it with an instance. Both camera flags must be set
// for the eye to be used: a cockpit camera without SHOW_SHADOW focuses on its target like the
// others. An explicit focus is returned before the lock is taken.
qvMathVec Shadow::FocusPoint() const {
    if (explicitFocus) {
        return focusPoint;
    }
    qvSysMutexLock hold(GetPhysicsService().lock);  // the physics step moves the current camera
    const CCameraBase* camera = GetCameraService().GetCurrentCamera();
    if (camera == nullptr) {
        return GetRenderService().GetCurrentCamera().Position();
    }
    const uint32_t cockpitShadow = IS_COCKPIT | SHOW_SHADOW;
    return (camera->Flags & cockpitShadow) == cockpitShadow ? camera->Eye : camera->Target;
}

// Full strength up to fadeStart, then a straight fall to 0 at casterRadius. With fadeStart 20 and
// casterRadius 60, a distance of 40 gives 1 - 20 / 40 = 0.5. Beyond the radius the value goes
// negative, which ShadowStrength clamps. If the radius is not larger than fadeStart the fall
// becomes a step to 0, and the division is avoided.
float Shadow::Fade(float distance) const {
    if (distance <= settings.fadeStart) {
        return 1.0f;
    }
    const float span = settings.casterRadius - settings.fadeStart;
    return span > 0.0f ? 1.0f - (distance - settings.fadeStart) / span : 0.0f;
}

float Shadow::ShadowStrength(float distance, float heightMapContrast) const {
    return std::clamp((1.0f - heightMapContrast) * settings.casterStrength * Fade(distance), 0.0f, 1.0f);
}

namespace {
float ShadowHeightMapContrast() {
    GSWeather& weather = GetWeatherService();
    if (!weather.IsLightingUpToDate()) {
        weather.UpdateLighting();
    }
    return weather.GetLightingBlend().heightMapContrast;
}
}  // namespace

// Writes slot `index` without checking it or raising the count; RegisterCaster does both. A
// skinned instance takes its material from the second run, at the same index, so plain and skinned
// casters never share a slot's shade.
void Shadow::FillCasterEntry(int32_t index, qvRenderInstance* instance, float distance, float weight) {
    ShadowCasterEntry& entry = worldCasters[index];
    const bool skinned = instance->palette != nullptr;
    ShadowMaterial& material = casterMaterials[(skinned ? kShadowWorldCasters : 0) + index];
    entry = ShadowCasterEntry{nullptr, instance, material.body};
    const float s = ShadowStrength(distance, ShadowHeightMapContrast());
    // With s = 0.5 and a weight of 0.6 the shade is 1 - 0.3 = 0.7. The weight is not limited here;
    // the vertex shader clamps the term to 0..1.
    const float terms[4] = {0.0f, 1.0f - s * weight, 1.0f, kShadowObjectCasterTerm};
    ShadowWriteVector(material.parameters[0], terms);
}

// Returns true only when the instance was taken into the list, so the caller can tell a refused
// caster from a drawn one. Refusals come from a disabled or unbuilt manager, a full list, a hidden
// or null instance, or too great a distance.
bool Shadow::RegisterCaster(qvRenderInstance* instance, float weight) {
    if (!enabled || !ready || worldCasterCount >= kShadowWorldCasters || !ShadowVisible(instance)) {
        return false;
    }
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    const qvMathVec focus = FocusPoint();
    const qvMathVec& at = instance->matrix.row[3];
    // Instances are placed relative to the world origin and the focus is not. With an origin x of
    // 4000, a focus x of 4010 and an instance at x = 12, the difference is 12 - 10 = 2. Leaving
    // out the origin would put nearly everything out of reach far from the world's zero.
    const qvMathVec d{at.x - (focus.x - origin.x), at.y - (focus.y - origin.y), at.z - (focus.z - origin.z), 0.0f};
    const float reach = settings.casterRadius;
    if (ShadowLengthSquared(d) > reach * reach) {
        return false;
    }
    FillCasterEntry(worldCasterCount, instance, std::sqrt(ShadowLengthSquared(d)), weight);
    // Only the instance's position enters the box, not its size. WidenWorldBox later adds the
    // margin that stands for the body.
    worldBox.Extend(at);
    ++worldCasterCount;
    return true;
}

bool Shadow::RegisterCar(CarState& car) {
    if (!enabled || !ready) {
        return false;
    }
    VehicleDisplayModel* model = car.displayModel;
    if (model != nullptr) {
        // Cleared before the tests below, so that a car they turn away does not keep the mark of
        // an earlier frame. It is set again only once the car has its slot.
        model->shadowCast = 0;
    }
    if (worldCasterCount >= kShadowWorldCasters || model == nullptr || !model->active) {
        return false;
    }
    const CCameraBase* camera = GetCameraService().GetCurrentCamera();
    // The local player's car casts only while the current camera shows shadows; other cars do not
    // depend on that flag.
    if (car.IsLocalHuman() && (camera == nullptr || (camera->Flags & SHOW_SHADOW) == 0)) {
        return false;
    }
    if (ShadowTowsTrailer(car)) {
        return false;
    }
    // The car keeps its place relative to the world origin, as the instances do; the focus is a world point.
    const qvMathVec& at = car.GetWorldTransform()->row[3];
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    const qvMathVec focus = FocusPoint();
    const qvMathVec d{at.x - (focus.x - origin.x), at.y - (focus.y - origin.y), at.z - (focus.z - origin.z),
                      at.w - focus.w};
    const float reach = settings.casterRadius;
    if (ShadowLengthSquared(d) + d.w * d.w > reach * reach || d.y >= kShadowCarAbove) {
        return false;
    }
    const int32_t index = worldCasterCount;
    // The model's alpha scales the strength, so a car that is half faded out casts half a shadow:
    // a strength of 0.6 at alpha 0.5 becomes 0.3, and the shade term 0.7.
    const float fade = model->alpha;
    const float s = ShadowStrength(std::sqrt(ShadowLengthSquared(d)), ShadowHeightMapContrast()) * fade;
    worldCasters[index] = ShadowCasterEntry{&car, nullptr, casterMaterials[index].body};
    const float terms[4] = {0.0f, 1.0f - s, 1.0f, kShadowCarCasterTerm};
    ShadowWriteVector(casterMaterials[index].parameters[0], terms);
    model->shadowCast = 1;
    const float quad[4] = {0.0f, fade, 0.98f, settings.carQuadBias};
    ShadowWriteVector(casterMaterials[2 * kShadowWorldCasters + index].parameters[0], quad);
    // The car is cast through its shadow node, and the box is extended by the spheres of that
    // hierarchy's visible members, the same members PostCasters draws. A hidden model adds no
    // spheres and posts nothing, but still takes up a slot.
    const qvRenderInstanceNode* root = model->hidden ? nullptr : model->nodes[kNodeShadow].node;
    const qvRenderInstanceNode* member = root;
    for (int32_t i = 0; member != nullptr && i <= root->descendants; ++i, member = member->next) {
        const uint8_t* object = ShadowObjectOf(member->instance);
        if (ShadowVisible(member->instance) && object != nullptr) {
            ShadowExtendBySphere(worldBox, *member->instance, object);
        }
    }
    // The car's previous place (where the physics had it a step ago) widens the box too.
    const qvMathVec& previous = car.motion.matrices[2].row[3];
    const qvMathVec moved{previous.x - at.x, previous.y - at.y, previous.z - at.z, 0.0f};
    // A car that moved further than the caster radius since then was put somewhere else.
    // Stretching the box to its old place would spread the shadow map over a far larger area and
    // make the shadows coarse.
    if (ShadowLengthSquared(moved) <= reach * reach) {
        worldBox.Extend(previous);
    }
    if (model->kind == 1 || model->kind == 3) {
        wideHeightMapBox = true;
    }
    carRegistered = true;
    ++worldCasterCount;
    return true;
}

bool Shadow::AddCockpitCaster(qvRenderInstanceNode* node) {
    if (!enabled || !ready || cockpitCasterCount >= kShadowCockpitCasters || node == nullptr) {
        return false;
    }
    qvRenderInstance* instance = node->instance;
    const uint8_t* object = ShadowObjectOf(instance);
    // Skinned instances are refused, since the cockpit casters all use the single plain material
    // at the end of casterMaterials. They can share it because their terms are the same for each
    // of them.
    if (!ShadowVisible(instance) || instance->palette != nullptr || object == nullptr) {
        return false;
    }
    ShadowMaterial& material = casterMaterials[kCasterMaterials - 1];
    cockpitCasters[cockpitCasterCount] = ShadowCasterEntry{nullptr, instance, material.body};
    ShadowWriteVector(material.parameters[0], kShadowCockpitCasterTerms);
    ShadowExtendBySphere(cockpitBox, *instance, object);
    ++cockpitCasterCount;
    return true;
}

// Takes an instance without any distance test, unlike OfferReceiver. The palette decides between
// the skinned and the plain cockpit material, both of which read the cockpit's shadow map.
bool Shadow::OfferCockpitReceiver(qvRenderInstance* instance) {
    if (cockpitReceiverCount >= kShadowCockpitReceivers || !ShadowVisible(instance) ||
        ShadowObjectOf(instance) == nullptr) {
        return false;
    }
    const bool skinned = instance->palette != nullptr;
    cockpitReceivers[cockpitReceiverCount++] =
        ShadowReceiverEntry{instance, receiverMaterials[skinned ? kCockpitSkinned : kCockpitPlain].body};
    return true;
}

// Offers every node of the hierarchy but `skipped`; a "NOREC" node is passed over with its descendants.
void Shadow::OfferCockpitHierarchy(qvRenderInstanceNode* root, const qvRenderInstanceNode* skipped) {
    qvRenderInstanceNode* node = root;
    for (int32_t i = 0; node != nullptr && i <= root->descendants; ++i, node = node->next) {
        // Only this node is left out; the loop goes on with its descendants. The steering wheel is
        // skipped this way because it is already a caster.
        if (node == skipped || node->instance == nullptr) {
            continue;
        }
        if (node->instance->name == ShadowNoReceiverName()) {
            // The number of descendants is read before `node` moves, because it would change with
            // the node. The counter i moves along too, keeping the outer bound right: at i = 3
            // with 2 descendants the inner loop ends on the last of them at i = 5, and the outer
            // step goes on to the node after it.
            const int32_t below = node->descendants;
            for (int32_t k = 0; k < below && node->next != nullptr; ++k, ++i) {
                node = node->next;
            }
            continue;
        }
        OfferCockpitReceiver(node->instance);
    }
}

void Shadow::RegisterCockpit(CarState& car) {
    // A car's model, the only kind whose cockpit shadows itself.
    VehicleDisplayModel* model = car.displayModel;
    auto* carModel =
        model != nullptr && model->kind == kVehicleModelCar ? dynamic_cast<CarDisplayModel*>(model) : nullptr;
    if (!enabled || !ready || cockpitCasterCount >= kShadowCockpitCasters || carModel == nullptr) {
        return;
    }
    // The hull and the steering wheel cast, and the rest of the cockpit and the two interior
    // halves receive. Receivers are gathered even if no caster was found, but Draw posts them only
    // when at least one cockpit caster exists.
    if (!carModel->hidden && carModel->castHull != nullptr) {
        AddCockpitCaster(carModel->castHull);
    }
    if (carModel->cockpit != nullptr) {
        qvRenderInstanceNode* steering = ShadowFindNamed(carModel->cockpit, ShadowSteeringWheelName());
        if (steering != nullptr) {
            AddCockpitCaster(steering);
        }
        OfferCockpitHierarchy(carModel->cockpit, steering);
    }
    for (int32_t half = 0; !carModel->hidden && half < 2; ++half) {
        qvRenderInstanceNode* root = carModel->interiorHalves[half];
        qvRenderInstanceNode* node = root;
        for (int32_t i = 0; node != nullptr && i <= root->descendants; ++i, node = node->next) {
            OfferCockpitReceiver(node->instance);
        }
    }
}

// Water is recognised by its material names, looked up as hashes in the instance's material index;
// one match is enough. The entries start after the chunk header and have a fixed size, hence the
// stepping by kRenderIndexEntrySize.
bool Shadow::IsWaterModel(const qvRenderInstance& instance) {
    const uint16_t count = instance.MaterialCount();
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* entry = instance.materialIndex + kRenderChunkHeaderSize + i * kRenderIndexEntrySize;
        const hashcode key = qvRenderSortedEntryKey(entry);
        for (const hashcode water : WaterNames().names) {
            if (key == water) {
                return true;
            }
        }
    }
    return false;
}

// Takes the instance when its bounding sphere overlaps the sphere given by `point` and `radius`.
// Hidden instances are not filtered here; both callers test that before. Null is refused through
// ShadowObjectOf.
bool Shadow::OfferReceiver(qvRenderInstance* instance, const qvMathVec& point, float radius) {
    if (worldReceiverCount >= kShadowWorldReceivers) {
        return false;
    }
    const uint8_t* object = ShadowObjectOf(instance);
    if (object == nullptr) {
        return false;
    }
    float sphere[4];
    memcpy(sphere, object + kRenderChunkHeaderSize + kShadowObjectSphere, sizeof sphere);
    const qvMathVec centre =
        qvMathMat44TransformPoint(qvMathVec{sphere[0], sphere[1], sphere[2], 1.0f}, instance->matrix);
    const qvMathVec d{centre.x - point.x, centre.y - point.y, centre.z - point.z, 0.0f};
    // With a stored radius of 3, a scale of 2 and a caster radius of 4 the reach is 10: a centre 9
    // away is taken, one exactly 10 away is not. The negated test also turns away a reach that is
    // not a number.
    const float reach = sphere[3] * instance->scale + radius;
    if (!(reach > 0.0f) || ShadowLengthSquared(d) >= reach * reach) {
        return false;
    }
    const bool skinned = instance->palette != nullptr;
    worldReceivers[worldReceiverCount++] =
        ShadowReceiverEntry{instance, receiverMaterials[skinned ? kWorldSkinned : kWorldPlain].body};
    return true;
}

// Walks the root and its descendants and returns how many were taken. A hidden or water node is
// passed over alone, its descendants are still tried, and the walk stops when the list is full.
int32_t Shadow::AddHierarchyReceivers(qvRenderInstanceNode* root, const qvMathVec& point, float radius,
                                      bool skipWater) {
    int32_t taken = 0;
    qvRenderInstanceNode* node = root;
    for (int32_t i = 0; node != nullptr && i <= root->descendants && worldReceiverCount < kShadowWorldReceivers;
         ++i, node = node->next) {
        qvRenderInstance* instance = node->instance;
        if (!ShadowVisible(instance) || (skipWater && IsWaterModel(*instance))) {
            continue;
        }
        taken += OfferReceiver(instance, point, radius) ? 1 : 0;
    }
    return taken;
}

// The scenery of the near sectors that the casters' sphere touches: their scenery tree (water left out;
// the road network's tree is left to the road receivers) and their placed objects shown this frame,
// cut-outs left out.
void Shadow::CollectWorldReceivers() {
    // Centre and radius are those set by WidenWorldBox, so FitWorldLight and ListNearAreas must
    // have run for this frame.
    const qvMathVec& centre = worldBox.centre;
    const float radius = worldBox.radius;
    for (int32_t a = 0; a < nearAreaCount && worldReceiverCount < kShadowWorldReceivers; ++a) {
        Sector* sector = nearAreas[a];
        if (sector == nullptr || !sector->IsInstalled()) {
            continue;
        }
        SectorContent& content = sector->content;
        AddHierarchyReceivers(content.images.roots[kShadowSceneryTree], centre, radius, true);
        for (RenderList& list : content.lists) {
            for (RenderEntry& entry : list.entries) {
                if (worldReceiverCount >= kShadowWorldReceivers) {
                    return;
                }
                if (entry.visible && ShadowVisible(entry.instance) && !ShadowCutOut(*entry.instance)) {
                    OfferReceiver(entry.instance, centre, radius);
                }
            }
        }
    }
}

// The direction runs from the sun to the ground, so its y is negative, and a y nearer to zero
// means a lower sun. Interior lighting ignores the sun and uses a fixed light from almost straight
// above.
qvMathVec Shadow::LightDirection(const qvMathVec& sun, float minimumElevation, bool interiorLighting) {
    if (interiorLighting) {
        return ShadowNormalised(qvMathVec{0.1f, -1.0f, 0.1f, 0.0f});
    }
    qvMathVec d{sun.x, sun.y, sun.z, 0.0f};
    // Keeps a low sun from throwing endless shadows. For 30 degrees the limit is -0.5: a sun of
    // (0.954, -0.3, 0) first becomes (0.954, -0.5, 0) and, brought back to unit length, about
    // (0.886, -0.464, 0). A steeper sun passes unchanged.
    const float lowest = -std::sin(minimumElevation * kShadowPi / 180.0f);
    if (d.y > lowest) {
        d.y = lowest;
        d = ShadowNormalised(d);
    }
    return d;
}

// Widens the box in place and derives centre and radius from it, so it may run only once on a
// frame's box. One car in the frame selects the even car margin for everything. Otherwise a single
// object at (0, 0, 0) gives (-0.7, -0.2, -0.7) to (0.7, 1.7, 0.7), with centre y 0.75 and a radius
// of 0.95, half the longest side.
void Shadow::WidenWorldBox(ShadowBox& box, bool carRegistered) {
    const qvMathVec low = carRegistered ? qvMathVec{kShadowCarWiden, kShadowCarWiden, kShadowCarWiden, 0.0f}
                                        : qvMathVec{kShadowObjectWidenSide, kShadowObjectWidenDown, kShadowObjectWidenSide, 0.0f};
    const qvMathVec high = carRegistered ? qvMathVec{kShadowCarWiden, kShadowCarWiden, kShadowCarWiden, 0.0f}
                                         : qvMathVec{kShadowObjectWidenSide, kShadowObjectWidenUp, kShadowObjectWidenSide, 0.0f};
    box.minimum = qvMathVec{box.minimum.x - low.x, box.minimum.y - low.y, box.minimum.z - low.z, 1.0f};
    box.maximum = qvMathVec{box.maximum.x + high.x, box.maximum.y + high.y, box.maximum.z + high.z, 1.0f};
    box.centre = qvMathVec{(box.minimum.x + box.maximum.x) * 0.5f, (box.minimum.y + box.maximum.y) * 0.5f,
                           (box.minimum.z + box.maximum.z) * 0.5f, 1.0f};
    box.radius = 0.5f * std::max({box.maximum.x - box.minimum.x, box.maximum.y - box.minimum.y,
                                  box.maximum.z - box.minimum.z});
}

// Places a light camera one unit behind the box's centre against the light's direction and sizes
// its window to hold the whole box. From that it makes the matrix to texture coordinates, for the
// receivers, and the one to clip space. The box must already be widened, since its centre is used.
void Shadow::FitLight(const ShadowBox& box, const qvMathVec& direction, float nearDistance, float farDistance,
                      float windowScale, ShadowLightFit& out) {
    out.direction = qvMathVec{direction.x, direction.y, direction.z, 0.0f};
    const qvMathVec eye{box.centre.x - direction.x, box.centre.y - direction.y, box.centre.z - direction.z, 1.0f};
    const qvMathVec forward = ShadowNormalised(qvMathVec3Sub(box.centre, eye));
    qvMathVec up{0.0f, 1.0f, 0.0f, 0.0f};
    // A light that is nearly vertical has no usable sideways axis with +y as up. The squared
    // length is the squared sine of the angle between them, so the switch happens within about 0.6
    // degrees of vertical.
    if (ShadowLengthSquared(qvMathVec3Cross(up, forward)) <= kShadowUpSwitch) {
        up = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
    }
    qvMathMatrix frame;
    qvRenderFrameFromDirection(&frame, &eye, &forward, &up);
    // The frame is orthonormal: the view is its transpose with the eye moved to the origin.
    qvMathMat44Identity(out.view);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            out.view.row[r][c] = frame.row[c][r];
        }
    }
    for (int32_t c = 0; c < 3; ++c) {
        // The translation is minus the eye's dot product with each axis, which brings the eye
        // itself to the origin of the view.
        out.view.row[3][c] = -(eye.x * frame.row[c].x + eye.y * frame.row[c].y + eye.z * frame.row[c].z);
    }
    qvMathVec low{kShadowBoxEmpty, kShadowBoxEmpty, kShadowBoxEmpty, 0.0f};
    qvMathVec high{-kShadowBoxEmpty, -kShadowBoxEmpty, -kShadowBoxEmpty, 0.0f};
    // The bits of k choose the corner: k = 5 is the highest x, the lowest y and the highest z. The
    // box is not aligned with the light, so all eight corners must be carried over before the
    // extents are known.
    for (int32_t k = 0; k < 8; ++k) {
        const qvMathVec corner{(k & 1) ? box.maximum.x : box.minimum.x, (k & 2) ? box.maximum.y : box.minimum.y,
                               (k & 4) ? box.maximum.z : box.minimum.z, 1.0f};
        const qvMathVec p = qvMathMat44TransformPoint(corner, out.view);
        low = qvMathVec{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z), 0.0f};
        high = qvMathVec{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z), 0.0f};
    }
    out.width = (high.x - low.x) * windowScale;
    out.height = (high.y - low.y) * windowScale;
    // A flat box can have no extent in the light's view; 1 then stands in for it in the divisions,
    // while out.width and out.height keep the measured value.
    const float w = out.width > 0.0f ? out.width : 1.0f;
    const float h = out.height > 0.0f ? out.height : 1.0f;
    qvMathMatrix scaleBias;
    qvMathMat44Identity(scaleBias);
    // Gives u = x / w + 0.5 and v = 0.5 - y / h, as texture rows run downwards. In a window 10
    // wide, x = -5 falls on u = 0 and x = 5 on u = 1; the top edge of the window falls on v = 0.
    scaleBias.row[0][0] = 1.0f / w;
    scaleBias.row[1][1] = -1.0f / h;
    scaleBias.row[3][0] = 0.5f;
    scaleBias.row[3][1] = 0.5f;
    qvMathMat44Multiply(out.textureMatrix, out.view, scaleBias);
    qvMathMat44Identity(out.projection);
    out.projection.row[0][0] = 2.0f / w;
    out.projection.row[1][1] = 2.0f / h;
    // Depth becomes (near - z) / (far - near). With near 10 and far 60, z = 10 gives 0 and z = -40
    // gives 1. The two distances must differ, or this divides by zero.
    out.projection.row[2][2] = 1.0f / (nearDistance - farDistance);
    out.projection.row[3][2] = nearDistance / (farDistance - nearDistance);
    qvMathMat44Multiply(out.lightMatrix, out.view, out.projection);
}

// The second term is the darkest factor a receiver can reach. A receiverShade of 0.4 gives 0.6;
// where the map holds a caster's 0.7, the pixel shader mixes 0.6 + 0.4 * 0.7 = 0.88 and the scene
// is multiplied by that.
void Shadow::WriteReceiverParameters(const ShadowLightFit& fit, int32_t first, int32_t count, float targetWidth) {
    const float terms[4] = {targetWidth, 1.0f - settings.receiverShade, settings.receiverFactor, 0.0f};
    const float direction[4] = {fit.direction.x, fit.direction.y, fit.direction.z, 0.0f};
    for (int32_t i = first; i < first + count; ++i) {
        ShadowMaterial& m = receiverMaterials[i];
        ShadowWriteTransposed(m.parameters[0], fit.textureMatrix);
        ShadowWriteTransposed(m.parameters[1], fit.lightMatrix);
        ShadowWriteVector(m.parameters[2], terms);
        ShadowWriteVector(m.parameters[3], direction);
    }
}

// The box is widened first because the fit and the pose both use its centre. The receiver
// materials and the light's pass must get the same fit, or shadows would be looked up in places
// other than where the casters were drawn.
void Shadow::FitWorldLight() {
    WidenWorldBox(worldBox, carRegistered);
    const qvMathVec direction = LightDirection(ShadowSunDirection(), settings.worldMinSunElevation, interiorLighting);
    FitLight(worldBox, direction, settings.worldNear, settings.worldFar, settings.worldWindowScale, worldLight);
    WriteReceiverParameters(worldLight, kWorldPlain, kHeightMap + 1, static_cast<float>(kShadowMapSize));
    PoseLightPass(kShadowPass, worldLight, worldBox, settings.worldNear, settings.worldFar);
}

// The same steps for the cockpit, with its own box margin, sun limit, depth range and window
// scale. Both maps are written with the same width.
void Shadow::FitCockpitLight() {
    WidenCockpitBox(cockpitBox);
    const qvMathVec direction =
        LightDirection(ShadowSunDirection(), settings.cockpitMinSunElevation, interiorLighting);
    FitLight(cockpitBox, direction, settings.cockpitNear, settings.cockpitFar, settings.cockpitWindowScale,
             cockpitLight);
    WriteReceiverParameters(cockpitLight, kCockpitPlain, kCockpitSkinned - kCockpitPlain + 1,
                            static_cast<float>(kShadowMapSize));
    PoseLightPass(kShadowCockpitPass, cockpitLight, cockpitBox, settings.cockpitNear, settings.cockpitFar);
}

// The light's pass sees the casters through the fitted camera: its view, an orthographic window and the
// depth range from `near` behind the eye to `far - near` in front of it.
void Shadow::PoseLightPass(int32_t passIndex, const ShadowLightFit& fit, const ShadowBox& box, float nearDistance,
                           float farDistance) {
    qvRenderScene* pass = GetRenderService().Scene(passIndex);
    if (pass == nullptr || pass->camera == nullptr) {
        return;
    }
    qvRenderCamera& camera = *pass->camera;
    camera.view = fit.view;
    // The frame is the view turned back: the transposed rotation, with the eye in row 3. The eye
    // is found as in FitLight, the centre less the direction, so both must change together.
    qvMathMat44Identity(camera.frame);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            camera.frame.row[r][c] = fit.view.row[c][r];
        }
    }
    camera.frame.row[3] = qvMathVec{box.centre.x - fit.direction.x, box.centre.y - fit.direction.y,
                                    box.centre.z - fit.direction.z, 1.0f};
    pass->view.orthographic = 1;
    pass->view.width = fit.width;
    pass->view.height = fit.height;
    // The range is set again only when it differs from what the pass already has.
    if (pass->view.nearDistance != -nearDistance || pass->view.farDistance != farDistance - nearDistance) {
        pass->view.SetNearFar(-nearDistance, farDistance - nearDistance);
    }
}

// Lists the installed sectors whose middle lies within reach of the casters' box, measured over x
// and z only. The sector's world position is reduced by the world origin to match the box. The
// list ends when kShadowNearAreas is reached, so later slots can be left out.
void Shadow::ListNearAreas() {
    nearAreaCount = 0;
    World* world = GetWorldService().GetWorld();
    if (world == nullptr) {
        return;
    }
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    const float reach = worldBox.radius + kShadowAreaReach;
    for (int32_t i = 0; i < kSectorSlots && nearAreaCount < kShadowNearAreas; ++i) {
        Sector* sector = world->slots[i].unit;
        if (sector == nullptr || !sector->IsInstalled()) {
            continue;
        }
        const float dx = std::floor(sector->sectorOrigin.x) + kSectorHalf - origin.x - worldBox.centre.x;
        const float dz = std::floor(sector->sectorOrigin.z) + kSectorHalf - origin.z - worldBox.centre.z;
        if (dx * dx + dz * dz <= reach * reach) {
            nearAreas[nearAreaCount++] = sector;
        }
    }
}

int32_t Shadow::WriteHeightMapQuads(const qvMathVec* v, int32_t count, float lift, float* positions,
                                    uint16_t* indices) {
    // Six points describe one cell as two triangles; four of them, taken in the order 1, 5, 0, 2,
    // are its corners as a strip. Points beyond the last full six are ignored. The indices are 16
    // bits wide, so 4 * quads must stay within their range.
    if (count <= 3) {
        return 0;
    }
    const int32_t quads = count / 6;
    constexpr int32_t kOrder[4] = {1, 5, 0, 2};
    for (int32_t k = 0; k < quads; ++k) {
        for (int32_t i = 0; i < 4; ++i) {
            const qvMathVec& p = v[6 * k + kOrder[i]];
            float* out = positions + 3 * (4 * k + i);
            out[0] = p.x;
            out[1] = p.y + lift;
            out[2] = p.z;
        }
        const uint16_t j = static_cast<uint16_t>(4 * k);
        // The cells form one strip, joined by triangles without area. Two quads give 0 1 2 3 3 4,
        // then 4 5 6 7 7 7. Six indices a quad, an even number, let each quad start with the same
        // winding.
        const uint16_t run[6] = {j, static_cast<uint16_t>(j + 1), static_cast<uint16_t>(j + 2),
                                 static_cast<uint16_t>(j + 3), static_cast<uint16_t>(j + 3),
                                 static_cast<uint16_t>(j + 4)};
        memcpy(indices + 6 * k, run, sizeof run);
        // The last quad has no successor, so its final index repeats j + 3 instead of pointing at
        // a vertex that was not written.
        if (k == quads - 1) {
            indices[6 * k + 5] = static_cast<uint16_t>(j + 3);
        }
    }
    return quads;
}

int32_t Shadow::WriteRoadTriangles(const qvMathVec* v, int32_t count, const qvMathVec& light, float lift,
                                   float* positions, uint16_t* indices) {
    // Leftover points that make no full triangle are dropped: 10 points write 9.
    const int32_t written = count / 3 * 3;
    for (int32_t t = 0; t < written; t += 3) {
        const qvMathVec a = ShadowNormalised(qvMathVec3Sub(v[t + 1], v[t]));
        const qvMathVec b = ShadowNormalised(qvMathVec3Sub(v[t + 2], v[t]));
        // A collision triangle's winding says nothing of its sides (the wheels' rays take its upper one):
        // its normal is taken on its upper side, as the road is seen from above.
        qvMathVec n = ShadowNormalised(qvMathVec3Cross(a, b));
        if (n.y < 0.0f) {
            n = qvMathVec3Negate(n);
        }
        // The light points down and n up, so a lit surface has a negative product. A triangle
        // turned away from the light is folded to a single point and draws nothing, which keeps
        // the vertex count as it was reserved in the batch. The others are lifted along their
        // normal to lie just off the road.
        const bool away = qvMathVec3DotScalar(n, light) > kShadowRoadFacing;
        for (int32_t i = 0; i < 3; ++i) {
            float* out = positions + 3 * (t + i);
            const qvMathVec& p = v[t + i];
            out[0] = away ? 0.0f : p.x + lift * n.x;
            out[1] = away ? 0.0f : p.y + lift * n.y;
            out[2] = away ? 0.0f : p.z + lift * n.z;
            indices[t + i] = static_cast<uint16_t>(t + i);
        }
    }
    return written;
}

// Rebuilds the receive batch from the terrain and the road under the casters. It needs this
// frame's widened box, the near sectors and the light's direction. Terrain must be written to the
// batch before BuildRoadReceivers runs, because the road query reuses the staging array.
void Shadow::BuildReceiverGeometry() {
    receiveBatch.Clear();
    heightMapVerticesUsed = 0;
    roadVerticesUsed = 0;
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    receiveBatch.SetTransform(identity);
    receiveBatch.SetMaterial(receiverMaterials[kHeightMap].body);
    qvMathVec low{worldBox.minimum.x - kShadowHeightMapWiden, worldBox.minimum.y, worldBox.minimum.z - kShadowHeightMapWiden, 1.0f};
    qvMathVec high{worldBox.maximum.x + kShadowHeightMapWiden, worldBox.maximum.y, worldBox.maximum.z + kShadowHeightMapWiden,
                   1.0f};
    // Some car kinds ask for a wider margin, 2.4 on the low side and 2.0 on the high side in place
    // of 1.0. Height is not widened in either case.
    if (wideHeightMapBox) {
        low = qvMathVec{worldBox.minimum.x - kShadowWideHeightMapLow, low.y, worldBox.minimum.z - kShadowWideHeightMapLow, 1.0f};
        high = qvMathVec{worldBox.maximum.x + kShadowWideHeightMapHigh, high.y, worldBox.maximum.z + kShadowWideHeightMapHigh, 1.0f};
    }
    // The full grid's cells go in as quads; the drawn patches' triangles as a list of their own.
    int32_t held = 0;
    int32_t drawn = 0;
    for (int32_t i = 0; i < nearAreaCount && held + drawn < kShadowHeightMapVertices; ++i) {
        qvMathVec* at = staging + held + drawn;
        bool cells = true;
        // Each query writes behind what is already held and is told only the room that remains, so
        // the total cannot exceed kShadowHeightMapVertices.
        const int32_t n = TerrainHeightMapQuery(*nearAreas[i], at, kShadowHeightMapVertices - held - drawn, low, high, cells);
        if (cells) {
            // The quads read their cells from the front of the staging array.
            std::rotate(staging + held, at, at + n);
            // With 12 cell points and 9 triangle points held, 6 new cell points arrive at 21.
            // Rotating the range 12 to 26 moves them to 12..17 and the triangle points to 18..26;
            // both kinds stay contiguous, with cells in front.
            held += n;
        } else {
            drawn += n;
        }
    }
    heightMapVerticesUsed = held + drawn;
    WriteDrawnTriangles(staging + held, drawn);
    const int32_t quads = held / 6;
    if (held > 3 && quads > 0) {
        // Four vertices and six indices a quad, as WriteHeightMapQuads produces them. A negative
        // result means the batch had no room, and the quads are then left out for this frame.
        const int32_t sub = receiveBatch.Add(kShadowStrip, 4 * quads, 6 * quads);
        uint8_t* positions = sub >= 0 ? receiveBatch.StreamData(sub, 0) : nullptr;
        uint8_t* indices = sub >= 0 ? receiveBatch.IndexData(sub) : nullptr;
        if (positions != nullptr && indices != nullptr) {
            WriteHeightMapQuads(staging, held, settings.receiverLift, reinterpret_cast<float*>(positions),
                                reinterpret_cast<uint16_t*>(indices));
            receiveBatch.MarkStreamDirty(sub, 0, 0);
            receiveBatch.MarkIndicesDirty(sub);
        }
    }
    BuildRoadReceivers();
}

// The road's triangles inside the casters' box: the physics service answers in world coordinates, the
// receivers are drawn less the world origin.
void Shadow::BuildRoadReceivers() {
    // The box is moved into world coordinates for the query and the answers are moved back below.
    // Both must use the same origin, so it is read once.
    const qvMathVec origin = GetCurrentWorldOrigin();
    const qvMathVec low{worldBox.minimum.x + origin.x, worldBox.minimum.y + origin.y, worldBox.minimum.z + origin.z, 1.0f};
    const qvMathVec high{worldBox.maximum.x + origin.x, worldBox.maximum.y + origin.y, worldBox.maximum.z + origin.z,
                         1.0f};
    const int32_t count = GetPhysicsService().RoadTriangleQuery(staging, kShadowRoadVertices, low, high);
    // Rounded down to whole triangles, and set before the early return so that the statistics show
    // 0 when no road lies in the box.
    roadVerticesUsed = count / 3 * 3;
    if (roadVerticesUsed < 3) {
        return;
    }
    for (int32_t i = 0; i < roadVerticesUsed; ++i) {
        staging[i] = qvMathVec{staging[i].x - origin.x, staging[i].y - origin.y, staging[i].z - origin.z, 1.0f};
    }
    const int32_t sub = receiveBatch.Add(kGfxTriangleList, roadVerticesUsed, roadVerticesUsed);
    uint8_t* positions = sub >= 0 ? receiveBatch.StreamData(sub, 0) : nullptr;
    uint8_t* indices = sub >= 0 ? receiveBatch.IndexData(sub) : nullptr;
    if (positions == nullptr || indices == nullptr) {
        return;
    }
    WriteRoadTriangles(staging, roadVerticesUsed, worldLight.direction, settings.receiverLift,
                       reinterpret_cast<float*>(positions), reinterpret_cast<uint16_t*>(indices));
    receiveBatch.MarkStreamDirty(sub, 0, 0);
    receiveBatch.MarkIndicesDirty(sub);
}

// Adds terrain triangles, already in drawn coordinates, as a plain list and lifts them straight
// up. An empty set returns before it takes up a sub-batch.
void Shadow::WriteDrawnTriangles(const qvMathVec* v, int32_t count) {
    const int32_t points = count / 3 * 3;
    if (points == 0) {
        return;
    }
    const int32_t sub = receiveBatch.Add(kGfxTriangleList, points, points);
    float* positions = sub >= 0 ? reinterpret_cast<float*>(receiveBatch.StreamData(sub, 0)) : nullptr;
    uint16_t* indices = sub >= 0 ? reinterpret_cast<uint16_t*>(receiveBatch.IndexData(sub)) : nullptr;
    if (positions == nullptr || indices == nullptr) {
        return;
    }
    for (int32_t i = 0; i < points; ++i) {
        positions[3 * i] = v[i].x;
        positions[3 * i + 1] = v[i].y + settings.receiverLift;
        positions[3 * i + 2] = v[i].z;
        indices[i] = static_cast<uint16_t>(i);
    }
    receiveBatch.MarkStreamDirty(sub, 0, 0);
    receiveBatch.MarkIndicesDirty(sub);
}

// Prepares the shadows of the casters registered so far. Both time arguments are ignored, since
// the result depends only on where things are now.
void Shadow::Update(float, float) {
    if (!ready) {
        return;
    }
    interiorLighting = false;
    // The last prepared frame was not drawn. All lists are dropped, entries added since included,
    // because fitting again would widen a box that has already been widened.
    if (framePending) {
        ResetFrame();
    }
    // The order follows the data: the fit sets the box's centre and radius, the sectors are picked
    // by them, the geometry is read from those sectors using the light's direction, and the
    // scenery is tested against the same sphere.
    if (enabled && worldCasterCount > 0) {
        FitWorldLight();
        ListNearAreas();
        BuildReceiverGeometry();
        CollectWorldReceivers();
    }
    // The cockpit needs only the fit, as its receivers were gathered when it was registered.
    if (enabled && cockpitCasterCount > 0) {
        FitCockpitLight();
    }
    framePending = true;
}

// The caller holds the render-list mutex. An instance is posted as it is; a car is posted as the
// visible members of its shadow node. The car's model is looked up again here because it can have
// been hidden since it registered.
void Shadow::PostCasters(qvRenderScene& pass) {
    for (int32_t i = 0; i < worldCasterCount; ++i) {
        const ShadowCasterEntry& entry = worldCasters[i];
        if (entry.car == nullptr) {
            pass.AddMaterialObject(entry.instance, entry.material);
            continue;
        }
        const VehicleDisplayModel* model = entry.car->displayModel;
        const qvRenderInstanceNode* root = model != nullptr && !model->hidden ? model->nodes[kNodeShadow].node : nullptr;
        const qvRenderInstanceNode* member = root;
        for (int32_t k = 0; member != nullptr && k <= root->descendants; ++k, member = member->next) {
            if (ShadowVisible(member->instance) && ShadowObjectOf(member->instance) != nullptr) {
                pass.AddMaterialObject(member->instance, entry.material);
            }
        }
    }
}

void Shadow::Draw() {
    if (!ready) {
        return;
    }
    GSRender& render = GetRenderService();
    qvSysMutex& mutex = qvRenderGetLibrary().renderListMutex;
    qvRenderScene* pass = render.Scene(kShadowPass);
    qvRenderScene* scene = render.Scene(kPassNear);
    // Casters and receivers go in together or not at all. Receivers without a started light pass
    // would read a map that nothing has been drawn into.
    if (enabled && worldCasterCount > 0 && pass != nullptr && scene != nullptr && passesOn) {
        mutex.Lock();
        PostCasters(*pass);
        if (receiveBatch.SubBatchesUsed() > 0) {
            scene->AddBatch(&receiveBatch, true);
        }
        for (int32_t i = 0; i < worldReceiverCount; ++i) {
            scene->AddMaterialObject(worldReceivers[i].instance, worldReceivers[i].material);
        }
        // Given up here, because the cockpit block below takes the same mutex itself.
        mutex.Unlock();
    }
    // The cockpit is drawn in the main scene: its receivers go there too.
    qvRenderScene* cockpitPass = render.Scene(kShadowCockpitPass);
    if (enabled && cockpitCasterCount > 0 && cockpitPass != nullptr && scene != nullptr && cockpitPassesOn) {
        qvSysMutexLock hold(mutex);
        for (int32_t i = 0; i < cockpitCasterCount; ++i) {
            cockpitPass->AddMaterialObject(cockpitCasters[i].instance, cockpitCasters[i].material);
        }
        for (int32_t i = 0; i < cockpitReceiverCount; ++i) {
            scene->AddMaterialObject(cockpitReceivers[i].instance, cockpitReceivers[i].material);
        }
    }
    // Saved before ResetFrame sets the counts to zero, so the statistics page can show them
    // between frames. They are also taken when nothing was posted, for example while shadows are
    // disabled.
    worldCastersDrawn = worldCasterCount;
    cockpitCastersDrawn = cockpitCasterCount;
    worldReceiversDrawn = worldReceiverCount;
    cockpitReceiversDrawn = cockpitReceiverCount;
    ResetFrame();
}

void Shadow::WidenCockpitBox(ShadowBox& box) {
    // The centre is taken before the margin is added, which makes no difference as the margin is
    // the same on all sides. The radius is taken after it: a box of 1 by 0.8 by 2 grows to 2 by
    // 1.8 by 3 and gets a radius of 1.5.
    box.minimum.w = box.maximum.w = 1.0f;
    box.centre = qvMathVec{(box.minimum.x + box.maximum.x) * 0.5f, (box.minimum.y + box.maximum.y) * 0.5f,
                           (box.minimum.z + box.maximum.z) * 0.5f, 1.0f};
    const float w = kShadowCockpitWiden;
    box.minimum = qvMathVec{box.minimum.x - w, box.minimum.y - w, box.minimum.z - w, 1.0f};
    box.maximum = qvMathVec{box.maximum.x + w, box.maximum.y + w, box.maximum.z + w, 1.0f};
    box.radius = 0.5f * std::max({box.maximum.x - box.minimum.x, box.maximum.y - box.minimum.y,
                                  box.maximum.z - box.minimum.z});
}

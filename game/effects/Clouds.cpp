/*
 * Draws a scrolling noise layer over the sky as a cone that follows the eye. Init makes the batch
 * and the material and only then joins the weather's listeners, whose calls copy the weather's
 * values into the members. Each Update rebuilds the cone, moves the scroll offsets and writes the
 * shader parameters; Draw then posts the batch into the sky pass. Both do nothing until Init has
 * succeeded, and Exit undoes Init so that it can run again.
 */
#include "effects/Clouds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/DebugPageItems.h"
#include "effects/OwnMaterial.h"
#include "effects/RenderTuningPages.h"
#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvDebug/qvDebugPageTable.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvRender/qvRenderTarget.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"
#include "world/WeatherConfig.h"

namespace {

// The cloud layer's shader family (its two parameters, the noise picture and the vertex colour).
constexpr uint32_t kFamilyLow = 0x6C0D1A17u;
constexpr uint32_t kFamilyHigh = 0x5C1D0DE3u;
constexpr uint32_t kParameterBytes = kCloudsParameterFloats * 4;
constexpr uint32_t kParameterType = 2;
constexpr size_t kAlignment = 16;
constexpr float kTwoPi = 6.2831855f;
constexpr qvRenderVertexFormat kConeFormat{{0, 1, 0, 1, 0, 0}, 1};  // a packed colour and one texture set
constexpr int32_t kColourKind = 2;
constexpr int32_t kTextureKind = 4;
// Drawn over the sky without testing or writing depth, blended by its alpha; no alpha test.
constexpr uint8_t kDepthAlways = 2;
constexpr uint8_t kDepthWriteOff = 2;
constexpr uint8_t kBlendSourceAlpha = 5;
constexpr uint8_t kBlendInverseSourceAlpha = 6;
constexpr uint8_t kBlendAdd = 0;
constexpr uint8_t kAlphaTestOff = 1;
constexpr uint8_t kCullNone = 3;
// The noise picture: linear, no mip levels (a render target has none), wrapped both ways.
constexpr uint8_t kSlotSamplingBytes[4] = {0, 1, 1, 1};

// The horizontal distance from the eye, in metres, goes to the pixel shader for the fade.
const char* const kConeVertex = R"(layout(location = 0) in vec3 position;
layout(location = 2) in vec4 colour;
layout(location = 4) in vec2 texCoord0;
out vec4 vertexColour;
out vec2 uv0;
out float reach;
void main() {
    vec4 p = vec4(position, 1.0);
    gl_Position = gfxClip(vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3])));
    vertexColour = colour;
    uv0 = texCoord0;
    reach = length(position.xz);
}
)";

// The noise n is turned into cover: nothing below 1 - cover, then 1 - sharpness^(255 (n - (1 - cover)));
// the opacifier thickens what is there; the fade d x (-1/L) + (S + L)/L takes it away with the distance.
// pc[4]: cover, sharpness, -1/L, (S + L)/L; pc[14]: opacifier, emissive.
const char* const kConePixel = R"(uniform sampler2D s0;
in vec4 vertexColour;
in vec2 uv0;
in float reach;
void main() {
    float n = texture(s0, uv0).r;
    float over = max(n - (1.0 - pc[4].x), 0.0) * 255.0;
    float density = 1.0 - pow(clamp(pc[4].y, 0.0, 1.0), over);
    float thick = 1.0 - pow(1.0 - clamp(density, 0.0, 1.0), 1.0 + max(pc[14].x, 0.0));
    float fade = clamp(reach * pc[4].z + pc[4].w, 0.0, 1.0);
    gfxWrite(vec4(vertexColour.rgb * pc[14].y, thick * fade * vertexColour.a));
}
)";

// Copies the float's bits through memcpy, which avoids an aliasing violation, and stores them in
// little-endian order whatever the alignment of p.
void WriteCloudFloat(uint8_t* p, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    qvSysWriteLE32(p, bits);
}

// A parameter entry is four little-endian words: the id at byte 0, the type at 4, the data size at
// 8 (4 floats, so 16) and the shader selector at 12.
void DescribeParameter(uint8_t* entry, uint32_t id) {
    qvSysWriteLE32(entry, id);
    qvSysWriteLE32(entry + 4, kParameterType);
    qvSysWriteLE32(entry + 8, kParameterBytes);
    qvSysWriteLE32(entry + 12, 0);  // the pixel shader's
}

// The "Clouds" page: the draw switch, the manager's wind terms and the cloud layer's values of the
// configuration of the current period (its HDR entry on the HDR path); while it is open the weather's
// listeners hear the values again, so that an edit shows at once.
int CloudsPageIdle(qvDebugHandle) {
    GetWeatherService().NotifyListeners(true, WEATHER_NOTIFY_LIGHTING);
    return 0;
}

void CloudsBuildPage(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    Clouds* clouds = Clouds::Current();
    WeatherConfig* c = GetWeatherService().GetCurrentConfig();
    // The items below are given the addresses of live fields, so the page stays empty unless the
    // menu, the cloud layer and a weather configuration all exist. An edit changes the current
    // configuration itself.
    if (menu == nullptr || clouds == nullptr || c == nullptr) {
        return;
    }
    constexpr float kColourStep = 5.0f / 255.0f;
    qvDebugMenuBoolItem("Draw", &clouds->draw).AddTo(*menu);
    Float(*menu, "Scale U", &c->perlinScaleU, 0.00000001f, 1000000.0f, 0.1f);
    Float(*menu, "Scale V", &c->perlinScaleV, 0.00000001f, 1000000.0f, 0.1f);
    Float(*menu, "Cloud R", &c->cloudsPerlinColor.x, 0.0f, 1.0f, kColourStep);
    Float(*menu, "Cloud G", &c->cloudsPerlinColor.y, 0.0f, 1.0f, kColourStep);
    Float(*menu, "Cloud B", &c->cloudsPerlinColor.z, 0.0f, 1.0f, kColourStep);
    Float(*menu, "WindSpeedLimit", &clouds->windSpeedLimit, 0.0f, 100.0f, 0.1f);
    Float(*menu, "WindSpeedFactor", &clouds->windSpeedFactor, 0.0f, 100.0f, 0.001f);
    Float(*menu, "Cover", &c->perlinCover, 0.0f, 1.0f, 0.1f);
    Float(*menu, "Sharpness", &c->perlinSharpness, 0.000001f, 1.0f, 0.1f);
    Float(*menu, "Opacifier", &c->perlinOpacifier, 0.000001f, 10000.0f, 0.1f);
    Float(*menu, "FadeAlphaStart", &c->perlinAlphaStart, 0.0f, 0.0f, 1.0f);
    Float(*menu, "FadeAlphaLength", &c->perlinAlphaLength, 0.001f, 1000000.0f, 10.0f);
    qvDebugMenuCallbackItem("Idle", CloudsPageIdle, kDebugItemHidden).AddTo(*menu);
}

void CloudsRegisterPage() {
    static const qvDebugMenuPage kPage{"Clouds", kRenderTuningMenu, CloudsBuildPage};
    qvDebugPageTable& table = qvDebugGetPageTable();
    // Init can run again after Exit, so the page is looked up first and added just once.
    if (!qvDebugFindMenuPage(table, kPage.parent, kPage.name)) {
        qvDebugAddMenuPage(table, kPage);
    }
}

}  // namespace

// The newest object becomes the current one, even while an older one still lives.
Clouds::Clouds() { Current() = this; }

Clouds::~Clouds() {
    // A later object may have taken the place since; only the object's own entry is cleared.
    if (Current() == this) {
        Current() = nullptr;
    }
    GetWeatherService().RemoveListener(this);
    ReleaseMaterial();
    qvRenderHelper::ReleaseBatch(batch);
}

// Dropping whole units leaves the picture unchanged because the noise wraps, and keeps the offset
// small so that little steps are not lost to float rounding. 1.25 becomes 0.25, -1.25 becomes
// -1.25 + 1 = -0.25, and 2 becomes 0.
float Clouds::WrapOffset(float x) {
    if (x > 1.0f) {
        return x - std::floor(x);
    }
    if (x < -1.0f) {
        return x + std::floor(-x);
    }
    return x;
}

void Clouds::FadeTerms(float start, float length, float& slope, float& offset) {
    if (length == 0.0f) {
        // A step: 1 up to the start, 0 beyond (the slope a large finite figure, never a division by 0).
        slope = -kCloudsStepSlope;
        offset = 1.0f + kCloudsStepSlope * start;
        return;
    }
    // A start of 1000 and a length of 1000 give a slope of -0.001 and an offset of 2: the fade is
    // 1 at distance 1000, 0.5 at 1500 and 0 at 2000. The shader clamps what falls outside 0 to 1.
    slope = -1.0f / length;
    offset = (start + length) / length;
}

uint32_t Clouds::PackColour(const float c[4]) {
    auto byte = [](float v) {
        // Rounds to the nearest level and clamps: 0.5 becomes 128 and 1.0 becomes 255, so white at
        // half alpha packs to 0x80FFFFFF.
        return static_cast<uint32_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f));
    };
    return byte(c[3]) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

// Builds a material image in memory, fills in its parameter entries and texture slot, then
// installs it and keeps pointers into the installed copy. A false return can leave the image
// allocated or the material installed; Init cleans up with ReleaseMaterial.
bool Clouds::BuildMaterial() {
    // Room for two parameters of 16 bytes each, 32 bytes of parameter data.
    const uint32_t size = qvRenderMaterialGetSize(2, 2 * kParameterBytes);
    materialImage = static_cast<uint8_t*>(qvMemAllocAligned(size, kAlignment));
    if (materialImage == nullptr) {
        return false;
    }
    qvRenderModel model = qvRenderMaterialBuild(materialImage, size, kFamilyLow, kFamilyHigh, 1, 2, 2 * kParameterBytes, 0);
    if (!model.Valid()) {
        return false;
    }
    const qvRenderObject parameters = model.GetObject(0);
    uint8_t* layer = parameters.Valid() ? parameters.GetMesh(0) : nullptr;
    if (layer == nullptr) {
        return false;
    }
    DescribeParameter(parameters.body + kBlockEntries, kCloudsShapeParameter);
    DescribeParameter(parameters.body + kBlockEntries + kParameterEntrySize, kCloudsOpacityParameter);
    uint8_t* slot = layer + kLayerSlots;
    const hashcode key = qvRenderHashName(kCloudsTextureName);
    // The 64-bit name hash is stored as two 32-bit words, the low one first.
    qvSysWriteLE32(slot + kSlotHash, static_cast<uint32_t>(key));
    qvSysWriteLE32(slot + kSlotHash + 4, static_cast<uint32_t>(key >> 32));
    memcpy(slot + kSlotSampling, kSlotSamplingBytes, sizeof kSlotSamplingBytes);
    // The class and draw states go in once the image is installed: installing classifies the material.
    const qvRenderModel installed =
        InstallOwnMaterial(material, model,
                           OwnMaterialStates{kCloudsShaderClass, kDepthAlways, kDepthWriteOff, kCullNone, kAlphaTestOff,
                                             kBlendSourceAlpha, kBlendInverseSourceAlpha, kBlendAdd});
    if (!installed.Valid()) {
        return false;
    }
    // From here on the installed model is the one to write to: the batch draws with this body, and
    // WriteParameters fills the two parameter blocks in place.
    materialBody = installed.body;
    const qvRenderObject block = installed.GetObject(0);
    parameter0 = block.Valid() ? block.ParameterData(0) : nullptr;
    parameter1 = block.Valid() ? block.ParameterData(1) : nullptr;
    RegisterOwnShaderPair(installed, kConeVertex, kConePixel);
    // A noise picture that does not exist yet is no failure here: BindNoise returns without
    // binding and the material still counts as built.
    BindNoise();
    return parameter0 != nullptr && parameter1 != nullptr;
}

// The slow noise layer's picture, bound into the layer by its link handle (kept in the picture).
void Clouds::BindNoise() {
    const qvRenderModel installed = qvRenderModel::FromBank(material, materialBody);
    const qvRenderObject block = installed.Valid() ? installed.GetObject(0) : qvRenderObject{};
    uint8_t* layer = block.Valid() ? block.GetMesh(0) : nullptr;
    qvRenderTarget* target = GetRenderService().targets.noise[kNoiseAssembleS].target;
    const qvRenderTexture* texture = target != nullptr ? qvRenderTarget::GetTexture(target) : nullptr;
    uint8_t* picture = texture != nullptr ? texture->bitmap : nullptr;
    if (layer == nullptr || picture == nullptr) {
        return;
    }
    // The handle already stored in the picture is passed to Acquire and the result is written
    // back, so the picture and the layer's slot end up holding the same handle.
    const uint32_t handle = qvRenderTextureLinks().Acquire(picture, qvSysReadLE32(picture + kBitmapLink));
    qvSysWriteLE32(picture + kBitmapLink, handle);
    qvSysWriteLE32(layer + kLayerSlots + kSlotTexture, handle);
}

void Clouds::ReleaseMaterial() {
    ReleaseOwnMaterial(material, materialImage);
    // These pointers lead into the released material. OnLightingChanged, WriteParameters and
    // BindNoise test them for null, so clearing them keeps a later call from writing to freed
    // memory.
    materialBody = nullptr;
    parameter0 = nullptr;
    parameter1 = nullptr;
}

void Clouds::Init() {
    // A second call must not make the batch, the material and the listener entry twice.
    if (ready) {
        return;
    }
    const bool made = qvRenderHelper::CreateBatch(batch, 1, kCloudsVertices, 0, &kConeFormat, false, true,
                                                  kCloudsBatchName);
    // The material is built only when the batch was made. If either fails, both are released and
    // no listener is added, so a later Init starts afresh.
    ready = made && BuildMaterial();
    if (!ready) {
        ReleaseMaterial();
        qvRenderHelper::ReleaseBatch(batch);
        return;
    }
    GetWeatherService().AddListener(this);
    CloudsRegisterPage();
}

// Restarts the scroll from 0 with a provisional wind, which stands until the next
// OnLightingChanged replaces it.
void Clouds::Enter() {
    windU = 0.05f;
    windV = 0.05f;
    offsetU = 0.0f;
    offsetV = 0.0f;
}

void Clouds::Exit() {
    GetWeatherService().RemoveListener(this);
    qvRenderHelper::ReleaseBatch(batch);
    ReleaseMaterial();
    // Update and Draw now return at once, and the next Init builds everything again.
    ready = false;
}

// Copies the values instead of keeping the reference, so the per-frame code never touches the
// configuration. The colour and the scales reach the screen with the next BuildCone, the shape
// values with the next WriteParameters.
void Clouds::OnLightingChanged(const WeatherConfig& values) {
    colour[0] = values.cloudsPerlinColor.x;
    colour[1] = values.cloudsPerlinColor.y;
    colour[2] = values.cloudsPerlinColor.z;
    colour[3] = values.cloudsPerlinColor.w;
    // With the default limit 5 and factor 0.001, a wind speed of 8 counts as 5 and s is 0.005: a
    // direction of x = 1 scrolls the noise by 0.005 of its width per unit of dt.
    const float s = std::min(values.windSpeed, windSpeedLimit) * windSpeedFactor;
    windU = values.windDirection.x * s;
    windV = values.windDirection.z * s;
    cover = values.perlinCover;
    sharpness = values.perlinSharpness;
    opacifier = values.perlinOpacifier;
    fadeAlphaStart = values.perlinAlphaStart;
    fadeAlphaLength = values.perlinAlphaLength;
    scaleU = values.perlinScaleU;
    scaleV = values.perlinScaleV;
    emissive = values.cloudsEmissive;
    // Null before BuildMaterial has succeeded in installing and after a release. The emissive
    // value itself is kept either way and also goes out through WriteParameters.
    if (materialBody != nullptr) {
        const float emissiveColour[4] = {emissive, emissive, emissive, 1.0f};
        for (int32_t c = 0; c < 4; ++c) {
            WriteCloudFloat(materialBody + kMaterialModulateColour + 4 * c, emissiveColour[c]);
        }
    }
}

void Clouds::BuildCone() {
    batch.Clear();
    const qvMathVec& eye = GetRenderService().GetCurrentCamera().frame.row[3];
    qvMathMatrix m;
    qvMathMat44Identity(m);
    // The vertices stay relative to the eye and only this translation moves them. The vertex
    // shader takes the fade distance from the raw position, so world-space vertices would measure
    // it from the world's origin.
    m.row[3] = qvMathVec{eye.x, eye.y, eye.z, 1.0f};
    batch.SetTransform(m);
    batch.SetMaterial(materialBody);
    const uint32_t packed = PackColour(colour);
    batch.SetAttribute(kColourKind, 0, &packed);
    if (!batch.Begin(kGfxTriangleFan, kCloudsVertices)) {
        return;
    }
    // The apex is the centre of the texture circle, where the cosine and sine terms are 0, so only
    // the scroll is left.
    const float apex[2] = {-offsetU, -offsetV};
    batch.SetAttribute(kTextureKind, 0, apex);
    batch.AddVertex(0.0f, kCloudsApexHeight, 0.0f);
    // The loop includes the last step, whose angle is a full turn, to close the fan: 1 apex and 65
    // ring vertices make the 66 announced to Begin. At k = 16 the angle is a quarter turn, giving
    // about (0, -5000, 60000) with u = -offsetU and v = scaleV - offsetV.
    for (int32_t k = 0; k <= kCloudsRingSteps; ++k) {
        const float a = static_cast<float>(k) * kTwoPi / static_cast<float>(kCloudsRingSteps);
        const float c = std::cos(a);
        const float s = std::sin(a);
        const float uv[2] = {c * scaleU - offsetU, s * scaleV - offsetV};
        batch.SetAttribute(kTextureKind, 0, uv);
        batch.AddVertex(kCloudsRingRadius * c, kCloudsRingHeight, kCloudsRingRadius * s);
    }
    batch.End();
}

void Clouds::WriteParameters() {
    float slope = 0.0f;
    float offset = 0.0f;
    FadeTerms(fadeAlphaStart, fadeAlphaLength, slope, offset);
    if (parameter0 != nullptr) {
        // The order must match pc[4] in the pixel shader. With cover 0.5 and sharpness 0.05, a
        // noise of 0.51 lies 0.01 over the threshold, so the exponent is 2.55 and the density 1 -
        // 0.05^2.55, about 0.9995; noise of 0.5 or less gives 0.
        const float shape[kCloudsParameterFloats] = {cover, sharpness, slope, offset};
        for (int32_t i = 0; i < kCloudsParameterFloats; ++i) {
            WriteCloudFloat(parameter0 + 4 * i, shape[i]);
        }
    }
    if (parameter1 != nullptr) {
        // Only the first two floats are written, which are the two the pixel shader reads from
        // pc[14].
        WriteCloudFloat(parameter1, opacifier);
        WriteCloudFloat(parameter1 + 4, emissive);
    }
}

void Clouds::Update(float dt, float) {
    // While drawing is switched off the offsets stand still, so the clouds go on from the same
    // place afterwards.
    if (!ready || !draw) {
        return;
    }
    // The cone takes the offsets as they were before this step; the movement added below shows in
    // the next frame's cone. A wind of 0.05 over a dt of 0.02 moves it by 0.001.
    BuildCone();
    offsetU = WrapOffset(offsetU + windU * dt);
    offsetV = WrapOffset(offsetV + windV * dt);
    WriteParameters();
}

void Clouds::Draw() {
    if (!ready || !draw) {
        return;
    }
    if (qvRenderScene* sky = GetRenderService().Scene(kPassBack)) {
        qvSysMutex& mutex = qvRenderGetLibrary().renderListMutex;
        // The render list mutex is held just for the AddBatch call that changes the scene's list.
        mutex.Lock();
        sky->AddBatch(&batch, true);
        mutex.Unlock();
    }
}

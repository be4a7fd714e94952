/*
 * Loads the sky's two banks into one shared pair of sets: pictures and materials into the resource
 * set, objects into the instance set. Each load begins by unloading both parts; then a bank goes
 * through pictures first, next the materials, which a callback alters during loading, and last the
 * meshes. The clouds' result decides whether the dome is tried. The functions here release nothing
 * when a step fails: what was loaded stays until the next Unload.
 */
#include "effects/SkyResource.h"

#include <cstring>

#include "effects/OwnMaterial.h"
#include "frame/GGameLibrary.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {

// Every cloud material: its byte 16 set.
constexpr uint32_t kCloudMaterialByte = 16;
constexpr uint8_t kCloudMaterialValue = 1;

constexpr uint64_t kSkyDomeFamily = static_cast<uint64_t>(kSkyDomeFamilyHigh) << 32 | kSkyDomeFamilyLow;

// Every dome material: blended by its source's alpha, lit by nothing but its pictures (modulate colour 1).
constexpr uint32_t kMaterialBlendOperation = 26;
constexpr uint8_t kMaterialBlendValue = 6;
// Offset of four little-endian floats, bytes 192 to 207 of the material's body.
constexpr uint32_t kMaterialModulate = 192;

// The current period's picture (stage 0) weighted by the blend parameter (pixel register 4), the next
// period's (stage 1) by the rest; unlit and opaque.
const char* const kDomePixel = R"(uniform sampler2D s0;
uniform sampler2D s1;
in vec4 vertexColour;
in vec2 uv0;
void main() {
    float w = clamp(pc[4].x, 0.0, 1.0);
    gfxWrite(vec4(mix(texture(s1, uv0).rgb, texture(s0, uv0).rgb, w) * vertexColour.rgb, 1.0));
}
)";

void WriteFloat(uint8_t* p, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    qvSysWriteLE32(p, bits);
}

}  // namespace

bool CSkyResource::Load() {
    Unload();
    const ResourceBankState clouds =
        LoadResourceBank(cloudsBank, kSkyCloudsBankPath, "clouds bank", "the sky has no 3-D clouds");
    // A missing bank passes this test and the dome is still tried; a bank that failed to open, or
    // opened and could not be filled, ends the load here.
    if (clouds == ResourceBankState::kFailed || (clouds == ResourceBankState::kOpen && !FillClouds())) {
        return false;
    }
    const ResourceBankState state = LoadResourceBank(bank, kSkyDomeBankPath, "dome bank", "the sky has no dome");
    return state == ResourceBankState::kMissing || (state == ResourceBankState::kOpen && Fill());
}

// Unload drops the dome as well, so after this call the clouds alone are loaded; the same holds
// the other way round for LoadDomeImage.
bool CSkyResource::LoadCloudsImage(uint8_t* image, uint32_t size) {
    Unload();
    return AdoptResourceBank(cloudsBank, image, size) && FillClouds();
}

bool CSkyResource::LoadDomeImage(uint8_t* image, uint32_t size) {
    Unload();
    return AdoptResourceBank(bank, image, size) && Fill();
}

bool CSkyResource::FillClouds() {
    if (!cloudTextures.Load(cloudsBank, kSkyBankKind, kSkyTextureType, resources)) {
        return false;
    }
    if (!cloudModel.LoadMaterials(cloudsBank, kSkyBankKind, resources, PrepareCloudMaterials)) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the clouds bank holds no material model");
        return false;
    }
    // A false result from LoadMeshes is accepted as long as the object bank did load; the load
    // fails when both say no.
    if (!cloudModel.LoadMeshes(cloudsBank, kSkyBankKind, instances) && !cloudModel.ObjectsLoaded()) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the clouds bank holds no object bank");
        return false;
    }
    return true;
}

void CSkyResource::PrepareCloudMaterials(qvRenderMaterialBank& model) {
    for (int32_t i = 0; i < model.GetEntryCount(); ++i) {
        uint8_t* body = model.GetEntryData(i);
        // Entries without data, or whose data is not a valid model, are left untouched.
        if (body && qvRenderModel::FromBank(model, body).Valid()) {
            body[kCloudMaterialByte] = kCloudMaterialValue;
        }
    }
}

bool CSkyResource::Fill() {
    if (!textures.Load(bank, kSkyBankKind, kSkyTextureType, resources)) {
        return false;
    }
    if (!model.LoadMaterials(bank, kSkyBankKind, resources, PrepareMaterials)) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the dome bank holds no material model");
        return false;
    }
    if (!model.LoadMeshes(bank, kSkyBankKind, instances) && !model.ObjectsLoaded()) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the dome bank holds no object bank");
        return false;
    }
    return true;
}

void CSkyResource::PrepareMaterials(qvRenderMaterialBank& model) {
    for (int32_t i = 0; i < model.GetEntryCount(); ++i) {
        uint8_t* body = model.GetEntryData(i);
        // An entry without data becomes an empty model, which the Valid test below turns away
        // before its family is read.
        const qvRenderModel material = body ? qvRenderModel::FromBank(model, body) : qvRenderModel{};
        if (!material.Valid() || qvRenderMaterialFamily(material) != kSkyDomeFamily) {
            continue;  // a sky object's: the background makes it a sky material when it adds the object
        }
        qvSysWriteLE16(body, kSkyDomeShaderClass);
        body[kMaterialBlendOperation] = kMaterialBlendValue;
        for (uint32_t c = 0; c < 4; ++c) {
            WriteFloat(body + kMaterialModulate + c * 4, 1.0f);
        }
        RegisterOwnShaderPair(material, qvRenderTexturedVertexShader(), kDomePixel);
    }
}

// Runs at the start of each load and from the destructor, so also with nothing loaded. Each part
// is released in the reverse of its loading order: model, pictures, then the bank they came from.
void CSkyResource::Unload() {
    model.Unload(resources, instances);
    textures.Unload(resources);
    bank.Unload();
    cloudModel.Unload(resources, instances);
    cloudTextures.Unload(resources);
    cloudsBank.Unload();
}

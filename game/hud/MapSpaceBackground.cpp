/*
 * Turns a square of 16-bit noise texels into a texture, a one-slot material with its own pixel
 * shader and a quad batch, and posts that quad and the fade quad into the background pass. Build
 * makes them in dependency order: the material's slot links the texture, and the quad needs the
 * installed material body. SetStarField then writes straight into the installed material's
 * parameter bytes, so the look changes without rebuilding the quad. The built flag gates both
 * posts, and Release takes everything down, also after a Build that stopped halfway.
 */
#include "hud/MapSpaceBackground.h"

#include <algorithm>
#include <cstring>

#include "effects/OwnMaterial.h"
#include "frame/GGameLibrary.h"
#include "gfx/GfxDevice.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderList.h"
#include "qvRender/qvRenderShaderRegistry.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"

namespace {

constexpr size_t kSpaceAlignment = 16;
constexpr int32_t kSpaceQuadVertices = 4;
constexpr uint32_t kSpaceStarParameterId = 62;  // pixel register 4
constexpr uint32_t kSpaceStarParameterBytes = 16;
constexpr uint32_t kSpaceParameterType = 2;
constexpr uint32_t kSpaceStarFamilyLow = 0x5ACE0B01u;
constexpr uint32_t kSpaceFamilyHigh = 0x3A9D0C17u;
constexpr uint32_t kSpaceNoiseFlags = 0x400;  // uploaded when the device texture is made
constexpr int32_t kSpaceTextureKind = 4;
constexpr qvRenderVertexFormat kSpaceStarFormat{{0, 0, 0, 1, 0, 0}, 1};  // positions and one texture set
// Draw states: the star field lies behind the world, drawn without depth.
constexpr uint8_t kSpaceDepthAlways = 3;  // no test
constexpr uint8_t kSpaceDepthWriteOff = 2;
constexpr uint8_t kSpaceCullNone = 3;
constexpr uint8_t kSpaceAlphaTestOff = 1;
constexpr uint8_t kSpaceBlendOne = 2;
constexpr uint8_t kSpaceBlendAdd = 0;
constexpr uint8_t kSpaceBlendOff = 6;
constexpr uint8_t kSpaceSamplingBytes[4] = {0, 1, 2, 2};  // linear, no mip levels, clamped
// In strip order: the first three corners make one triangle and (1, 1) completes the quad with the
// second. FillStarQuad uses the same pairs as positions.
constexpr float kSpaceQuadUv[kSpaceQuadVertices][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};

// A texel shines while its noise value lies in the window [pc[4].x, pc[4].y], brightest at the
// window's middle, as bright as pc[4].z; the rest is the black of space.
const char* const kSpaceStarPixel = R"(uniform sampler2D s0;
in vec2 uv0;
void main() {
    float n = texture(s0, uv0).r;
    float middle = 0.5 * (pc[4].x + pc[4].y);
    float halfWidth = max(0.5 * (pc[4].y - pc[4].x), 0.00001);
    float star = clamp(1.0 - abs(n - middle) / halfWidth, 0.0, 1.0) * pc[4].z;
    gfxWrite(vec4(star, star, star, 1.0));
}
)";
// The float's bits go through memcpy, which avoids an aliasing cast, and are stored low byte first
// whatever the host's byte order.
void SpaceWriteFloat(uint8_t* p, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    qvSysWriteLE32(p, bits);
}

// A material of `slots` texture slots and `parameters` parameters of 16 bytes, built in memory and
// installed with its states; its shaders registered. The installed body, or null.
uint8_t* SpaceBuildOwn(qvRenderMaterialBank& bank, uint8_t*& image, uint32_t familyLow, uint32_t slots,
                  uint32_t parameters, const OwnMaterialStates& states, const char* vertex, const char* pixel) {
    const uint32_t size = qvRenderMaterialGetSize(std::max(parameters, 1u), kSpaceStarParameterBytes * parameters);
    // The caller's pointer is set before any later step can fail. The failure paths below do not
    // free the block; Build answers a null result with Release, which hands the image to
    // ReleaseOwnMaterial.
    image = static_cast<uint8_t*>(qvMemAllocAligned(size, kSpaceAlignment));
    if (image == nullptr) {
        return nullptr;
    }
    qvRenderModel model = qvRenderMaterialBuild(image, size, familyLow, kSpaceFamilyHigh, std::max(slots, 1u),
                                                parameters, kSpaceStarParameterBytes * parameters, 0);
    const qvRenderObject block = model.Valid() ? model.GetObject(0) : qvRenderObject{};
    uint8_t* layer = block.Valid() ? block.GetMesh(0) : nullptr;
    if (layer == nullptr) {
        return nullptr;
    }
    // An entry is four 32-bit words: id, type, byte count and a zero. The star material asks for
    // one entry, which becomes 62, 2, 16, 0.
    for (uint32_t i = 0; i < parameters; ++i) {
        uint8_t* entry = block.body + kBlockEntries + i * kParameterEntrySize;
        qvSysWriteLE32(entry, kSpaceStarParameterId);
        qvSysWriteLE32(entry + 4, kSpaceParameterType);
        qvSysWriteLE32(entry + 8, kSpaceStarParameterBytes);
        qvSysWriteLE32(entry + 12, 0);
    }
    for (uint32_t s = 0; s < slots; ++s) {
        memcpy(layer + kLayerSlots + s * kSlotSize + kSlotSampling, kSpaceSamplingBytes, sizeof kSpaceSamplingBytes);
    }
    const qvRenderModel installed = InstallOwnMaterial(bank, model, states);
    if (!installed.Valid()) {
        return nullptr;
    }
    // Takes the installed model, not the one built in memory, so it has to follow the validity
    // check above.
    RegisterOwnShaderPair(installed, vertex, pixel);
    return installed.body;
}

uint8_t* SpaceFirstLayer(const qvRenderMaterialBank& bank, uint8_t* body) {
    const qvRenderModel model = qvRenderModel::FromBank(bank, body);
    const qvRenderObject block = model.Valid() ? model.GetObject(0) : qvRenderObject{};
    return block.Valid() ? block.GetMesh(0) : nullptr;
}

// The list the quads sort in: the sun's, drawn in posting order within a pass.
constexpr uint16_t kSpaceQuadList = static_cast<uint16_t>(kRenderListShipped - 4);

void SpacePost(int32_t pass, qvRenderBatch& batch) {
    qvRenderScene* scene = GetRenderService().Scene(pass);
    if (scene == nullptr) {
        return;
    }
    // The lock covers just the insertion into the scene's batches. A pass without a scene has
    // already returned, and its quad is dropped for this frame.
    qvSysMutex& mutex = qvRenderGetLibrary().renderListMutex;
    mutex.Lock();
    scene->AddBatch(&batch, true);
    mutex.Unlock();
}

}  // namespace

bool MapSpaceBackground::MakeNoise(const std::vector<uint16_t>& texels, int32_t side) {
    // The side is tested first, so a negative value never reaches the size_t casts, where it would
    // become huge. Surplus texels are accepted and ignored.
    if (side <= 0 || texels.size() < static_cast<size_t>(side) * static_cast<size_t>(side) ||
        !qvRenderHelper::CreateTexture(noise, static_cast<uint32_t>(side), static_cast<uint32_t>(side), 1, 1,
                                       kSpaceNoiseFormat, kSpaceNoiseFlags, kSpaceNoiseName)) {
        return false;
    }
    uint8_t* pixels = qvRenderBitmap::GetMipData(noise.bitmap, 0);
    const uint32_t rowPitch = qvRenderBitmap::RowBytes(noise.bitmap, 0);
    // A texel takes two bytes, so a side of 512 needs rows of at least 1024 bytes. The texture is
    // destroyed here because noiseMade is still false at this point and Release would skip it.
    if (pixels == nullptr || rowPitch < static_cast<uint32_t>(side) * 2) {
        qvRenderHelper::DestroyTexture(noise);
        return false;
    }
    for (int32_t y = 0; y < side; ++y) {
        // Destination rows advance by the bitmap's pitch, which may exceed side * 2, while the
        // source is packed at side texels a row.
        uint8_t* row = pixels + static_cast<size_t>(y) * rowPitch;
        for (int32_t x = 0; x < side; ++x) {
            qvSysWriteLE16(row + 2 * x, texels[static_cast<size_t>(y) * side + x]);
        }
    }
    // Without a device there is nothing to upload to; the texels stay in the bitmap and the call
    // still succeeds.
    if (qvRenderGetRenderer().device != nullptr) {
        qvRenderBitmap::Upload(noise.bitmap, true);
    }
    return true;
}

bool MapSpaceBackground::BuildStarMaterial() {
    starBody = SpaceBuildOwn(starMaterial, starImage, kSpaceStarFamilyLow, 1, 1,
                        OwnMaterialStates{kSpaceQuadList, kSpaceDepthAlways, kSpaceDepthWriteOff, kSpaceCullNone, kSpaceAlphaTestOff,
                                          kSpaceBlendOne, kSpaceBlendOne, kSpaceBlendOff},
                        qvRenderUvVertexShader(), kSpaceStarPixel);
    const qvRenderModel installed = qvRenderModel::FromBank(starMaterial, starBody);
    const qvRenderObject block = installed.Valid() ? installed.GetObject(0) : qvRenderObject{};
    // Points into the installed material itself, so a write by SetStarField changes what the
    // shader reads. It is good only until Release, which nulls it.
    starParameters = block.Valid() ? block.ParameterData(0) : nullptr;
    uint8_t* layer = SpaceFirstLayer(starMaterial, starBody);
    if (starParameters == nullptr || layer == nullptr) {
        return false;
    }
    // The slot names its texture by a 64-bit hash, stored as two 32-bit words, low word first.
    const hashcode key = qvRenderHashName(kSpaceNoiseName);
    qvSysWriteLE32(layer + kLayerSlots + kSlotHash, static_cast<uint32_t>(key));
    qvSysWriteLE32(layer + kLayerSlots + kSlotHash + 4, static_cast<uint32_t>(key >> 32));
    // The same link handle goes into the bitmap and into the slot, tying the two together. Build
    // carries on without a texture, and the slot then holds just the name's hash.
    if (noiseMade) {
        uint8_t* chunk = noise.bitmap;
        const uint32_t handle = qvRenderTextureLinks().Acquire(chunk, qvSysReadLE32(chunk + kBitmapLink));
        qvSysWriteLE32(chunk + kBitmapLink, handle);
        qvSysWriteLE32(layer + kLayerSlots + kSlotTexture, handle);
    }
    return true;
}

bool MapSpaceBackground::Build(const std::vector<uint16_t>& texels, int32_t side) {
    // Allows a second Build on the same object: the earlier resources go before their pointers are
    // overwritten.
    Release();
    noiseMade = MakeNoise(texels, side);
    if (!noiseMade) {
        QV_LOG_WARN(g_gameLibrary, "MngCamGPS: the texture \"%s\" cannot be made; the star field stays black",
                    kSpaceNoiseName);
    }
    // The chain stops at the first failure, so the Release below may meet a batch without a
    // material, or neither. BuildStarMaterial comes last but still before FillStarQuad, which
    // needs starBody.
    const bool made =
        qvRenderHelper::CreateBatch(starBatch, 1, kSpaceQuadVertices, 0, &kSpaceStarFormat, false, true,
                                    kSpaceBackgroundBatchName) &&
        fade.Build(kMapFadeBatchName) && BuildStarMaterial();
    if (!made) {
        QV_LOG_ERR(g_gameLibrary, "MngCamGPS: the star field's or the fade's material or batch cannot be made");
        Release();
        return false;
    }
    built = true;
    FillStarQuad();
    return true;
}

void MapSpaceBackground::Release() {
    ReleaseOwnMaterial(starMaterial, starImage);
    // Both pointed into the material just released; with starParameters null, a late SetStarField
    // only stores its values.
    starBody = starParameters = nullptr;
    qvRenderHelper::ReleaseBatch(starBatch);
    fade.Release();
    if (noiseMade) {
        qvRenderHelper::DestroyTexture(noise);  // after the material that linked it
        noiseMade = false;
    }
    built = false;
}

// One quad over the screen, the noise spread over it once.
void MapSpaceBackground::FillStarQuad() {
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    starBatch.Clear();
    starBatch.SetTransform(identity);
    // The identity transform leaves the corners as given, 0 to 1 on both axes, and the material
    // must be set before the vertices are posted with the batch. A refused Begin leaves the batch
    // cleared.
    starBatch.SetMaterial(starBody);
    if (!starBatch.Begin(kGfxTriangleStrip, kSpaceQuadVertices)) {
        return;
    }
    for (const auto& uv : kSpaceQuadUv) {
        // The attribute is set before AddVertex so that the vertex picks up its own texture
        // coordinate.
        starBatch.SetAttribute(kSpaceTextureKind, 0, uv);
        starBatch.AddVertex(uv[0], uv[1], 0.0f);
    }
    starBatch.End();
}

// With a window of 0.4 to 0.5 and brightness 1, the shader's middle is 0.45 and its half width
// 0.05: a texel of 0.45 shows at 1, one of 0.475 at 0.5, and one of 0.5 or more is black.
void MapSpaceBackground::SetStarField(float windowStart, float windowEnd, float brightness) {
    starValues[0] = windowStart;
    starValues[1] = windowEnd;
    starValues[2] = brightness;
    starValues[3] = 0.0f;
    if (starParameters == nullptr) {
        return;
    }
    for (int32_t i = 0; i < 4; ++i) {
        SpaceWriteFloat(starParameters + 4 * i, starValues[i]);
    }
}

void MapSpaceBackground::FillFade(const uint8_t colour[3], float alpha) {
    fade.Fill(colour, alpha, kMapFadeLow, kMapFadeHigh);
}

void MapSpaceBackground::PostStarField() {
    // Does nothing before a successful Build or after Release, so the caller need not check.
    if (built) {
        SpacePost(kPassBack2D, starBatch);
    }
}

void MapSpaceBackground::PostFade() {
    if (built) {
        fade.Post(kPassBack2D);
    }
}

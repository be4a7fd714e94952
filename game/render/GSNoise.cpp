/*
 * Animates tiling noise by moving through a volume of random slices, one position per layer. Init
 * fills the volume, builds two materials per layer and records two quads, one to compose the
 * slices and one to assemble the result. After that Update changes only the slice parameters in
 * the material, and Draw pushes the recorded quads into their passes. A failed build releases
 * everything and leaves the service inactive, which Update and Draw check first.
 */
#include "render/GSNoise.h"

#include <cmath>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvMath/qvCRand.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderSampleWatch.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"

// Switched off, Update and Draw return at once: the positions stand still and nothing is pushed,
// but the resources stay loaded.
bool g_noiseEnabled = true;

namespace {

constexpr char kVolumeName[] = "NoiseSlice";
constexpr char kSliceTextureName[] = "NOISE_SLICE";
constexpr char kComposeTextureName[] = "NOISE_COMPOSE";
constexpr uint32_t kSliceFamilyLow = 0xCABDBAAF;
constexpr uint32_t kSliceFamilyHigh = 0xFACAA9CA;
constexpr uint32_t kComposeFamilyLow = 0xCA2DBAAF;
constexpr uint32_t kComposeFamilyHigh = 0xFACAA9CA;
constexpr uint32_t kSliceBytes = kNoiseSliceFloats * 4;
constexpr uint32_t kComposeBytes = kNoiseComposeFloats * 4;
constexpr uint32_t kParameterType = 2;
constexpr size_t kAlignment = 16;
constexpr float kPi = 3.14159265358979f;
constexpr int32_t kComposeTargetPass[kNoiseLayers] = {2, 0};  // whose target set holds NOISE_COMPOSITE
// The passes each layer pushes into: compose, assembly.
constexpr int32_t kComposePass[kNoiseLayers] = {2, 0};   // NOISE_COMP_F, NOISE_COMP_S
constexpr int32_t kAssemblyPass[kNoiseLayers] = {3, 1};  // NOISE_ASS_F, NOISE_ASS_S
// Material bytes and slot bytes of both materials.
constexpr uint32_t kMaterialByteOffsets[] = {0x10, 0x11, 0x1a, 0x15};
constexpr uint8_t kMaterialByteValues[] = {2, 2, 6, 1};
constexpr uint32_t kSlotByteOffsets[] = {0x10, 0x11, 0x0e, 0x0f};
constexpr uint8_t kSliceSlotBytes[] = {2, 2, 1, 1};
constexpr uint8_t kComposeSlotBytes[] = {1, 1, 2, 1};
constexpr uint32_t kLayerWordA = 0x14;
constexpr uint32_t kLayerWordB = 0x24;
constexpr qvRenderVertexFormat kQuadFormat{{0, 0, 0, 1, 0, 0}, 1};  // positions and one texture set

// Adding the size first keeps -1 from giving a negative remainder: -1 becomes the last index and
// kNoiseSize becomes 0. It holds for indices down to -kNoiseSize.
size_t Wrap(int32_t i) { return static_cast<size_t>((i + kNoiseSize) % kNoiseSize); }

void WriteFloat(uint8_t* p, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    qvSysWriteLE32(p, bits);
}

// The texture's link handle, kept in its chunk so that every material shares it.
uint32_t LinkOf(uint8_t* chunk) {
    // Passes in the handle already stored in the chunk and stores the one that comes back, so
    // later materials start from the same link.
    const uint32_t handle = qvRenderTextureLinks().Acquire(chunk, qvSysReadLE32(chunk + kBitmapLink));
    qvSysWriteLE32(chunk + kBitmapLink, handle);
    return handle;
}

// A generated material of one slot and one parameter of `bytes`, loaded into its handle.
bool BuildMaterial(qvRenderMaterialBank& bank, uint8_t*& image, uint8_t*& body, uint8_t*& block, uint32_t low,
                   uint32_t high, uint32_t bytes, const char* slotName, const uint8_t (&slotBytes)[4],
                   uint8_t* texture) {
    const uint32_t size = qvRenderMaterialGetSize(1, bytes);
    image = static_cast<uint8_t*>(qvMemAllocAligned(size, kAlignment));
    // The image is a reference to the layer's own pointer, so after a later failure the layer
    // still holds the memory and Release can free it.
    if (!image) {
        return false;
    }
    qvRenderModel model = qvRenderMaterialBuild(image, size, low, high, 1, 1, bytes, 0);
    if (!model.Valid()) {
        return false;
    }
    // The material and slot bytes are patched into the image before it is loaded into the bank.
    for (size_t i = 0; i < sizeof kMaterialByteOffsets / sizeof kMaterialByteOffsets[0]; ++i) {
        model.body[kMaterialByteOffsets[i]] = kMaterialByteValues[i];
    }
    const qvRenderObject parameters = model.GetObject(0);
    uint8_t* layer = parameters.GetMesh(0);
    uint8_t* entry = parameters.body + kBlockEntries;
    if (!layer || !entry) {
        return false;
    }
    uint8_t* slot = layer + kLayerSlots;
    const hashcode key = qvRenderHashName(slotName);
    // The 64-bit hash is written as two 32-bit words, low word first.
    qvSysWriteLE32(slot + kSlotHash, static_cast<uint32_t>(key));
    qvSysWriteLE32(slot + kSlotHash + 4, static_cast<uint32_t>(key >> 32));
    for (size_t i = 0; i < 4; ++i) {
        slot[kSlotByteOffsets[i]] = slotBytes[i];
    }
    qvSysWriteLE32(layer + kLayerWordA, 1);
    qvSysWriteLE32(layer + kLayerWordB, 1);
    // The parameter's entry is four words: its id, its type, its size in bytes and 0.
    qvSysWriteLE32(entry, kNoiseParameterId);
    qvSysWriteLE32(entry + 4, kParameterType);
    qvSysWriteLE32(entry + 8, bytes);
    qvSysWriteLE32(entry + 12, 0);
    if (!qvRenderResource::Load2DM(bank, model.space.image.base, model.space.image.size)) {
        return false;
    }
    // Reached only after a successful load, so a bank with a root is also in the global list;
    // FreeMaterial relies on this.
    qvRenderGlobalResources().AddModel(&bank);
    const qvRenderModel loaded = qvRenderModel::FromBank(bank, model.body);
    // Falls back to the body that was built if the bank does not give a valid model.
    body = loaded.Valid() ? loaded.body : model.body;
    // The slot is linked once the image is installed (installing clears the links it holds).
    uint8_t* installed = loaded.Valid() ? loaded.GetObject(0).GetMesh(0) : nullptr;
    // A null texture leaves the slot unlinked without failing the build.
    if (texture && installed) {
        qvSysWriteLE32(installed + kLayerSlots + kSlotTexture, LinkOf(texture));
    }
    // Kept by the layer so that Update can write new slice values straight into the material
    // without rebuilding it.
    block = parameters.ParameterData(0);
    return block != nullptr;
}

// Undoes BuildMaterial at whatever point it stopped. The root tells whether the bank was loaded;
// if so, the bank leaves the global list before it is unloaded, so that the list does not refer to
// an unloaded bank. Clearing the pointers keeps a second call from freeing the image again.
void FreeMaterial(qvRenderMaterialBank& bank, uint8_t*& image, uint8_t*& body, uint8_t*& block) {
    if (bank.Root()) {
        qvRenderGlobalResources().RemoveModel(&bank);
        bank.Unload();
    }
    qvMemFree(image);
    image = nullptr;
    body = nullptr;
    block = nullptr;
}

// One quad of 4 vertices (u, v)/(x, y, 0) covering the whole target, each texel's centre reading the source
// at the same place: a screen pass's pixel centres lie on the texel centres of a quad from 0 to 1. (A quad
// shifted by half a texel leaves the last row and column of the target unwritten: the 32 x 32 composite's
// last column, stretched by the assembly, made an empty band across the slow layer's clouds.)
bool FillQuad(qvRenderBatch& batch, uint8_t* material) {
    batch.Clear();
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    // With the identity transform the corner values below reach the shader as they are written.
    batch.SetTransform(identity);
    batch.SetMaterial(material);
    if (!batch.Begin(kGfxTriangleStrip, kNoiseQuadVertices)) {
        return false;
    }
    // Strip order: the second and third corners form the diagonal shared by the two triangles, so
    // another order would leave part of the target uncovered.
    const float corners[kNoiseQuadVertices][4] = {
        {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    for (const auto& c : corners) {
        const float uv[2] = {c[0], c[1]};
        batch.SetAttribute(4, 0, uv);
        batch.AddVertex(c[2], c[3], 0.0f);
    }
    batch.End();
    return true;
}

bool CreateQuadBatch(qvRenderHelperBatch& batch, const char* name) {
    return qvRenderHelper::CreateBatch(batch, 1, kNoiseQuadVertices, 0, &kQuadFormat, false, false, name);
}

}  // namespace

GSNoise& GetNoiseService() {
    static GSNoise service;
    return service;
}

// Scales a draw to 16 bits: 0 gives 0 and kCRandMax gives 65535, with fractions cut off.
void GSNoise::FillRandom(uint16_t* values) {
    for (int32_t i = 0; i < kNoiseValues; ++i) {
        const double r = static_cast<double>(qvCRand());
        values[i] = static_cast<uint16_t>(r / kCRandMax * 65535.0);
    }
}

// Blurs each slice on its own; neighbouring slices do not mix. The centre weighs 8 and its eight
// neighbours 1 each, 16 in all, which the shift by 4 divides out: a centre of 1600 among zeros
// becomes 800. The largest sum, 16 * 65535, fits in 32 bits and shifts back to 65535. Reading and
// writing use separate buffers, so blurred values never feed into later ones.
void GSNoise::Smooth(const uint16_t* values, uint8_t* out, uint32_t rowPitch, uint32_t slicePitch) {
    for (int32_t z = 0; z < kNoiseSize; ++z) {
        const uint16_t* slice = values + static_cast<size_t>(z) * kNoiseSize * kNoiseSize;
        // Coordinates wrap at the edges, so the blurred slice still tiles without a seam.
        auto v = [slice](int32_t x, int32_t y) -> uint32_t { return slice[Wrap(y) * kNoiseSize + Wrap(x)]; };
        for (int32_t y = 0; y < kNoiseSize; ++y) {
            // The pitches are in bytes, hence the byte pointer; a texel takes two bytes.
            uint8_t* row = out + static_cast<size_t>(z) * slicePitch + static_cast<size_t>(y) * rowPitch;
            for (int32_t x = 0; x < kNoiseSize; ++x) {
                const uint32_t sum = v(x - 1, y) + v(x + 1, y) + v(x - 1, y - 1) + v(x + 1, y - 1) + v(x - 1, y + 1) +
                                     v(x + 1, y + 1) + v(x, y - 1) + v(x, y + 1) + 8 * v(x, y);
                qvSysWriteLE16(row + 2 * x, static_cast<uint16_t>(sum >> 4));
            }
        }
    }
}

// Picks the three slices to blend at a position, with their weights. The weights add up to 1 for
// any fraction: at position 0.25 they are about 0.333, 0.622 and 0.045. At a whole position they
// are 0.5, 0.5 and 0, and just before the next one they near 0, 0.5 and 0.5, so the step to the
// next three slices shows no jump.
void GSNoise::SliceBlock(float position, float out[kNoiseSliceFloats]) {
    const float size = static_cast<float>(kNoiseSize);
    // The slice numbers wrap, so the last slice is followed by slice 0.
    const float s0 = std::fmod(std::floor(position), size);
    const float s1 = std::fmod(s0 + 1.0f, size);
    const float s2 = std::fmod(s1 + 1.0f, size);
    const float e = std::fmod(position, 1.0f);
    auto weight = [](float a) {
        const float s = std::sin(kPi * a / 3.0f);
        return s * s * 2.0f / 3.0f;
    };
    // Slice numbers become depth coordinates from 0 up to, but not including, 1.
    out[0] = s0 / size;
    out[1] = s1 / size;
    out[2] = s2 / size;
    // Index 3 is left unwritten, so the caller must not read it.
    out[4] = weight(e + 2.0f);
    out[5] = weight(e + 1.0f);
    out[6] = weight(e);
}

bool GSNoise::Init(GApplication* app) {
    GService::Init(app);
    for (int32_t i = 0; i < kNoiseLayers; ++i) {
        layers[i].speed = kNoiseLayerSpeed[i];
        layers[i].position = 0.0f;
    }
    // The order matters: the slice materials link the volume's bitmap, and the quads take the
    // material bodies. The first step that fails skips the rest.
    active = BuildVolume() && BuildMaterials() && BuildBatches();
    if (!active) {
        QV_LOG_WARN(g_gameLibrary, "GSNoise::Init: the noise could not be built; it stays off");
        Release();
        // Reports success even without noise, so that a failure here does not count as a failed
        // service.
        return true;
    }
    // Comes last, so that no texture is watched for a service that has just been released.
    WatchOutputs();
    return true;
}

// A layer whose texture cannot be watched (or has no target) is drawn every frame.
void GSNoise::WatchOutputs() {
    GSRender& render = GetRenderService();
    for (int32_t i = 0; i < kNoiseLayers; ++i) {
        qvRenderTarget* const* targets = render.Pass(kAssemblyPass[i]).targets;
        // Both the target list and its first entry may be null; either one leaves the layer
        // without a watched output.
        const qvRenderTexture* texture = targets && targets[0] ? qvRenderTarget::GetTexture(targets[0]) : nullptr;
        layers[i].output = texture && qvRenderSampleWatch::Watch(texture->bitmap) ? texture->bitmap : nullptr;
    }
}

bool GSNoise::BuildVolume() {
    const uint32_t edge = kNoiseSize;
    if (!qvRenderHelper::CreateTexture(volume, edge, edge, edge, 1, kNoiseVolumeFormat, kNoiseVolumeFlags, kVolumeName)) {
        QV_LOG_ERR(g_gameLibrary, "GSNoise: the volume texture \"%s\" could not be made", kVolumeName);
        return false;
    }
    uint16_t* values = static_cast<uint16_t*>(qvMemAlloc(sizeof(uint16_t) * kNoiseValues));
    uint8_t* pixels = qvRenderBitmap::GetMipData(volume.bitmap, 0);
    // Either pointer may be null here, and the values are freed in both cases. The volume itself
    // is left to Release, which Init calls when a build step fails.
    if (!values || !pixels) {
        qvMemFree(values);
        return false;
    }
    FillRandom(values);
    const uint32_t rowPitch = qvRenderBitmap::RowBytes(volume.bitmap, 0);
    // The slices lie directly one after another, kNoiseSize rows each.
    Smooth(values, pixels, rowPitch, rowPitch * kNoiseSize);
    qvMemFree(values);
    // The device texture is made now (not at its first bind) so that a refusal turns the noise off.
    const bool onDevice = !qvRenderGetRenderer().device ||
                          (qvRenderBitmap::Create(volume.bitmap) && qvRenderBitmap::Upload(volume.bitmap, true));
    // With no device there is nothing that could refuse the texture, so the build counts as
    // successful.
    QV_GUARD_RET(g_gameLibrary, onDevice, false, "GSNoise: the device refuses the volume texture \"%s\"", kVolumeName);
    return true;
}

bool GSNoise::BuildMaterials() {
    GSRender& render = GetRenderService();
    for (int32_t i = 0; i < kNoiseLayers; ++i) {
        GSNoiseLayer& layer = layers[i];
        qvRenderTarget* const* targets = render.Pass(kComposeTargetPass[i]).targets;
        const qvRenderTexture* composite = targets && targets[0] ? qvRenderTarget::GetTexture(targets[0]) : nullptr;
        // The first material reads the volume and the second reads the composite. A pass without a
        // target still gets its compose material, with the slot left unlinked.
        if (!BuildMaterial(layer.sliceMaterial, layer.sliceImage, layer.sliceModel, layer.sliceBlock, kSliceFamilyLow,
                           kSliceFamilyHigh, kSliceBytes, kSliceTextureName, kSliceSlotBytes, volume.bitmap) ||
            !BuildMaterial(layer.composeMaterial, layer.composeImage, layer.composeModel, layer.composeBlock,
                           kComposeFamilyLow, kComposeFamilyHigh, kComposeBytes, kComposeTextureName,
                           kComposeSlotBytes, composite ? composite->bitmap : nullptr)) {
            QV_LOG_ERR(g_gameLibrary, "GSNoise: the materials of layer %d could not be made", i);
            return false;
        }
    }
    return true;
}

bool GSNoise::BuildBatches() {
    for (int32_t i = 0; i < kNoiseLayers; ++i) {
        GSNoiseLayer& layer = layers[i];
        // Creation comes before filling, and the || stops at the first failure, so a quad is never
        // filled in a batch that was not made. The compose quad draws with the slice material, the
        // assembly quad with the compose material.
        if (!CreateQuadBatch(layer.compose, "NoiseCompose") || !CreateQuadBatch(layer.assembly, "NoiseAssembly") ||
            !FillQuad(layer.compose, layer.sliceModel) || !FillQuad(layer.assembly, layer.composeModel)) {
            QV_LOG_ERR(g_gameLibrary, "GSNoise: the quads of layer %d could not be made", i);
            return false;
        }
    }
    return true;
}

// Advances the layers and writes their slice parameters; the recorded quads stay as they are.
void GSNoise::Update(float dt, float) {
    if (!active || !g_noiseEnabled) {
        return;
    }
    for (GSNoiseLayer& layer : layers) {
        layer.position += layer.speed * dt;
        // Subtracting the size keeps the fraction, so the motion runs on smoothly through the
        // wrap. One subtraction is enough while a step is shorter than kNoiseSize.
        if (layer.position >= static_cast<float>(kNoiseSize)) {
            layer.position -= static_cast<float>(kNoiseSize);
        }
        float block[kNoiseSliceFloats];
        SliceBlock(layer.position, block);
        // Copies just the six values that SliceBlock sets; the others in the local array are
        // uninitialised.
        for (int32_t f : {0, 1, 2, 4, 5, 6}) {
            WriteFloat(layer.sliceBlock + 4 * f, block[f]);
        }
    }
}

// Pushes both quads of a layer, compose before assembly, because the assembly reads what the
// compose pass drew.
void GSNoise::Draw() {
    if (!active || !g_noiseEnabled) {
        return;
    }
    GSRender& render = GetRenderService();
    qvSysMutex& mutex = qvRenderGetLibrary().renderListMutex;
    for (int32_t i = 0; i < kNoiseLayers; ++i) {
        // A watched layer is skipped when its output was not sampled. A layer with no watched
        // output passes this test in every frame.
        if (layers[i].output && !qvRenderSampleWatch::TakeSampled(layers[i].output)) {
            continue;
        }
        const struct {
            int32_t pass;
            qvRenderBatch* batch;
        } pushes[] = {{kComposePass[i], &layers[i].compose}, {kAssemblyPass[i], &layers[i].assembly}};
        for (const auto& push : pushes) {
            // A pass without a scene is skipped and the other push still goes ahead.
            if (qvRenderScene* scene = render.Scene(push.pass)) {
                // The lock is held only while the batch is added to the shared render list.
                mutex.Lock();
                scene->AddBatch(push.batch, true);
                mutex.Unlock();
            }
        }
    }
}

void GSNoise::Term() {
    GService::Term();
    Release();
    // Keeps a late Update or Draw from touching the released materials and batches.
    active = false;
}

// Serves both Term and a failed Init, so layers may be built in full, in part or not at all.
void GSNoise::Release() {
    for (GSNoiseLayer& layer : layers) {
        // Only watched outputs are unwatched, and clearing the pointer stops a second call from
        // doing it again.
        if (layer.output) {
            qvRenderSampleWatch::Unwatch(layer.output);
            layer.output = nullptr;
        }
        FreeMaterial(layer.sliceMaterial, layer.sliceImage, layer.sliceModel, layer.sliceBlock);
        FreeMaterial(layer.composeMaterial, layer.composeImage, layer.composeModel, layer.composeBlock);
        qvRenderHelper::ReleaseBatch(layer.compose);
        qvRenderHelper::ReleaseBatch(layer.assembly);
    }
    // The volume goes last, after the slice materials that link to it.
    qvRenderHelper::DestroyTexture(volume);
    volume.bitmap = nullptr;
}

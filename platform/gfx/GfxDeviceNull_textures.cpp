// The null device's textures, samplers, render states and shaders. Textures keep every level's bytes
// so that tests read what an upload sent; locked rows are `lockPitchPadding` bytes longer than their
// texels when the script asks, as a driver's may be. A level's bytes are made (zeroed) the first time it
// is locked: the many targets and levels nothing ever locks cost no memory and no fill.

#include <cstring>

#include "gfx/GfxDeviceLocal.h"
#include "gfx/GfxDeviceNullLocal.h"

namespace {

// A full chain from the largest size, 16384 down to 1, takes 15 levels and so fits.
constexpr int32_t kNullMaxLevels = 16;
constexpr int32_t kNullMaxTextureSize = 16384;

}  // namespace

// Ids are positions plus one, and released textures keep their slot with `live` off. The answer
// points into state.textures, which CreateTexture grows, so look it up again rather than keep it.
GfxNullTexture* GfxNullShading::Find(uint32_t id) {
    GfxNullState& state = GfxNullGetState();
    if (id == 0 || id > state.textures.size() || !state.textures[id - 1].live) {
        return nullptr;
    }
    return &state.textures[id - 1];
}

GfxResult GfxNullShading::CreateTexture(const GfxTextureDesc& desc, GfxTexture* out) {
    GfxNullState& state = GfxNullGetState();
    GfxNullRecord(kGfxNullCreateTexture, desc.width, desc.levels, static_cast<uint32_t>(desc.format));
    // The format must be known to be in range before it indexes kGfxTextureLayouts; the order of
    // the tests below ensures that.
    const bool known = desc.format > kGfxFormatUnknown && desc.format < kGfxFormatCount;
    if (!out || !known || kGfxTextureLayouts[desc.format].bytes == 0 || desc.width <= 0 || desc.height <= 0 ||
        desc.depth <= 0 || desc.levels <= 0 || desc.levels > kNullMaxLevels || desc.width > kNullMaxTextureSize ||
        desc.height > kNullMaxTextureSize || (desc.type == kGfxTextureCube && desc.width != desc.height)) {
        return kGfxInvalidCall;
    }
    // Scripted failures come after the argument checks, so only a call that is otherwise valid
    // uses one up.
    if (state.textureFailures > 0) {
        --state.textureFailures;
        GfxSetLastError("scripted texture creation failure");
        return kGfxOutOfVideoMemory;
    }
    // Like a real device, the null one holds no texture larger than its video memory.
    const int32_t faceCount = desc.type == kGfxTextureCube ? 6 : 1;
    // Adds up all levels and faces, padding included, in 64 bits. A cube level with pitch 256,
    // padding 16, 64 rows and one slice counts 272 * 64 * 6 = 104448 bytes.
    uint64_t bytes = 0;
    for (int32_t level = 0; level < desc.levels; ++level) {
        int32_t pitch = 0;
        int32_t rows = 0;
        int32_t slices = 0;
        GfxLevelLayout(desc, level, &pitch, &rows, &slices);
        bytes += static_cast<uint64_t>(pitch + state.lockPitchPadding) * static_cast<uint64_t>(rows) *
                 static_cast<uint64_t>(slices) * static_cast<uint64_t>(faceCount);
    }
    // The texture is held against the whole video memory on its own, not together with what is
    // already live. Too great a depth is answered here as lack of memory, while too great a width
    // or height is an invalid call.
    if (desc.depth > kNullMaxTextureSize || bytes > state.videoMemory) {
        GfxSetLastError("texture larger than the video memory");
        return kGfxOutOfVideoMemory;
    }
    GfxNullTexture texture;
    texture.desc = desc;
    texture.live = true;
    for (int32_t level = 0; level < desc.levels; ++level) {
        int32_t pitch = 0;
        int32_t rows = 0;
        int32_t slices = 0;
        GfxLevelLayout(desc, level, &pitch, &rows, &slices);
        // The padded pitch is fixed at creation, so every lock of the level uses the same row
        // length even if the script changes the padding later.
        texture.pitches[level] = pitch + state.lockPitchPadding;
    }
    // One empty entry per face and level, face by face. In a cube with 3 levels, face 2 level 1 is
    // entry 2 * 3 + 1 = 7 of 18.
    texture.levels.resize(static_cast<size_t>(faceCount * desc.levels));
    state.textures.push_back(std::move(texture));
    ++state.liveTextures;
    out->id = static_cast<uint32_t>(state.textures.size());
    return kGfxOk;
}

void GfxNullShading::ReleaseTexture(GfxTexture texture) {
    GfxNullRecord(kGfxNullReleaseTexture, 0, 0, texture.id);
    if (GfxNullTexture* found = Find(texture.id)) {
        // The slot stays, so that other ids keep their meaning; only the level bytes are given up.
        // Releasing an unknown or already released id is recorded and changes nothing else.
        found->live = false;
        found->levels.clear();
        --GfxNullGetState().liveTextures;
    }
}

// Hands out `lockMemory` rather than the level's own bytes, and UnlockTexture puts it back. A
// texture can have one level locked at a time: a second lock is refused until lockedLevel is
// negative again.
GfxResult GfxNullShading::LockTexture(GfxTexture texture, int32_t level, int32_t face, uint32_t flags,
                                      GfxLockedBox* out) {
    GfxNullState& state = GfxNullGetState();
    GfxNullRecord(kGfxNullLockTexture, level, face, texture.id);
    GfxNullTexture* found = Find(texture.id);
    const int32_t faces = found && found->desc.type == kGfxTextureCube ? 6 : 1;
    if (!found || !out || level < 0 || level >= found->desc.levels || face < 0 || face >= faces ||
        found->lockedLevel >= 0) {
        return kGfxInvalidCall;
    }
    if (state.lockFailures > 0) {
        --state.lockFailures;
        return kGfxInvalidCall;
    }
    int32_t pitch = 0;
    int32_t rows = 0;
    int32_t slices = 0;
    GfxLevelLayout(found->desc, level, &pitch, &rows, &slices);
    std::vector<uint8_t>& stored = found->levels[static_cast<size_t>(face * found->desc.levels + level)];
    const int32_t rowPitch = found->pitches[level];
    // A driver hands out what it has for a discarded level; a level never locked holds zeroes.
    const bool discard = (flags & kGfxLockDiscard) != 0;
    const bool fresh = stored.empty();
    if (fresh) {
        // The padded pitch sizes the memory, so the padding bytes are there to be written. After a
        // read-only lock the level itself stays empty and is made afresh at the next lock.
        lockMemory.assign(static_cast<size_t>(rowPitch) * rows * slices, discard ? 0xCD : 0);
    } else if (flags & kGfxLockReadOnly) {
        lockMemory = stored;  // what the caller writes is dropped
    } else {
        lockMemory.swap(stored);  // the level's bytes go back at the unlock
    }
    // A fresh level got its 0xCD fill when it was made. For a read-only lock this touches the copy
    // only, so the level keeps its bytes.
    if (discard && !fresh) {
        std::fill(lockMemory.begin(), lockMemory.end(), 0xCD);
    }
    lockFlags = flags;
    found->lockedLevel = level;
    found->lockedFace = face;
    *out = GfxLockedBox{lockMemory.data(), rowPitch, rowPitch * rows};
    return kGfxOk;
}

GfxResult GfxNullShading::UnlockTexture(GfxTexture texture, int32_t level, int32_t face) {
    GfxNullRecord(kGfxNullUnlockTexture, level, face, texture.id);
    GfxNullTexture* found = Find(texture.id);
    // The unlock must name the level and face that were locked; otherwise nothing changes and the
    // lock stays in place.
    if (!found || found->lockedLevel != level || found->lockedFace != face) {
        return kGfxInvalidCall;
    }
    // After a writing lock the swap moves the bytes into the level without copying them. After a
    // read-only lock the level was never emptied, and the clear below discards the copy.
    if (!(lockFlags & kGfxLockReadOnly)) {
        found->levels[static_cast<size_t>(face * found->desc.levels + level)].swap(lockMemory);
    }
    found->lockedLevel = -1;
    lockMemory.clear();
    return kGfxOk;
}

// Only counts the request; the bytes of the lower levels stay as they were.
GfxResult GfxNullShading::GenerateMipSubLevels(GfxTexture texture) {
    GfxNullRecord(kGfxNullGenerateMips, 0, 0, texture.id);
    GfxNullTexture* found = Find(texture.id);
    if (!found) {
        return kGfxInvalidCall;
    }
    ++found->mipsGenerated;
    return kGfxOk;
}

// Moves no texels: it records both ids and answers whether both textures are live.
GfxResult GfxNullShading::StretchTexture(GfxTexture source, GfxTexture destination) {
    GfxNullRecord(kGfxNullStretchTexture, static_cast<int32_t>(source.id), 0, destination.id);
    return Find(source.id) && Find(destination.id) ? kGfxOk : kGfxInvalidCall;
}

// Only the stage is checked; the texture is stored without a look-up, and the call is not
// recorded.
GfxResult GfxNullShading::SetTexture(int32_t stage, GfxTexture texture) {
    if (stage < 0 || stage >= kGfxTextureStages) {
        return kGfxInvalidCall;
    }
    GfxNullGetState().stageTextures[stage] = texture;
    return kGfxOk;
}

// Recorded before the range check, so refused calls appear in the record as well.
GfxResult GfxNullShading::SetSamplerState(int32_t stage, GfxSamplerState state, uint32_t value) {
    GfxNullRecord(kGfxNullSetSamplerState, stage, state, value);
    if (stage < 0 || stage >= kGfxTextureStages || state < kGfxSampAddressU || state >= kGfxSamplerStateCount) {
        return kGfxInvalidCall;
    }
    GfxNullGetState().samplerStates[stage][state] = value;
    return kGfxOk;
}

// Not recorded as a call; the draw notes pick up the stencil and clip plane values from here.
GfxResult GfxNullShading::SetRenderState(GfxRenderState state, uint32_t value) {
    if (state < 0 || state >= kGfxRenderStateCount) {
        return kGfxInvalidCall;
    }
    GfxNullGetState().renderStates[state] = value;
    return kGfxOk;
}

GfxResult GfxNullShading::SetStreamSourceFreq(int32_t stream, uint32_t divider) {
    GfxNullRecord(kGfxNullSetStreamFreq, stream, 0, divider);
    if (stream < 0 || stream >= kGfxStreams) {
        return kGfxInvalidCall;
    }
    GfxNullGetState().streamFrequencies[stream] = divider;
    return kGfxOk;
}

GfxResult GfxNullShading::CreateShader(bool vertex, const void* blob, uint32_t size, GfxShader* out) {
    GfxNullState& state = GfxNullGetState();
    GfxNullRecord(kGfxNullCreateShader, vertex ? 1 : 0, 0, size);
    if (!blob || size == 0 || !out) {
        return kGfxInvalidCall;
    }
    if (state.shaderFailures > 0) {
        --state.shaderFailures;
        GfxSetLastError("scripted shader creation failure");
        return kGfxInvalidCall;
    }
    GfxNullShader shader;
    const char* text = static_cast<const char*>(blob);
    // The blob is copied by its size, not as a terminated string, so it may hold zero bytes and
    // the caller may free its own.
    shader.blob.assign(text, text + size);
    shader.vertex = vertex;
    shader.live = true;
    state.shaders.push_back(std::move(shader));
    ++state.liveShaders;
    out->id = static_cast<uint32_t>(state.shaders.size());
    return kGfxOk;
}

void GfxNullShading::ReleaseShader(GfxShader shader) {
    GfxNullState& state = GfxNullGetState();
    GfxNullRecord(kGfxNullReleaseShader, 0, 0, shader.id);
    if (shader.id == 0 || shader.id > state.shaders.size() || !state.shaders[shader.id - 1].live) {
        return;
    }
    // Overwriting the slot frees the blob and turns `live` off, while the ids of later shaders
    // still match their positions.
    state.shaders[shader.id - 1] = GfxNullShader{};
    --state.liveShaders;
}

// The bound shader must be a live one of its stage (or none); a scripted failure refuses it.
GfxResult GfxNullShading::SetShader(bool vertex, GfxShader shader) {
    GfxNullState& state = GfxNullGetState();
    // Tested before the shader itself, so even unbinding with id 0 uses up a scripted failure.
    if (state.setShaderFailures > 0) {
        --state.setShaderFailures;
        return kGfxInvalidCall;
    }
    // Id 0 is accepted first, since id - 1 would wrap round for it. A live vertex shader offered
    // for the pixel stage is refused.
    const bool live = shader.id == 0 || (shader.id <= state.shaders.size() && state.shaders[shader.id - 1].live &&
                                         state.shaders[shader.id - 1].vertex == vertex);
    if (!live) {
        return kGfxInvalidCall;
    }
    (vertex ? state.vertexShader : state.pixelShader) = shader;
    return kGfxOk;
}

// Clears the entries directly, so these releases are not recorded one by one, and the counts are
// set to zero at once. The slots remain, so new ids go on from the old ones.
void GfxNullShading::ReleaseAll() {
    GfxNullState& state = GfxNullGetState();
    for (GfxNullTexture& texture : state.textures) {
        texture.live = false;
        texture.levels.clear();
    }
    for (GfxNullShader& shader : state.shaders) {
        shader = GfxNullShader{};
    }
    state.liveTextures = 0;
    state.liveShaders = 0;
}

/*
 * Remembers what the graphics device was last told, so that a cached setter calls the device only
 * for a value that differs. Render states, sampler words, stream frequencies and render targets
 * are remembered in g_shadows; textures, streams, indices, declaration and shaders in the
 * renderer's bound resources. The reset functions go past these shadows and bring device and
 * shadow to a known state together; ResetDeviceState runs them in one go. Render targets are
 * opaque pointers, bound, drawn and resolved through the callbacks handed to SetTargetOps. The
 * shadows are shared globals without a lock, so calls must not overlap between threads.
 */
#include "qvRender/qvRenderStateCache.h"

#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderCaps.h"
#include "qvRender/qvRenderSampleWatch.h"
#include "qvRender/qvRenderer.h"

// State and value pairs, walked until kRenderStateTableEnd, so that entry must stay last. Both
// walkers index the shadow by the state without a range check: a state added here must be below
// kRenderStateCount.
const qvRenderStatePair kRenderDefaultStates[] = {
    {7, 0}, {23, 4}, {14, 1}, {8, 3}, {22, 3}, {27, 0}, {206, 0}, {193, 0xFFFFFFFF}, {19, 2}, {20, 1}, {171, 1},
    {207, 2}, {208, 1}, {209, 1}, {15, 0}, {24, 0}, {25, 8}, {52, 0}, {185, 0}, {53, 1}, {54, 1}, {55, 1}, {56, 8},
    {186, 1}, {187, 1}, {188, 1}, {189, 8}, {57, 0}, {58, 0xFFFFFFFF}, {59, 0xFFFFFFFF}, {152, 0},
    {154, 0x3F800000}, {155, 0x3F800000}, {156, 0}, {157, 0}, {158, 0x3F800000}, {159, 0}, {160, 0},
    {166, 0x3F800000}, {161, 1}, {162, 0xFFFFFFFF}, {174, 0}, {175, 0}, {195, 0}, {168, 0xF}, {170, 0}, {190, 0xF},
    {191, 0xF}, {192, 0xF}, {194, 0}, {178, 0x3F800000}, {179, 0x3F800000}, {128, 0}, {129, 0}, {130, 0}, {131, 0},
    {132, 0}, {133, 0}, {134, 0}, {135, 0}, {198, 0}, {199, 0}, {200, 0}, {201, 0}, {202, 0}, {203, 0}, {204, 0},
    {205, 0}, {163, 0}, {172, 3}, {173, 1}, {176, 0}, {180, 0}, {181, 0}, {182, 0x3F800000}, {183, 0}, {26, 0},
    {9, 2}, {16, 1}, {139, 0}, {29, 0}, {136, 1}, {137, 1}, {143, 0}, {60, 0xFFFFFFFF}, {167, 0}, {151, 0}, {28, 0},
    {34, 0}, {35, 0}, {36, 0}, {37, 0x3F800000}, {38, 0x3F800000}, {48, 0}, {140, 0}, {141, 1}, {142, 1}, {145, 1},
    {146, 2}, {147, 0}, {148, 0}, {165, 0}, {kRenderStateTableEnd, 0},
};
// The terminator is not counted.
const int32_t kRenderDefaultStateCount = static_cast<int32_t>(sizeof kRenderDefaultStates / sizeof kRenderDefaultStates[0]) - 1;

namespace {

constexpr int32_t kPostPassStages = 8;
constexpr uint32_t kWrap = kGfxAddressWrap;
constexpr uint32_t kClamp = kGfxAddressClamp;

// The start values are set by StartShadows, not by zeroing alone.
struct Shadows {
    uint32_t renderStates[kRenderStateCount];
    // Indexed by the sampler state less one; see SamplerWord.
    uint32_t samplers[kGfxTextureStages][kRenderSamplerWords];
    uint32_t frequencies[kGfxStreams];
    // Filled by SaveShaders; an id of 0 means there is nothing to restore.
    GfxShader savedVertexShader;
    GfxShader savedPixelShader;
    // Compared by address alone, which is why a target that goes away has to be passed to
    // ForgetRenderTarget.
    const void* targets[kGfxRenderTargets];
    uint32_t targetCount;
    // Zero until ReadFormatCaps or SetFormatCaps fills it, and until then linear filtering is
    // refused for every format.
    uint8_t formatCaps[kRenderFormatCount];
    // The targets and multisample word as PreparePostPasses found them.
    const void* postTargets[kGfxRenderTargets];
    uint32_t postMultisample;
};

Shadows StartShadows() {
    Shadows s{};
    for (uint32_t& value : s.renderStates) {
        // The marker differs from the values callers set, so the first set of a state reaches the
        // device.
        value = kRenderStateUnknown;
    }
    for (uint32_t& frequency : s.frequencies) {
        frequency = 1;
    }
    // Only index 0 can be bound until SetRenderTargetCount allows more.
    s.targetCount = 1;
    return s;
}

Shadows g_shadows = StartShadows();
qvRenderTargetOps g_targetOps;

GfxDevice* Device() { return qvRenderGetRenderer().device; }
qvRenderBoundResources& Bound() { return qvRenderGetRenderer().bound; }

// Sampler states count from 1 and the words from 0, hence the less one. Nothing is checked here:
// the caller vouches for stage and state.
uint32_t& SamplerWord(int32_t stage, GfxSamplerState state) { return g_shadows.samplers[stage][state - 1]; }

bool ValidStage(int32_t stage) { return stage >= 0 && stage < kGfxTextureStages; }

// Sets one sampler state on the device and in the shadow, whatever the shadow says.
void ForceSampler(GfxDevice& device, int32_t stage, GfxSamplerState state, uint32_t value) {
    device.SetSamplerState(stage, state, value);
    SamplerWord(stage, state) = value;
}

}  // namespace

// Fills the shadow only and calls no device, so it is right only where the device already holds
// the defaults. Afterwards setting state 7 to 0, its table value, is skipped, while setting it to
// 1 is sent. States outside the table become unknown and are sent at their next set.
void qvRenderStateCache::InitRenderStateCache() {
    for (uint32_t& value : g_shadows.renderStates) {
        value = kRenderStateUnknown;
    }
    for (const qvRenderStatePair* pair = kRenderDefaultStates; pair->state != kRenderStateTableEnd; ++pair) {
        g_shadows.renderStates[pair->state] = pair->value;
    }
}

// Drops the target callbacks too, so SetTargetOps must be called again before a target can reach
// the device. The renderer's bound resources are left as they are.
void qvRenderStateCache::ResetShadows() {
    g_shadows = StartShadows();
    g_targetOps = qvRenderTargetOps{};
}

void qvRenderStateCache::SetRenderStateCached(uint32_t state, uint32_t value) {
    // The range test has to come first, as it guards the shadow read beside it.
    if (state >= static_cast<uint32_t>(kRenderStateCount) || g_shadows.renderStates[state] == value) {
        return;
    }
    if (GfxDevice* device = Device()) {
        device->SetRenderState(static_cast<GfxRenderState>(state), value);
    }
    // Recorded even without a device. A device created later has not heard of these values, which
    // is why it is given its states by ResetDeviceState and not through this cached path.
    g_shadows.renderStates[state] = value;
}

// Sends each default whatever the shadow says, since a created or reset device need not match it.
// States outside the table keep both their device value and their shadow.
void qvRenderStateCache::ApplyDefaultRenderStates() {
    GfxDevice* device = Device();
    for (const qvRenderStatePair* pair = kRenderDefaultStates; pair->state != kRenderStateTableEnd; ++pair) {
        if (device) {
            device->SetRenderState(static_cast<GfxRenderState>(pair->state), pair->value);
        }
        g_shadows.renderStates[pair->state] = pair->value;
    }
}

void qvRenderStateCache::SetCullMode(uint32_t cullSetting, bool mirrored) {
    // The mask keeps the row within 0 to 3, so a setting of 6 reads row 2; a mirrored draw takes
    // the row's second column.
    SetRenderStateCached(kGfxStateCullMode, kRenderCullTable[cullSetting & 3][mirrored ? 1 : 0]);
}

void qvRenderStateCache::SetSamplerState(int32_t stage, GfxSamplerState state, uint32_t value) {
    // The stage and state tests must precede SamplerWord, which would otherwise index outside the
    // table.
    if (!ValidStage(stage) || state < kGfxSampAddressU || state > kRenderSamplerWords ||
        SamplerWord(stage, state) == value) {
        return;
    }
    if (GfxDevice* device = Device()) {
        device->SetSamplerState(stage, state, value);
    }
    SamplerWord(stage, state) = value;
}

// One filter serves both minifying and magnifying, and the W address is set to clamp whatever it
// was. A caller that needs other values for W or magnification must set them after this call, as
// BindRenderTarget does when it puts its saved words back.
void qvRenderStateCache::SetSamplerStates(int32_t stage, uint32_t mipFilter, uint32_t filter, uint32_t addressU,
                                          uint32_t addressV) {
    SetSamplerState(stage, kGfxSampAddressU, addressU);
    SetSamplerState(stage, kGfxSampAddressV, addressV);
    SetSamplerState(stage, kGfxSampAddressW, kClamp);
    SetSamplerState(stage, kGfxSampMinFilter, filter);
    SetSamplerState(stage, kGfxSampMagFilter, filter);
    SetSamplerState(stage, kGfxSampMipFilter, mipFilter);
}

// Linear passes only for a chunk whose format is marked filterable, and a null chunk counts as not
// filterable. Point passes for any chunk and other filters are dropped. A refused value leaves the
// earlier filter in place; it does not fall back to point.
void qvRenderStateCache::SetSamplerFilterChecked(const uint8_t* chunk, int32_t stage, GfxSamplerState state,
                                                 uint32_t value) {
    if (value == kGfxFilterLinear) {
        const int32_t format = chunk ? qvRenderBitmap::Format(chunk) : -1;
        const bool filterable = format >= 0 && format < kRenderFormatCount &&
                                (g_shadows.formatCaps[format] & kRenderFormatFilterable);
        if (!filterable) {
            return;
        }
    } else if (value != kGfxFilterPoint) {
        return;
    }
    SetSamplerState(stage, state, value);
}

void qvRenderStateCache::SetTexture(int32_t stage, GfxTexture texture) {
    if (!ValidStage(stage) || Bound().textures[stage].id == texture.id) {
        return;
    }
    if (GfxDevice* device = Device()) {
        device->SetTexture(stage, texture);
    }
    Bound().textures[stage] = texture;
}

// Makes the chunk ready on first use, then binds it; a null chunk unbinds the stage. The device
// texture is read again for the final bind because Create may only just have made it. The chunk is
// noted on each call, even when the stage already holds its texture and SetTexture has nothing to
// send.
void qvRenderStateCache::SetTextureCached(int32_t stage, uint8_t* chunk) {
    if (!chunk) {
        SetTexture(stage, GfxTexture{});
        return;
    }
    if (qvRenderBitmap::DeviceTexture(chunk).id == 0) {
        qvRenderBitmap::Create(chunk);
    }
    if (!qvRenderBitmap::Uploaded(chunk)) {
        qvRenderBitmap::Upload(chunk, false);
    }
    qvRenderSampleWatch::Note(chunk);
    SetTexture(stage, qvRenderBitmap::DeviceTexture(chunk));
}

void qvRenderStateCache::SetStreamSourceCached(int32_t stream, GfxBuffer buffer, uint32_t offset, uint32_t stride) {
    if (stream < 0 || stream >= kGfxStreams) {
        return;
    }
    Stream& shadow = Bound().streams[stream];
    // All three must match: the same buffer at another offset or stride is a new binding.
    if (shadow.buffer.id == buffer.id && shadow.offset == offset && shadow.stride == stride) {
        return;
    }
    if (GfxDevice* device = Device()) {
        device->SetStreamSource(stream, buffer, offset, stride);
    }
    shadow = Stream{buffer, offset, stride};
}

void qvRenderStateCache::SetStreamFrequencyCached(int32_t stream, uint32_t frequency) {
    if (stream < 0 || stream >= kGfxStreams || g_shadows.frequencies[stream] == frequency) {
        return;
    }
    if (GfxDevice* device = Device()) {
        device->SetStreamSourceFreq(stream, frequency);
    }
    g_shadows.frequencies[stream] = frequency;
}

// A stream out of range reports 1, the value streams start with.
uint32_t qvRenderStateCache::StreamFrequency(int32_t stream) {
    return stream >= 0 && stream < kGfxStreams ? g_shadows.frequencies[stream] : 1;
}

void qvRenderStateCache::SetVertexDeclarationCached(GfxVertexDecl declaration) {
    if (Bound().declaration.id == declaration.id) {
        return;
    }
    if (GfxDevice* device = Device()) {
        device->SetVertexDeclaration(declaration);
    }
    Bound().declaration = declaration;
}

GfxVertexDecl qvRenderStateCache::VertexDeclaration() { return Bound().declaration; }

// Differs from ResetStreams in the declaration, which is cleared in the shadow only. The device
// keeps the one it has, and the next real declaration is sent even if it is the same.
void qvRenderStateCache::UnbindStreams() {
    GfxDevice* device = Device();
    for (int32_t stream = 0; stream < kGfxStreams; ++stream) {
        if (device) {
            device->SetStreamSource(stream, GfxBuffer{}, 0, 0);
            device->SetStreamSourceFreq(stream, 1);
        }
        Bound().streams[stream] = Stream{};
        g_shadows.frequencies[stream] = 1;
    }
    Bound().declaration = GfxVertexDecl{};
}

void qvRenderStateCache::SetIndicesCached(GfxBuffer buffer) {
    if (Bound().indices.id == buffer.id) {
        return;
    }
    if (GfxDevice* device = Device()) {
        device->SetIndices(buffer);
    }
    Bound().indices = buffer;
}

namespace {

// A shader through its shadow: a refused one is replaced by none, in the device and in the shadow.
bool SetShaderCached(GfxShader shader, GfxShader& shadow, GfxResult (GfxDevice::*set)(GfxShader)) {
    // Counts as success without asking the device, so asking for no shader after a refusal returns
    // true.
    if (shadow.id == shader.id) {
        return true;
    }
    GfxDevice* device = Device();
    // A missing device counts as a refusal. Unlike the other setters this one then records none,
    // not the wanted shader, so a later request for it is tried again.
    if (!device || (device->*set)(shader) != kGfxOk) {
        if (device) {
            (device->*set)(GfxShader{});
        }
        shadow = GfxShader{};
        return false;
    }
    shadow = shader;
    return true;
}

}  // namespace

bool qvRenderStateCache::SetVertexShaderCached(GfxShader shader) {
    return SetShaderCached(shader, Bound().vertexShader, &GfxDevice::SetVertexShader);
}

bool qvRenderStateCache::SetPixelShaderCached(GfxShader shader) {
    return SetShaderCached(shader, Bound().pixelShader, &GfxDevice::SetPixelShader);
}

// There is one slot for each kind: a second save before the restore overwrites the first.
void qvRenderStateCache::SaveShaders() {
    g_shadows.savedVertexShader = Bound().vertexShader;
    g_shadows.savedPixelShader = Bound().pixelShader;
}

// A kind that had no shader at the save is left with whatever is bound now. Each slot is emptied
// once used, so a second restore does nothing.
void qvRenderStateCache::RestoreShaders() {
    if (g_shadows.savedVertexShader.id != 0) {
        SetVertexShaderCached(g_shadows.savedVertexShader);
        g_shadows.savedVertexShader = GfxShader{};
    }
    if (g_shadows.savedPixelShader.id != 0) {
        SetPixelShaderCached(g_shadows.savedPixelShader);
        g_shadows.savedPixelShader = GfxShader{};
    }
}

void qvRenderStateCache::SetTargetOps(const qvRenderTargetOps& ops) { g_targetOps = ops; }

void qvRenderStateCache::SetRenderTargetCount(uint32_t count) {
    // A larger count is cut to kGfxRenderTargets; a count of 0 makes BindRenderTarget ignore every
    // index. Targets already bound above a lowered count stay in the shadow.
    g_shadows.targetCount = count < static_cast<uint32_t>(kGfxRenderTargets) ? count : kGfxRenderTargets;
}

// With flag bit 0 the target's source texture is drawn into it, point-sampled and clamped from stage 0,
// whose sampler states are put back afterwards.
void qvRenderStateCache::BindRenderTarget(int32_t index, const void* target, uint32_t flags) {
    // A target already bound returns here, so its source is not drawn again even with flag bit 0.
    if (index < 0 || static_cast<uint32_t>(index) >= g_shadows.targetCount || g_shadows.targets[index] == target) {
        return;
    }
    // A null target makes no callback and only empties the shadow slot.
    if (target && g_targetOps.bindSurface) {
        g_targetOps.bindSurface(target, index);
    }
    uint8_t* source = target && (flags & 1) && g_targetOps.sourceTexture ? g_targetOps.sourceTexture(target) : nullptr;
    if (source) {
        // This texture stays bound to stage 0 afterwards; only the sampler words are put back.
        SetTextureCached(0, source);
        uint32_t saved[kRenderSamplerWords];
        for (int32_t word = 0; word < kRenderSamplerWords; ++word) {
            saved[word] = g_shadows.samplers[0][word];
        }
        SetSamplerStates(0, kGfxFilterNone, kGfxFilterPoint, kClamp, kClamp);
        if (g_targetOps.drawSource) {
            g_targetOps.drawSource(target);
        }
        // This call writes the minifying filter into both filters and clamps W, so the two lines
        // below are needed to bring back a W address or magnifying filter that differed.
        SetSamplerStates(0, saved[kGfxSampMipFilter - 1], saved[kGfxSampMinFilter - 1], saved[kGfxSampAddressU - 1],
                         saved[kGfxSampAddressV - 1]);
        SetSamplerState(0, kGfxSampAddressW, saved[kGfxSampAddressW - 1]);
        SetSamplerState(0, kGfxSampMagFilter, saved[kGfxSampMagFilter - 1]);
    }
    // Written last, so the callbacks above still see the former target through GetRenderTarget.
    g_shadows.targets[index] = target;
}

const void* qvRenderStateCache::GetRenderTarget(int32_t index) {
    return index >= 0 && index < kGfxRenderTargets ? g_shadows.targets[index] : nullptr;
}

// Call this when a target is destroyed. A new target at the same address would otherwise look
// bound already and BindRenderTarget would skip it. The device is not touched.
void qvRenderStateCache::ForgetRenderTarget(const void* target) {
    if (!target) {
        return;
    }
    for (int32_t index = 0; index < kGfxRenderTargets; ++index) {
        if (g_shadows.targets[index] == target) {
            g_shadows.targets[index] = nullptr;
        }
        if (g_shadows.postTargets[index] == target) {
            g_shadows.postTargets[index] = nullptr;
        }
    }
}

void qvRenderStateCache::ResolveRenderTargets(bool doIt) {
    if (!doIt || !g_targetOps.resolve) {
        return;
    }
    // Goes through all slots, not just those below the current target count.
    for (const void* target : g_shadows.targets) {
        if (target) {
            g_targetOps.resolve(target);
        }
    }
}

// The viewport is not shadowed: it is set on each call, even when the target was bound already,
// and covers the given size with the full 0 to 1 depth range.
void qvRenderStateCache::BindOutputTarget(const void* target, int32_t width, int32_t height) {
    BindRenderTarget(0, target, 0);
    if (GfxDevice* device = Device()) {
        device->SetViewport(GfxViewport{0, 0, width, height, 0.0f, 1.0f});
    }
}

void qvRenderStateCache::SetMultisampleState(uint32_t value) {
    SetRenderStateCached(kGfxStateMultisampleAntialias, value);
}

// Call it before the post passes change targets or multisampling, as it takes the copies that
// SavedPostTarget and RestoreMultisampleState give back. The sampler states it sets are not saved.
void qvRenderStateCache::PreparePostPasses() {
    for (int32_t stage = 0; stage < kPostPassStages; ++stage) {
        SetSamplerStates(stage, kGfxFilterNone, kGfxFilterPoint, kClamp, kClamp);
    }
    for (int32_t index = 0; index < kGfxRenderTargets; ++index) {
        g_shadows.postTargets[index] = g_shadows.targets[index];
    }
    g_shadows.postMultisample = g_shadows.renderStates[kGfxStateMultisampleAntialias];
}

void qvRenderStateCache::RestoreMultisampleState() { SetMultisampleState(g_shadows.postMultisample); }

const void* qvRenderStateCache::SavedPostTarget(int32_t index) {
    return index >= 0 && index < kGfxRenderTargets ? g_shadows.postTargets[index] : nullptr;
}

void qvRenderStateCache::ResetTextures() {
    GfxDevice* device = Device();
    for (int32_t stage = 0; stage < kGfxTextureStages; ++stage) {
        if (device) {
            device->SetTexture(stage, GfxTexture{});
        }
        Bound().textures[stage] = GfxTexture{};
    }
}

// Clears the streams and the declaration on the device as well as in the shadow, without comparing
// first.
void qvRenderStateCache::ResetStreams() {
    GfxDevice* device = Device();
    for (int32_t stream = 0; stream < kGfxStreams; ++stream) {
        if (device) {
            device->SetStreamSource(stream, GfxBuffer{}, 0, 0);
            device->SetStreamSourceFreq(stream, 1);
        }
        Bound().streams[stream] = Stream{};
        g_shadows.frequencies[stream] = 1;
    }
    if (device) {
        device->SetVertexDeclaration(GfxVertexDecl{});
    }
    Bound().declaration = GfxVertexDecl{};
}

void qvRenderStateCache::ResetIndices() {
    if (GfxDevice* device = Device()) {
        device->SetIndices(GfxBuffer{});
    }
    Bound().indices = GfxBuffer{};
}

void qvRenderStateCache::ResetSamplers() {
    GfxDevice* device = Device();
    for (int32_t stage = 0; stage < kGfxTextureStages; ++stage) {
        // Without a device the sampler shadows keep their values.
        if (!device) {
            break;
        }
        ForceSampler(*device, stage, kGfxSampAddressU, kWrap);
        ForceSampler(*device, stage, kGfxSampAddressV, kWrap);
        ForceSampler(*device, stage, kGfxSampAddressW, kWrap);
        ForceSampler(*device, stage, kGfxSampMinFilter, kGfxFilterLinear);
        ForceSampler(*device, stage, kGfxSampMagFilter, kGfxFilterLinear);
        ForceSampler(*device, stage, kGfxSampMipFilter, kGfxFilterNone);
    }
}

void qvRenderStateCache::ResetShaders() {
    if (GfxDevice* device = Device()) {
        // A refused unbind is tried once more and the second result is ignored; the shadows end at
        // none either way.
        if (device->SetVertexShader(GfxShader{}) != kGfxOk) {
            device->SetVertexShader(GfxShader{});
        }
        if (device->SetPixelShader(GfxShader{}) != kGfxOk) {
            device->SetPixelShader(GfxShader{});
        }
    }
    Bound().vertexShader = GfxShader{};
    Bound().pixelShader = GfxShader{};
}

// Index 0 is never unbound; a refused unbind keeps its shadow. A created or reset device holds its
// back buffer at index 0 whatever was bound there before, so that shadow names no target any more.
void qvRenderStateCache::ResetRenderTargets() {
    GfxDevice* device = Device();
    for (uint32_t index = 1; device && index < g_shadows.targetCount; ++index) {
        if (device->SetRenderTarget(static_cast<int32_t>(index), GfxSurface{}) == kGfxOk) {
            g_shadows.targets[index] = nullptr;
        }
    }
    // With the slot empty, the next BindRenderTarget for index 0 reaches the callback even for the
    // target bound before the reset.
    g_shadows.targets[0] = nullptr;
}

// For a device just created or reset, whose state the shadows can't vouch for. Saved shaders,
// post-pass copies and format capabilities are not part of it.
void qvRenderStateCache::ResetDeviceState() {
    ApplyDefaultRenderStates();
    ResetStreams();
    ResetIndices();
    ResetSamplers();
    ResetTextures();
    ResetShaders();
    ResetRenderTargets();
}

// Overwrites every format's entry, so a value given through SetFormatCaps lasts only if it is set
// after this.
void qvRenderStateCache::ReadFormatCaps() {
    const qvRenderCaps& caps = qvRenderGetCaps();
    for (int32_t format = 0; format < kRenderFormatCount; ++format) {
        const bool usable = caps.TextureBits(format) & kRenderTextureUsable;
        g_shadows.formatCaps[format] = usable ? kRenderFormatFilterable : 0;
    }
}

void qvRenderStateCache::SetFormatCaps(int32_t format, uint8_t caps) {
    if (format >= 0 && format < kRenderFormatCount) {
        g_shadows.formatCaps[format] = caps;
    }
}

uint32_t qvRenderStateCache::RenderState(uint32_t state) {
    // Out of range gives the same answer as a state not set yet.
    return state < static_cast<uint32_t>(kRenderStateCount) ? g_shadows.renderStates[state] : kRenderStateUnknown;
}

uint32_t qvRenderStateCache::SamplerState(int32_t stage, GfxSamplerState state) {
    return ValidStage(stage) && state >= kGfxSampAddressU && state <= kRenderSamplerWords ? SamplerWord(stage, state) : 0;
}

GfxTexture qvRenderStateCache::Texture(int32_t stage) {
    return ValidStage(stage) ? Bound().textures[stage] : GfxTexture{};
}

// Returns the live shadow, not a copy, so its contents change with later stream calls. An index
// out of range gives stream 0.
const qvRenderStateCache::Stream& qvRenderStateCache::StreamOf(int32_t stream) {
    return Bound().streams[stream >= 0 && stream < kGfxStreams ? stream : 0];
}

GfxShader qvRenderStateCache::VertexShader() { return Bound().vertexShader; }
GfxShader qvRenderStateCache::PixelShader() { return Bound().pixelShader; }

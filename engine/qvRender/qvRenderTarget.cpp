/*
 * Creates, binds, fills, resolves and recreates render targets, whose records all stand in one
 * linked list. MakeTarget allocates a record, its constructor links it, and one of the Init
 * functions obtains the surfaces; Delete releases those surfaces before the destructor unlinks the
 * record. Bind compares against the surfaces it last gave the device, so whatever changes the
 * device's bindings elsewhere has to be followed by qvRenderTargetForgetBindings. Around a device
 * reset, qvRenderTargetReleaseAll drops the surfaces but keeps the records, and
 * qvRenderTargetRecreateAll rebuilds them from the sizes, flags and sources stored in each record.
 */
#include "qvRender/qvRenderTarget.h"

#include <cstring>
#include <new>

#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderCaps.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderScreenQuad.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

// Head of the list; the constructor inserts at the front, so a walk meets the newest target first.
qvRenderTarget* g_targets = nullptr;
int32_t g_targetCount = 0;
qvRenderTarget* g_defaultTarget = nullptr;
// What Bind last put at each index, and the depth surface: the device is called only on a change.
GfxSurface g_boundColour[kGfxRenderTargets];
GfxSurface g_boundDepth;

GfxDevice* Device() { return qvRenderGetRenderer().device; }

// Only three creation flags have a state counterpart. kRenderTargetOwnColour is read from
// creationFlags directly, and the back-buffer state is set by InitForBackBuffer alone.
uint32_t StateFlagsOf(uint32_t creation) {
    uint32_t state = 0;
    state |= (creation & kRenderTargetNoDepth) ? kRenderTargetStateNoDepth : 0;
    state |= (creation & kRenderTargetSharedDepth) ? kRenderTargetStateSharedDepth : 0;
    state |= (creation & kRenderTargetRelative) ? kRenderTargetStateRelative : 0;
    return state;
}

float BitsToFloat(uint32_t bits) {
    float value = 0.0f;
    memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t FloatToBits(float value) {
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The multisample index the format allows: the asked one, or none when only that is refused; -1 when
// the format cannot be rendered to at all.
int32_t AllowedMultisample(int32_t format, int32_t multisample) {
    const uint8_t bits = qvRenderGetCaps().SurfaceBits(format);
    if (!(bits & kRenderSurfaceTarget)) {
        return -1;
    }
    // There is no step down to fewer samples: index 2 on a format that offers only two samples
    // yields 0, not 1.
    const bool offered = multisample == 0 || (multisample == 1 && (bits & kRenderSurfaceSamples2)) ||
                         (multisample == 2 && (bits & kRenderSurfaceSamples4));
    return offered ? multisample : 0;
}

int32_t SamplesOf(int32_t multisample) {
    // An index outside the table counts as no multisampling.
    return multisample >= 0 && multisample < kRenderMultisampleCount ? kRenderMultisampleSamples[multisample] : 0;
}

// A texture handle whose "BMAP" chunk is a render target with a device texture, or null.
const uint8_t* TargetBitmap(const qvRenderTexture* texture) {
    const uint8_t* chunk = texture ? texture->bitmap : nullptr;
    // Only the render-target flag is tested; the device texture in the chunk may still be 0.
    // CreateFromTexture and Fill check for that themselves.
    if (!chunk || !(qvSysReadLE32(chunk + kBitmapFlags) & kBitmapRenderTarget)) {
        return nullptr;
    }
    return chunk;
}

// Allocates a record, lets `init` fill it and answers it; on failure the record goes and null is answered.
template <class Init>
qvRenderTarget* MakeTarget(const char* who, Init init) {
    void* memory = qvMemAllocAligned(sizeof(qvRenderTarget), alignof(qvRenderTarget));
    QV_GUARD_RET(qvRenderGetLibrary(), memory != nullptr, nullptr, "%s: no memory for a target record", who);
    // The constructor already links the record into the target list, before init has run. From
    // here on a failure must go through Delete, since freeing the memory alone would leave a
    // dangling list entry.
    qvRenderTarget* target = new (memory) qvRenderTarget;
    if (!init(*target)) {
        QV_LOG_ERR(qvRenderGetLibrary(), "%s: the device side refused the target", who);
        // Also releases what init obtained before it failed, such as a colour surface whose depth
        // surface was then refused.
        qvRenderTarget::Delete(target);
        return nullptr;
    }
    return target;
}

}  // namespace

qvRenderTarget::qvRenderTarget() {
    next = g_targets;
    g_targets = this;
    ++g_targetCount;
}

qvRenderTarget::~qvRenderTarget() {
    // The state cache knows targets by address, so it must drop this one before the memory can be
    // reused for another target.
    qvRenderStateCache::ForgetRenderTarget(this);
    qvRenderGetSceneList().DropClears(this);
    // Walks the links themselves instead of the records, so removing the head needs no case of its
    // own.
    for (qvRenderTarget** link = &g_targets; *link; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            --g_targetCount;
            return;
        }
    }
}

qvRenderTarget* qvRenderTarget::Create(uint32_t width, uint32_t height, int32_t format, int32_t multisample,
                                       uint32_t flags) {
    qvRender& library = qvRenderGetLibrary();
    if (flags & kRenderTargetRelative) {
        // Here width and height hold float bits, so they are decoded before the test. Zero,
        // negative and NaN scales all fail the comparison.
        QV_GUARD_RET(library, BitsToFloat(width) > 0.0f && BitsToFloat(height) > 0.0f, nullptr,
                     "qvRenderTarget::Create: relative size %f x %f", BitsToFloat(width), BitsToFloat(height));
    } else {
        QV_GUARD_RET(library, width != 0 && height != 0, nullptr, "qvRenderTarget::Create: size %u x %u", width,
                     height);
    }
    return MakeTarget("qvRenderTarget::Create", [&](qvRenderTarget& target) {
        return target.InitFromData(width, height, format, multisample, flags);
    });
}

qvRenderTarget* qvRenderTarget::CreateRelative(float scaleX, float scaleY, int32_t format, int32_t multisample,
                                               uint32_t flags) {
    // The added flag is what makes Create and InitFromData read the two integers as scales.
    return Create(FloatToBits(scaleX), FloatToBits(scaleY), format, multisample, flags | kRenderTargetRelative);
}

qvRenderTarget* qvRenderTarget::CreateFor(const void* owner, uint32_t width, uint32_t height, int32_t format,
                                          int32_t multisample, uint32_t flags) {
    // The owner is only required to be present; it is not stored, and the target is made just as
    // by Create.
    QV_GUARD_RET(qvRenderGetLibrary(), owner != nullptr, nullptr, "qvRenderTarget::CreateFor without an owner");
    return Create(width, height, format, multisample, flags);
}

qvRenderTarget* qvRenderTarget::CreateFromDescription(const qvRenderTargetDesc* description, uint32_t flags) {
    QV_GUARD_RET(qvRenderGetLibrary(), description != nullptr, nullptr,
                 "qvRenderTarget::CreateFromDescription without a description");
    // A description's sizes are pixels. With the relative flag left in, 1280 would be read as
    // float bits and give a scale close to zero.
    return Create(description->width, description->height, description->format, description->multisample,
                  flags & ~kRenderTargetRelative);
}

qvRenderTarget* qvRenderTarget::CreateFromTexture(qvRenderTexture* texture, uint32_t flags) {
    const uint8_t* chunk = TargetBitmap(texture);
    QV_GUARD_RET(qvRenderGetLibrary(), chunk != nullptr, nullptr,
                 "qvRenderTarget::CreateFromTexture: not a render-target texture");
    QV_GUARD_RET(qvRenderGetLibrary(), qvSysReadLE32(chunk + kBitmapDeviceTexture) != 0, nullptr,
                 "qvRenderTarget::CreateFromTexture: the texture has no device texture");
    return MakeTarget("qvRenderTarget::CreateFromTexture", [&](qvRenderTarget& target) {
        // Recreate goes by this field to choose InitFromTexture again, and CopySource reads its
        // picture from it.
        target.sourceTexture = texture;
        return target.InitFromTexture(texture, flags);
    });
}

qvRenderTarget* qvRenderTarget::CreateFromTextureFor(const void* owner, qvRenderTexture* texture, uint32_t flags) {
    QV_GUARD_RET(qvRenderGetLibrary(), owner != nullptr, nullptr,
                 "qvRenderTarget::CreateFromTexture without an owner");
    return CreateFromTexture(texture, flags);
}

qvRenderTarget* qvRenderTarget::CreateAliasOf(qvRenderTarget* source, uint32_t flags) {
    QV_GUARD_RET(qvRenderGetLibrary(), source != nullptr, nullptr, "qvRenderTarget::CreateAliasOf without a source");
    return MakeTarget("qvRenderTarget::CreateAliasOf",
                      [&](qvRenderTarget& target) { return target.InitAlias(source, flags); });
}

void qvRenderTarget::Delete(qvRenderTarget* target) {
    if (!target) {
        return;
    }
    // The destructor does not release surfaces, so this has to come first. The record was built by
    // placement new in aligned memory, hence the explicit destructor call and qvMemFree instead of
    // delete.
    target->ReleaseSurfaces();
    target->~qvRenderTarget();
    qvMemFree(target);
}

bool qvRenderTarget::AttachTexture(qvRenderTarget* target, qvRenderTexture* texture) {
    // A null texture is accepted and detaches the current one. A texture that is not a render
    // target is refused, and the earlier attachment stays.
    if (!target || (texture && !TargetBitmap(texture))) {
        return false;
    }
    target->attached = texture;
    return true;
}

// Settles the depth surface in one of three ways: none, borrowed from the common one, or created
// at the target's own size. The sample count is that of the colour surface, because the device
// needs both to match when they are bound together.
bool qvRenderTarget::MakeDepth(int32_t samples) {
    if (creationFlags & kRenderTargetNoDepth) {
        return true;
    }
    if (creationFlags & kRenderTargetSharedDepth) {
        depth = qvRenderTargetCommonDepth();
        ownsDepth = 0;
        // Fails the whole target when there is nothing to share, as when the common depth is
        // switched off and no default target exists yet.
        return depth.id != 0;
    }
    const GfxFormat depthFormat = qvRenderFormatToDevice(qvRenderGetDeviceSettings().depthFormat);
    if (Device()->CreateDepthStencilSurface(static_cast<int32_t>(width), static_cast<int32_t>(height), depthFormat,
                                            samples, &depth) != kGfxOk) {
        depth = GfxSurface{};
        return false;
    }
    ownsDepth = 1;
    return true;
}

bool qvRenderTarget::InitFromData(uint32_t widthOrScale, uint32_t heightOrScale, int32_t wantedFormat,
                                  int32_t wantedMultisample, uint32_t flags) {
    GfxDevice* device = Device();
    if (!device) {
        return false;
    }
    const int32_t allowed = AllowedMultisample(wantedFormat, wantedMultisample);
    // A format that cannot be rendered to ends creation here, while a refused sample count only
    // lowers it to none.
    if (allowed < 0) {
        return false;
    }
    const int32_t usedFormat =
        qvRenderFormatToDevice(wantedFormat) == kGfxFormatUnknown ? kRenderTargetFallbackFormat : wantedFormat;
    creationFlags = flags;
    stateFlags = StateFlagsOf(flags);
    if (flags & kRenderTargetRelative) {
        scaleX = BitsToFloat(widthOrScale);
        scaleY = BitsToFloat(heightOrScale);
        const qvRenderer& renderer = qvRenderGetRenderer();
        // The fraction is cut off, not rounded: a scale of 0.25 on a screen 1366 wide gives 341.5
        // and so 341.
        width = static_cast<uint32_t>(static_cast<float>(renderer.ScreenWidth()) * scaleX);
        height = static_cast<uint32_t>(static_cast<float>(renderer.ScreenHeight()) * scaleY);
    } else {
        width = widthOrScale;
        height = heightOrScale;
        // Marks a size given in pixels; a relative target's scales are positive.
        scaleX = scaleY = -1.0f;
    }
    format = usedFormat;
    // The record keeps the format and multisample index really used, so Recreate asks for these
    // and not for the first request.
    multisample = allowed;
    if (device->CreateRenderTarget(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                   qvRenderFormatToDevice(usedFormat), SamplesOf(allowed), &colour) != kGfxOk) {
        colour = GfxSurface{};
        return false;
    }
    created = 1;
    // Set before the depth surface is tried, so that if MakeDepth fails, Delete still releases the
    // colour surface.
    ownsColour = true;
    return MakeDepth(SamplesOf(allowed));
}

bool qvRenderTarget::InitFromTexture(qvRenderTexture* texture, uint32_t flags) {
    GfxDevice* device = Device();
    const uint8_t* chunk = TargetBitmap(texture);
    if (!device || !chunk) {
        return false;
    }
    width = qvSysReadLE16(chunk + kBitmapWidth);
    height = qvSysReadLE16(chunk + kBitmapHeight);
    format = static_cast<int32_t>(qvSysReadLE32(chunk + kBitmapFormat));
    // The colour surface is a level of the texture itself, which has no multisampling; the depth
    // surface below is made without samples to match.
    multisample = 0;
    creationFlags = flags;
    stateFlags = StateFlagsOf(flags);
    // The texture drawn into is also the attached one from the start, so Fill, ResolveToTexture
    // and DrawToScreen work without a call to AttachTexture.
    attached = texture;
    if (device->GetTextureSurface(GfxTexture{qvSysReadLE32(chunk + kBitmapDeviceTexture)}, 0, &colour) != kGfxOk) {
        colour = GfxSurface{};
        return false;
    }
    created = 1;
    // The surface handle obtained for the level is released by this target; the texture is not.
    ownsColour = true;
    return MakeDepth(0);
}

bool qvRenderTarget::InitAlias(qvRenderTarget* from, uint32_t flags) {
    width = from->width;
    height = from->height;
    format = from->format;
    multisample = from->multisample;
    creationFlags = flags;
    stateFlags = StateFlagsOf(flags);
    // The surfaces are borrowed by copying their handles. With both ownership marks off, releasing
    // the alias only forgets them.
    colour = from->colour;
    depth = from->depth;
    ownsColour = false;
    ownsDepth = 0;
    created = from->created;
    // Recreate reads the source again through this pointer, so the source must outlive its
    // aliases.
    source = from;
    if (!(flags & kRenderTargetOwnColour)) {
        return true;
    }
    // What is drawn apart from the source's picture, tested against the source's depth. Its colour
    // surface is made when the target is first bound or filled: a pass that is off until the game
    // turns it on costs no surface of the source's size before it draws.
    colour = GfxSurface{};
    // InitAlias also runs from Recreate, so a surface refused earlier gets a new try after a
    // reset.
    colourRefused = false;
    created = Device() != nullptr ? 1 : 0;
    return created != 0;
}

// Creates an alias's own colour surface on first use and answers whether the target has a colour
// surface at all. Targets that have one return true at once, which lets Bind, Fill and
// ResolveToTexture call this without asking what kind of target it is.
bool qvRenderTarget::MakeOwnColour() {
    if (colour.id != 0 || !source || !(creationFlags & kRenderTargetOwnColour) || colourRefused) {
        return colour.id != 0;
    }
    GfxDevice* device = Device();
    // Size and sample count were copied from the source, so the new surface fits the source's
    // depth surface that it is used with.
    if (!device || device->CreateRenderTarget(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                              qvRenderFormatToDevice(format), SamplesOf(multisample),
                                              &colour) != kGfxOk) {
        colour = GfxSurface{};
        colourRefused = true;  // asked again after the next reset, not at every bind
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderTarget: the device refuses a %u x %u colour surface for an alias",
                   width, height);
        return false;
    }
    ownsColour = true;
    return true;
}

bool qvRenderTarget::InitForBackBuffer() {
    GfxDevice* device = Device();
    if (!device || device->GetBackBuffer(&colour) != kGfxOk || device->GetDepthStencilSurface(&depth) != kGfxOk) {
        // Both handles are cleared even if only the depth query failed, so a half-filled target is
        // never bound.
        colour = depth = GfxSurface{};
        return false;
    }
    const qvRenderer& renderer = qvRenderGetRenderer();
    width = static_cast<uint32_t>(renderer.ScreenWidth());
    height = static_cast<uint32_t>(renderer.ScreenHeight());
    format = qvRenderFormatFromDevice(renderer.params.backBufferFormat);
    multisample = 0;
    for (int32_t i = 0; i < kRenderMultisampleCount; ++i) {
        // Turns the device's sample count back into a table index; a count that is not in the
        // table leaves 0.
        multisample = kRenderMultisampleSamples[i] == renderer.params.multisampleSamples ? i : multisample;
    }
    stateFlags = kRenderTargetStateBackBuffer;
    // Both surfaces belong to the device, so ReleaseSurfaces forgets them without a release call.
    ownsColour = false;
    ownsDepth = 0;
    created = 1;
    return true;
}

void qvRenderTarget::ReleaseSurfaces() {
    GfxDevice* device = Device();
    for (int32_t i = 0; i < kGfxRenderTargets; ++i) {
        // Drops the remembered binding while the handle is still known. If a later surface came
        // with the same id, Bind would otherwise take it for already bound and skip the device
        // call.
        if (colour.id != 0 && g_boundColour[i].id == colour.id) {
            g_boundColour[i] = GfxSurface{};
        }
    }
    if (depth.id != 0 && g_boundDepth.id == depth.id) {
        g_boundDepth = GfxSurface{};
    }
    if (device && ownsColour) {
        device->ReleaseSurface(colour);
    }
    if (device && ownsDepth) {
        device->ReleaseSurface(depth);
    }
    // Only handles and ownership marks are cleared; size, scales, format, flags and sources stay
    // for Recreate. A second call finds nothing owned and releases nothing twice.
    colour = depth = GfxSurface{};
    ownsColour = false;
    ownsDepth = 0;
    created = 0;
}

bool qvRenderTarget::Recreate() {
    // The order of these tests matters: the back buffer and the targets with a source ignore the
    // stored size, so they must be picked out before the cases that create a surface from it.
    if (stateFlags & kRenderTargetStateBackBuffer) {
        return InitForBackBuffer();
    }
    if (source) {
        // Copies the source's present handles and size, so the source has to be recreated first.
        return InitAlias(source, creationFlags);
    }
    if (sourceTexture) {
        return InitFromTexture(sourceTexture, creationFlags);
    }
    if (creationFlags & kRenderTargetRelative) {
        // Passes the scales and not the old size, so the target follows the screen: at 0.5 it is
        // 960 wide on a 1920 screen and 640 wide after a change to 1280.
        return InitFromData(FloatToBits(scaleX), FloatToBits(scaleY), format, multisample, creationFlags);
    }
    return InitFromData(width, height, format, multisample, creationFlags);
}

void qvRenderTarget::Bind(int32_t index) {
    qvRenderer& renderer = qvRenderGetRenderer();
    GfxDevice* device = renderer.device;
    if (!device || index < 0 || index >= kGfxRenderTargets) {
        return;
    }
    boundIndex = index;
    MakeOwnColour();
    // The shadow is updated only when the device accepts the surface, so a failed call is tried
    // again at the next bind.
    if (colour.id != g_boundColour[index].id && device->SetRenderTarget(index, colour) == kGfxOk) {
        g_boundColour[index] = colour;
    }
    // The device has one depth surface for all colour targets, so only index 0 sets it. A target
    // without depth leaves the earlier surface bound.
    if (index == 0 && depth.id != 0 && depth.id != g_boundDepth.id &&
        device->SetDepthStencilSurface(depth) == kGfxOk) {
        g_boundDepth = depth;
    }
    // Set at every bind, even with unchanged surfaces: a viewport narrowed by earlier drawing, or
    // reset by the device on a target change, gives way to the whole target.
    renderer.viewport = GfxViewport{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), 0.0f, 1.0f};
    device->SetViewport(renderer.viewport);
    // Written at every bind, and kept in the state shadow so that a later cached set is not skipped.
    const uint32_t antialias = multisample != 0 ? 1u : 0u;
    // Read before the cached set, which changes the shadow. When the shadow already matches, the
    // cached set makes no device call and the direct one below is needed; otherwise the cached set
    // has done it.
    const bool shadowed = qvRenderStateCache::RenderState(kGfxStateMultisampleAntialias) == antialias;
    qvRenderStateCache::SetRenderStateCached(kGfxStateMultisampleAntialias, antialias);
    if (shadowed) {
        device->SetRenderState(kGfxStateMultisampleAntialias, antialias);
    }
}

void qvRenderTarget::Fill(const uint8_t colourBytes[4], const GfxRect* rect) {
    GfxDevice* device = Device();
    const uint8_t* chunk = TargetBitmap(attached);
    // Without an attached render-target texture nothing is filled, not even the target's own
    // colour surface.
    if (!device || !chunk || qvSysReadLE32(chunk + kBitmapDeviceTexture) == 0) {
        return;
    }
    // Reorders red, green, blue, alpha bytes into one ARGB word: {0x10, 0x20, 0x30, 0xFF} becomes
    // 0xFF102030.
    const uint32_t argb = static_cast<uint32_t>(colourBytes[3]) << 24 | static_cast<uint32_t>(colourBytes[0]) << 16 |
                          static_cast<uint32_t>(colourBytes[1]) << 8 | colourBytes[2];
    GfxSurface level;
    if (device->GetTextureSurface(GfxTexture{qvSysReadLE32(chunk + kBitmapDeviceTexture)}, 0, &level) != kGfxOk) {
        return;
    }
    device->ColorFill(level, rect, argb);
    MakeOwnColour();
    // The target may draw into a surface apart from the texture, and then both are filled so that
    // they agree. Equal ids mean it is the same surface, which is filled once.
    if (colour.id != 0 && colour.id != level.id) {
        device->ColorFill(colour, rect, argb);
    }
    device->ReleaseSurface(level);
}

void qvRenderTarget::ResolveToTexture(int32_t level) {
    GfxDevice* device = Device();
    const uint8_t* chunk = TargetBitmap(attached);
    // MakeOwnColour may create the surface at this point, so an alias can be resolved before its
    // first bind.
    if (!device || !chunk || !MakeOwnColour()) {
        return;
    }
    GfxSurface surface;
    if (device->GetTextureSurface(GfxTexture{qvSysReadLE32(chunk + kBitmapDeviceTexture)}, level, &surface) !=
        kGfxOk) {
        return;
    }
    // A target that draws straight into its texture has nothing to copy, and a surface cannot be
    // stretched onto itself.
    if (surface.id != colour.id) {
        device->StretchRect(colour, surface);
    }
    device->ReleaseSurface(surface);
}

// Draws the source texture's picture over this target with the shared quad. It binds neither the
// target nor the texture itself, so the caller sees to that first. False covers a failed draw as
// well as the case where no copy is needed.
bool qvRenderTarget::CopySource() {
    GfxDevice* device = Device();
    const uint8_t* chunk = sourceTexture ? sourceTexture->bitmap : nullptr;
    const uint32_t texture = chunk ? qvSysReadLE32(chunk + kBitmapDeviceTexture) : 0;
    if (!device || texture == 0 || colour.id == 0) {
        return false;
    }
    GfxSurface level;
    if (device->GetTextureSurface(GfxTexture{texture}, 0, &level) == kGfxOk) {
        const bool same = level.id == colour.id;
        device->ReleaseSurface(level);
        // The target's surface is the texture's own top level: the picture is already there, and
        // drawing it would sample the surface being written.
        if (same) {
            return false;
        }
    }
    // The quad is shared with the effect passes: what they set is put back.
    qvRenderScreenQuad& quad = qvRenderGetScreenQuad();
    qvRenderShaderRecord* const vertex = quad.VertexRecord();
    qvRenderShaderRecord* const pixel = quad.PixelRecord();
    const qvRenderQuadState state = quad.GetState();
    const qvMathVec param = quad.param;
    quad.SetShaders(nullptr, nullptr);
    quad.SetState(nullptr);
    quad.SetParam(static_cast<float>(width), static_cast<float>(height));
    const bool drawn = quad.DrawQuad(false, 0);
    // Put back whether or not the draw succeeded, so an effect pass finds its shaders, state and
    // parameter unchanged.
    quad.SetShaders(vertex, pixel);
    quad.SetState(&state);
    quad.param = param;
    return drawn;
}

// Releases surfaces only; the records stay linked so that they can be recreated. The order does
// not matter, since aliases own none of the surfaces they borrow.
void qvRenderTargetReleaseAll() {
    for (qvRenderTarget* target = g_targets; target; target = target->next) {
        target->ReleaseSurfaces();
    }
    qvRenderTargetForgetBindings();
}

// Three passes, so that what a target shares exists before it: back buffers, the others without a
// source, then the aliases.
bool qvRenderTargetRecreateAll() {
    bool all = true;
    for (int32_t pass = 0; pass < 3; ++pass) {
        for (qvRenderTarget* target = g_targets; target; target = target->next) {
            const bool backBuffer = (target->stateFlags & kRenderTargetStateBackBuffer) != 0;
            const int32_t kind = backBuffer ? 0 : (target->source ? 2 : 1);
            if (kind == pass) {
                // Recreate stands on the left of the && so that it runs for each target even after
                // one has failed.
                all = target->Recreate() && all;
            }
        }
    }
    // Must come last: it takes the default target's new handles as the surfaces the reset device
    // has bound.
    qvRenderTargetForgetBindings();
    return all;
}

qvRenderTarget* qvRenderTargetFirst() { return g_targets; }
int32_t qvRenderTargetCount() { return g_targetCount; }
qvRenderTarget* qvRenderGetDefaultTarget() { return g_defaultTarget; }

bool qvRenderMakeDefaultTarget() {
    if (g_defaultTarget) {
        return true;
    }
    g_defaultTarget = MakeTarget("qvRenderMakeDefaultTarget", [](qvRenderTarget& target) {
        return target.InitForBackBuffer();
    });
    // Needed on success to note the back buffer as bound, so that binding the default target first
    // makes no needless surface call.
    qvRenderTargetForgetBindings();
    return g_defaultTarget != nullptr;
}

void qvRenderDeleteDefaultTarget() {
    qvRenderTarget::Delete(g_defaultTarget);
    g_defaultTarget = nullptr;
}

namespace {
GfxSurface g_commonDepth;
}  // namespace

bool qvRenderCommonDepthCreate() {
    const qvRenderConfig& config = qvRenderGetLibrary().config;
    // True also when the common depth is not configured or already exists, so repeated calls are
    // harmless.
    if (!config.commonDepth || g_commonDepth.id != 0) {
        return true;
    }
    GfxDevice* device = Device();
    const qvRenderDeviceSettings& settings = qvRenderGetDeviceSettings();
    // A configured maximum wins over the device's size, one dimension at a time: width 0 with a
    // device 1280 wide gives 1280. The surface must be at least as large as each target that
    // shares it.
    const int32_t width = config.maxSurfaceWidth ? static_cast<int32_t>(config.maxSurfaceWidth) : settings.width;
    const int32_t height = config.maxSurfaceHeight ? static_cast<int32_t>(config.maxSurfaceHeight) : settings.height;
    if (!device || device->CreateDepthStencilSurface(width, height, kGfxFormatD24S8, 0, &g_commonDepth) != kGfxOk) {
        g_commonDepth = GfxSurface{};
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderCommonDepthCreate: the device refuses a %d x %d depth surface", width,
                   height);
        return false;
    }
    return true;
}

void qvRenderCommonDepthRelease() {
    if (g_commonDepth.id != 0 && Device()) {
        Device()->ReleaseSurface(g_commonDepth);
    }
    // Cleared even when there is no device to release it on; a stale id would make the next create
    // take the surface as existing.
    g_commonDepth = GfxSurface{};
}

GfxSurface qvRenderTargetCommonDepth() {
    // Targets may be made again before the reset hooks run: the surface is made on first demand too.
    if (qvRenderGetLibrary().config.commonDepth) {
        qvRenderCommonDepthCreate();
        // If creation was refused this is an empty surface, which MakeDepth reports as a failure.
        return g_commonDepth;
    }
    return g_defaultTarget ? g_defaultTarget->depth : GfxSurface{};
}

// After a device is made or reset the back buffer and its depth surface are what is bound.
void qvRenderTargetForgetBindings() {
    for (GfxSurface& surface : g_boundColour) {
        surface = GfxSurface{};
    }
    g_boundDepth = GfxSurface{};
    if (g_defaultTarget) {
        // Only index 0 and the depth have something bound after a reset; the other indices stay
        // empty, so their first bind reaches the device.
        g_boundColour[0] = g_defaultTarget->colour;
        g_boundDepth = g_defaultTarget->depth;
    }
}

// Draws the attached texture as a quad of the target's size onto whatever is bound at the time.
// The target itself is not bound here.
bool qvRenderTarget::DrawToScreen() {
    uint8_t* chunk = attached ? attached->bitmap : nullptr;
    if (!chunk) {
        return false;
    }
    qvRenderStateCache::SetTextureCached(0, chunk);
    const GfxSamplerState saved[4] = {kGfxSampAddressU, kGfxSampAddressV, kGfxSampMinFilter, kGfxSampMipFilter};
    uint32_t values[4];
    for (int32_t i = 0; i < 4; ++i) {
        // Read from the shadow before the point and clamp settings below overwrite it.
        values[i] = qvRenderStateCache::SamplerState(0, saved[i]);
    }
    qvRenderStateCache::SetSamplerStates(0, kGfxFilterNone, kGfxFilterPoint, kGfxAddressClamp, kGfxAddressClamp);
    qvRenderScreenQuad& quad = qvRenderGetScreenQuad();
    quad.SetParam(static_cast<float>(width), static_cast<float>(height));
    const bool drawn = quad.Draw(false, false, false, kRenderQuadNoStencil);
    // The array is ordered U, V, minification, mip, while the call takes mip, filter, U, V; hence
    // the crossed indices.
    qvRenderStateCache::SetSamplerStates(0, values[3], values[2], values[0], values[1]);
    return drawn;
}

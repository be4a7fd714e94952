// Render-target and depth surfaces of the OpenGL device. Every surface is a renderbuffer or a level of
// a render-target texture; the surfaces bound at the four target indices and the depth surface make one
// draw framebuffer, which the back buffer joins like any other surface. Fills and copies go through two
// scratch framebuffers. Rectangles are in the device's rows, top first, which are GL's rows here.

#include <algorithm>
#include <climits>
#include <vector>

#include "gfx/GfxDeviceGLLocal.h"

namespace {

// The device's own surfaces, beside the made ones numbered from 1.
constexpr uint32_t kBackBufferSurface = 0xFFFFFF00u;
constexpr uint32_t kBackDepthSurface = 0xFFFFFF01u;
constexpr uint32_t kSurfaceBytesPerPixel = 4;  // surfaces count as 32-bit against the video memory

GLenum DepthAttachment(GfxFormat format) {
    return HasStencil(format) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

// Textures of these formats read alpha 1 whatever their levels store.
bool ReadsOpaque(GfxFormat format) { return format == kGfxFormatX8R8G8B8 || format == kGfxFormatX1R5G5B5; }

// Whether a fill of a storage's known clear colour stores what a copy out of it into one of the other
// storage format would: one storage format carries the bits over; a four-channel floating-point or
// 16-bit storage gives an eight-bit one back the clear's colour, which is given in eight bits a channel
// (the wider storage holds each within a quarter of a step, and the copy rounds to the nearest step).
// An eight-bit storage gives a half-float one each level over 255 rounded to the nearest half, as a fill
// of the same colour does: no level lies near enough to a halfway point between two halves for the
// rounding of the float in between to tell.
bool FillKeepsTheCopiedBits(GLenum from, GLenum to) {
    if (from == 0) {
        return false;
    }
    return from == to || ((from == GL_RGBA16F || from == GL_RGBA32F || from == GL_RGBA16) && to == GL_RGBA8) ||
           (from == GL_RGBA8 && to == GL_RGBA16F);
}

}  // namespace

void GfxDeviceGL::Attach(GLenum target, GLenum attachment, const SurfaceRecord* surface) {
    if (surface && surface->texture != 0) {
        MakeTextureStorage(surface->texture);
        glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, surface->texture, surface->level);
    } else {
        glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, surface ? surface->renderbuffer : 0);
    }
}

void GfxDeviceGL::AttachColourOnly(GLenum target, GLuint framebuffer, const SurfaceRecord& surface) {
    glBindFramebuffer(target, framebuffer);
    Attach(target, GL_COLOR_ATTACHMENT0, &surface);
    glFramebufferRenderbuffer(target, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
}

// GL's row 0 is the device's top row in our framebuffers: the rows come out in the device's order.
void ReadFramebufferRows(GLuint framebuffer, int32_t width, int32_t height, uint8_t* pixels, int32_t pitch) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, pitch / 4);
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

bool GfxDeviceGL::DescribeSurface(uint32_t id, SurfaceRecord* out) const {
    if (id == kBackBufferSurface || (id == kBackDepthSurface && backDepth != 0)) {
        const bool depth = id == kBackDepthSurface;
        *out = SurfaceRecord{0,
                             params.backBufferWidth,
                             params.backBufferHeight,
                             depth ? params.depthStencilFormat : params.backBufferFormat,
                             params.multisampleSamples,
                             depth ? backDepth : backColour,
                             depth};
        return true;
    }
    if (id == 0 || id > surfaces.size() || !surfaces[id - 1].Live()) {
        return false;
    }
    *out = surfaces[id - 1];
    return true;
}

int32_t GfxDeviceGL::TargetWidth() const {
    SurfaceRecord target;
    return DescribeSurface(boundTargets[0], &target) ? target.width : params.backBufferWidth;
}

int32_t GfxDeviceGL::TargetHeight() const {
    SurfaceRecord target;
    return DescribeSurface(boundTargets[0], &target) ? target.height : params.backBufferHeight;
}

GfxFormat GfxDeviceGL::TargetDepthFormat() const {
    SurfaceRecord depth;
    return DescribeSurface(boundDepth, &depth) ? depth.format : kGfxFormatUnknown;
}

// The bound depth-stencil surface as the draws see it: only one at least as large as every bound colour
// target and of their samples. A target without depth of its own keeps the previous one bound; a smaller
// one would cut every draw and clear down to its size, where the surface is not there at all for the
// targets it cannot cover, and one of other samples (a multisampled target's, left bound) would leave the
// framebuffer incomplete, so that nothing is drawn at all.
bool GfxDeviceGL::DescribeDrawDepth(SurfaceRecord* out) const {
    if (!DescribeSurface(boundDepth, out)) {
        return false;
    }
    SurfaceRecord target;
    for (int32_t i = 0; i < kGfxRenderTargets; ++i) {
        if (DescribeSurface(boundTargets[i], &target) &&
            (target.width > out->width || target.height > out->height || target.samples != out->samples)) {
            return false;
        }
    }
    return true;
}

// Only the attachments that differ from what the framebuffer holds are changed: each change makes the
// driver check the framebuffer again, and the targets are bound again after every fill and copy.
void GfxDeviceGL::BindDrawTarget() {
    if (drawFramebuffer == 0) {
        glGenFramebuffers(1, &drawFramebuffer);
        ForgetDrawAttachments();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    bool coloursChanged = false;
    GLenum drawBuffers[kGfxRenderTargets];
    for (int32_t i = 0; i < kGfxRenderTargets; ++i) {
        SurfaceRecord target;
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
        const bool bound = DescribeSurface(boundTargets[i], &target);
        const DrawAttachment wanted{bound ? target.Storage() : GfxStorageKey{}, bound ? attachment : GL_NONE};
        drawBuffers[i] = wanted.point;
        if (drawAttachments[i] != wanted) {
            glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
            Attach(GL_FRAMEBUFFER, attachment, bound ? &target : nullptr);
            drawAttachments[i] = wanted;
            coloursChanged = true;
        }
    }
    if (coloursChanged) {
        glDrawBuffers(kGfxRenderTargets, drawBuffers);
    }
    SurfaceRecord depth;
    const bool depthBound = DescribeDrawDepth(&depth);
    const DrawAttachment wanted{depthBound ? depth.Storage() : GfxStorageKey{},
                                depthBound ? DepthAttachment(depth.format) : GL_NONE};
    DrawAttachment& attached = drawAttachments[kGfxRenderTargets];
    if (attached != wanted) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        if (depthBound) {
            Attach(GL_FRAMEBUFFER, wanted.point, &depth);
        }
        attached = wanted;
    }
}

// Storage deleted while attached leaves the framebuffer (or stays there unnamed), and a new object may
// take its name: everything is attached afresh at the next bind.
void GfxDeviceGL::ForgetDrawAttachments() {
    for (DrawAttachment& attachment : drawAttachments) {
        attachment = DrawAttachment{GfxStorageKey{}, kUnknownAttachment};
    }
}

bool GfxDeviceGL::DrawUsesDepth() {
    if (glIsEnabled(GL_STENCIL_TEST) == GL_TRUE) {
        return true;
    }
    if (glIsEnabled(GL_DEPTH_TEST) != GL_TRUE) {
        return false;
    }
    GLboolean writes = GL_TRUE;
    GLint function = GL_LESS;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
    glGetIntegerv(GL_DEPTH_FUNC, &function);
    return writes == GL_TRUE || function != GL_ALWAYS;
}

uint32_t GfxDeviceGL::DepthAspectsWritten() {
    uint32_t aspects = 0;
    if (glIsEnabled(GL_DEPTH_TEST) == GL_TRUE) {
        GLboolean writes = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
        aspects |= writes == GL_TRUE ? kGfxClearDepth : 0;
    }
    if (glIsEnabled(GL_STENCIL_TEST) == GL_TRUE) {
        GLint front = 0;
        GLint back = 0;
        glGetIntegerv(GL_STENCIL_WRITEMASK, &front);
        glGetIntegerv(GL_STENCIL_BACK_WRITEMASK, &back);
        aspects |= ((front | back) & 0xFF) != 0 ? kGfxClearStencil : 0;
    }
    return aspects;
}

void GfxDeviceGL::TargetsDrawnInto(bool depthUsed) {
    SurfaceRecord surface;
    // A copy still waiting is made before a draw samples its texture or writes either of its ends.
    if (!pendingCopies.Empty()) {
        for (const GLuint texture : stageTextures) {
            MakeCopiesIntoTexture(texture);
        }
        for (int32_t i = 0; i < kGfxRenderTargets; ++i) {
            if (DescribeSurface(boundTargets[i], &surface)) {
                MakeCopies(pendingCopies.TakeTouching(surface.Storage()));
            }
        }
    }
    if (depthUsed && DescribeDrawDepth(&surface)) {
        MakePendingClear(surface);
    }
    for (int32_t i = 0; i < kGfxRenderTargets; ++i) {
        if (DescribeSurface(boundTargets[i], &surface)) {
            if (alphaFixes.Settle(surface.Storage())) {
                FillBoundAlpha(i);
            }
            cleared.Written(surface.Storage(), kGfxClearTarget);
        }
    }
    const uint32_t written = depthUsed ? DepthAspectsWritten() : 0;
    if (written != 0 && DescribeDrawDepth(&surface)) {
        int32_t width = 0;
        int32_t height = 0;
        DrawArea(&width, &height);
        cleared.WrittenWithin(surface.Storage(), written, width, height);
    }
}

void GfxDeviceGL::DrawArea(int32_t* width, int32_t* height) const {
    int32_t w = INT32_MAX;
    int32_t h = INT32_MAX;
    SurfaceRecord surface;
    for (int32_t i = 0; i < kGfxRenderTargets; ++i) {
        if (DescribeSurface(boundTargets[i], &surface)) {
            w = std::min(w, surface.width);
            h = std::min(h, surface.height);
        }
    }
    if (DescribeDrawDepth(&surface)) {
        w = std::min(w, surface.width);
        h = std::min(h, surface.height);
    }
    *width = w == INT32_MAX ? 0 : w;
    *height = h == INT32_MAX ? 0 : h;
}

void GfxDeviceGL::ClearBeyond(const SurfaceRecord& depth, int32_t width, int32_t height, GLbitfield bits) {
    if (scratchFramebuffers[0] == 0) {
        glGenFramebuffers(2, scratchFramebuffers);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, scratchFramebuffers[0]);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    Attach(GL_DRAW_FRAMEBUFFER, DepthAttachment(depth.format), &depth);
    glDrawBuffer(GL_NONE);
    ClearOutside(width, height, depth.width, depth.height, bits);
    Attach(GL_DRAW_FRAMEBUFFER, DepthAttachment(depth.format), nullptr);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
}

void GfxDeviceGL::ClearOutside(int32_t innerWidth, int32_t innerHeight, int32_t width, int32_t height,
                               GLbitfield bits) {
    glEnable(GL_SCISSOR_TEST);
    if (innerWidth < width) {
        glScissor(innerWidth, 0, width - innerWidth, height);
        glClear(bits);
    }
    if (innerHeight < height && innerWidth > 0) {
        glScissor(0, innerHeight, std::min(innerWidth, width), height - innerHeight);
        glClear(bits);
    }
    glDisable(GL_SCISSOR_TEST);
}

void GfxDeviceGL::MakePartlyMadeClear(const SurfaceRecord& depth, uint32_t replacing) {
    GfxClearValues values;
    int32_t madeWidth = 0;
    int32_t madeHeight = 0;
    const uint32_t pending = cleared.Pending(depth.Storage(), &values, &madeWidth, &madeHeight);
    if ((pending & ~replacing) == 0 || (madeWidth == 0 && madeHeight == 0)) {
        return;
    }
    const DepthClearScope state(values);
    ClearBeyond(depth, madeWidth, madeHeight, DepthClearScope::Bits(pending));
    BindDrawTarget();
    cleared.Made(depth.Storage());
}

void GfxDeviceGL::ResetTargets() {
    boundTargets[0] = kBackBufferSurface;
    for (int32_t i = 1; i < kGfxRenderTargets; ++i) {
        boundTargets[i] = 0;
    }
    boundDepth = backDepth != 0 ? kBackDepthSurface : 0;
    BindDrawTarget();
}

GfxResult GfxDeviceGL::MakeSurface(int32_t width, int32_t height, GfxFormat format, int32_t samples, bool depth,
                                   GfxSurface* out) {
    if (!out || width <= 0 || height <= 0 || !owner.Serves(format, depth ? kRoleDepth : kRoleTarget) || samples < 0 ||
        samples > info.maxSamples) {
        return kGfxInvalidCall;
    }
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * kSurfaceBytesPerPixel;
    if (width > info.maxTextureSize || height > info.maxTextureSize ||
        surfaceBytes + BookedBufferBytes() + bytes > info.videoMemory) {
        return kGfxOutOfVideoMemory;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    const GLuint renderbuffer = MakeRenderbuffer(kFormats[format].internal, samples, width, height);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteRenderbuffers(1, &renderbuffer);
        return kGfxOutOfVideoMemory;
    }
    cleared.Released(GfxStorageKey{renderbuffer});  // a new storage: what it holds is not known
    alphaFixes.Settle(GfxStorageKey{renderbuffer});
    out->id = StoreSurface(SurfaceRecord{bytes, width, height, format, samples, renderbuffer, depth});
    surfaceBytes += bytes;
    ++liveSurfaces;
    return kGfxOk;
}

uint32_t GfxDeviceGL::StoreSurface(const SurfaceRecord& record) {
    for (size_t i = 0; i < surfaces.size(); ++i) {
        if (!surfaces[i].Live()) {
            surfaces[i] = record;
            return static_cast<uint32_t>(i + 1);
        }
    }
    surfaces.push_back(record);
    return static_cast<uint32_t>(surfaces.size());
}

GfxResult GfxDeviceGL::CreateRenderTarget(int32_t width, int32_t height, GfxFormat format, int32_t samples,
                                          GfxSurface* out) {
    return MakeSurface(width, height, format, samples, false, out);
}

GfxResult GfxDeviceGL::CreateDepthStencilSurface(int32_t width, int32_t height, GfxFormat format, int32_t samples,
                                                 GfxSurface* out) {
    return MakeSurface(width, height, format, samples, true, out);
}

// A surface still bound when it goes is unbound first; at index 0 the back buffer takes its place.
void GfxDeviceGL::ReleaseSurface(GfxSurface surface) {
    if (surface.id == 0 || surface.id > surfaces.size() || !surfaces[surface.id - 1].Live() || !MakeCurrent()) {
        return;
    }
    SurfaceRecord& record = surfaces[surface.id - 1];
    if (--record.references > 0) {
        return;
    }
    bool rebind = false;
    for (int32_t i = 0; i < kGfxRenderTargets; ++i) {
        if (boundTargets[i] == surface.id) {
            boundTargets[i] = i == 0 ? kBackBufferSurface : 0;
            rebind = true;
        }
    }
    if (boundDepth == surface.id) {
        boundDepth = 0;
        rebind = true;
    }
    if (record.renderbuffer != 0) {
        MakeCopies(pendingCopies.TakeFrom(record.Storage()));
        cleared.Released(record.Storage());
        alphaFixes.Settle(record.Storage());
        glDeleteRenderbuffers(1, &record.renderbuffer);
        ForgetDrawAttachments();
    }
    surfaceBytes -= record.bytes;
    record = SurfaceRecord{};
    --liveSurfaces;
    if (rebind) {
        BindDrawTarget();
    }
}

// Binding at index 0 sets the viewport to the whole target, as the device's callers expect.
GfxResult GfxDeviceGL::SetRenderTarget(int32_t index, GfxSurface surface) {
    if (index < 0 || index >= kGfxRenderTargets || (index == 0 && surface.id == 0)) {
        return kGfxInvalidCall;
    }
    SurfaceRecord target;
    if (surface.id != 0 && (!DescribeSurface(surface.id, &target) || target.depth)) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    boundTargets[index] = surface.id;
    BindDrawTarget();
    if (index == 0) {
        SetViewport(GfxViewport{0, 0, target.width, target.height, 0.0f, 1.0f});
    }
    return kGfxOk;
}

GfxResult GfxDeviceGL::SetDepthStencilSurface(GfxSurface surface) {
    SurfaceRecord depth;
    if (surface.id != 0 && (!DescribeSurface(surface.id, &depth) || !depth.depth)) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    boundDepth = surface.id;
    BindDrawTarget();
    return kGfxOk;
}

GfxResult GfxDeviceGL::GetBackBuffer(GfxSurface* out) {
    if (!out) {
        return kGfxInvalidCall;
    }
    out->id = kBackBufferSurface;
    return kGfxOk;
}

// A level of a plain render-target texture; the texture keeps its storage. Asked again, the same surface
// is answered and counted once more.
GfxResult GfxDeviceGL::GetTextureSurface(GfxTexture texture, int32_t level, GfxSurface* out) {
    if (!ApplyStaged()) {
        return kGfxInvalidCall;
    }
    const TextureRecord* record = FindTexture(texture.id);
    if (!out || !record || record->desc.type != kGfxTexture2D || !(record->desc.usage & kGfxUsageRenderTarget) ||
        level < 0 || level >= record->desc.levels || !owner.Serves(record->desc.format, kRoleTarget)) {
        return kGfxInvalidCall;
    }
    for (size_t i = 0; i < surfaces.size(); ++i) {
        if (surfaces[i].texture == record->name && surfaces[i].level == level) {
            ++surfaces[i].references;
            out->id = static_cast<uint32_t>(i + 1);
            return kGfxOk;
        }
    }
    const int32_t width = record->desc.width >> level;
    const int32_t height = record->desc.height >> level;
    SurfaceRecord surface;
    surface.width = width > 0 ? width : 1;
    surface.height = height > 0 ? height : 1;
    surface.format = record->desc.format;
    surface.texture = record->name;
    surface.level = level;
    out->id = StoreSurface(surface);
    ++liveSurfaces;
    return kGfxOk;
}

GfxResult GfxDeviceGL::GetDepthStencilSurface(GfxSurface* out) {
    if (!out) {
        return kGfxInvalidCall;
    }
    out->id = boundDepth;
    return boundDepth != 0 ? kGfxOk : kGfxNotAvailable;
}

GfxResult GfxDeviceGL::ColorFill(GfxSurface surface, const GfxRect* rect, uint32_t colour) {
    SurfaceRecord target;
    if (!DescribeSurface(surface.id, &target) || target.depth) {
        return kGfxInvalidCall;
    }
    const GfxRect area = rect ? *rect : GfxRect{0, 0, target.width, target.height};
    if (area.left < 0 || area.top < 0 || area.left >= area.right || area.top >= area.bottom ||
        area.right > target.width || area.bottom > target.height) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    if (scratchFramebuffers[0] == 0) {
        glGenFramebuffers(2, scratchFramebuffers);
    }
    MakeCopies(pendingCopies.TakeTouching(target.Storage()));
    // A fill of the whole surface overwrites the alpha it was owed; a part of it keeps the rest.
    if (area.left == 0 && area.top == 0 && area.right == target.width && area.bottom == target.height) {
        alphaFixes.Settle(target.Storage());
    } else {
        MakeAlphaFix(target.Storage());
    }
    AttachColourOnly(GL_DRAW_FRAMEBUFFER, scratchFramebuffers[0], target);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glEnable(GL_SCISSOR_TEST);
    glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    SetClearColour(colour);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    cleared.Written(target.Storage(), kGfxClearTarget);
    SetRenderState(kGfxStateColorWriteEnable, colourWriteMask);
    BindDrawTarget();
    return glGetError() == GL_NO_ERROR ? kGfxOk : kGfxDriverError;
}

// A multisampled source resolves only into a single-sampled surface of its own size.
GfxResult GfxDeviceGL::StretchRect(GfxSurface source, GfxSurface destination) {
    SurfaceRecord from;
    SurfaceRecord to;
    if (!DescribeSurface(source.id, &from) || !DescribeSurface(destination.id, &to) || from.depth || to.depth ||
        to.samples != 0 || (from.samples != 0 && (from.width != to.width || from.height != to.height))) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    if (scratchFramebuffers[0] == 0) {
        glGenFramebuffers(2, scratchFramebuffers);
    }
    // A texture without alpha reads 1 there whatever its level stores; a surface that keeps what is
    // written gets that 1 too. Textures of such formats read it anyway. The 1 is put off (see
    // GfxAlphaFixes.h), but under a scissor, which bounds the copy and its 1, it is given at once.
    const bool givesOpaque = ReadsOpaque(from.format) && from.texture != 0 && to.texture == 0;
    const bool scissored = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    if (!scissored && cleared.HoldsCopyOf(to.Storage(), from.Storage())) {
        return kGfxOk;  // the destination holds this copy still: it would change no pixel
    }
    // Taken before the alpha is settled below, which writes the source's alpha behind what it is known
    // to hold.
    const bool sourceOwed = alphaFixes.Owes(from.Storage());
    // A copy waiting to fill the source is made first. Without a scissor the copy overwrites all of
    // the destination, so one waiting to fill it is no longer needed.
    MakeCopies(pendingCopies.TakeInto(from.Storage()));
    if (scissored) {
        MakeCopies(pendingCopies.TakeTouching(to.Storage()));
    } else {
        pendingCopies.Drop(to.Storage());
        MakeCopies(pendingCopies.TakeFrom(to.Storage()));
    }
    // Storage owed alpha 1 hands the debt on where a whole copy would have had that 1 too.
    const bool handsOn =
        !scissored && alphaFixes.Owes(from.Storage()) && (to.texture == 0 || ReadsOpaque(to.format));
    if (!handsOn) {
        MakeAlphaFix(from.Storage());
    }
    if (scissored) {
        MakeAlphaFix(to.Storage());  // what lies outside the scissor keeps its content
    } else {
        alphaFixes.Settle(to.Storage());  // overwritten whole
    }
    if (!scissored && !sourceOwed && CopyAsFill(from, to, givesOpaque)) {
        SetRenderState(kGfxStateColorWriteEnable, colourWriteMask);
        BindDrawTarget();
        return glGetError() == GL_NO_ERROR ? kGfxOk : kGfxDriverError;
    }
    if (scissored || !PutOffCopy(from, to)) {
        AttachColourOnly(GL_READ_FRAMEBUFFER, scratchFramebuffers[0], from);
        AttachColourOnly(GL_DRAW_FRAMEBUFFER, scratchFramebuffers[1], to);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlitFramebuffer(0, 0, from.width, from.height, 0, 0, to.width, to.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    cleared.Written(to.Storage(), kGfxClearTarget);
    // A whole copy that leaves no alpha owed holds what the source holds, bit for bit.
    if (!scissored && !sourceOwed && !givesOpaque && !handsOn) {
        cleared.Copied(from.Storage(), to.Storage());
    }
    if (givesOpaque && scissored) {
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    } else if (givesOpaque || handsOn) {
        alphaFixes.Owe(to.Storage());
    }
    SetRenderState(kGfxStateColorWriteEnable, colourWriteMask);
    BindDrawTarget();
    return glGetError() == GL_NO_ERROR ? kGfxOk : kGfxDriverError;
}

GfxResult GfxDeviceGL::GetRenderTargetData(GfxSurface surface, uint8_t* pixels, int32_t pitch) {
    SurfaceRecord target;
    if (!DescribeSurface(surface.id, &target) || target.depth || target.samples != 0 || !pixels ||
        pitch < target.width * 4 || pitch % 4 != 0) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    if (scratchFramebuffers[0] == 0) {
        glGenFramebuffers(2, scratchFramebuffers);
    }
    MakeCopies(pendingCopies.TakeInto(target.Storage()));
    MakeAlphaFix(target.Storage());
    AttachColourOnly(GL_READ_FRAMEBUFFER, scratchFramebuffers[0], target);
    ReadFramebufferRows(scratchFramebuffers[0], target.width, target.height, pixels, pitch);
    BindDrawTarget();
    return glGetError() == GL_NO_ERROR ? kGfxOk : kGfxDriverError;
}

bool GfxDeviceGL::CopyAsFill(const SurfaceRecord& from, const SurfaceRecord& to, bool givesOpaque) {
    GfxClearValues values;
    if (!FillKeepsTheCopiedBits(kFormats[from.format].internal, kFormats[to.format].internal) ||
        (cleared.WithKnown(from.Storage(), 0, kGfxClearTarget, &values) & kGfxClearTarget) == 0) {
        return false;
    }
    // The 1 the copy would leave owed is every reader's alpha: the fill gives it at once.
    if (givesOpaque) {
        values.colour |= 0xFF000000u;
    }
    if (cleared.Needed(to.Storage(), kGfxClearTarget, values) != 0) {
        const uint32_t colour = values.colour;
        AttachColourOnly(GL_DRAW_FRAMEBUFFER, scratchFramebuffers[1], to);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        SetClearColour(colour);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    cleared.Cleared(to.Storage(), kGfxClearTarget, values);
    return true;
}

// A whole copy from a single-sampled renderbuffer into a texture level of its size waits (see
// GfxPendingCopies.h).
bool GfxDeviceGL::PutOffCopy(const SurfaceRecord& from, const SurfaceRecord& to) {
    if (from.texture != 0 || from.renderbuffer == 0 || from.samples != 0 || to.texture == 0 ||
        from.width != to.width || from.height != to.height) {
        return false;
    }
    pendingCopies.Put(GfxPendingCopy{from.Storage(), to.Storage(), from.width, from.height});
    return true;
}

void GfxDeviceGL::MakeCopies(const std::vector<GfxPendingCopy>& copies) {
    if (copies.empty()) {
        return;
    }
    if (scratchFramebuffers[0] == 0) {
        glGenFramebuffers(2, scratchFramebuffers);
    }
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (const GfxPendingCopy& copy : copies) {
        SurfaceRecord from;
        from.renderbuffer = copy.source.renderbuffer;
        SurfaceRecord to;
        to.texture = copy.destination.texture;
        to.level = copy.destination.level;
        AttachColourOnly(GL_READ_FRAMEBUFFER, scratchFramebuffers[0], from);
        AttachColourOnly(GL_DRAW_FRAMEBUFFER, scratchFramebuffers[1], to);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glBlitFramebuffer(0, 0, copy.width, copy.height, 0, 0, copy.width, copy.height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    }
    if (scissor) {
        glEnable(GL_SCISSOR_TEST);
    }
    ApplyRenderState(kGfxStateColorWriteEnable, colourWriteMask);
    BindDrawTarget();
}

void GfxDeviceGL::MakeAlphaFix(const GfxStorageKey& key) {
    if (!alphaFixes.Settle(key)) {
        return;
    }
    MakeCopies(pendingCopies.TakeFrom(key));  // the copy reads the alpha as it was
    if (scratchFramebuffers[0] == 0) {
        glGenFramebuffers(2, scratchFramebuffers);
    }
    SurfaceRecord storage;
    storage.renderbuffer = key.renderbuffer;
    storage.texture = key.texture;
    storage.level = key.level;
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLfloat clearColour[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    AttachColourOnly(GL_DRAW_FRAMEBUFFER, scratchFramebuffers[1], storage);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    if (scissor) {
        glEnable(GL_SCISSOR_TEST);
    }
    ApplyRenderState(kGfxStateColorWriteEnable, colourWriteMask);
    BindDrawTarget();
}

// The alpha of the colour target bound at `index` set to 1 where it is bound, without leaving the draw
// framebuffer (the driver would have to finish what it has queued for it), leaving the state as it was.
void GfxDeviceGL::FillBoundAlpha(int32_t index) {
    const GLuint buffer = static_cast<GLuint>(index);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleani_v(GL_COLOR_WRITEMASK, buffer, mask);
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(buffer, GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    const GLfloat opaque[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glClearBufferfv(GL_COLOR, index, opaque);
    glColorMaski(buffer, mask[0], mask[1], mask[2], mask[3]);
    if (scissor) {
        glEnable(GL_SCISSOR_TEST);
    }
}

void GfxDeviceGL::MakeTextureAlphaFixes(GLuint texture) {
    for (const GfxStorageKey& key : alphaFixes.OfTexture(texture)) {
        MakeAlphaFix(key);
    }
}

// Textures and samplers of the OpenGL device. A texture is one GL texture object with every level
// allocated at creation; a lock hands out the level's memory (read back first unless discarded) and the
// unlock sends it whole. Stage samplers are GL sampler objects, one per stage, fed the classic states.
// Textures made, written and released off the device's thread are booked and staged
// (GfxDeviceGL_staging.cpp).

#include <cstring>

#include "gfx/GfxDeviceGLLocal.h"

namespace {

// Keeps OpenGL texture objects behind numbered handles and carries pixels between client memory
// and the driver. Creation checks the description, books a handle and then makes the GL object; a
// render-target texture gets its levels later, when MakeTextureStorage first runs for it.
// Operations that read or change texels first apply the staged work, make the context current,
// make the storage, and settle the copies and alpha fixes still owed to the texture, in that
// order. Writes then tell the `cleared` tracker that the content changed. Uploads and reads go
// through a scratch unit, while SetTexture alone changes what the stages see.
enum Swizzle : uint8_t {
    kSwizzleNone,
    kSwizzleOpaque,     // X formats: alpha reads 1
    kSwizzleAlpha,      // A8: (0, 0, 0, r)
    kSwizzleLuminance,  // L formats: (r, r, r, 1)
    kSwizzleSwapRG,     // ATI2 keeps its second channel first
};

// How the device's pixel layout of each uncompressed format reaches GL (client format and type), and
// how the channels read.
struct PixelTransfer {
    // Client format and type are both 0 where GL takes no plain pixels. Compressed formats go
    // through the glCompressed calls, which need only the internal format, and the remaining zero
    // rows have 0 bytes in kGfxTextureLayouts, so CreateTexture refuses them.
    GLenum format;
    GLenum type;
    Swizzle swizzle;
};

// Indexed by GfxFormat.
constexpr PixelTransfer kTransfers[kGfxFormatCount] = {
    {0, 0, kSwizzleNone},                                          // unknown
    {GL_BGR, GL_UNSIGNED_BYTE, kSwizzleNone},                      // R8G8B8
    {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, kSwizzleNone},          // A8R8G8B8
    {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, kSwizzleOpaque},        // X8R8G8B8
    {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, kSwizzleNone},               // R5G6B5
    {GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, kSwizzleOpaque},      // X1R5G5B5
    {GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, kSwizzleNone},        // A1R5G5B5
    {GL_RED, GL_UNSIGNED_BYTE, kSwizzleAlpha},                     // A8
    {0, 0, kSwizzleNone},                                          // A8R3G3B2
    {GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, kSwizzleNone},       // A2R10G10B10
    {GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, kSwizzleNone},       // A2B10G10R10
    {GL_RG, GL_UNSIGNED_SHORT, kSwizzleNone},                      // G16R16
    {GL_RGBA, GL_UNSIGNED_SHORT, kSwizzleNone},                    // A16B16G16R16
    {GL_RED, GL_UNSIGNED_BYTE, kSwizzleLuminance},                 // L8
    {GL_RED, GL_UNSIGNED_SHORT, kSwizzleLuminance},                // L16
    {GL_RG, GL_BYTE, kSwizzleNone},                                // V8U8
    {GL_RGBA, GL_BYTE, kSwizzleNone},                              // Q8W8V8U8
    {GL_RG, GL_SHORT, kSwizzleNone},                               // V16U16
    {GL_RGBA, GL_SHORT, kSwizzleNone},                             // Q16W16V16U16
    {GL_RED, GL_HALF_FLOAT, kSwizzleNone},                         // R16F
    {GL_RG, GL_HALF_FLOAT, kSwizzleNone},                          // G16R16F
    {GL_RGBA, GL_HALF_FLOAT, kSwizzleNone},                        // A16B16G16R16F
    {GL_RED, GL_FLOAT, kSwizzleNone},                              // R32F
    {GL_RG, GL_FLOAT, kSwizzleNone},                               // G32R32F
    {GL_RGBA, GL_FLOAT, kSwizzleNone},                            // A32B32G32R32F
    {0, 0, kSwizzleNone},                                           // DXT1
    {0, 0, kSwizzleNone},                                          // DXT2
    {0, 0, kSwizzleNone},                                          // DXT3
    {0, 0, kSwizzleNone},                                          // DXT4
    {0, 0, kSwizzleNone},                                          // DXT5
    {0, 0, kSwizzleSwapRG},                                        // ATI2
    {0, 0, kSwizzleNone},                                          // D32
    {0, 0, kSwizzleNone},                                          // D15S1
    {0, 0, kSwizzleNone},                                          // D24S8
    {0, 0, kSwizzleNone},                                          // D24X8
    {0, 0, kSwizzleNone},                                          // D24X4S4
    {0, 0, kSwizzleNone},                                          // D16
    {0, 0, kSwizzleNone},                                          // D24FS8
};

constexpr int32_t kMaxLevels = 16;  // a 32768-texel edge has 16 levels; no device goes past it
// Textures are made, read and written on the unit after the stages, so that no stage's binding moves.
constexpr GLenum kScratchUnit = GL_TEXTURE0 + kGfxTextureStages;

// Cube uploads and reads name one face, while binding and parameters use the cube target itself.
// The six face enums are consecutive in GL, so face 3 is GL_TEXTURE_CUBE_MAP_POSITIVE_X + 3, the
// negative Y face. For other targets the face is ignored.
GLenum FaceTarget(const TextureRecord& record, int32_t face) {
    return record.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face)
                                                : record.target;
}

// Acts on the texture bound at `target` on the active unit, so the caller binds first. The mask
// says where each of the four channels reads from: a luminance texel r = 0.5 reads as (0.5, 0.5,
// 0.5, 1). With kSwizzleNone nothing is sent, as a new texture already has the identity mask.
void ApplySwizzle(GLenum target, Swizzle swizzle) {
    GLint mask[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    switch (swizzle) {
    case kSwizzleNone: return;
    case kSwizzleOpaque: mask[3] = GL_ONE; break;
    case kSwizzleAlpha: mask[0] = mask[1] = mask[2] = GL_ZERO; mask[3] = GL_RED; break;
    case kSwizzleLuminance: mask[1] = mask[2] = GL_RED; mask[3] = GL_ONE; break;
    case kSwizzleSwapRG: mask[0] = GL_GREEN; mask[1] = GL_RED; break;
    }
    glTexParameteriv(target, GL_TEXTURE_SWIZZLE_RGBA, mask);
}

// Sends one level (one face) from client memory, or allocates it when `pixels` is null.
void SendLevel(const TextureRecord& record, int32_t level, int32_t face, const uint8_t* pixels, bool allocate) {
    const GfxTextureDesc& d = record.desc;
    const PixelTransfer& t = kTransfers[d.format];
    const bool compressed = kGfxTextureLayouts[d.format].compressed;
    const GLenum internal = kFormats[d.format].internal;
    const GLenum target = FaceTarget(record, face);
    const GLsizei w = GfxLevelEdge(d.width, level);
    // Edges are halved per level and stop at 1, so a 256x4 texture has a level 3 of 32x1, not
    // 32x0.
    const GLsizei h = GfxLevelEdge(d.height, level);
    int32_t pitch = 0;
    int32_t rows = 0;
    int32_t slices = 0;
    GfxLevelLayout(d, level, &pitch, &rows, &slices);
    // Only the compressed calls use the byte count. A 256x256 DXT1 level has a pitch of 64 blocks
    // * 8 = 512 bytes and 64 rows, which is 32768 bytes; its 2x2 level still takes one whole block
    // of 8 bytes.
    const GLsizei bytes = pitch * rows * slices;
    // Volumes are tested before compression because CreateTexture lets no compressed volume
    // through, so this branch can rely on a plain client format and type.
    if (record.target == GL_TEXTURE_3D) {
        if (allocate) {
            glTexImage3D(target, level, static_cast<GLint>(internal), w, h, slices, 0, t.format, t.type, pixels);
        } else {
            glTexSubImage3D(target, level, 0, 0, 0, w, h, slices, t.format, t.type, pixels);
        }
    } else if (compressed) {
        if (allocate) {
            glCompressedTexImage2D(target, level, internal, w, h, 0, bytes, pixels);
        } else {
            // A sub-image call keeps the storage made earlier and replaces its content, so the
            // level must already have been allocated with the same size and internal format.
            glCompressedTexSubImage2D(target, level, 0, 0, w, h, internal, bytes, pixels);
        }
    } else if (allocate) {
        glTexImage2D(target, level, static_cast<GLint>(internal), w, h, 0, t.format, t.type, pixels);
    } else {
        glTexSubImage2D(target, level, 0, 0, w, h, t.format, t.type, pixels);
    }
}

GLint AddressMode(uint32_t value) {
    switch (value) {
    case kGfxAddressMirror: return GL_MIRRORED_REPEAT;
    case kGfxAddressClamp: return GL_CLAMP_TO_EDGE;
    case kGfxAddressBorder: return GL_CLAMP_TO_BORDER;
    case kGfxAddressMirrorOnce: return GL_MIRROR_CLAMP_TO_EDGE;
    // Wrap and any value not listed above end up as repeat.
    default: return GL_REPEAT;
    }
}

// GL folds the filter within a level and the filter between levels into one value. Linear within a
// level and point between levels becomes GL_LINEAR_MIPMAP_NEAREST. Without a mip filter the result
// is one of the two plain filters, so only the base level is sampled.
GLint MinFilter(uint32_t minFilter, uint32_t mipFilter) {
    // Every filter value from linear upwards counts as linear here; the same threshold is used for
    // magnification and for stretching.
    const bool linear = minFilter >= kGfxFilterLinear;
    switch (mipFilter) {
    case kGfxFilterNone: return linear ? GL_LINEAR : GL_NEAREST;
    case kGfxFilterPoint: return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    default: return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
}

// The mip bias arrives as the bit pattern of a float inside a 32-bit state value, so it is copied
// bit for bit and not converted: 0xBF000000 gives -0.5. memcpy does this without breaking the
// aliasing rules.
float FloatOf(uint32_t bits) {
    float value = 0.0f;
    memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

// Handles are slot numbers counted from 1, so id 1 is textures[0] and id 0 means no texture. A
// slot whose GL name is 0 holds no texture object and is refused too. The result points into
// `textures`, which ReleaseShadingObjects empties.
TextureRecord* GfxDeviceGL::FindTexture(uint32_t id) {
    if (id == 0 || id > textures.size() || textures[id - 1].name == 0) {
        return nullptr;
    }
    return &textures[id - 1];
}

GfxResult GfxDeviceGL::CreateTexture(const GfxTextureDesc& desc, GfxTexture* out) {
    // The format is validated first because the next test uses it as a table index; a byte size of
    // 0 marks formats that no texture is made of.
    if (!out || !ValidFormat(desc.format) || kGfxTextureLayouts[desc.format].bytes == 0 ||
        !owner.Serves(desc.format, kRoleTexture) || desc.width <= 0 || desc.height <= 0 || desc.depth <= 0 ||
        desc.levels <= 0 || desc.levels > kMaxLevels) {
        GfxSetLastError("texture of %dx%dx%d, %d levels, format %d is not offered", desc.width, desc.height,
                        desc.depth, desc.levels, desc.format);
        return kGfxInvalidCall;
    }
    const bool volume = desc.type == kGfxTextureVolume;
    const int32_t limit = info.maxTextureSize;
    // Well-formed requests that the device can't hold get a different result from malformed ones.
    // Compressed volumes are refused here, which SendLevel and SendLevels depend on, and so are
    // cubes whose faces aren't square.
    if (desc.width > limit || desc.height > limit || (volume && (kGfxTextureLayouts[desc.format].compressed || desc.depth > limit)) ||
        (desc.type == kGfxTextureCube && desc.width != desc.height)) {
        GfxSetLastError("texture of %dx%dx%d in format %d is past the device's limits", desc.width, desc.height,
                        desc.depth, desc.format);
        return kGfxNotAvailable;
    }
    // The checks above run on the calling thread, so a bad description fails at once even when the
    // making itself is staged.
    if (!OnDeviceThread()) {
        return StageTexture(desc, out);
    }
    // Work staged by other threads is applied before the new handle is booked.
    ApplyStaged();
    const uint32_t id = BookTexture(desc);
    const GfxResult made = MakeTextureObject(id, desc);
    // If the driver refuses, the handle booked above is given up again, and `out` stays as the
    // caller left it.
    if (made != kGfxOk) {
        ForgetTexture(id);
        return made;
    }
    out->id = id;
    return kGfxOk;
}

// The GL texture of a booked handle, every level allocated.
GfxResult GfxDeviceGL::MakeTextureObject(uint32_t id, const GfxTextureDesc& desc) {
    const bool volume = desc.type == kGfxTextureVolume;
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    // The record is built in a local and moved into its slot only after GL accepted everything, so
    // a failure never leaves a half-made texture behind the handle.
    TextureRecord record;
    record.desc = desc;
    record.target = volume ? GL_TEXTURE_3D : (desc.type == kGfxTextureCube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D);
    glGenTextures(1, &record.name);
    cleared.WrittenTexture(record.name);  // a new storage: what it holds is not known
    // GL may hand out the name of a deleted texture again, so whatever was noted under that number
    // must not be applied to the new texture.
    alphaFixes.ForgetTexture(record.name);
    glActiveTexture(kScratchUnit);
    glBindTexture(record.target, record.name);
    // A render-target texture's levels wait for its first use; the others are written at once anyway.
    const bool waits = (desc.usage & kGfxUsageRenderTarget) != 0 && !kGfxTextureLayouts[desc.format].compressed;
    if (!waits) {
        // Without this call storageMade isn't set here, and MakeTextureStorage allocates the
        // levels when the texture is first locked, written, bound or stretched.
        SendLevels(record);
    }
    glTexParameteri(record.target, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default maximum level is 1000, so a texture with a shorter chain would count as
    // incomplete under a mipmapped filter. With 3 levels the limit becomes 2.
    glTexParameteri(record.target, GL_TEXTURE_MAX_LEVEL, desc.levels - 1);
    ApplySwizzle(record.target, kTransfers[desc.format].swizzle);
    glBindTexture(record.target, 0);
    // Allocation failures show up only through the GL error state, so it is read once after the
    // whole sequence, and the object is deleted before reporting that memory ran out.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &record.name);
        GfxSetLastError("the driver refused a texture of %dx%d in format %d", desc.width, desc.height, desc.format);
        return kGfxOutOfVideoMemory;
    }
    RecordSlot(textures, id) = std::move(record);
    return kGfxOk;
}

// Allocates the levels that MakeTextureObject put off, and returns at once when they exist or the
// record has no GL object. The context must already be current; the callers in this file see to
// that first.
void GfxDeviceGL::MakeTextureStorage(TextureRecord& record) {
    if (record.storageMade || record.name == 0) {
        return;
    }
    GLint active = 0;
    GLint bound = 0;
    // The active unit and the scratch unit's binding are saved here and put back at the end, so
    // the call can be made in the middle of other texture work without disturbing it.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(kScratchUnit);
    const GLenum binding = record.target == GL_TEXTURE_3D         ? GL_TEXTURE_BINDING_3D
                           : record.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_BINDING_CUBE_MAP
                                                                  : GL_TEXTURE_BINDING_2D;
    glGetIntegerv(binding, &bound);
    glBindTexture(record.target, record.name);
    SendLevels(record);
    glBindTexture(record.target, static_cast<GLuint>(bound));
    glActiveTexture(static_cast<GLenum>(active));
}

// For callers that hold only the GL name. It searches the records in order and does nothing for an
// unknown name; name 0 can match an empty slot, which the other overload then leaves alone.
void GfxDeviceGL::MakeTextureStorage(GLuint name) {
    for (TextureRecord& record : textures) {
        if (record.name == name) {
            MakeTextureStorage(record);
            return;
        }
    }
}

// Every level of every face of the texture bound at its target on the active unit, undefined but for
// compressed levels, which take zeros.
void GfxDeviceGL::SendLevels(TextureRecord& record) {
    const GfxTextureDesc& desc = record.desc;
    // Rows are packed without padding. A 5-texel R8G8B8 row is 15 bytes, and GL's default
    // alignment of 4 would step 16 bytes per row and skew the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int32_t faces = desc.type == kGfxTextureCube ? 6 : 1;
    const bool compressed = kGfxTextureLayouts[desc.format].compressed;
    std::vector<uint8_t> zeros;
    for (int32_t level = 0; level < desc.levels; ++level) {
        int32_t pitch = 0;
        int32_t rows = 0;
        int32_t slices = 0;
        GfxLevelLayout(desc, level, &pitch, &rows, &slices);
        if (compressed) {
            // The slice count can be left out because only volumes have more than one slice, and
            // compressed volumes are refused at creation. One zeroed level serves all six faces of
            // a cube.
            zeros.assign(static_cast<size_t>(pitch) * rows, 0);
        }
        for (int32_t face = 0; face < faces; ++face) {
            SendLevel(record, level, face, compressed ? zeros.data() : nullptr, true);
        }
    }
    record.storageMade = true;
}

void GfxDeviceGL::ReleaseTexture(GfxTexture texture) {
    if (!OnDeviceThread()) {
        StageRelease(kStageReleaseTexture, texture.id);
        return;
    }
    ApplyStaged();
    // The handle is given up first, and the GL object is deleted only if ForgetTexture reports
    // success.
    if (ForgetTexture(texture.id)) {
        DropTexture(texture.id);
    }
}

void GfxDeviceGL::DropTexture(uint32_t id) {
    TextureRecord* record = FindTexture(id);
    if (!record || !MakeCurrent()) {
        return;
    }
    // Everything kept under this GL name is dropped before the name is deleted, since a later
    // texture may be given the same number.
    cleared.WrittenTexture(record->name);
    alphaFixes.ForgetTexture(record->name);
    pendingCopies.TakeIntoTexture(record->name);  // never to be seen
    // Deleting a texture also unbinds it in the current context, so the stages' own note of what
    // is bound has to follow.
    for (GLuint& bound : stageTextures) {
        bound = bound == record->name ? 0 : bound;
    }
    glDeleteTextures(1, &record->name);
    ForgetDrawAttachments();
    *record = TextureRecord{};
}

// Copies the level into memory owned by the record and hands out a pointer to it. That pointer is
// valid until UnlockTexture frees the memory. A texture holds one lock at a time, so a second lock
// of any level or face is refused until the first is undone.
GfxResult GfxDeviceGL::LockTexture(GfxTexture texture, int32_t level, int32_t face, uint32_t flags,
                                   GfxLockedBox* out) {
    if (!OnDeviceThread()) {
        return StageTextureLock(texture, level, face, flags, out);
    }
    ApplyStaged();
    TextureRecord* record = FindTexture(texture.id);
    const int32_t faces = record && record->desc.type == kGfxTextureCube ? 6 : 1;
    if (!record || !out || level < 0 || level >= record->desc.levels || face < 0 || face >= faces ||
        record->lockedLevel >= 0) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    MakeTextureStorage(*record);
    int32_t pitch = 0;
    int32_t rows = 0;
    int32_t slices = 0;
    GfxLevelLayout(record->desc, level, &pitch, &rows, &slices);
    // The memory starts as zeros. After a discard lock, texels the caller doesn't write therefore
    // become zero in the texture, because unlocking sends the whole level.
    record->lockMemory.assign(static_cast<size_t>(pitch) * rows * slices, 0);
    if (!(flags & kGfxLockDiscard)) {
        // Copies and alpha fixes still waiting for this texture must land first, or the read below
        // would return older texels.
        MakeCopiesIntoTexture(record->name);
        MakeTextureAlphaFixes(record->name);
        const PixelTransfer& t = kTransfers[record->desc.format];
        glActiveTexture(kScratchUnit);
        glBindTexture(record->target, record->name);
        // Reads are packed tightly for the same reason as uploads: the pitch handed out has no
        // padding, and padded rows would run past the end of lockMemory.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (kGfxTextureLayouts[record->desc.format].compressed) {
            glGetCompressedTexImage(FaceTarget(*record, face), level, record->lockMemory.data());
        } else {
            glGetTexImage(FaceTarget(*record, face), level, t.format, t.type, record->lockMemory.data());
        }
        glBindTexture(record->target, 0);
    }
    // These three values are what UnlockTexture checks and acts on; a lockedLevel of 0 or more is
    // what marks the texture as locked.
    record->lockedLevel = level;
    record->lockedFace = face;
    record->lockFlags = flags;
    *out = GfxLockedBox{record->lockMemory.data(), pitch, pitch * rows};
    return kGfxOk;
}

GfxResult GfxDeviceGL::UnlockTexture(GfxTexture texture, int32_t level, int32_t face) {
    if (!OnDeviceThread()) {
        return StageTextureUnlock(texture, level, face);
    }
    ApplyStaged();
    TextureRecord* record = FindTexture(texture.id);
    // The level and face must be the ones given to LockTexture; a mismatch leaves the lock in
    // place.
    if (!record || record->lockedLevel != level || record->lockedFace != face) {
        return kGfxInvalidCall;
    }
    GfxResult result = kGfxOk;
    if (!(record->lockFlags & kGfxLockReadOnly)) {
        result = SendTextureLevel(*record, level, face, record->lockMemory.data());
    }
    // The lock ends and its memory is returned even if the upload failed, so the texture can be
    // locked again whatever the result.
    record->lockedLevel = -1;
    record->lockMemory.clear();
    record->lockMemory.shrink_to_fit();
    return result;
}

// Sends a whole level (of one face) of `pixels`, laid out as a lock hands it out.
GfxResult GfxDeviceGL::SendTextureLevel(TextureRecord& record, int32_t level, int32_t face, const uint8_t* pixels) {
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    MakeTextureStorage(record);
    // A copy still waiting to go into this texture is older than these pixels. It is made now,
    // because made later it would overwrite them.
    MakeCopiesIntoTexture(record.name);
    glActiveTexture(kScratchUnit);
    glBindTexture(record.target, record.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    SendLevel(record, level, face, pixels, false);
    cleared.WrittenTexture(record.name);
    // Only this level's pending alpha fix is settled, as the other levels were not touched.
    alphaFixes.Settle(GfxStorageKey{0, record.name, level});  // overwritten whole
    glBindTexture(record.target, 0);
    return glGetError() == GL_NO_ERROR ? kGfxOk : kGfxDriverError;
}

GfxResult GfxDeviceGL::GenerateMipSubLevels(GfxTexture texture) {
    if (!OnDeviceThread()) {
        return StageTextureMips(texture);
    }
    ApplyStaged();
    TextureRecord* record = FindTexture(texture.id);
    if (!record) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    MakeTextureStorage(*record);
    MakeCopiesIntoTexture(record->name);
    // The lower levels are computed from level 0, so its content must be final before
    // glGenerateMipmap runs.
    MakeTextureAlphaFixes(record->name);
    glActiveTexture(kScratchUnit);
    glBindTexture(record->target, record->name);
    glGenerateMipmap(record->target);
    cleared.WrittenTexture(record->name);
    glBindTexture(record->target, 0);
    return glGetError() == GL_NO_ERROR ? kGfxOk : kGfxDriverError;
}

// Copies a rectangle of one 2D texture into another by blitting between two framebuffers, scaling
// if the sizes differ. Only level 0 takes part on both sides, and both formats must be usable as
// render targets since each is attached to a framebuffer. A null rectangle stands for the whole
// level.
GfxResult GfxDeviceGL::StretchTexture(GfxTexture source, const GfxRect* sourceRect, GfxTexture destination,
                                      const GfxRect* destinationRect, GfxTextureFilter filter) {
    if (!ApplyStaged()) {
        return kGfxInvalidCall;
    }
    TextureRecord* from = FindTexture(source.id);
    TextureRecord* to = FindTexture(destination.id);
    if (!from || !to || from->target != GL_TEXTURE_2D || to->target != GL_TEXTURE_2D ||
        !owner.Serves(from->desc.format, kRoleTarget) || !owner.Serves(to->desc.format, kRoleTarget)) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    const GfxRect fromWhole{0, 0, from->desc.width, from->desc.height};
    const GfxRect toWhole{0, 0, to->desc.width, to->desc.height};
    const GfxRect& a = sourceRect ? *sourceRect : fromWhole;
    const GfxRect& b = destinationRect ? *destinationRect : toWhole;
    MakeTextureStorage(*from);
    MakeTextureStorage(*to);
    MakeCopiesIntoTexture(from->name);
    // The destination is settled as well, because its rectangle may cover only part of it and the
    // texels outside must be up to date.
    MakeCopiesIntoTexture(to->name);
    MakeTextureAlphaFixes(from->name);
    MakeTextureAlphaFixes(to->name);
    // The framebuffer pair is made on first use and kept until ReleaseShadingObjects, which zeroes
    // the names so that this test makes a new pair.
    if (copyFramebuffers[0] == 0) {
        glGenFramebuffers(2, copyFramebuffers);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, copyFramebuffers[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from->name, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copyFramebuffers[1]);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to->name, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Texture rows are stored top first on both sides: no flip.
    glBlitFramebuffer(a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom, GL_COLOR_BUFFER_BIT,
                      filter >= kGfxFilterLinear ? GL_LINEAR : GL_NEAREST);
    cleared.WrittenTexture(to->name);
    // The framebuffer bindings and the colour mask were changed above, so the device's own draw
    // target and write mask are applied again.
    BindDrawTarget();
    ApplyRenderState(kGfxStateColorWriteEnable, colourWriteMask);
    return glGetError() == GL_NO_ERROR ? kGfxOk : kGfxDriverError;
}

GfxResult GfxDeviceGL::SetTexture(int32_t stage, GfxTexture texture) {
    if (stage < 0 || stage >= kGfxTextureStages || !ApplyStaged()) {
        return kGfxInvalidCall;
    }
    // Id 0 is a valid request to empty the stage, while a non-zero id without a texture is an
    // error.
    TextureRecord* record = FindTexture(texture.id);
    if (texture.id != 0 && !record) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    if (record) {
        MakeTextureStorage(*record);
    }
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
    // A unit has a separate binding for each target. The two that don't match are cleared, so a
    // cube map bound earlier doesn't stay behind when a 2D texture takes the stage.
    for (GLenum target : {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D}) {
        glBindTexture(target, record && record->target == target ? record->name : 0);
    }
    glActiveTexture(GL_TEXTURE0);
    stageTargets[stage] = record ? record->target : 0;
    stageTextures[stage] = record ? record->name : 0;
    // A stage gets its sampler object with its first texture. Without one, GL would use the
    // texture's own parameters, whose default minifying filter expects a full mip chain.
    if (record && samplers[stage] == 0) {
        ApplySampler(stage);
    }
    return kGfxOk;
}

// Every stage starts with the classic defaults: wrap, point filters, no mip filter.
void GfxDeviceGL::ApplySampler(int32_t stage) {
    uint32_t* s = samplerStates[stage];
    if (samplers[stage] == 0) {
        glGenSamplers(1, &samplers[stage]);
        glBindSampler(static_cast<GLuint>(stage), samplers[stage]);
        s[kGfxSampAddressU] = s[kGfxSampAddressV] = s[kGfxSampAddressW] = kGfxAddressWrap;
        s[kGfxSampMagFilter] = s[kGfxSampMinFilter] = kGfxFilterPoint;
        s[kGfxSampMipFilter] = kGfxFilterNone;
        s[kGfxSampMaxAnisotropy] = 1;
    }
    const GLuint sampler = samplers[stage];
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(s[kGfxSampAddressU]));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(s[kGfxSampAddressV]));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, AddressMode(s[kGfxSampAddressW]));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, s[kGfxSampMagFilter] >= kGfxFilterLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, MinFilter(s[kGfxSampMinFilter], s[kGfxSampMipFilter]));
    // The colour is packed with alpha in the top byte and blue in the lowest, while GL wants red
    // first: 0x80FF0000 becomes (1, 0, 0, 0.502).
    const uint32_t c = s[kGfxSampBorderColour];
    const GLfloat border[4] = {static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                               static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, FloatOf(s[kGfxSampMipLodBias]));
    // The state names the most detailed level allowed, which is a lower bound in GL's terms: a
    // value of 2 keeps sampling from using levels 0 and 1.
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(s[kGfxSampMaxMipLevel]));
}

GfxResult GfxDeviceGL::SetSamplerState(int32_t stage, GfxSamplerState state, uint32_t value) {
    if (stage < 0 || stage >= kGfxTextureStages || state < kGfxSampAddressU || state >= kGfxSamplerStateCount) {
        return kGfxInvalidCall;
    }
    if (!MakeCurrent()) {
        return kGfxDriverError;
    }
    // The sampler must exist before the value is stored, because its first ApplySampler call
    // writes the defaults and would overwrite the new value.
    if (samplers[stage] == 0) {
        ApplySampler(stage);
    }
    samplerStates[stage][state] = value;
    ApplySampler(stage);
    return kGfxOk;
}

// Deletes the textures, samplers, copy framebuffers, programs and shaders, and resets the notes
// about them. The GL context must be current, as nothing here makes it so. GL ignores names of 0
// in these delete calls, so empty slots need no test.
void GfxDeviceGL::ReleaseShadingObjects() {
    for (TextureRecord& record : textures) {
        glDeleteTextures(1, &record.name);
    }
    ForgetDrawAttachments();
    textures.clear();
    cleared.Forget();
    alphaFixes.Forget();
    pendingCopies.Forget();
    memset(stageTextures, 0, sizeof stageTextures);
    glDeleteSamplers(kGfxTextureStages, samplers);
    // Zero names make the next SetTexture or SetSamplerState create new samplers, which also
    // restores the default address modes and filters.
    memset(samplers, 0, sizeof samplers);
    memset(stageTargets, 0, sizeof stageTargets);
    glDeleteFramebuffers(2, copyFramebuffers);
    copyFramebuffers[0] = copyFramebuffers[1] = 0;
    // GL keeps a program alive while it is in use, even after it is deleted, so none may be
    // current when the loop runs.
    glUseProgram(0);
    for (ProgramRecord& program : programs) {
        glDeleteProgram(program.name);
        glDeleteProgram(program.depthOnly);
    }
    programs.clear();
    glDeleteShader(emptyPixelShader);
    emptyPixelShader = 0;
    for (ShaderRecord& shader : shaders) {
        glDeleteShader(shader.name);
        glDeleteShader(shader.alphaTested);
    }
    shaders.clear();
    boundVertexShader = boundPixelShader = 0;
    // Programs are looked up by index, so -1 stands for none; 0 could be a real entry.
    currentProgram = -1;
}

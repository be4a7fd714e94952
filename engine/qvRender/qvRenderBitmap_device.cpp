// The device side of texture images: creation through the texture cache, the upload of every level,
// release, the built-in textures and the renderer's texture hooks.

#include <cstring>
#include <vector>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderDeviceHelpers.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderTextureCache.h"
#include "qvRender/qvRenderTextureConvert.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

// Carries a texture from its chunk to the device and back out. Create caps the mip count and gets
// a device texture from the cache; Upload then checks that the levels lie inside the chunk,
// regroups block formats into block rows, decodes them where the device cannot sample them, and
// passes each level to the upload helpers. The state lives in the chunk header: the device texture
// id, which Upload needs first, and the uploaded mark. The built-in textures and the install and
// device reset hooks go through these same calls.
constexpr uint32_t kBlockEdge = 4;
constexpr uint32_t kDXT1BlockBytes = 8;
constexpr uint32_t kBlockBytes = 16;
constexpr int32_t kFormatDXT1 = 23;
constexpr int32_t kFormatDXT4 = 26;
constexpr int32_t kFormatDXT5 = 27;
constexpr int32_t kFormatA8R8G8B8 = 31;
constexpr int32_t kRepeatedFormats = 28;
constexpr uint32_t kDefaultEdge = 2;
constexpr int32_t kDefaultFormat = 31;  // A8R8G8B8
constexpr uint32_t kDefaultImageSize = kRenderTextureImageHeader + kDefaultEdge * kDefaultEdge * 4;

GfxDevice* Device() { return qvRenderGetRenderer().device; }

uint32_t BlockBytes(int32_t format) {
    // Formats 23 and 51 have 8-byte blocks; other block formats have 16.
    return format >= 0 && format % kRepeatedFormats == kFormatDXT1 && format < 2 * kRepeatedFormats ? kDXT1BlockBytes
                                                                                                     : kBlockBytes;
}

// One level as the device takes it: rows of `rowBytes`, faces `faceStride` apart. A block level smaller
// than one block row or column keeps fewer bytes than a block: they go into whole zeroed blocks (a copy
// per face) so that the level is uploaded too.
struct LevelRows {
    // Points into the chunk or into the caller's scratch buffer, so it is good only until the next
    // PrepareLevel call with that buffer.
    const uint8_t* source;
    uint32_t rowBytes;
    uint32_t rows;
    // In the chunk this spans a face's whole mip chain; in scratch it is just one padded level.
    uint32_t faceStride;
};

LevelRows PrepareLevel(int32_t format, uint32_t width, uint32_t height, const uint8_t* source, uint32_t levelSize,
                       int32_t faces, uint32_t faceStride, std::vector<uint8_t>& scratch) {
    const uint32_t row = qvRenderFormatRowBytes(format, width);
    if (!qvRenderFormatIsBlock(format)) {
        return LevelRows{source, row, height, faceStride};
    }
    // The pitch counts whole blocks, so a partial one is rounded up: DXT1 at width 6 has 2 blocks,
    // 16 bytes.
    const uint32_t devicePitch = (width + kBlockEdge - 1) / kBlockEdge * BlockBytes(format);
    // Four texel rows make one block row. DXT1 at 8x8 has 4-byte rows, and 4 * 4 = 16 matches the
    // pitch of two blocks, so the stored bytes are used in place as 2 block rows.
    if (height >= kBlockEdge && kBlockEdge * row >= devicePitch) {
        return LevelRows{source, kBlockEdge * row, height / kBlockEdge, faceStride};
    }
    const uint32_t rows = (height + kBlockEdge - 1) / kBlockEdge;
    const size_t faceBytes = static_cast<size_t>(devicePitch) * rows;
    // DXT1 at 2x2 stores 2 bytes but needs one 8-byte block: 2 are copied and 6 stay zero. The
    // smaller of the two sizes keeps the copy inside both the stored level and the scratch face.
    const size_t kept = levelSize < faceBytes ? levelSize : faceBytes;
    scratch.assign(faceBytes * static_cast<size_t>(faces), 0);
    for (int32_t face = 0; face < faces; ++face) {
        memcpy(scratch.data() + face * faceBytes, source + static_cast<size_t>(face) * faceStride, kept);
    }
    return LevelRows{scratch.data(), devicePitch, rows, static_cast<uint32_t>(faceBytes)};
}

// One past the furthest pixel byte the levels are read from: every face and slice of every level must
// lie in the chunk, whatever the header's sizes say (a side or depth of 0 still reads one pixel).
uint64_t LevelsEnd(const uint8_t* chunk, int32_t format, int32_t faces, uint32_t faceStride, bool volume,
                   uint32_t storedSlices) {
    uint64_t offset = 0;
    uint64_t end = 0;
    for (int32_t level = 0; level < qvRenderBitmap::MipCount(chunk); ++level) {
        const uint32_t w = qvRenderMipDimension(qvRenderBitmap::Width(chunk), level);
        const uint32_t h = qvRenderMipDimension(qvRenderBitmap::Height(chunk), level);
        const uint64_t levelSize = qvRenderTextureLevelSize(format, w, h);
        // A volume level uploads only its halved slices, though storage keeps them all: with depth
        // 4, level 1 reads 2 slices and the offset still moves on by 4.
        const uint64_t read = levelSize * (volume ? qvRenderMipDimension(storedSlices, level) : 1);
        // The last face reaches furthest. A format 31 cube of 4x4 with 3 levels has a stride of
        // 84, so level 2 ends at 80 + 5 * 84 + 4 = 504, the full data size.
        const uint64_t levelEnd = offset + uint64_t{faceStride} * static_cast<uint64_t>(faces - 1) + read;
        // The largest end is kept because the last level need not reach furthest: with a stored
        // depth of 0 the offset never moves and level 0 is the longest read.
        end = levelEnd > end ? levelEnd : end;
        offset += levelSize * storedSlices;
    }
    return end;
}

// A block level (each face `rows.faceStride` apart) decoded as a device would sample it into packed
// A8R8G8B8 rows of w x h texels, one face after the other: the decoders give r g b a bytes, the device's
// rows hold b g r a.
void DecodeLevel(int32_t format, uint32_t width, uint32_t height, const LevelRows& rows, int32_t faces,
                 std::vector<uint32_t>& blocks, std::vector<uint8_t>& out) {
    // Decoding works on whole blocks, so the buffer can be larger than the level: DXT1 at 2x2
    // decodes to 4x4 texels, and only the top left 2x2 are copied out.
    const uint32_t wide = rows.rowBytes / BlockBytes(format) * kBlockEdge;
    const uint32_t high = rows.rows * kBlockEdge;
    const int32_t base = format % kRepeatedFormats;
    out.assign(static_cast<size_t>(width) * height * 4 * static_cast<size_t>(faces), 0);
    blocks.assign(static_cast<size_t>(wide) * high, 0);
    uint8_t* at = out.data();
    for (int32_t face = 0; face < faces; ++face) {
        const uint8_t* source = rows.source + static_cast<size_t>(face) * rows.faceStride;
        if (base == kFormatDXT1) {
            qvRenderDeviceDecodeDXT1(wide, high, blocks.data(), source);
        } else if (base == kFormatDXT4 || base == kFormatDXT5) {
            // DXT4 has the block layout of DXT5, and DXT2 that of DXT3; the pairs differ only in
            // whether the colour is premultiplied by alpha.
            qvRenderDeviceDecodeDXT5(wide, high, blocks.data(), source);
        } else {
            qvRenderDeviceDecodeDXT3(wide, high, blocks.data(), source);
        }
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x, at += 4) {
                // Rows in the decoded buffer are wide texels apart, not width; stepping by width
                // would shear levels that end in a partial block.
                const uint32_t t = blocks[static_cast<size_t>(y) * wide + x];
                // Red sits in the low byte of t, so red and blue change places: opaque red
                // 0xFF0000FF becomes the bytes 00 00 FF FF.
                at[0] = static_cast<uint8_t>(t >> 16);
                at[1] = static_cast<uint8_t>(t >> 8);
                at[2] = static_cast<uint8_t>(t);
                at[3] = static_cast<uint8_t>(t >> 24);
            }
        }
    }
}

bool UploadLevels(uint8_t* chunk, GfxTexture texture) {
    const uint32_t flags = qvRenderBitmap::Flags(chunk);
    const int32_t format = qvRenderBitmap::Format(chunk);
    const uint32_t dataSize = qvRenderBitmap::DataSize(chunk);
    // Both checks run before the first level is sent, so a refused chunk leaves the device texture
    // untouched.
    QV_GUARD_RET(qvRenderGetLibrary(), dataSize <= qvRenderBitmap::HeldBytes(chunk), false,
                 "qvRenderTexture::Upload: the header asks for %u bytes of pixels, the chunk holds %u", dataSize,
                 qvRenderBitmap::HeldBytes(chunk));
    const bool cube = flags & kBitmapCube;
    const bool volume = flags & kBitmapVolume;
    const int32_t faces = cube ? kRenderCubeFaces : 1;
    // Each face keeps its whole mip chain together, so the stride is one sixth of the data; the
    // division is exact because the size was multiplied by 6.
    const uint32_t faceStride = cube ? dataSize / kRenderCubeFaces : 0;
    const uint32_t storedSlices = volume ? qvRenderBitmap::Depth(chunk) : 1;
    // The size check above is not enough: a width of 0 makes the data size 0, while the loop below
    // still reads levels one texel wide.
    const uint64_t end = LevelsEnd(chunk, format, faces, faceStride, volume, storedSlices);
    QV_GUARD_RET(qvRenderGetLibrary(), end <= qvRenderBitmap::HeldBytes(chunk), false,
                 "qvRenderTexture::Upload: the levels reach %llu bytes of pixels, the chunk holds %u",
                 static_cast<unsigned long long>(end), qvRenderBitmap::HeldBytes(chunk));
    const uint8_t* source = chunk + kBitmapPixels;
    std::vector<uint8_t> scratch;
    const bool decoded = !volume && qvRenderTextureDecodedOnUpload(format);
    std::vector<uint32_t> blocks;
    std::vector<uint8_t> texels;
    for (int32_t level = 0; level < qvRenderBitmap::MipCount(chunk); ++level) {
        const uint32_t w = qvRenderMipDimension(qvRenderBitmap::Width(chunk), level);
        const uint32_t h = qvRenderMipDimension(qvRenderBitmap::Height(chunk), level);
        const uint32_t levelSize = qvRenderTextureLevelSize(format, w, h);
        // The slices of a volume level follow one another like the faces of a cube: a level re-blocked
        // into scratch rows must carry every slice.
        const uint32_t slices = volume ? qvRenderMipDimension(storedSlices, level) : 1;
        // For a volume the slices stand in for faces, one level size apart, which is how they lie
        // in the chunk.
        const LevelRows rows = PrepareLevel(format, w, h, source, levelSize, volume ? static_cast<int32_t>(slices) : faces,
                                            volume ? levelSize : faceStride, scratch);
        if (decoded) {
            DecodeLevel(format, w, h, rows, faces, blocks, texels);
            // Decoded faces are packed without padding, so their stride comes from the level's own
            // sides and not from rows.
            const uint32_t faceBytes = w * h * 4;
            if (cube) {
                qvRenderUploadCubeFaces(texture, level, texels.data(), w * 4, h, faceBytes);
            } else {
                qvRenderUploadLevel(texture, level, texels.data(), w * 4, h);
            }
        } else if (cube) {
            qvRenderUploadCubeFaces(texture, level, rows.source, rows.rowBytes, rows.rows, rows.faceStride);
        } else if (volume) {
            qvRenderUploadVolumeLevel(texture, level, rows.source, rows.rowBytes, rows.rows, slices);
        } else {
            qvRenderUploadLevel(texture, level, rows.source, rows.rowBytes, rows.rows);
        }
        // Steps over every stored slice, including those a smaller volume level did not upload.
        // For a cube this follows face 0 only; the other faces are reached through the stride.
        source += static_cast<size_t>(levelSize) * storedSlices;
    }
    return true;
}

// The built-in textures' images, built on first use.
struct DefaultTexture {
    // The alignment makes qvRenderTextureBuild skip nothing, so the image starts at the first byte
    // and the 80 + 16 = 96 bytes are just enough.
    alignas(16) uint8_t image[kDefaultImageSize];
    bool built = false;
};
// Static storage starts zeroed. The build leaves the uploaded mark as it finds it, so the mark
// begins clear and the first upload is not passed over.
DefaultTexture g_placeholder;
DefaultTexture g_white;

uint8_t* DefaultChunk(DefaultTexture& texture, hashcode key, uint32_t texel, uint8_t mark) {
    if (!texture.built) {
        uint8_t* root = qvRenderTextureBuild(texture.image, sizeof texture.image, kDefaultEdge, kDefaultEdge, 1, 1,
                                             kDefaultFormat, 0, key);
        uint8_t* chunk = root + kRenderRootHeaderSize;
        // Replaces the mark the build has just written, so it has to come after it; the
        // placeholder gets 1 here and the white texture 204 again.
        chunk[kBitmapBuildMark] = mark;
        for (uint32_t i = 0; i < kDefaultEdge * kDefaultEdge; ++i) {
            qvSysWriteLE32(chunk + kBitmapPixels + 4 * i, texel);
        }
        texture.built = true;
    }
    // Correct without keeping the root pointer, because the aligned image is never shifted.
    return texture.image + kRenderRootHeaderSize;
}

}  // namespace

bool qvRenderTextureDecodedOnUpload(int32_t format) {
    // Numbers outside 0..55 become -1 and fail the range test, which leaves out ATI2 (61) although
    // it is a block format.
    const int32_t base = format >= 0 && format < 2 * kRepeatedFormats ? format % kRepeatedFormats : -1;
    if (base < kFormatDXT1 || base > kFormatDXT5) {
        return false;
    }
    const qvRenderCaps& caps = qvRenderGetCaps();
    // When the device can sample neither format, this is false and the blocks are uploaded
    // undecoded.
    return !(caps.TextureBits(format) & kRenderTextureUsable) && (caps.TextureBits(kFormatA8R8G8B8) & kRenderTextureUsable);
}

bool qvRenderBitmap::Create(uint8_t* chunk) {
    const int32_t chain = qvRenderTextureFullChain(Width(chunk), Height(chunk));
    if (MipCount(chunk) > chain) {
        // Written back to the header, so later size and upload calls see the lower count as well:
        // a 4x4 texture asking for 9 levels keeps 3. A count of 0 is not raised.
        chunk[kBitmapMipCount] = static_cast<uint8_t>(chain);
    }
    qvRenderTextureCache& cache = qvRenderGetTextureCache();
    const uint32_t flags = Flags(chunk);
    GfxTexture texture;
    // The volume flag wins when both it and the cube flag are set.
    if (flags & kBitmapVolume) {
        texture = cache.CreateVolumeTexture(chunk);
    } else if (flags & kBitmapCube) {
        texture = cache.CreateCubeTexture(chunk);
    } else {
        texture = cache.CreateTexture2D(chunk);
    }
    return texture.id != 0;
}

bool qvRenderBitmap::CreateAndUpload(uint8_t* chunk) {
    if (!Create(chunk)) {
        return false;
    }
    if (Flags(chunk) & kBitmapUploadAtCreate) {
        // Forced, since a new device texture has no pixels even if the chunk still carries an
        // uploaded mark. A failed upload does not change the result.
        Upload(chunk, true);
    }
    return true;
}

bool qvRenderBitmap::Upload(uint8_t* chunk, bool force) {
    const GfxTexture texture = DeviceTexture(chunk);
    // Having no device texture counts as success, so a true result does not prove that pixels were
    // sent.
    if (texture.id == 0 || (Uploaded(chunk) && !force)) {
        return true;
    }
    const uint32_t flags = Flags(chunk);
    if (!(flags & kBitmapRenderTarget) && !UploadLevels(chunk, texture)) {
        return false;
    }
    // Must follow the level upload, as the device makes the smaller levels from the top one.
    if ((flags & kBitmapAutoMips) && Device()) {
        Device()->GenerateMipSubLevels(texture);
    }
    // Set last, so a refused upload does not mark the chunk and a later unforced call tries again.
    SetUploaded(chunk, true);
    return true;
}

void qvRenderBitmap::Release(uint8_t* chunk) {
    GfxTexture texture = DeviceTexture(chunk);
    if (texture.id == 0) {
        return;
    }
    // Volumes and cubes bypass the cache's release. The device texture is released through a local
    // copy of the handle, so the field in the chunk must be cleared separately.
    if (Flags(chunk) & (kBitmapVolume | kBitmapCube)) {
        qvRenderSafeRelease(&texture);
        SetDeviceTexture(chunk, GfxTexture{});
    } else {
        qvRenderGetTextureCache().ReleaseTexture2D(chunk);
    }
}

void qvRenderBitmap::ReleaseHandle(qvRenderTexture& handle) {
    if (!handle.bitmap) {
        return;
    }
    // A chunk left in the registry would be given a new texture at the next restore, because
    // qvRenderTextureRegistryRestore creates one wherever the id is 0.
    if (Flags(handle.bitmap) & kRenderBitmapMadeAtInstall) {
        qvRenderGetRenderer().registries[kRenderRegistryTextures].Remove(handle.bitmap);
    }
    Release(handle.bitmap);
}

bool qvRenderBitmap::CopyTexture(const qvRenderTexture& source, const GfxRect* sourceRect,
                                 const qvRenderTexture& destination, const GfxRect* destinationRect) {
    // Point filtering means a copy between rectangles of different size picks single texels and
    // does not blend them.
    return qvRenderCopyTextureHandle(source, destination, sourceRect, destinationRect, kGfxFilterPoint);
}

uint8_t* qvRenderTexturePlaceholder() {
    return DefaultChunk(g_placeholder, kRenderPlaceholderKey, kRenderPlaceholderTexel, kBitmapPlaceholderMark);
}

uint8_t* qvRenderTextureWhite() { return DefaultChunk(g_white, kRenderWhiteKey, kRenderWhiteTexel, kBitmapBuiltMark); }

bool qvRenderTextureCreateDefaults() {
    bool made = true;
    for (uint8_t* chunk : {qvRenderTexturePlaceholder(), qvRenderTextureWhite()}) {
        if (qvRenderBitmap::DeviceTexture(chunk).id == 0) {
            // Create stands before made so that the white texture is still tried after the
            // placeholder has failed; the other order would skip it.
            made = qvRenderBitmap::Create(chunk) && made;
        }
    }
    return made;
}

void qvRenderTextureReleaseDefaults() {
    // Asking for the chunk builds the image if it was never used; its id is then 0 and Release
    // returns at once.
    qvRenderBitmap::Release(qvRenderTexturePlaceholder());
    qvRenderBitmap::Release(qvRenderTextureWhite());
}

bool qvRenderTextureInstallHook(uint8_t* chunk) { return qvRenderBitmap::CreateAndUpload(chunk); }

void qvRenderTextureUninstallHook(uint8_t* chunk) {
    qvRenderBitmap::Release(chunk);
    qvRenderMaterialForgetTexture(chunk);
}

void qvRenderTextureRegistryRelease(void* chunk) { qvRenderBitmap::Release(static_cast<uint8_t*>(chunk)); }

void qvRenderTextureRegistryRestore(void* chunk) {
    uint8_t* bitmap = static_cast<uint8_t*>(chunk);
    // A texture that still has its id is left alone. The upload is forced because Release clears
    // only the id of a volume or cube, so the uploaded mark from before the reset may still be
    // set.
    if (qvRenderBitmap::DeviceTexture(bitmap).id == 0 && qvRenderBitmap::Create(bitmap)) {
        qvRenderBitmap::Upload(bitmap, true);
    }
}

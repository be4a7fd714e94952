#pragma once
// Texture images: the "BMAP" record of a ".2DB" image, both the stored description of a texture (name,
// size, mip levels, engine format, flags, pixel data) and its live handle (device texture and uploaded
// mark written into the header). The engine's format numbers give each format its bits per texel and
// its row rule; the device formats (gfx/GfxDevice.h) are the other numbering (qvRenderFormat.h maps
// one onto the other). Also the building of texture images in memory, the creation, upload and release
// of device textures, and the two built-in textures.

#include <cstdint>

#include "gfx/GfxDevice.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderResource.h"

// Field offsets from the chunk start (the record proper follows the 16-byte chunk header).
constexpr uint32_t kBitmapHash = 16;           // u64 hashcode of the texture's name
constexpr uint32_t kBitmapWidth = 24;          // u16
constexpr uint32_t kBitmapHeight = 26;         // u16
constexpr uint32_t kBitmapDepth = 28;          // u16, 1 unless a volume
constexpr uint32_t kBitmapMipCount = 30;       // u8
constexpr uint32_t kBitmapBuildMark = 31;      // u8, 204 in built images
constexpr uint32_t kBitmapFlags = 32;          // u32
constexpr uint32_t kBitmapDeviceTexture = 36;  // u32: the GfxTexture id, 0 until created (run time)
constexpr uint32_t kBitmapFormat = 44;         // u32 engine format number
constexpr uint32_t kBitmapUploaded = 48;       // u8, 1 once the pixels are on the device (run time)
constexpr uint32_t kBitmapBuildMark2 = 49;     // u8, 32 in built images
constexpr uint32_t kBitmapLink = 52;           // u32: the texture's link handle once linked (run time)
constexpr uint32_t kBitmapPixels = 64;         // pixel data
constexpr uint8_t kBitmapBuiltMark = 204;
constexpr uint8_t kBitmapBuiltMark2 = 32;
constexpr uint8_t kBitmapPlaceholderMark = 1;

// Flags.
constexpr uint32_t kBitmapCube = 0x40;
constexpr uint32_t kBitmapDynamic = 0x100;
constexpr uint32_t kBitmapRenderTarget = 0x200;
constexpr uint32_t kBitmapUploadAtCreate = 0x400;
constexpr uint32_t kBitmapVolume = 0x800;
constexpr uint32_t kBitmapSystemMemory = 0x1000;
constexpr uint32_t kBitmapAutoMips = 0x4000;

constexpr int32_t kRenderCubeFaces = 6;
constexpr int32_t kRenderEngineFormats = 69;       // numbers 0..68 name formats
constexpr uint32_t kRenderTextureImageHeader = 80; // root header, chunk header and record up to the pixels
constexpr uint16_t kRenderTextureVersionMajor = 2;
constexpr uint16_t kRenderTextureVersionMinor = 0;

// Engine formats: the bits per texel the engine reports (0 above 68) and the bytes one row of w texels
// takes in the pixel data and in every upload (0 for numbers without a row rule).
int32_t qvRenderFormatBits(int32_t format);
uint32_t qvRenderFormatRowBytes(int32_t format, uint32_t width);
// Block formats are uploaded by rows of 4x4 blocks: DXT1..DXT5 (23..27, 51..55) and ATI2 (61).
bool qvRenderFormatIsBlock(int32_t format);
// A DXT1 to DXT5 texture (23..27, 51..55) the device cannot sample while it can sample A8R8G8B8:
// its device texture is made A8R8G8B8 and its blocks are decoded on the CPU at upload (a flat or cube
// texture; volumes keep their format).
bool qvRenderTextureDecodedOnUpload(int32_t format);

// Size rules.
uint32_t qvRenderTextureLevelSize(int32_t format, uint32_t width, uint32_t height);  // height x row
uint32_t qvRenderTextureDataSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t mips, int32_t format,
                                 uint32_t flags);
int32_t qvRenderTextureFullChain(uint32_t width, uint32_t height);  // 1 for 1x1, 9 for 256x64
// A dimension of level `level`: halved per level, never below 1.
inline uint32_t qvRenderMipDimension(uint32_t size, int32_t level) {
    const uint32_t halved = level >= 32 ? 0 : size >> level;
    return halved ? halved : 1;
}

// The last texture qvRenderTextureGetSize was asked about.
struct qvRenderTextureQuery {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t mips = 0;
    int32_t format = 0;
    uint32_t flags = 0;
};
const qvRenderTextureQuery& qvRenderTextureLastQuery();

// Bytes a built texture image needs: 80 for a render target, else 80 + the data size rounded up to 16.
uint32_t qvRenderTextureGetSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t mips, int32_t format,
                                uint32_t flags);
// Writes the root header (".2DB" 2.0) and the "BMAP" header at the first 16-byte-aligned address of
// `memory`; the pixel area, the uploaded mark and the reserved bytes are left as they are. Answers the
// image's start, null (logged) when `memorySize` bytes cannot hold the header once aligned.
uint8_t* qvRenderTextureBuild(uint8_t* memory, uint32_t memorySize, uint32_t width, uint32_t height, uint32_t depth,
                              uint32_t mips, int32_t format, uint32_t flags, hashcode key);
uint8_t* qvRenderTextureBuildHeader(uint8_t* memory, uint32_t memorySize, uint32_t width, uint32_t height,
                                    uint32_t depth, uint32_t mips, int32_t format, uint32_t flags, const char* name);

// Operations on one "BMAP" chunk (`chunk` points at its chunk header).
class qvRenderBitmap {
public:
    static uint16_t Width(const uint8_t* chunk) { return qvSysReadLE16(chunk + kBitmapWidth); }
    static uint16_t Height(const uint8_t* chunk) { return qvSysReadLE16(chunk + kBitmapHeight); }
    static uint16_t Depth(const uint8_t* chunk) { return qvSysReadLE16(chunk + kBitmapDepth); }
    static uint8_t MipCount(const uint8_t* chunk) { return chunk[kBitmapMipCount]; }
    static uint32_t Flags(const uint8_t* chunk) { return qvSysReadLE32(chunk + kBitmapFlags); }
    static int32_t Format(const uint8_t* chunk) { return static_cast<int32_t>(qvSysReadLE32(chunk + kBitmapFormat)); }
    static hashcode Key(const uint8_t* chunk) { return qvRenderSortedEntryKey(chunk + kBitmapHash); }
    static GfxTexture DeviceTexture(const uint8_t* chunk) { return GfxTexture{qvSysReadLE32(chunk + kBitmapDeviceTexture)}; }
    static void SetDeviceTexture(uint8_t* chunk, GfxTexture texture) {
        qvSysWriteLE32(chunk + kBitmapDeviceTexture, texture.id);
    }
    static bool Uploaded(const uint8_t* chunk) { return chunk[kBitmapUploaded] != 0; }
    static void SetUploaded(uint8_t* chunk, bool uploaded) { chunk[kBitmapUploaded] = uploaded ? 1 : 0; }

    // Bytes of pixel data the header describes, and what the chunk holds after its header.
    static uint32_t DataSize(const uint8_t* chunk);
    static uint32_t HeldBytes(const uint8_t* chunk);
    // The pixel data of a level (face 0), null when the level is not below the mip count or its data lies
    // past the chunk.
    static uint8_t* GetMipData(uint8_t* chunk, int32_t level);
    // 0 for a level past the last.
    static uint32_t LevelSize(const uint8_t* chunk, int32_t level);
    static uint32_t RowBytes(const uint8_t* chunk, int32_t level);

    // The device side. Create lowers the mip count to the full chain, makes a volume, cube or plain
    // texture by the flags (usage and pool from the flags too) and stores it; true when one was made.
    static bool Create(uint8_t* chunk);
    // Create, then the upload at once when the flags ask for it; the result of Create.
    static bool CreateAndUpload(uint8_t* chunk);
    // Copies every level into the device texture (nothing for a render target), lets the device make the
    // mip levels when asked and sets the uploaded mark. Nothing without a device texture or when already
    // uploaded and not forced; false (logged) for pixel data shorter than the header says.
    static bool Upload(uint8_t* chunk, bool force);
    // Releases the device texture (a managed one parks in the texture cache) and clears the field.
    static void Release(uint8_t* chunk);
    // Release for a texture handle; the handle's chunk leaves the texture registry when it was made at
    // install.
    static void ReleaseHandle(qvRenderTexture& handle);
    // Hands both device textures to the state layer's copy; false when either has none.
    static bool CopyTexture(const qvRenderTexture& source, const GfxRect* sourceRect, const qvRenderTexture& destination,
                            const GfxRect* destinationRect);
};

// The built-in 2x2 textures: the placeholder (every texel 0xFF884400) and the white texture.
constexpr hashcode kRenderPlaceholderKey = 0x00000000CDCDCDCDull;
constexpr hashcode kRenderWhiteKey = 0x00000000DCDCDCDCull;
constexpr uint32_t kRenderPlaceholderTexel = 0xFF884400;
constexpr uint32_t kRenderWhiteTexel = 0xFFFFFFFF;

// Creates the device textures of both when missing (their pixels go up at the first bind).
bool qvRenderTextureCreateDefaults();
void qvRenderTextureReleaseDefaults();
uint8_t* qvRenderTexturePlaceholder();  // the "BMAP" chunk
uint8_t* qvRenderTextureWhite();

// The renderer's hooks for textures: made at install, released at uninstall, and the texture registry's
// release and restore around a device reset.
bool qvRenderTextureInstallHook(uint8_t* chunk);
void qvRenderTextureUninstallHook(uint8_t* chunk);
void qvRenderTextureRegistryRelease(void* chunk);
void qvRenderTextureRegistryRestore(void* chunk);

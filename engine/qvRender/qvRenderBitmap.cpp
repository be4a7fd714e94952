// The "BMAP" record: engine formats, size rules and the building of texture images in memory.

#include "qvRender/qvRenderBitmap.h"

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderArena.h"
#include "qvSys/qvSysLog.h"

namespace {

// Gives each engine format number its bits and its bytes per row, and derives texture sizes from
// that: row, level, mip chain, then times depth or six faces. qvRenderTextureGetSize and
// qvRenderTextureBuild use this arithmetic to size and write a new image, while the qvRenderBitmap
// accessors use it to read a finished chunk and compare it with the bytes the chunk holds. Sums
// run in 64 bits and are clamped or refused when they do not fit in 32. The last size query sits
// in one global that the next query overwrites.
constexpr int32_t kRepeatedFormats = 28;  // 28..55 repeat 0..27
constexpr int32_t kFirstHighFormat = 56;

// Row of w texels = w * mul / div bytes (remainder dropped); mul 0: no row rule.
struct FormatInfo {
    // Only reported to callers; sizes come from mul and div. Format 0 reports 24 bits yet takes 4
    // bytes per texel.
    uint8_t bits;
    uint8_t mul;
    uint8_t div;
};

constexpr FormatInfo kBaseInfo[kRepeatedFormats] = {
    {24, 4, 1},  {32, 4, 1}, {32, 4, 1}, {32, 4, 1}, {16, 2, 1}, {16, 2, 1}, {8, 4, 1},  {16, 4, 1},
    {32, 4, 1},  {32, 4, 1}, {64, 8, 1}, {8, 1, 1},  {16, 2, 1}, {16, 4, 1}, {32, 4, 1}, {32, 4, 1},
    {64, 8, 1},  {16, 2, 1}, {32, 4, 1}, {64, 8, 1}, {32, 4, 1}, {64, 8, 1}, {128, 16, 1}, {4, 1, 2},
    {4, 4, 1},   {8, 1, 1},  {8, 4, 1},  {8, 1, 1},
};

// Numbers 56..68.
constexpr FormatInfo kHighInfo[] = {
    {32, 0, 1}, {32, 0, 1}, {64, 0, 1}, {32, 0, 1}, {16, 0, 1}, {0, 1, 1},  {32, 4, 1},
    {16, 2, 1}, {32, 4, 1}, {24, 4, 1}, {32, 4, 1}, {16, 2, 1}, {32, 4, 1},
};
// 56 + 13 entries = 69, so the highest index InfoOf can form, 68 - 56 = 12, is the last entry. A
// new format needs both the table and the count changed.
static_assert(kFirstHighFormat + static_cast<int32_t>(sizeof kHighInfo / sizeof kHighInfo[0]) == kRenderEngineFormats);

// div stays 1 so that the row division is defined for unknown numbers too; mul 0 makes their rows
// 0 bytes.
constexpr FormatInfo kNoFormat{0, 0, 1};

const FormatInfo& InfoOf(int32_t format) {
    if (format >= 0 && format < kFirstHighFormat) {
        // Format 51 reads entry 51 % 28 = 23, the same rule as format 23.
        return kBaseInfo[format % kRepeatedFormats];
    }
    if (format >= kFirstHighFormat && format < kRenderEngineFormats) {
        return kHighInfo[format - kFirstHighFormat];
    }
    return kNoFormat;
}

constexpr int32_t kFormatDXT1 = 23;
constexpr int32_t kFormatDXT5 = 27;
constexpr int32_t kFormatATI2 = 61;

qvRenderTextureQuery g_lastQuery;

void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void WriteU64(uint8_t* p, uint64_t v) {
    qvSysWriteLE32(p, static_cast<uint32_t>(v));
    qvSysWriteLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The data size in 64 bits, so that a hostile header cannot wrap it.
uint64_t DataSize64(uint32_t width, uint32_t height, uint32_t depth, uint32_t mips, int32_t format, uint32_t flags) {
    // A render target stores no pixels, so its size is 0 whatever its sides are.
    if (width == 0 || height == 0 || mips == 0 || (flags & kBitmapRenderTarget)) {
        return 0;
    }
    uint64_t total = 0;
    for (uint32_t level = 0; level < mips; ++level) {
        const uint32_t w = qvRenderMipDimension(width, static_cast<int32_t>(level));
        const uint32_t h = qvRenderMipDimension(height, static_cast<int32_t>(level));
        // Format 31 (4 bytes per texel) at 4x4 with 3 levels sums 64 + 16 + 4 = 84. Small DXT1
        // levels take less than one 8-byte block: 2x2 gives 2 bytes and 1x1 gives 0, because the
        // half byte is dropped.
        total += static_cast<uint64_t>(h) * qvRenderFormatRowBytes(format, w);
    }
    if (flags & kBitmapVolume) {
        // Every level is stored with the full depth, not a halved one. GetMipData and the upload
        // step from level to level by the same rule, so a change here must be made there too.
        total *= depth;
    }
    if (flags & kBitmapCube) {
        total *= kRenderCubeFaces;
    }
    return total;
}

}  // namespace

int32_t qvRenderFormatBits(int32_t format) { return InfoOf(format).bits; }

uint32_t qvRenderFormatRowBytes(int32_t format, uint32_t width) {
    const FormatInfo& info = InfoOf(format);
    return static_cast<uint32_t>(static_cast<uint64_t>(width) * info.mul / info.div);
}

bool qvRenderFormatIsBlock(int32_t format) {
    if (format == kFormatATI2) {
        return true;
    }
    const int32_t base = format >= 0 && format < kFirstHighFormat ? format % kRepeatedFormats : -1;
    return base >= kFormatDXT1 && base <= kFormatDXT5;
}

uint32_t qvRenderTextureLevelSize(int32_t format, uint32_t width, uint32_t height) {
    const uint64_t size = static_cast<uint64_t>(height) * qvRenderFormatRowBytes(format, width);
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

uint32_t qvRenderTextureDataSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t mips, int32_t format,
                                 uint32_t flags) {
    const uint64_t size = DataSize64(width, height, depth, mips, format, flags);
    // Clamped, not wrapped: HeldBytes is a 32-bit size less 64 and cannot reach UINT32_MAX, so a
    // clamped size fails the upload's comparison instead of passing as a small one.
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

int32_t qvRenderTextureFullChain(uint32_t width, uint32_t height) {
    uint32_t larger = width > height ? width : height;
    int32_t levels = 1;
    // Only the larger side counts: 5x3 goes 5, 2, 1 and gives 3 levels. A 0x0 texture still gives
    // 1.
    while (larger > 1) {
        larger >>= 1;
        ++levels;
    }
    return levels;
}

const qvRenderTextureQuery& qvRenderTextureLastQuery() { return g_lastQuery; }

uint32_t qvRenderTextureGetSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t mips, int32_t format,
                                uint32_t flags) {
    // Stored before the size is checked, so a refused query can be read back as well.
    g_lastQuery = qvRenderTextureQuery{width, height, depth, mips, format, flags};
    // A single texel of format 31 needs 80 + 16 = 96 bytes. This counts from an aligned start;
    // bytes that qvRenderTextureBuild skips to reach one come on top.
    const uint64_t size = kRenderTextureImageHeader + qvRenderArenaRound(DataSize64(width, height, depth, mips, format, flags));
    if (size > UINT32_MAX) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderTextureGetSize: %ux%ux%u with %u levels needs more than 4 GB", width,
                   height, depth, mips);
        return 0;
    }
    return static_cast<uint32_t>(size);
}

uint8_t* qvRenderTextureBuild(uint8_t* memory, uint32_t memorySize, uint32_t width, uint32_t height, uint32_t depth,
                              uint32_t mips, int32_t format, uint32_t flags, hashcode key) {
    qvRender& library = qvRenderGetLibrary();
    QV_GUARD_RET(library, memory != nullptr, nullptr, "qvRenderTextureBuild: no memory");
    const uintptr_t address = reinterpret_cast<uintptr_t>(memory);
    // An address 5 past a 16-byte boundary skips 11 bytes; the outer remainder turns the 16 of an
    // aligned address into 0.
    const uint32_t skip = static_cast<uint32_t>((kRenderImageAlignment - address % kRenderImageAlignment) %
                                                kRenderImageAlignment);
    // The first test must come first, as the unsigned subtraction would wrap when skip is larger.
    // Only the header has to fit: room for the pixels is the caller's concern.
    QV_GUARD_RET(library, memorySize >= skip && memorySize - skip >= kRenderTextureImageHeader, nullptr,
                 "qvRenderTextureBuild: %u bytes cannot hold the image header", memorySize);
    const uint64_t data = DataSize64(width, height, depth, mips, format, flags);
    // Leaves room for the header and the rounding, so the 32-bit sums for the root and chunk sizes
    // below cannot wrap.
    QV_GUARD_RET(library, data <= UINT32_MAX - kRenderTextureImageHeader - kRenderArenaGranule, nullptr,
                 "qvRenderTextureBuild: %ux%ux%u with %u levels needs more than 4 GB", width, height, depth, mips);
    uint8_t* root = memory + skip;
    WriteU16(root + kRenderRootMajor, kRenderTextureVersionMajor);
    WriteU16(root + kRenderRootMinor, kRenderTextureVersionMinor);
    qvSysWriteLE32(root + kRenderRootFlags, 0);
    // The root size counts rounded data, the chunk size exact data: one texel of format 31 gives
    // 80 + 16 = 96 here and 64 + 4 = 68 for the chunk, from which HeldBytes gets 4 back.
    qvSysWriteLE32(root + kRenderRootSize, static_cast<uint32_t>(qvRenderArenaRound(data)) + kRenderTextureImageHeader);
    qvSysWriteLE32(root + kRenderRootKind, kRenderKindTextures);
    uint8_t* chunk = root + kRenderRootHeaderSize;
    const uint32_t chunkSize = kBitmapPixels + static_cast<uint32_t>(data);
    qvSysWriteLE32(chunk + kRenderChunkTag, kRenderTagBitmap);
    qvSysWriteLE32(chunk + 4, 0);
    qvSysWriteLE32(chunk + kRenderChunkSize, chunkSize);
    qvSysWriteLE32(chunk + kRenderChunkChild, chunkSize);
    WriteU64(chunk + kBitmapHash, key);
    // The record keeps sides and depth in 16 bits and the mip count in 8, so arguments must stay
    // within 65535 and 255 to agree with the chunk size.
    WriteU16(chunk + kBitmapWidth, static_cast<uint16_t>(width));
    WriteU16(chunk + kBitmapHeight, static_cast<uint16_t>(height));
    WriteU16(chunk + kBitmapDepth, static_cast<uint16_t>(depth));
    chunk[kBitmapMipCount] = static_cast<uint8_t>(mips);
    chunk[kBitmapBuildMark] = kBitmapBuiltMark;
    qvSysWriteLE32(chunk + kBitmapFlags, flags);
    // Zero means no device texture yet; stale bytes from reused memory would otherwise pass for a
    // live handle.
    qvSysWriteLE32(chunk + kBitmapDeviceTexture, 0);
    qvSysWriteLE32(chunk + 40, 0);
    qvSysWriteLE32(chunk + kBitmapFormat, static_cast<uint32_t>(format));
    chunk[kBitmapBuildMark2] = kBitmapBuiltMark2;
    WriteU16(chunk + 50, 0);
    return root;
}

uint8_t* qvRenderTextureBuildHeader(uint8_t* memory, uint32_t memorySize, uint32_t width, uint32_t height,
                                    uint32_t depth, uint32_t mips, int32_t format, uint32_t flags, const char* name) {
    // The name itself is not stored, only its hash as the key.
    return qvRenderTextureBuild(memory, memorySize, width, height, depth, mips, format, flags,
                                qvRenderHashName(name ? name : ""));
}

uint32_t qvRenderBitmap::DataSize(const uint8_t* chunk) {
    return qvRenderTextureDataSize(Width(chunk), Height(chunk), Depth(chunk), MipCount(chunk), Format(chunk), Flags(chunk));
}

uint32_t qvRenderBitmap::HeldBytes(const uint8_t* chunk) {
    const uint32_t size = qvSysReadLE32(chunk + kRenderChunkSize);
    // The size field includes the 64 header bytes; a smaller value answers 0 instead of wrapping.
    return size > kBitmapPixels ? size - kBitmapPixels : 0;
}

uint32_t qvRenderBitmap::LevelSize(const uint8_t* chunk, int32_t level) {
    if (level < 0 || level >= MipCount(chunk)) {
        return 0;
    }
    // Covers one face and one slice; callers multiply for the rest.
    return qvRenderTextureLevelSize(Format(chunk), qvRenderMipDimension(Width(chunk), level),
                                    qvRenderMipDimension(Height(chunk), level));
}

uint32_t qvRenderBitmap::RowBytes(const uint8_t* chunk, int32_t level) {
    if (level < 0 || level >= MipCount(chunk)) {
        return 0;
    }
    return qvRenderFormatRowBytes(Format(chunk), qvRenderMipDimension(Width(chunk), level));
}

// Level i starts after the levels before it; a volume keeps `depth` slices of every level.
uint8_t* qvRenderBitmap::GetMipData(uint8_t* chunk, int32_t level) {
    if (level < 0 || level >= MipCount(chunk)) {
        return nullptr;
    }
    const uint64_t slices = (Flags(chunk) & kBitmapVolume) ? Depth(chunk) : 1;
    uint64_t offset = 0;
    for (int32_t i = 0; i < level; ++i) {
        offset += static_cast<uint64_t>(LevelSize(chunk, i)) * slices;
    }
    // With format 31 at 4x4, level 2 starts 64 + 16 = 80 bytes into the pixels and needs 84 held.
    // Ending exactly at the chunk's end is accepted.
    if (offset + static_cast<uint64_t>(LevelSize(chunk, level)) * slices > HeldBytes(chunk)) {
        return nullptr;
    }
    return chunk + kBitmapPixels + offset;
}

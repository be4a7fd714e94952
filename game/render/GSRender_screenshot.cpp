// Screenshots: the presented frame or an n x n supersampled capture, saved as 24-bit BMP files in the
// working folder.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MRV_SCREENSHOT_AVX512 1
#endif

#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvFile/qvFile.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"
#include "render/ScreenshotTools.h"

namespace {

constexpr char kPlainLowName[] = "MVLR%06d.bmp";
constexpr char kPlainHighName[] = "MVHR%06d.bmp";
constexpr char kCubeLowBase[] = "MVCMLR";
constexpr char kCubeHighBase[] = "MVCMHR";
constexpr char kCubeFaceName[] = "%s_%d.bmp";
constexpr char kSampleName[] = "HRFB%d";
constexpr char kCaptureName[] = "LOADBUFF";
constexpr int32_t kCaptureFormat = 1;          // A8R8G8B8
constexpr uint32_t kCaptureFlags = 0x412;
constexpr int32_t kNameSize = 64;
constexpr uint32_t kSampleBytes = 12;          // three floats a pixel
constexpr uint32_t kBmpBytesPerPixel = 3;
constexpr uint32_t kBmpRowAlignment = 4;
constexpr int32_t kMaxSamples = kScreenshotMaxSizeIncrease * kScreenshotMaxSizeIncrease;

void SampleName(char (&out)[kNameSize], int32_t index) { snprintf(out, sizeof out, kSampleName, index); }

// Low 8 bits of trunc(value x 255); values beyond the 32-bit range are held at its ends first, NaN is 0.
// Written as selects so that a run of values converts in vector lanes.
inline uint8_t SampleByte(float value) {
    constexpr float kTop = 2147483647.0f;       // 2^31: at or above it the value is held at INT32_MAX
    constexpr float kBottom = -2147483648.0f;
    constexpr float kBelowTop = 2147483520.0f;  // the largest float under 2^31
    const float scaled = value * 255.0f;
    float held = scaled >= kBottom ? scaled : kBottom;  // NaN fails the test too
    held = held <= kBelowTop ? held : kBelowTop;
    const int32_t truncated = static_cast<int32_t>(held);
    return static_cast<uint8_t>(scaled >= kTop ? 0xFF : truncated & 0xFF);
}

// Sample files hold little-endian floats: on this little-endian host a run of them is read as floats.
static_assert(std::endian::native == std::endian::little);

#if defined(__SSE2__)
// The conversion reads the samples where the system keeps the files: the cache line this far ahead is
// asked for early, across the page ends where the processor's own prefetching stops. A prefetch past
// the mapping is dropped, never a fault.
constexpr uintptr_t kSamplePrefetchAhead = 2048;

inline void PrefetchSamples(const float* at) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(at) + kSamplePrefetchAhead), _MM_HINT_T0);
}
#endif
#if defined(MRV_SCREENSHOT_AVX512)
// Sixteen values at a time where the processor has AVX-512: the truncating narrowing keeps each low
// byte; answers how many were converted.
__attribute__((target("avx512f"))) size_t ConvertSamplesAvx512(const float* values, uint8_t* bytes, size_t count) {
    const __m512 scale = _mm512_set1_ps(255.0f);
    const __m512 top = _mm512_set1_ps(2147483648.0f);
    const __m512i highest = _mm512_set1_epi32(0xFF);  // the low byte of the highest integer
    constexpr __mmask16 kAll = 0xFFFF;
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {  // sixteen floats: one cache line
        PrefetchSamples(values + i);
        const __m512 scaled = _mm512_mul_ps(_mm512_loadu_ps(values + i), scale);
        const __mmask16 above = _mm512_cmp_ps_mask(scaled, top, _CMP_GE_OQ);
        const __m512i truncated = _mm512_mask_mov_epi32(_mm512_maskz_cvttps_epi32(kAll, scaled), above, highest);
        _mm512_mask_cvtepi32_storeu_epi8(bytes + i, kAll, truncated);
    }
    return i;
}
#endif

// Sixteen values at a time in vector lanes (AVX-512 where the processor has it, else SSE2 where the
// target has it), the rest one by one; all give SampleByte's bytes (a truncation out of range or of NaN
// gives the lowest integer, whose low byte is 0).
void ConvertSamples(const float* values, uint8_t* bytes, size_t count) {
    size_t i = 0;
#if defined(MRV_SCREENSHOT_AVX512)
    static const bool wide = __builtin_cpu_supports("avx512f");
    if (wide) {
        i = ConvertSamplesAvx512(values, bytes, count);
    }
#endif
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(255.0f);
    const __m128 top = _mm_set1_ps(2147483648.0f);
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    auto four = [&](const float* p) {
        const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(p), scale);
        const __m128i truncated = _mm_cvttps_epi32(scaled);
        const __m128i held = _mm_or_si128(truncated, _mm_castps_si128(_mm_cmpge_ps(scaled, top)));
        return _mm_and_si128(held, lowByte);
    };
    for (; i + 16 <= count; i += 16) {
        PrefetchSamples(values + i);
        const __m128i first = _mm_packs_epi32(four(values + i), four(values + i + 4));
        const __m128i second = _mm_packs_epi32(four(values + i + 8), four(values + i + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(first, second));
    }
#endif
    for (; i < count; ++i) {
        bytes[i] = SampleByte(values[i]);
    }
}

// Hands each finished sample to the file service under its "HRFB%d" name.
struct SampleWriter {
    bool failed = false;
    int32_t written = 0;
};

void SaveSample(const float* pixels, int32_t width, int32_t height, int32_t tile, void* context) {
    SampleWriter& writer = *static_cast<SampleWriter*>(context);
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * kSampleBytes;
    uint8_t* data = bytes <= UINT32_MAX ? static_cast<uint8_t*>(qvMemAlloc(static_cast<size_t>(bytes))) : nullptr;
    if (!data) {
        QV_LOG_ERR(g_gameLibrary, "GSRender::WriteHighResBmp: no memory for sample %d", tile);
        writer.failed = true;
        return;
    }
    const uint64_t floats = bytes / 4;
    for (uint64_t i = 0; i < floats; ++i) {
        uint32_t bits;
        memcpy(&bits, &pixels[i], sizeof bits);
        qvSysWriteLE32(data + i * 4, bits);
    }
    char name[kNameSize];
    SampleName(name, tile);
    if (GetFileService().SaveFile(name, data, static_cast<uint32_t>(bytes))) {
        ++writer.written;
    } else {
        QV_LOG_ERR(g_gameLibrary, "GSRender::WriteHighResBmp: sample file \"%s\" could not be saved", name);
        writer.failed = true;
    }
    qvMemFree(data);
}

void RemoveSamples(int32_t count) {
    qvFileDirectAccess files;
    for (int32_t i = 0; i < count; ++i) {
        char name[kNameSize];
        SampleName(name, i);
        if (files.Exists(name)) {
            files.Delete(name);
        }
    }
}

// One output row from the same row of n converted samples: pixel x of sample `column` goes to output
// pixel x * n + column. A pixel is copied as four bytes whose last one the next pixel overwrites; the
// row's last source pixel is copied as three, so nothing is read or written past a row. The count of
// samples is a constant of each copy of the loop, which keeps the sources in registers.
template <int N>
void InterleaveRow(const uint8_t* const* rows, int32_t width, uint8_t* out) {
    const uint8_t* sources[N];
    for (int column = 0; column < N; ++column) {
        sources[column] = rows[column];
    }
    const size_t lastPixel = static_cast<size_t>(width - 1) * kBmpBytesPerPixel;
    for (size_t at = 0; at < lastPixel; at += kBmpBytesPerPixel, out += N * kBmpBytesPerPixel) {
#pragma GCC unroll 8
        for (int column = 0; column < N; ++column) {
            memcpy(out + column * kBmpBytesPerPixel, sources[column] + at, 4);
        }
    }
    for (int column = 0; column < N; ++column) {
        memcpy(out + column * kBmpBytesPerPixel, sources[column] + lastPixel, kBmpBytesPerPixel);
    }
}

using RowInterleaver = void (*)(const uint8_t* const* rows, int32_t width, uint8_t* out);
constexpr RowInterleaver kInterleavers[] = {InterleaveRow<1>, InterleaveRow<2>, InterleaveRow<3>, InterleaveRow<4>,
                                            InterleaveRow<5>, InterleaveRow<6>, InterleaveRow<7>, InterleaveRow<8>};
static_assert(std::size(kInterleavers) == kScreenshotMaxSizeIncrease);

// The working folder as the system names it, with its closing separator. Names are given in the
// folder's device path, whose resolution looks each folder of the path up again at every open; the
// n x n samples and the output of one assembly all sit in that folder, so it is found once and the
// files open by their native paths. False when the folder cannot be found or a name would not fit.
bool FindWorkingFolder(char (&folder)[kFilePathSize]) {
    char sample[kNameSize];
    SampleName(sample, 0);
    char canonical[kFilePathSize];
    char system[kFileSystemPathSize];
    if (!qvFileResolvePath(canonical, sample, false) ||
        !qvFileSystemPath(qvFileNativePart(canonical), system, sizeof system)) {
        return false;
    }
    const char* slash = strrchr(system, '/');
    const size_t length = slash ? static_cast<size_t>(slash - system) + 1 : 0;
    if (length + kNameSize > sizeof folder) {
        return false;
    }
    memcpy(folder, system, length);
    folder[length] = '\0';
    return true;
}

// The output of an assembly: buffered, written in blocks.
class BlockWriter {
public:
    BlockWriter(qvFileDirectAccess& file, uint8_t* buffer, uint64_t capacity)
        : file(file), buffer(buffer), capacity(capacity) {}
    // Room for `count` more bytes in the block, written out first when it is full; null when that fails.
    uint8_t* Next(uint64_t count) {
        if (used + count > capacity && !Flush()) {
            return nullptr;
        }
        uint8_t* room = buffer + used;
        used += count;
        return room;
    }
    bool Flush() {
        const bool ok = used == 0 || file.Write(buffer, static_cast<uint32_t>(used)) == used;
        used = 0;
        return ok;
    }

private:
    qvFileDirectAccess& file;
    uint8_t* buffer;
    uint64_t capacity;
    uint64_t used = 0;
};

// The assembly of a high-resolution shot: every sample file mapped at once; a band of source rows of
// each sample converted straight from the mapping; the band's n output rows per source row interleaved
// from those bytes into blocks of at least a mebibyte, each written in one call. Rows go out bottom
// first, like the plain shot's. The sample files are the shot's own and are not changed while it is
// assembled.
class HighResAssembly {
public:
    HighResAssembly(int32_t width, int32_t height, int32_t n)
        : width(width), height(height), n(n), samples(n * n),
          sourceRow(static_cast<uint32_t>(width) * kSampleBytes),
          sampleSize(static_cast<size_t>(sourceRow) * static_cast<size_t>(height)),
          byteRow(static_cast<uint32_t>(width) * kBmpBytesPerPixel),
          outRow(GSRenderBmpRowBytes(width * n)),
          bandRows(static_cast<int32_t>(std::clamp<uint32_t>(kBandSourceBytes / sourceRow, 1,
                                                              static_cast<uint32_t>(height)))) {}
    ~HighResAssembly() {
        CloseAll();
        qvMemFree(bandBytes);
        qvMemFree(block);
    }
    HighResAssembly(const HighResAssembly&) = delete;
    HighResAssembly& operator=(const HighResAssembly&) = delete;

    bool Run(const char* name) {
        bool ok = Allocate(name) && OpenOutput(name) && OpenSamples();
        BlockWriter writer(output, block, blockBytes);
        for (int32_t last = height - 1; ok && last >= 0; last -= bandRows) {
            ConvertBand(last);
            ok = InterleaveBand(last, writer);
        }
        ok = ok && writer.Flush();
        CloseAll();
        if (!ok && outputOpened) {
            QV_LOG_ERR(g_gameLibrary, "GSRender::AssembleHighResBmp: \"%s\" is incomplete and removed", name);
            output.Delete(outputPath);
        }
        return ok;
    }

private:
    // A band's source bytes of one sample (8 rows at a width of 640): a band of rows of every sample is
    // converted and interleaved while its bytes and its output stay in the cache.
    static constexpr uint32_t kBandSourceBytes = 64 * 1024;
    static constexpr uint64_t kBlockBytes = 1024 * 1024;  // the output written at a time, at least

    bool Allocate(const char* name) {
        bandBytes = static_cast<uint8_t*>(qvMemAlloc(static_cast<size_t>(byteRow) * bandRows * samples));
        const uint64_t band = static_cast<uint64_t>(outRow) * bandRows * n;
        blockBytes = (kBlockBytes + band - 1) / band * band;
        block = static_cast<uint8_t*>(qvMemAlloc(static_cast<size_t>(blockBytes)));
        QV_GUARD_RET(g_gameLibrary, bandBytes && block, false, "GSRender::AssembleHighResBmp: no memory for \"%s\"",
                     name);
        return true;
    }

    // A name of the working folder opened through the folder found once; any other path as it is given.
    // The path the file was opened by stays in `path` (for removing it).
    bool OpenInFolder(qvFileDirectAccess& file, const char* name, bool write, char (&path)[kFilePathSize]) {
        const size_t nameLength = strlen(name);
        const bool direct = folderFound && qvFileIsPlainName(name) && strlen(folder) + nameLength < sizeof path;
        const size_t folderLength = direct ? strlen(folder) : 0;
        if (folderLength + nameLength >= sizeof path) {
            return false;
        }
        memcpy(path, folder, folderLength);
        memcpy(path + folderLength, name, nameLength + 1);
        file.SetUseDevicePaths(!direct);
        return file.Open(path, !write, write);
    }

    bool OpenOutput(const char* name) {
        folderFound = FindWorkingFolder(folder);
        QV_GUARD_RET(g_gameLibrary, OpenInFolder(output, name, true, outputPath), false,
                     "GSRender::AssembleHighResBmp: \"%s\" could not be created", name);
        outputOpened = true;
        uint8_t header[kBmpHeaderSize];
        GSRenderBmpHeader(header, width * n, height * n);
        return output.Write(header, kBmpHeaderSize) == kBmpHeaderSize;
    }

    // Each sample file mapped: the system hands over the floats where it keeps the file, with no copy.
    // A mapping outlives its file's descriptor, which is closed at once.
    bool OpenSamples() {
        for (int32_t s = 0; s < samples; ++s) {
            char sample[kNameSize];
            SampleName(sample, s);
            char path[kFilePathSize];
            qvFileDirectAccess file;
            const bool mapped = OpenInFolder(file, sample, false, path) && file.GetSize() >= sampleSize && Map(s, file);
            if (file.IsOpen()) {
                file.Close();
            }
            QV_GUARD_RET(g_gameLibrary, mapped, false,
                         "GSRender::AssembleHighResBmp: sample file \"%s\" cannot be read", sample);
        }
        return true;
    }

    bool Map(int32_t s, const qvFileDirectAccess& file) {
        void* mapped = mmap(nullptr, sampleSize, PROT_READ, MAP_SHARED, file.handle, 0);
        if (mapped == MAP_FAILED) {
            return false;
        }
        maps[s] = static_cast<const float*>(mapped);
        return true;
    }

    int32_t BandFirst(int32_t last) const { return std::max(0, last - bandRows + 1); }

    // Source rows BandFirst(last) .. last of every sample, converted one sample at a time.
    void ConvertBand(int32_t last) {
        const int32_t first = BandFirst(last);
        const size_t values = static_cast<size_t>(last - first + 1) * width * kBmpBytesPerPixel;
        for (int32_t s = 0; s < samples; ++s) {
            ConvertSamples(maps[s] + static_cast<size_t>(first) * width * kBmpBytesPerPixel, SampleBytes(s, 0), values);
        }
    }

    // The band's converted bytes of sample s, from its row `row` within the band.
    uint8_t* SampleBytes(int32_t s, int32_t row) const {
        return bandBytes + (static_cast<size_t>(s) * bandRows + static_cast<size_t>(row)) * byteRow;
    }

    // Output rows of the band, last source row first: row (sy, phase) takes pixel x from sample
    // phase * n + x % n, source pixel x / n.
    bool InterleaveBand(int32_t last, BlockWriter& writer) {
        const int32_t first = BandFirst(last);
        uint8_t* line = writer.Next(static_cast<uint64_t>(outRow) * n * (last - first + 1));
        if (!line) {
            return false;
        }
        const size_t pixels = static_cast<size_t>(byteRow) * n;
        for (int32_t sy = last; sy >= first; --sy) {
            for (int32_t phase = n - 1; phase >= 0; --phase, line += outRow) {
                const uint8_t* sources[kScreenshotMaxSizeIncrease];
                for (int32_t column = 0; column < n; ++column) {
                    sources[column] = SampleBytes(phase * n + column, sy - first);
                }
                kInterleavers[n - 1](sources, width, line);
                memset(line + pixels, 0, outRow - pixels);
            }
        }
        return true;
    }

    void CloseAll() {
        for (const float*& map : maps) {
            if (map) {
                munmap(const_cast<float*>(map), sampleSize);
                map = nullptr;
            }
        }
        if (output.IsOpen()) {
            output.Close();
        }
    }

    const int32_t width;
    const int32_t height;
    const int32_t n;
    const int32_t samples;
    const uint32_t sourceRow;
    const size_t sampleSize;  // the bytes of one sample file that are read
    const uint32_t byteRow;  // a source row converted: three bytes a pixel
    const uint32_t outRow;
    const int32_t bandRows;  // source rows converted from each sample at a time
    const float* maps[kMaxSamples] = {};
    qvFileDirectAccess output;
    bool outputOpened = false;
    char outputPath[kFilePathSize] = {};
    char folder[kFilePathSize] = {};
    bool folderFound = false;
    uint8_t* bandBytes = nullptr;
    uint8_t* block = nullptr;
    uint64_t blockBytes = 0;
};

}  // namespace

int32_t ScreenshotSetSizeIncrease(ScreenshotTools& tools, int32_t value) {
    if (value < 1) {
        QV_LOG_WARN(g_gameLibrary, "SIZEINCREASE %d: below 1, the factor stays %d", value, tools.sizeIncrease);
    } else if (value > kScreenshotMaxSizeIncrease) {
        QV_LOG_WARN(g_gameLibrary, "SIZEINCREASE %d: capped to kScreenshotMaxSizeIncrease = %d", value,
                    kScreenshotMaxSizeIncrease);
        tools.sizeIncrease = kScreenshotMaxSizeIncrease;
    } else {
        tools.sizeIncrease = value;
    }
    return tools.sizeIncrease;
}

uint32_t GSRenderBmpRowBytes(int32_t width) {
    const uint32_t raw = static_cast<uint32_t>(width) * kBmpBytesPerPixel;
    return (raw + kBmpRowAlignment - 1) / kBmpRowAlignment * kBmpRowAlignment;
}

uint64_t GSRenderBmpFileSize(int32_t width, int32_t height) {
    return kBmpHeaderSize + static_cast<uint64_t>(GSRenderBmpRowBytes(width)) * static_cast<uint64_t>(height);
}

void GSRenderBmpHeader(uint8_t out[kBmpHeaderSize], int32_t width, int32_t height) {
    const uint32_t image = static_cast<uint32_t>(GSRenderBmpRowBytes(width) * static_cast<uint64_t>(height));
    memset(out, 0, kBmpHeaderSize);
    out[0] = 'B';
    out[1] = 'M';
    qvSysWriteLE32(out + 2, image + kBmpHeaderSize);
    qvSysWriteLE32(out + 10, kBmpHeaderSize);
    qvSysWriteLE32(out + 14, kBmpInfoHeaderSize);
    qvSysWriteLE32(out + 18, static_cast<uint32_t>(width));
    qvSysWriteLE32(out + 22, static_cast<uint32_t>(height));
    qvSysWriteLE16(out + 26, 1);
    qvSysWriteLE16(out + 28, 24);
    qvSysWriteLE32(out + 34, image);
    qvSysWriteLE32(out + 38, kBmpPixelsPerMetre);
    qvSysWriteLE32(out + 42, kBmpPixelsPerMetre);
}

bool GSRenderBuildBmp(const uint8_t* pixels, int32_t width, int32_t height, uint8_t* out, uint64_t outSize) {
    if (!pixels || !out || width <= 0 || height <= 0 || outSize < GSRenderBmpFileSize(width, height)) {
        return false;
    }
    GSRenderBmpHeader(out, width, height);
    const uint32_t rowBytes = GSRenderBmpRowBytes(width);
    uint8_t* row = out + kBmpHeaderSize;
    for (int32_t y = height - 1; y >= 0; --y, row += rowBytes) {
        const uint8_t* source = pixels + static_cast<uint64_t>(y) * static_cast<uint64_t>(width) * 4;
        for (int32_t x = 0; x < width; ++x) {
            memcpy(row + x * kBmpBytesPerPixel, source + x * 4, kBmpBytesPerPixel);
        }
        memset(row + width * kBmpBytesPerPixel, 0, rowBytes - width * kBmpBytesPerPixel);
    }
    return true;
}

bool GSRender::TakeScreenshot(int32_t width, int32_t height) {
    QV_GUARD_RET(g_gameLibrary, width > 0 && height > 0, false, "GSRender::TakeScreenshot: a %dx%d shot", width,
                 height);
    const uint32_t size = qvRenderTextureGetSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1, 1,
                                                 kCaptureFormat, kCaptureFlags);
    captureImage = size ? static_cast<uint8_t*>(qvMemAllocAligned(size, kRenderArenaAlignment)) : nullptr;
    QV_GUARD_RET(g_gameLibrary, captureImage != nullptr, false, "GSRender::TakeScreenshot: no memory for %u bytes",
                 size);
    uint8_t* image = qvRenderTextureBuildHeader(captureImage, size, static_cast<uint32_t>(width),
                                                static_cast<uint32_t>(height), 1, 1, kCaptureFormat, kCaptureFlags,
                                                kCaptureName);
    bool done = false;
    if (!image || !qvRenderResource::Load2DB(capture, image, size) || !capture.bitmap) {
        QV_LOG_ERR(g_gameLibrary, "GSRender::TakeScreenshot: the capture texture could not be made");
    } else {
        ScreenshotTools& tools = GetScreenshotTools();
        const bool high = tools.highResEnabled;
        char name[kNameSize];
        if (tools.cubeMapShooting) {
            snprintf(name, sizeof name, kCubeFaceName, high ? kCubeHighBase : kCubeLowBase, tools.cubeFace);
            tools.cubeFace = tools.cubeFace % kScreenshotCubeFaces + 1;
        } else {
            qvFileDirectAccess probe;
            bool taken = true;
            while (taken) {
                snprintf(name, sizeof name, high ? kPlainHighName : kPlainLowName, tools.shotCounter);
                taken = probe.Open(name, true, false);
                if (taken) {
                    probe.Close();
                }
                ++tools.shotCounter;
            }
        }
        done = high ? WriteHighResBmp(width, height, name) : WriteBmp(width, height, name);
    }
    if (capture.Root()) {
        capture.Unload();
    }
    capture.bitmap = nullptr;
    qvMemFree(captureImage);
    captureImage = nullptr;
    return done;
}

bool GSRender::WriteBmp(int32_t width, int32_t height, const char* name) {
    uint8_t* pixels = capture.bitmap ? qvRenderBitmap::GetMipData(capture.bitmap, 0) : nullptr;
    QV_GUARD_RET(g_gameLibrary, pixels && name && qvRenderBitmap::Width(capture.bitmap) == width &&
                                    qvRenderBitmap::Height(capture.bitmap) == height,
                 false, "GSRender::WriteBmp: no %dx%d capture texture", width, height);
    QV_GUARD_RET(g_gameLibrary, qvRenderGetRenderer().ReadFrontBuffer(width, height, pixels), false,
                 "GSRender::WriteBmp: the frame could not be read back");
    const uint64_t size = GSRenderBmpFileSize(width, height);
    uint8_t* file = size <= UINT32_MAX ? static_cast<uint8_t*>(qvMemAlloc(static_cast<size_t>(size))) : nullptr;
    QV_GUARD_RET(g_gameLibrary, file != nullptr, false, "GSRender::WriteBmp: no memory for %s", name);
    GSRenderBuildBmp(pixels, width, height, file, size);
    const bool saved = GetFileService().SaveFile(name, file, static_cast<uint32_t>(size));
    qvMemFree(file);
    QV_GUARD_RET(g_gameLibrary, saved, false, "GSRender::WriteBmp: \"%s\" could not be saved", name);
    return true;
}

bool GSRender::WriteHighResBmp(int32_t width, int32_t height, const char* name) {
    const ScreenshotTools& tools = GetScreenshotTools();
    const int32_t n = tools.sizeIncrease;
    QV_GUARD_RET(g_gameLibrary, n >= 1 && n <= kScreenshotMaxSizeIncrease && name, false,
                 "GSRender::WriteHighResBmp: size increase %d", n);
    const int32_t samples = n * n;
    SampleWriter writer;
    const bool captured = qvRenderGetRenderer().Capture(width, height, samples, tools.sampleMinSpace,
                                                        tools.pixSamplingWidth, SaveSample, &writer);
    bool done = false;
    if (!captured || writer.failed || writer.written != samples) {
        QV_LOG_ERR(g_gameLibrary, "GSRender::WriteHighResBmp: %d of %d samples captured", writer.written, samples);
    } else {
        done = AssembleHighResBmp(width, height, n, name);
    }
    RemoveSamples(samples);
    return done;
}

bool GSRender::AssembleHighResBmp(int32_t width, int32_t height, int32_t n, const char* name) {
    QV_GUARD_RET(g_gameLibrary, width > 0 && height > 0 && n >= 1 && n <= kScreenshotMaxSizeIncrease && name, false,
                 "GSRender::AssembleHighResBmp: %dx%d by %d", width, height, n);
    const int64_t outWidth = static_cast<int64_t>(width) * n;
    const int64_t outHeight = static_cast<int64_t>(height) * n;
    const uint64_t sampleSize = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * kSampleBytes;
    QV_GUARD_RET(g_gameLibrary, outWidth <= INT32_MAX && outHeight <= INT32_MAX && sampleSize <= UINT32_MAX &&
                                    GSRenderBmpFileSize(static_cast<int32_t>(outWidth),
                                                        static_cast<int32_t>(outHeight)) <= UINT32_MAX,
                 false, "GSRender::AssembleHighResBmp: a %lldx%lld picture is too large for a BMP file",
                 static_cast<long long>(outWidth), static_cast<long long>(outHeight));
    HighResAssembly assembly(width, height, n);
    const bool ok = assembly.Run(name);
    return ok;
}

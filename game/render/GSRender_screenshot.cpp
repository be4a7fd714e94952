// Screenshots: the presented frame or an n x n supersampled capture, saved as 24-bit BMP files in the
// working folder.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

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
uint8_t SampleByte(float value) {
    const float scaled = value * 255.0f;
    if (scaled >= 2147483647.0f) {
        return 0xFF;
    }
    if (!(scaled > -2147483648.0f)) {
        return 0;
    }
    return static_cast<uint8_t>(static_cast<int32_t>(scaled) & 0xFF);
}

// One sample row of three floats a pixel into three bytes a pixel.
void ConvertRow(const uint8_t* floats, uint8_t* bytes, uint32_t values) {
    for (uint32_t i = 0; i < values; ++i) {
        bytes[i] = SampleByte(qvSysReadLEFloat(floats + i * 4));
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

// The output of an assembly: buffered, written in blocks.
class BlockWriter {
public:
    BlockWriter(qvFileDirectAccess& file, uint8_t* buffer, uint64_t capacity)
        : file(file), buffer(buffer), capacity(capacity) {}
    bool Put(const uint8_t* bytes, uint64_t count) {
        if (used + count > capacity && !Flush()) {
            return false;
        }
        memcpy(buffer + used, bytes, static_cast<size_t>(count));
        used += count;
        return true;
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
    QV_GUARD_RET(g_gameLibrary, outWidth <= INT32_MAX && GSRenderBmpFileSize(static_cast<int32_t>(outWidth),
                                                                              static_cast<int32_t>(outHeight)) <= UINT32_MAX,
                 false, "GSRender::AssembleHighResBmp: a %lldx%lld picture is too large for a BMP file",
                 static_cast<long long>(outWidth), static_cast<long long>(outHeight));
    const int32_t samples = n * n;
    const uint32_t sourceRow = static_cast<uint32_t>(width) * kSampleBytes;
    const uint32_t outRow = GSRenderBmpRowBytes(static_cast<int32_t>(outWidth));
    const uint64_t block = std::max<uint64_t>(static_cast<uint64_t>(width) * height * kBmpBytesPerPixel, outRow);
    std::unique_ptr<qvFileDirectAccess[]> files(new qvFileDirectAccess[kMaxSamples]);
    uint8_t* rows = static_cast<uint8_t*>(qvMemAlloc(static_cast<size_t>(sourceRow) * n));
    uint8_t* line = static_cast<uint8_t*>(qvMemAlloc(outRow));
    const uint32_t convertedRow = static_cast<uint32_t>(width) * kBmpBytesPerPixel;
    uint8_t* converted = static_cast<uint8_t*>(qvMemAlloc(static_cast<size_t>(convertedRow) * n));
    uint8_t* buffer = static_cast<uint8_t*>(qvMemAlloc(static_cast<size_t>(block)));
    qvFileDirectAccess output;
    bool ok = rows && line && converted && buffer;
    if (!ok) {
        QV_LOG_ERR(g_gameLibrary, "GSRender::AssembleHighResBmp: no memory for \"%s\"", name);
    }
    ok = ok && output.Open(name, false, true);
    if (rows && line && converted && buffer && !ok) {
        QV_LOG_ERR(g_gameLibrary, "GSRender::AssembleHighResBmp: \"%s\" could not be created", name);
    }
    uint8_t header[kBmpHeaderSize];
    GSRenderBmpHeader(header, static_cast<int32_t>(outWidth), static_cast<int32_t>(outHeight));
    ok = ok && output.Write(header, kBmpHeaderSize) == kBmpHeaderSize;
    for (int32_t s = 0; ok && s < samples; ++s) {
        char sample[kNameSize];
        SampleName(sample, s);
        ok = files[s].Open(sample, true, false) &&
             files[s].GetSize() >= static_cast<uint64_t>(sourceRow) * static_cast<uint64_t>(height);
        if (!ok) {
            QV_LOG_ERR(g_gameLibrary, "GSRender::AssembleHighResBmp: sample file \"%s\" cannot be read", sample);
        }
    }
    BlockWriter writer(output, buffer, block);
    memset(line, 0, outRow);
    // Bottom row first, as the plain shot: output row y comes from capture row y of the enlarged frame.
    for (int64_t y = outHeight - 1; ok && y >= 0; --y) {
        const int32_t sy = static_cast<int32_t>(y / n);
        const int32_t phase = static_cast<int32_t>(y % n);
        for (int32_t column = 0; ok && column < n; ++column) {
            qvFileDirectAccess& file = files[phase * n + column];
            ok = file.Seek(static_cast<uint32_t>(sy) * sourceRow, false) &&
                 file.Read(rows + static_cast<size_t>(column) * sourceRow, sourceRow) == sourceRow;
        }
        for (int32_t column = 0; ok && column < n; ++column) {
            ConvertRow(rows + static_cast<size_t>(column) * sourceRow, converted + static_cast<size_t>(column) * convertedRow,
                       static_cast<uint32_t>(width) * kBmpBytesPerPixel);
        }
        uint8_t* out = line;
        for (int32_t sx = 0; ok && sx < width; ++sx) {
            for (int32_t column = 0; column < n; ++column, out += kBmpBytesPerPixel) {
                memcpy(out, converted + static_cast<size_t>(column) * convertedRow + static_cast<size_t>(sx) * kBmpBytesPerPixel,
                       kBmpBytesPerPixel);
            }
        }
        ok = ok && writer.Put(line, outRow);
    }
    ok = ok && writer.Flush();
    for (int32_t s = 0; s < samples; ++s) {
        if (files[s].IsOpen()) {
            files[s].Close();
        }
    }
    const bool opened = output.IsOpen();
    if (opened) {
        output.Close();
    }
    if (!ok && opened) {
        QV_LOG_ERR(g_gameLibrary, "GSRender::AssembleHighResBmp: \"%s\" is incomplete and removed", name);
        output.Delete(name);
    }
    qvMemFree(rows);
    qvMemFree(line);
    qvMemFree(converted);
    qvMemFree(buffer);
    return ok;
}

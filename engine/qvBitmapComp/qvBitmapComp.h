#pragma once
// JPEG in memory for photos, screenshots and pictures exchanged with the server. Pictures in and out
// are rows of R, G, B, A bytes from the top row down; coding drops alpha, decoding sets it to 255.
// Temporary buffers (resampled pictures, filter rows) come from the arena given with each request.
// A failed request (bad data, a buffer or arena too small, a fatal coder error) answers false, logged.

#include <cstddef>
#include <cstdint>

class qvLibrary;

qvLibrary& qvBitmapCompGetLibrary();

enum qvBitmapCompMethod : int32_t {
    QV_RESAMPLE_TEST = 0,     // "Test mode": red and black rows
    QV_RESAMPLE_NEAREST = 1,  // "Nearest Neighboor"
    QV_RESAMPLE_SMOOTH = 3,   // "Bilinear": a box filter when shrinking both ways, else bilinear
};

struct qvJpegEncodeRequest {
    uint8_t* pixels = nullptr;  // RGBA; coded in place as RGB and put back with alpha 255
    int32_t width = 0;
    int32_t height = 0;
    const char* comment = nullptr;  // written as a COM marker when not null
    uint8_t* output = nullptr;
    uint32_t outputSize = 0;
    int32_t quality = 75;  // 0 to 100
    uint8_t* arena = nullptr;
    uint32_t arenaSize = 0;
    bool countOnly = false;     // only count the bytes the picture codes to
    int32_t outputWidth = -1;   // -1: the picture's own size
    int32_t outputHeight = -1;
    int32_t method = QV_RESAMPLE_SMOOTH;
    uint32_t outputBytes = 0;   // result: bytes written, or counted
};

struct qvJpegDecodeRequest {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint8_t* pixels = nullptr;  // RGBA of width x height; null reads only the header and comment
    int32_t width = 0;
    int32_t height = 0;
    char* comment = nullptr;    // receives the COM marker's text, cut to commentSize - 1 characters
    uint32_t commentSize = 0;
    uint8_t* arena = nullptr;
    uint32_t arenaSize = 0;
    int32_t method = QV_RESAMPLE_SMOOTH;
};

// The library's bump allocator over a request's arena; memory goes back all at once with the request.
struct qvBitmapCompArena {
    uint8_t* base = nullptr;
    uint8_t* cursor = nullptr;
    uint32_t size = 0;
    uint32_t used = 0;
};
void qvBitmapCompArenaReset(qvBitmapCompArena& arena, uint8_t* base, uint32_t size);
void* qvBitmapCompArenaAlloc(qvBitmapCompArena& arena, size_t size);  // null when it does not fit

bool qvBitmapCompEncode(qvJpegEncodeRequest& request);
bool qvBitmapCompDecode(qvJpegDecodeRequest& request);
// Arena bytes a decode into width x height needs.
uint64_t qvBitmapCompGetDecodeMemory(const uint8_t* data, uint32_t size, int32_t width, int32_t height);
// The size of the first frame header; false when there is none.
bool qvBitmapCompGetFrameSize(const uint8_t* data, uint32_t size, int32_t* width, int32_t* height);
// Resamples pixels of 3 or 4 bytes into pixels of 3 or 4 bytes (alpha 255); false for an unsupported
// method or an empty size, leaving the output untouched.
bool qvBitmapCompResample(const uint8_t* source, qvBitmapCompArena* arena, int32_t sourceWidth, int32_t sourceHeight,
                          int32_t sourcePixelSize, int32_t width, int32_t height, uint8_t* output,
                          int32_t outputPixelSize, int32_t method);

// JPEG decoding: the header and comment alone, then the picture at its own size (or resampled when it
// is large). A decoded picture has every pixel written; coded again and decoded, it keeps its size and
// its comment.

#include <cstring>
#include <string>

#include "FuzzHarness.h"
#include "qvBitmapComp/qvBitmapComp.h"

namespace {

constexpr int32_t kFuzzJpegSide = 64;           // pictures up to this size are decoded at their own size
constexpr int32_t kFuzzJpegResampled = 32;      // larger ones are resampled to this
constexpr uint64_t kFuzzJpegArenaCap = 4u << 20;  // the caller's arena: the harness's choice
constexpr uint32_t kFuzzCommentSize = 64;
constexpr uint32_t kFuzzCanary = 16;
constexpr uint8_t kCanaryByte = 0x5A;

struct Decoded {
    bool ok = false;
    int32_t width = 0;
    int32_t height = 0;
    FuzzBytes pixels;
    std::string comment;
};

// Decodes at the given size; alpha bytes start at 0 so that a pixel never written shows.
Decoded Decode(const uint8_t* data, size_t size, int32_t width, int32_t height, int32_t method) {
    Decoded d;
    d.width = width;
    d.height = height;
    // Sizes come from the header the fuzzer wrote: a picture of no pixels is asked for as such.
    const size_t bytes = width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) * 4 : 0;
    d.pixels.assign(bytes + kFuzzCanary, kCanaryByte);
    for (size_t i = 3; i < bytes; i += 4) {
        d.pixels[i] = 0;
    }
    const uint64_t wanted = qvBitmapCompGetDecodeMemory(data, static_cast<uint32_t>(size), width, height);
    FuzzBytes arena(wanted < kFuzzJpegArenaCap ? wanted : kFuzzJpegArenaCap);
    char comment[kFuzzCommentSize + kFuzzCanary];
    memset(comment, kCanaryByte, sizeof comment);
    qvJpegDecodeRequest r;
    r.data = data;
    r.size = static_cast<uint32_t>(size);
    r.pixels = d.pixels.data();
    r.width = width;
    r.height = height;
    r.comment = comment;
    r.commentSize = kFuzzCommentSize;
    r.arena = arena.data();
    r.arenaSize = static_cast<uint32_t>(arena.size());
    r.method = method;
    d.ok = qvBitmapCompDecode(r);
    for (size_t i = bytes; i < d.pixels.size(); ++i) {
        FUZZ_CHECK(d.pixels[i] == kCanaryByte, "a byte written %zu past the picture", i - bytes);
    }
    for (uint32_t i = kFuzzCommentSize; i < sizeof comment; ++i) {
        FUZZ_CHECK(static_cast<uint8_t>(comment[i]) == kCanaryByte, "a byte written %u past the comment", i);
    }
    if (d.ok) {
        FUZZ_CHECK(memchr(comment, 0, kFuzzCommentSize) != nullptr, "the comment is not terminated");
        d.comment = comment;
        for (size_t i = 3; i < bytes; i += 4) {
            FUZZ_CHECK(d.pixels[i] == 255, "pixel %zu of %dx%d not written", i / 4, width, height);
        }
    }
    d.pixels.resize(bytes);
    return d;
}

// Codes the picture with its comment and decodes it again at the same size. The coder is lossy and
// subsamples colour, so only the size, the comment and a whole picture are kept.
void CheckRecode(const Decoded& d) {
    FuzzBytes pixels = d.pixels;
    FuzzBytes output(static_cast<size_t>(d.width) * d.height * 8 + 4096 + d.comment.size());
    qvJpegEncodeRequest e;
    e.pixels = pixels.data();
    e.width = d.width;
    e.height = d.height;
    e.comment = d.comment.c_str();
    e.output = output.data();
    e.outputSize = static_cast<uint32_t>(output.size());
    e.quality = 100;
    FUZZ_CHECK(qvBitmapCompEncode(e), "a decoded %dx%d picture does not code", d.width, d.height);
    const Decoded back = Decode(output.data(), e.outputBytes, d.width, d.height, QV_RESAMPLE_SMOOTH);
    FUZZ_CHECK(back.ok && back.comment == d.comment, "a recoded picture decodes otherwise");
}

}  // namespace

bool FuzzJpeg(const uint8_t* data, size_t size) {
    if (size == 0 || size > UINT32_MAX) {
        return false;
    }
    // The header alone: the comment, bounded by its buffer.
    char comment[kFuzzCommentSize + kFuzzCanary];
    memset(comment, kCanaryByte, sizeof comment);
    qvJpegDecodeRequest header;
    header.data = data;
    header.size = static_cast<uint32_t>(size);
    header.comment = comment;
    header.commentSize = kFuzzCommentSize;
    if (qvBitmapCompDecode(header)) {
        FUZZ_CHECK(memchr(comment, 0, kFuzzCommentSize) != nullptr, "a header-only comment is not terminated");
    }
    for (uint32_t i = kFuzzCommentSize; i < sizeof comment; ++i) {
        FUZZ_CHECK(static_cast<uint8_t>(comment[i]) == kCanaryByte, "a header-only decode wrote past the comment");
    }

    int32_t width = 0;
    int32_t height = 0;
    if (!qvBitmapCompGetFrameSize(data, static_cast<uint32_t>(size), &width, &height) || width <= 0 || height <= 0) {
        width = height = kFuzzJpegResampled;
    }
    const bool own = width <= kFuzzJpegSide && height <= kFuzzJpegSide;
    const int32_t method = size % 2 ? QV_RESAMPLE_NEAREST : QV_RESAMPLE_SMOOTH;
    const Decoded d = Decode(data, size, own ? width : kFuzzJpegResampled, own ? height : kFuzzJpegResampled, method);
    if (d.ok) {
        CheckRecode(d);
    }
    return d.ok;
}

void SeedJpeg(FuzzSeeds& out) {
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        int32_t quality;
        const char* comment;
    } cases[] = {{"tiny.jpg", 1, 1, 75, nullptr},
                 {"odd.jpg", 17, 9, 90, "a comment"},
                 {"square.jpg", 32, 32, 30, "photo 12/01/2007"},
                 {"wide.jpg", 300, 4, 75, nullptr}};
    for (const Case& c : cases) {
        FuzzBytes pixels(static_cast<size_t>(c.width) * c.height * 4);
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<uint8_t>((i * 37 + i / 7) & 0xFF);
        }
        FuzzBytes output(pixels.size() * 2 + 2048);
        qvJpegEncodeRequest e;
        e.pixels = pixels.data();
        e.width = c.width;
        e.height = c.height;
        e.comment = c.comment;
        e.output = output.data();
        e.outputSize = static_cast<uint32_t>(output.size());
        e.quality = c.quality;
        if (qvBitmapCompEncode(e)) {
            output.resize(e.outputBytes);
            out.push_back({c.name, output});
        }
    }
}

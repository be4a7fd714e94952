/*
 * Drives the library's JPEG encoder, decoder, frame-size scan and resampler with pictures made in
 * code, so no image files are needed. Gradient and Checkerboard supply four-byte pixels, Encode
 * turns them into JPEG bytes, and Decode reads those bytes back, whole, cut short or altered by a
 * test. The caller owns every buffer: a request only points at pixels, output and arena, so these
 * must stay in place until the call returns. Where a test looks for the reason of a refusal, a
 * ScopedLogCapture is set up before the failing call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../support/TestLog.h"
#include "qvBitmapComp/qvBitmapComp.h"
#include "qvSys/qvSysLibrary.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Red rises from 0 to 255 across, green does the same downwards, and blue stays at 128. The guards
// against w or h of 1 avoid dividing by zero. Alpha is x ^ y rather than a constant, so a test can
// notice when the encoder rewrites it.
Bytes Gradient(int w, int h) {
    Bytes p(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 4];
            q[0] = static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
            q[1] = static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
            q[2] = 128;
            q[3] = static_cast<uint8_t>(x ^ y);
        }
    }
    return p;
}

// Pixels whose x + y is even are white and the others black, with opaque alpha. This is the finest
// pattern possible, so a resampler that skips pixels instead of averaging them gives a clearly
// different result.
Bytes Checkerboard(int w, int h) {
    Bytes p(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < p.size() / 4; ++i) {
        const int x = static_cast<int>(i % w);
        const int y = static_cast<int>(i / w);
        const uint8_t v = ((x + y) % 2) ? 0 : 255;
        p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = v;
        p[4 * i + 3] = 255;
    }
    return p;
}

// Takes the pixels by value because the encoder may set alpha in the picture it is given, and
// callers still compare against their own copy. The output starts at 1 MiB and is cut to the bytes
// written. EXPECT is used since gtest's ASSERT macros need a function returning void.
Bytes Encode(Bytes pixels, int w, int h, const char* comment = nullptr, int quality = 90) {
    Bytes out(1 << 20);
    Bytes arena(1 << 16);
    qvJpegEncodeRequest r;
    r.pixels = pixels.data();
    r.width = w;
    r.height = h;
    r.comment = comment;
    r.output = out.data();
    r.outputSize = static_cast<uint32_t>(out.size());
    r.quality = quality;
    r.arena = arena.data();
    r.arenaSize = static_cast<uint32_t>(arena.size());
    EXPECT_TRUE(qvBitmapCompEncode(r));
    out.resize(r.outputBytes);
    return out;
}

// Resizes and zeroes the output first, so a nonzero byte afterwards was written by the decoder.
// The arena is sized by the library for this very w and h, as another output size needs more
// memory. The result is returned unchecked so that tests can also expect failure.
bool Decode(const Bytes& jpeg, Bytes& pixels, int w, int h, int method = QV_RESAMPLE_SMOOTH) {
    pixels.assign(static_cast<size_t>(w) * h * 4, 0);
    Bytes arena(qvBitmapCompGetDecodeMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()), w, h));
    qvJpegDecodeRequest r;
    r.data = jpeg.data();
    r.size = static_cast<uint32_t>(jpeg.size());
    r.pixels = pixels.data();
    r.width = w;
    r.height = h;
    r.arena = arena.data();
    r.arenaSize = static_cast<uint32_t>(arena.size());
    r.method = method;
    return qvBitmapCompDecode(r);
}

TEST(qvBitmapComp, DescriptorNamesTheLibrary) {
    qvLibrary& lib = qvBitmapCompGetLibrary();
    EXPECT_STREQ(lib.name, "qvBitmapComp");
    EXPECT_EQ(lib.version[0], 0);
    EXPECT_EQ(lib.version[1], 4);
    EXPECT_STREQ(lib.buildDate, "Apr 26 2006");
    EXPECT_STREQ(lib.buildTime, "18:11:20");
    EXPECT_TRUE(lib.Init());
    // Init must raise the flag and Term must lower it again, so the order of these calls matters.
    EXPECT_TRUE(lib.initialised);
    lib.Term();
    EXPECT_FALSE(lib.initialised);
}

// Fills in only the picture and the output; arena, comment and output size keep their defaults
// until a test sets them. The request points into both vectors, so neither may be resized or
// destroyed while it is in use.
qvJpegEncodeRequest RequestFor(Bytes& picture, int w, int h, Bytes& out) {
    qvJpegEncodeRequest r;
    r.pixels = picture.data();
    r.width = w;
    r.height = h;
    r.output = out.data();
    r.outputSize = static_cast<uint32_t>(out.size());
    return r;
}

// Without resampling the encoder works on the caller's picture itself and leaves alpha at 255. For
// 64x32 the gradient's alpha is at most 63, so a 255 found here can only come from the encoder.
TEST(qvBitmapComp, EncodeLeavesThePictureAsItWasWithOpaqueAlpha) {
    Bytes picture = Gradient(64, 32);
    const Bytes before = picture;
    Bytes out(1 << 16);
    qvJpegEncodeRequest r = RequestFor(picture, 64, 32, out);
    ASSERT_TRUE(qvBitmapCompEncode(r));
    for (size_t i = 0; i < picture.size(); i += 4) {
        ASSERT_EQ(0, memcmp(&picture[i], &before[i], 3)) << i;
        ASSERT_EQ(picture[i + 3], 255) << i;
    }
}

TEST(qvBitmapComp, EncodeWithResampleNeverTouchesThePicture) {
    Bytes picture = Gradient(64, 32);
    const Bytes before = picture;
    Bytes out(1 << 16);
    // The resampled picture is held in the arena at three bytes per pixel: 32 * 16 * 3 = 1536
    // bytes, plus 64 spare.
    Bytes arena(32 * 16 * 3 + 64);
    qvJpegEncodeRequest r = RequestFor(picture, 64, 32, out);
    r.arena = arena.data();
    r.arenaSize = static_cast<uint32_t>(arena.size());
    r.outputWidth = 32;
    r.outputHeight = 16;
    r.method = QV_RESAMPLE_NEAREST;
    ASSERT_TRUE(qvBitmapCompEncode(r));
    // The whole picture is compared here, alpha included, because the encoder reads the arena copy
    // instead of the caller's pixels.
    EXPECT_EQ(picture, before);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(qvBitmapCompGetFrameSize(out.data(), r.outputBytes, &w, &h));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);

    ScopedLogCapture log(qvBitmapCompGetLibrary());
    r.arenaSize = 100;  // no room for the resampled picture
    EXPECT_FALSE(qvBitmapCompEncode(r));
    EXPECT_TRUE(log.channel.Contains("too small"));
    EXPECT_EQ(picture, before);
}

TEST(qvBitmapComp, CountOnlySizesTheOutputExactly) {
    Bytes picture = Gradient(48, 40);
    // No output buffer is set: a count needs only the picture and the settings that affect the
    // size.
    qvJpegEncodeRequest count;
    count.pixels = picture.data();
    count.width = 48;
    count.height = 40;
    count.comment = "sized";
    count.countOnly = true;
    ASSERT_TRUE(qvBitmapCompEncode(count));
    ASSERT_GT(count.outputBytes, 0u);

    Bytes exact(count.outputBytes);
    // Copying the request keeps the comment and quality of the count. A change to either could
    // alter the number of bytes, and the exact buffer would no longer fit.
    qvJpegEncodeRequest write = count;
    write.countOnly = false;
    write.output = exact.data();
    write.outputSize = count.outputBytes;
    ASSERT_TRUE(qvBitmapCompEncode(write));
    EXPECT_EQ(write.outputBytes, count.outputBytes);
    // A JPEG stream ends with the marker FF D9, so finding it in the last two bytes shows the
    // stream is complete.
    EXPECT_EQ(exact[exact.size() - 2], 0xFF);
    EXPECT_EQ(exact[exact.size() - 1], 0xD9);

    ScopedLogCapture log(qvBitmapCompGetLibrary());
    write.outputSize = count.outputBytes - 1;  // one byte short: refused, not truncated silently
    EXPECT_FALSE(qvBitmapCompEncode(write));
    EXPECT_TRUE(log.channel.Contains("output buffer of"));
}

TEST(qvBitmapComp, StoredMarkersAreThoseOfABaselineJpegWithItsComment) {
    const Bytes jpeg = Encode(Gradient(40, 24), 40, 24, "photo 1");
    ASSERT_GT(jpeg.size(), 20u);
    const Bytes start = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    EXPECT_TRUE(std::equal(start.begin(), start.end(), jpeg.begin()));
    // The segment length counts its own two bytes but not the marker: 2 + 7 characters = 9. The
    // text is stored without a terminator.
    const Bytes comment = {0xFF, 0xFE, 0x00, 0x09, 'p', 'h', 'o', 't', 'o', ' ', '1'};
    EXPECT_NE(std::search(jpeg.begin(), jpeg.end(), comment.begin(), comment.end()), jpeg.end());
    // Length 0x11 is 17, then come 8 bits per sample, the height, the width and three components.
    // Height precedes width, hence 24 before 40.
    const Bytes frame = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 24, 0x00, 40, 0x03};
    EXPECT_NE(std::search(jpeg.begin(), jpeg.end(), frame.begin(), frame.end()), jpeg.end());
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
}

TEST(qvBitmapComp, DecodeRoundTripsPixelsAndComment) {
    const Bytes source = Gradient(64, 32);
    const Bytes jpeg = Encode(source, 64, 32, "hello there", 100);
    Bytes pixels(64 * 32 * 4);
    char comment[64];
    qvJpegDecodeRequest r;
    r.data = jpeg.data();
    r.size = static_cast<uint32_t>(jpeg.size());
    r.pixels = pixels.data();
    r.width = 64;
    r.height = 32;
    r.comment = comment;
    r.commentSize = sizeof comment;
    ASSERT_TRUE(qvBitmapCompDecode(r));
    EXPECT_STREQ(comment, "hello there");
    for (size_t i = 0; i < pixels.size(); i += 4) {
        for (int k = 0; k < 3; ++k) {
            // JPEG is lossy even at quality 100, so each colour may differ by up to 8 levels.
            // Alpha is not stored in the file; the decoder fills in 255, which is why it is not
            // compared with the source.
            ASSERT_NEAR(pixels[i + k], source[i + k], 8) << i;
        }
        ASSERT_EQ(pixels[i + 3], 255);
    }
}

// With no pixel buffer in the request, the decode succeeds after delivering just the comment.
TEST(qvBitmapComp, HeaderOnlyDecodeFillsTheCommentWithinItsBuffer) {
    const Bytes jpeg = Encode(Gradient(16, 16), 16, 16, "a long comment text");
    char comment[8];
    memset(comment, 'x', sizeof comment);
    qvJpegDecodeRequest r;
    r.data = jpeg.data();
    r.size = static_cast<uint32_t>(jpeg.size());
    r.comment = comment;
    // Six bytes hold five characters and the terminator, giving "a lon". The real array is larger,
    // so the 'x' at index 6 reveals a write past the stated size.
    r.commentSize = 6;
    ASSERT_TRUE(qvBitmapCompDecode(r));
    EXPECT_STREQ(comment, "a lon");
    EXPECT_EQ(comment[6], 'x');

    // The request is reused with "a lon" still in the buffer, so a file without a comment must
    // actively empty it.
    const Bytes plain = Encode(Gradient(16, 16), 16, 16);
    r.data = plain.data();
    r.size = static_cast<uint32_t>(plain.size());
    ASSERT_TRUE(qvBitmapCompDecode(r));
    EXPECT_STREQ(comment, "");
}

// A decode at another size is the full decode resampled: shrinking both ways is a box filter (a
// one-pixel checkerboard becomes grey), anything else bilinear.
TEST(qvBitmapComp, DecodeAtAnotherSizeResamples) {
    const Bytes jpeg = Encode(Checkerboard(640, 480), 640, 480, nullptr, 100);
    Bytes full;
    ASSERT_TRUE(Decode(jpeg, full, 640, 480));
    // The resampler is given three-channel input here, so alpha is dropped from the full decode
    // first.
    Bytes fullRgb(640 * 480 * 3);
    for (size_t i = 0; i < 640 * 480; ++i) {
        memcpy(&fullRgb[3 * i], &full[4 * i], 3);
    }
    // One size shrinks both ways by four and the other doubles both ways, which covers the box and
    // the bilinear path.
    for (auto [w, h] : {std::pair{160, 120}, std::pair{1280, 960}}) {
        Bytes decoded;
        ASSERT_TRUE(Decode(jpeg, decoded, w, h));
        Bytes expected(static_cast<size_t>(w) * h * 4);
        Bytes arena(static_cast<size_t>(w) * 3 * 8 + 64);
        qvBitmapCompArena a;
        qvBitmapCompArenaReset(a, arena.data(), static_cast<uint32_t>(arena.size()));
        ASSERT_TRUE(qvBitmapCompResample(fullRgb.data(), &a, 640, 480, 3, w, h, expected.data(), 4, QV_RESAMPLE_SMOOTH));
        EXPECT_EQ(decoded, expected) << w;
    }
    Bytes small;
    ASSERT_TRUE(Decode(jpeg, small, 160, 120));
    // Each output pixel covers a 4x4 block with eight white and eight black pixels, averaging
    // 127.5. The limits of 90 and 165 leave room for coding loss.
    const uint8_t centre = small[(60 * 160 + 80) * 4];
    EXPECT_GT(centre, 90);
    EXPECT_LT(centre, 165);
}

// Coded data that runs out early is not a fatal error: the decode still reports success, and the
// input bytes stay unchanged.
TEST(qvBitmapComp, TruncatedDataDecodesWithoutTouchingIt) {
    const Bytes jpeg = Encode(Gradient(64, 64), 64, 64);
    const uint8_t sos[] = {0xFF, 0xDA};
    const auto scan = std::search(jpeg.begin(), jpeg.end(), std::begin(sos), std::end(sos));
    ASSERT_NE(scan, jpeg.end());
    const Bytes cut(jpeg.begin(), scan + (jpeg.end() - scan) / 2);  // halfway through the coded data
    const Bytes copy = cut;
    Bytes pixels;
    EXPECT_TRUE(Decode(cut, pixels, 64, 64));
    EXPECT_EQ(cut, copy);
    // Decode cleared this byte to 0 beforehand, so 255 proves that output was written.
    EXPECT_EQ(pixels[3], 255);
}

TEST(qvBitmapComp, FatalCoderErrorsFailTheRequest) {
    ScopedLogCapture log(qvBitmapCompGetLibrary());
    const Bytes notJpeg = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
    Bytes pixels;
    EXPECT_FALSE(Decode(notJpeg, pixels, 8, 8));
    EXPECT_TRUE(log.channel.Contains("qvBitmapCompDecode"));

    Bytes jpeg = Encode(Gradient(16, 16), 16, 16);
    const uint8_t sof[] = {0xFF, 0xC0};
    auto at = std::search(jpeg.begin(), jpeg.end(), std::begin(sof), std::end(sof));
    ASSERT_NE(at, jpeg.end());
    // Counted from the marker, bytes 2 and 3 are the length, 4 the precision, 5 and 6 the height,
    // 7 and 8 the width.
    at[5] = at[6] = at[7] = at[8] = 0;  // a frame of 0x0 pixels
    EXPECT_FALSE(Decode(jpeg, pixels, 16, 16));
    // The library still works after a failed request.
    const Bytes good = Encode(Gradient(16, 16), 16, 16);
    EXPECT_TRUE(Decode(good, pixels, 16, 16));
}

// The table's length of 10 covers itself and eight bytes of contents. A scan that merely searched
// for FF C0 would stop inside it and read 255x1; stepping by the length reaches the real header,
// where 0x012C is 300 and 0x00C8 is 200.
TEST(qvBitmapComp, FrameSizeScanStepsOverTablesAndStaysInside) {
    // A Huffman table segment whose contents look like a frame header comes first.
    Bytes data = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x0A, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x01, 0x00,
                  0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0xC8, 0x01, 0x2C, 0x03};
    int32_t w = 0, h = 0;
    ASSERT_TRUE(qvBitmapCompGetFrameSize(data.data(), static_cast<uint32_t>(data.size()), &w, &h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    // The longest prefix tried has 22 bytes and lacks the low byte of the width, so no prefix in
    // the loop holds a full size.
    for (size_t n = 0; n < data.size() - 1; ++n) {
        Bytes cut(data.begin(), data.begin() + static_cast<long>(n));  // exactly sized: ASan sees any overrun
        EXPECT_FALSE(qvBitmapCompGetFrameSize(cut.data(), static_cast<uint32_t>(n), &w, &h)) << n;
    }
    // FF C3 marks a lossless frame, which the scan refuses although its size fields are complete.
    const Bytes lossless = {0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10};
    EXPECT_FALSE(qvBitmapCompGetFrameSize(lossless.data(), static_cast<uint32_t>(lossless.size()), &w, &h));
    const Bytes real = Encode(Gradient(37, 19), 37, 19);
    ASSERT_TRUE(qvBitmapCompGetFrameSize(real.data(), static_cast<uint32_t>(real.size()), &w, &h));
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 19);
}

TEST(qvBitmapComp, DecodeMemoryFollowsItsFormula) {
    const Bytes jpeg = Encode(Gradient(640, 480), 640, 480, nullptr, 50);
    const uint32_t n = static_cast<uint32_t>(jpeg.size());
    // At the frame's own size this is 21120 + 5120 + 20842 = 47082 bytes. For another size, the
    // next check adds three bytes for each frame pixel and for eight output rows plus 8, while the
    // first terms still use the frame width of 640.
    EXPECT_EQ(qvBitmapCompGetDecodeMemory(jpeg.data(), n, 640, 480), 33u * 640 + 16 * 320 + 20842);
    EXPECT_EQ(qvBitmapCompGetDecodeMemory(jpeg.data(), n, 160, 120),
              33u * 640 + 16 * 320 + 20842 + 3 * (640u * 480 + 8 * 160 + 8));
    // Without data there is no frame to read, so the requested width of 100 takes its place.
    EXPECT_EQ(qvBitmapCompGetDecodeMemory(nullptr, 0, 100, 10), 33u * 100 + 16 * 50 + 20842);
}

// One row of the table below. The output buffer takes its length from expected, which must
// therefore hold w * h * 3 bytes.
struct ResampleCase {
    const char* what;
    int method;
    int sw, sh, w, h;
    Bytes source;    // RGB
    Bytes expected;  // RGB
};

TEST(qvBitmapComp, ResampleMethodsGiveTheirPixels) {
    // 2x2 source, grey levels 0, 100 / 200, 40 (R=G=B).
    auto grey = [](std::initializer_list<int> values) {
        Bytes b;
        for (int v : values) {
            b.insert(b.end(), 3, static_cast<uint8_t>(v));
        }
        return b;
    };
    // Bilinear doubling samples at half-pixel steps and holds the last column: 0, 50, 100, 100,
    // then 200, 120, 40, 40. The box averages 2x2 blocks: (0 + 100 + 200 + 40) / 4 = 85 and (10 +
    // 30 + 50 + 70) / 4 = 40. The test pattern ignores the source levels.
    const ResampleCase cases[] = {
        {"nearest up", QV_RESAMPLE_NEAREST, 2, 2, 4, 2, grey({0, 100, 200, 40}), grey({0, 0, 100, 100, 200, 200, 40, 40})},
        {"bilinear up", QV_RESAMPLE_SMOOTH, 2, 2, 4, 2, grey({0, 100, 200, 40}), grey({0, 50, 100, 100, 200, 120, 40, 40})},
        {"box down", QV_RESAMPLE_SMOOTH, 4, 2, 2, 1, grey({0, 100, 10, 30, 200, 40, 50, 70}), grey({85, 40})},
        {"test pattern", QV_RESAMPLE_TEST, 2, 2, 1, 2, grey({1, 2, 3, 4}), Bytes{255, 0, 0, 0, 0, 0}},
    };
    for (const ResampleCase& c : cases) {
        // The fill value 7 occurs in none of the expected results, so a pixel left unwritten makes
        // the comparison fail.
        Bytes out(c.expected.size(), 7);
        Bytes arena(256);
        qvBitmapCompArena a;
        qvBitmapCompArenaReset(a, arena.data(), static_cast<uint32_t>(arena.size()));
        ASSERT_TRUE(qvBitmapCompResample(c.source.data(), &a, c.sw, c.sh, 3, c.w, c.h, out.data(), 3, c.method)) << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(qvBitmapComp, ResampleRefusesWithoutTouchingTheOutput) {
    ScopedLogCapture log(qvBitmapCompGetLibrary());
    const Bytes source(4 * 4 * 3, 9);
    Bytes out(2 * 2 * 4, 7);
    const Bytes untouched = out;
    // The refusals are, in order, an unknown method, a zero target width, a zero source width, and
    // smooth shrinking without an arena.
    EXPECT_FALSE(qvBitmapCompResample(source.data(), nullptr, 4, 4, 3, 2, 2, out.data(), 4, 2));
    EXPECT_FALSE(qvBitmapCompResample(source.data(), nullptr, 4, 4, 3, 0, 2, out.data(), 4, QV_RESAMPLE_NEAREST));
    EXPECT_FALSE(qvBitmapCompResample(source.data(), nullptr, 0, 4, 3, 2, 2, out.data(), 4, QV_RESAMPLE_NEAREST));
    EXPECT_FALSE(qvBitmapCompResample(source.data(), nullptr, 4, 4, 3, 2, 2, out.data(), 4, QV_RESAMPLE_SMOOTH));  // no arena
    EXPECT_EQ(out, untouched);
    Bytes copy(4 * 4 * 3);
    // Equal sizes need no working memory, so the smooth method succeeds without an arena and
    // yields the source bytes.
    EXPECT_TRUE(qvBitmapCompResample(source.data(), nullptr, 4, 4, 3, 4, 4, copy.data(), 3, QV_RESAMPLE_SMOOTH));
    EXPECT_EQ(copy, source);
}

}  // namespace

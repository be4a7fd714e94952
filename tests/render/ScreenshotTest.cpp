// Screenshots on the recording null device, in a working folder of their own: the BMP bytes read back
// by a small reader of our own (headers, padded rows, bottom row first), plain-shot numbering, cube-map
// faces, the high-resolution assembly from sample files, its failures, and the size increase setting.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "../support/ScratchWorkingFolder.h"
#include "NullRenderServiceStart.h"
#include "../support/TestLog.h"
#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "gfx/GfxDeviceNull.h"
#include "render/GSRender.h"
#include "render/ScreenshotTools.h"
#include "world/GSWeather.h"

namespace fs = std::filesystem;

namespace {

// Checks screenshot output by reading the written files back through ReadBmp, which marks a file
// valid only when its header fields and its length agree. The assembly tests write the sample
// files HRFB0, HRFB1 and so on themselves, call AssembleHighResBmp, and work out for each output
// pixel which sample and source pixel it came from. The fixture enters the scratch folder before
// it starts the file service and the renderer, since shots and samples are named relative to it.
// The screenshot settings are global and are reset before and after each test.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// A 24-bit BMP as a reader sees it: the header fields and the pixels top row first (B, G, R).
struct Bmp {
    bool valid = false;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;
    size_t rowBytes = 0;

    // Rows are stored bottom first after 54 bytes of headers, so the row is counted back from the
    // height. In a 3 x 3 image with 12-byte rows, Pixel(1, 0) is at 54 + 2 x 12 + 3 = 81. There is
    // no range check: call it only on a valid image with coordinates inside it.
    const uint8_t* Pixel(int32_t x, int32_t yFromTop) const {
        return &bytes[54 + static_cast<size_t>(height - 1 - yFromTop) * rowBytes + static_cast<size_t>(x) * 3];
    }
};

Bmp ReadBmp(const std::vector<uint8_t>& bytes) {
    Bmp bmp;
    bmp.bytes = bytes;
    // The length is tested first because the header fields read below reach up to byte 53.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') {
        return bmp;
    }
    bmp.width = static_cast<int32_t>(U32(bytes, 18));
    bmp.height = static_cast<int32_t>(U32(bytes, 22));
    // Rounds the row up to a multiple of four bytes: 3 pixels take 9 bytes and are stored in 12,
    // 1366 pixels take 4098 and are stored in 4100.
    bmp.rowBytes = (static_cast<size_t>(bmp.width) * 3 + 3) / 4 * 4;
    const size_t image = bmp.rowBytes * bmp.height;
    // The last condition ties the real length to width and height, which is what keeps Pixel
    // within the bytes of a valid image.
    bmp.valid = U32(bytes, 2) == bytes.size() && U16(bytes, 6) == 0 && U16(bytes, 8) == 0 && U32(bytes, 10) == 54 &&
                U32(bytes, 14) == 40 && U16(bytes, 26) == 1 && U16(bytes, 28) == 24 && U32(bytes, 30) == 0 &&
                U32(bytes, 34) == image && U32(bytes, 38) == 2850 && U32(bytes, 42) == 2850 && U32(bytes, 46) == 0 &&
                U32(bytes, 50) == 0 && bytes.size() == 54 + image;
    return bmp;
}

// A file that cannot be opened gives an empty vector, which ReadBmp then reports as not valid.
std::vector<uint8_t> Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Opening truncates an older file of the same name, so cases can reuse the sample names. The
// stream closes on return, so the bytes are on file before the code under test opens it.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch.Enter("screenshots");
        folder = scratch.Path();
        ASSERT_TRUE(GetFileService().Init(nullptr));  // the working folder is where the game started
        GetScreenshotTools() = ScreenshotTools{};
        ASSERT_TRUE(renderStart.Start());
    }
    void TearDown() override {
        renderStart.Stop();
        GetScreenshotTools() = ScreenshotTools{};
        GetFileService().Term();
        scratch.Leave();
    }

    ScratchWorkingFolder scratch;
    fs::path folder;
    NullRenderServiceStart renderStart;
};

TEST_F(ScreenshotTest, BmpFilesHaveTheirHeadersPaddedRowsAndTheBottomRowFirst) {
    // These widths cover every padding length: 640 needs 0 bytes, 1366 needs 2, 1 needs 1 and 3
    // needs 3.
    for (int32_t width : {640, 1366, 1, 3}) {
        SCOPED_TRACE(width);
        const int32_t height = 3;
        std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < frame.size(); ++i) {
            // The bytes of a pixel step by 7 and neighbouring pixels by 29, so a shifted pixel or
            // swapped channels would not match.
            frame[i] = static_cast<uint8_t>(i * 7 + i / 4);
        }
        // Filled with 0xEE so that padding bytes the builder fails to write are not zero by
        // accident.
        std::vector<uint8_t> file(GSRenderBmpFileSize(width, height), 0xEE);
        ASSERT_TRUE(GSRenderBuildBmp(frame.data(), width, height, file.data(), file.size()));
        const Bmp bmp = ReadBmp(file);
        ASSERT_TRUE(bmp.valid);
        EXPECT_EQ(bmp.width, width);
        EXPECT_EQ(bmp.height, height);
        EXPECT_EQ(bmp.rowBytes % 4, 0u);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* want = &frame[(static_cast<size_t>(y) * width + x) * 4];
                // Three of the four source bytes are compared; the fourth has no place in a 24-bit
                // file.
                ASSERT_EQ(memcmp(bmp.Pixel(x, y), want, 3), 0) << x << "," << y;
            }
            for (size_t pad = static_cast<size_t>(width) * 3; pad < bmp.rowBytes; ++pad) {
                EXPECT_EQ(bmp.bytes[54 + y * bmp.rowBytes + pad], 0);
            }
        }
    }
    // A 1 x 1 image needs 54 + 4 = 58 bytes, so a buffer of 10 must be refused.
    std::vector<uint8_t> small(10);
    uint8_t pixel[4] = {};
    EXPECT_FALSE(GSRenderBuildBmp(pixel, 1, 1, small.data(), small.size()));
}

TEST_F(ScreenshotTest, APlainShotTakesTheFirstFreeNumberAndHoldsThePresentedFrame) {
    // A file's existence is enough to take its number. The counter starts at 0, passes 0 and 1,
    // uses 2 and is left at 3.
    WriteFile(folder / "MVLR000000.bmp", {1});
    WriteFile(folder / "MVLR000001.bmp", {1});
    // Read as alpha, red, green, blue; the file stores blue first, hence 0x99, 0x66, 0x33 below.
    GfxNullGetState().frontBufferColour = 0xFF336699;
    GSRender& render = GetRenderService();
    ASSERT_TRUE(render.TakeScreenshot(render.screenWidth, render.screenHeight));
    EXPECT_EQ(GetScreenshotTools().shotCounter, 3);
    const Bmp bmp = ReadBmp(Slurp(folder / "MVLR000002.bmp"));
    ASSERT_TRUE(bmp.valid);
    EXPECT_EQ(bmp.width, render.screenWidth);
    EXPECT_EQ(bmp.height, render.screenHeight);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{bmp.width - 1, bmp.height - 1}, std::pair{17, 300}}) {
        const uint8_t* p = bmp.Pixel(x, y);
        EXPECT_EQ(p[0], 0x99);
        EXPECT_EQ(p[1], 0x66);
        EXPECT_EQ(p[2], 0x33);
    }
    EXPECT_EQ(Slurp(folder / "MVLR000001.bmp").size(), 1u) << "an existing shot is never overwritten";
    EXPECT_FALSE(render.HasCaptureTexture()) << "the capture texture lives for one shot";
}

TEST_F(ScreenshotTest, CubeMapFacesAreNumberedOneToSixInTurn) {
    GetScreenshotTools().cubeMapShooting = true;
    GSRender& render = GetRenderService();
    std::vector<int32_t> next;
    for (int i = 0; i < 7; ++i) {
        // The face is noted before the shot because taking it moves on to the next one. The
        // seventh shot shows the wrap from 6 back to 1.
        next.push_back(GetScreenshotTools().cubeFace);
        ASSERT_TRUE(render.TakeScreenshot(64, 32));
    }
    EXPECT_EQ(next, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 1}));
    for (int face = 1; face <= 6; ++face) {
        EXPECT_TRUE(ReadBmp(Slurp(folder / ("MVCMLR_" + std::to_string(face) + ".bmp"))).valid) << face;
    }
    EXPECT_FALSE(fs::exists(folder / "MVCMLR_7.bmp"));
    EXPECT_EQ(GetScreenshotTools().shotCounter, 0) << "faces do not use the plain counter";
}

// Sample s of a w x h capture: pixel (x, y) holds (s + x / 10, y / 10, value) as floats.
std::vector<uint8_t> SampleFile(int32_t s, int32_t w, int32_t h, float third) {
    std::vector<uint8_t> bytes;
    auto put = [&](float f) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        // Writes the float's bits lowest byte first, whatever the byte order of the machine
        // running the test.
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        }
    };
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // In units of 1/255 the first value is s + 10x and the second 20y, so sample 3 at x =
            // 2 should become a byte of about 23.
            put(static_cast<float>(s) / 255.0f + static_cast<float>(x) * 10.0f / 255.0f);
            put(static_cast<float>(y) * 20.0f / 255.0f);
            put(third);
        }
    }
    return bytes;
}

TEST_F(ScreenshotTest, TheHighResolutionAssemblyInterleavesTheSamplesTheSameWayUp) {
    struct Case {
        int32_t n, w, h;
    };
    // Every factor; widths of one pixel and of odd rows; heights over more than one band of rows read.
    const Case cases[] = {{2, 3, 2}, {1, 4, 70}, {3, 5, 40}, {4, 1, 3}, {5, 7, 33}, {6, 2, 2}, {7, 3, 1}, {8, 2, 3}};
    for (const Case& c : cases) {
        const int32_t n = c.n;
        SCOPED_TRACE(std::to_string(n) + " x " + std::to_string(n) + " of " + std::to_string(c.w) + " x " +
                     std::to_string(c.h));
        for (int32_t s = 0; s < n * n; ++s) {
            WriteFile(folder / ("HRFB" + std::to_string(s)), SampleFile(s, c.w, c.h, 0.5f));
        }
        ASSERT_TRUE(GSRender::AssembleHighResBmp(c.w, c.h, n, "big.bmp"));
        const Bmp bmp = ReadBmp(Slurp(folder / "big.bmp"));
        ASSERT_TRUE(bmp.valid);
        ASSERT_EQ(bmp.width, n * c.w);
        ASSERT_EQ(bmp.height, n * c.h);
        // The bytes keep the low 8 bits of values that may pass 255: compared within 1, modulo 256.
        auto near = [](uint8_t got, int32_t expected) { return static_cast<uint8_t>(got - expected + 1) <= 2; };
        for (int32_t y = 0; y < n * c.h; ++y) {
            for (int32_t x = 0; x < n * c.w; ++x) {
                // The position inside each n x n block picks the sample, and dividing by n gives
                // the source pixel. With n = 3, output pixel (7, 4) comes from sample 1 x 3 + 1 =
                // 4 at source pixel (2, 1), so its first two bytes are about 24 and 20.
                const int32_t s = (y % n) * n + x % n;
                const uint8_t* p = bmp.Pixel(x, y);
                ASSERT_TRUE(near(p[0], s + (x / n) * 10)) << x << "," << y << ": " << int{p[0]};
                ASSERT_TRUE(near(p[1], (y / n) * 20)) << x << "," << y << ": " << int{p[1]};
                // 0.5 x 255 is 127.5 and is cut to 127. This value is exact in a float, so no
                // tolerance is needed.
                ASSERT_EQ(p[2], 127) << x << "," << y;
            }
        }
    }
}

TEST_F(ScreenshotTest, SampleValuesKeepTheLowEightBitsOfTheirTruncatedScale) {
    struct Case {
        float value;
        uint8_t byte;
    };
    // Values just outside the range wrap while huge ones saturate: 1.2 x 255 = 306 keeps 306 - 256
    // = 50, -0.1 x 255 = -25.5 is cut to -25 and keeps 231, but 1e30 gives 255 and -1e30 gives 0.
    const Case cases[] = {{1.0f, 255},   {0.5f, 127},   {0.0f, 0},  {1.2f, 50},
                          {-0.1f, 231},  {1e30f, 255},  {-1e30f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    // One pixel converts value by value; sixteen pixels (48 values) go through the runs of sixteen too.
    for (const int32_t width : {1, 16}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.value) + " at width " + std::to_string(width));
            WriteFile(folder / "HRFB0", SampleFile(0, width, 1, c.value));
            ASSERT_TRUE(GSRender::AssembleHighResBmp(width, 1, 1, "one.bmp"));
            const Bmp bmp = ReadBmp(Slurp(folder / "one.bmp"));
            for (int32_t x = 0; x < width; ++x) {
                ASSERT_EQ(bmp.Pixel(x, 0)[2], c.byte) << x;  // the sample's third value
                ASSERT_EQ(bmp.Pixel(x, 0)[0], static_cast<uint8_t>(x * 10)) << x;
            }
        }
    }
}

// A sample value of every kind the conversion meets: ordinary, past either end of the byte, at the
// edge of the 32-bit range (8421504 x 255 = 2^31 - 128; 8421505 x 255 rounds to 2^31), huge, infinite
// and NaN; spread over the samples, pixels and channels by a hash.
float MixedSampleValue(int32_t s, int32_t x, int32_t y, int32_t k) {
    static const float kEdges[] = {0.0f,        1.0f,        0.5f,        -0.1f,
                                   1.2f,        255.0f,      8421504.0f,  8421505.0f,
                                   -8421505.0f, 1e30f,       -1e30f,      std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    // The hash depends on nothing but its arguments, so the check can work out each value again
    // instead of keeping the files' contents.
    uint32_t h = static_cast<uint32_t>(s) * 73856093u ^ static_cast<uint32_t>(x) * 19349663u ^
                 static_cast<uint32_t>(y) * 83492791u ^ static_cast<uint32_t>(k) * 2654435761u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // About one value in four is an edge value. The low two bits decide this and higher bits
    // choose which, so the two choices use different bits.
    if (h % 4 == 0) {
        return kEdges[(h >> 8) % std::size(kEdges)];
    }
    // The upper 24 bits give a fraction from 0 to below 1, stretched to the range from -1 to below
    // 2. Times 255 that runs from -255 to below 510, so ordinary values wrap at both ends too.
    return static_cast<float>(h >> 8) / 16777216.0f * 3.0f - 1.0f;
}

// The byte a sample value becomes, written out case by case.
uint8_t ExpectedSampleByte(float value) {
    const float scaled = value * 255.0f;
    // NaN needs its own test because every ordered comparison with it is false, and converting it
    // to an integer is undefined.
    if (std::isnan(scaled) || scaled <= -2147483648.0f) {
        return 0;
    }
    if (scaled >= 2147483648.0f) {
        return 0xFF;
    }
    // The cast cuts toward zero and the mask keeps the low byte, also for negatives: -25 gives
    // 231. For the edge value 8421504 the scaled value is 2^31 - 128, whose low byte is 128.
    return static_cast<uint8_t>(static_cast<int64_t>(scaled) & 0xFF);
}

// Stores three floats for each pixel, rows from the top, so a file is w x h x 12 bytes long. The
// order of the loops is the file layout the assembly reads.
std::vector<uint8_t> MixedSampleFile(int32_t s, int32_t w, int32_t h) {
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int32_t k = 0; k < 3; ++k) {
                const float f = MixedSampleValue(s, x, y, k);
                uint32_t bits;
                memcpy(&bits, &f, 4);
                for (int i = 0; i < 4; ++i) {
                    bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
                }
            }
        }
    }
    return bytes;
}

TEST_F(ScreenshotTest, EveryByteOfTheAssemblyFollowsItsSampleValueAcrossBandsAndOddWidths) {
    struct Case {
        int32_t n, w, h;
    };
    // Wide rows make bands of a few rows, the last one short (1366 x 12 bytes: 3 rows; 641: 8 rows);
    // odd widths leave runs that are not a multiple of the vector lanes and rows that need padding.
    const Case cases[] = {{1, 1, 1}, {2, 1366, 7}, {3, 641, 17}, {5, 33, 5}, {8, 3, 2}, {1, 5, 9}};
    for (const Case& c : cases) {
        const int32_t n = c.n;
        SCOPED_TRACE(std::to_string(n) + " x " + std::to_string(n) + " of " + std::to_string(c.w) + " x " +
                     std::to_string(c.h));
        for (int32_t s = 0; s < n * n; ++s) {
            WriteFile(folder / ("HRFB" + std::to_string(s)), MixedSampleFile(s, c.w, c.h));
        }
        ASSERT_TRUE(GSRender::AssembleHighResBmp(c.w, c.h, n, "big.bmp"));
        const Bmp bmp = ReadBmp(Slurp(folder / "big.bmp"));
        ASSERT_TRUE(bmp.valid);
        ASSERT_EQ(bmp.width, n * c.w);
        ASSERT_EQ(bmp.height, n * c.h);
        for (int32_t y = 0; y < bmp.height; ++y) {
            for (int32_t x = 0; x < bmp.width; ++x) {
                const int32_t s = (y % n) * n + x % n;
                for (int32_t k = 0; k < 3; ++k) {
                    ASSERT_EQ(bmp.Pixel(x, y)[k], ExpectedSampleByte(MixedSampleValue(s, x / n, y / n, k)))
                        << x << "," << y << " channel " << k;
                }
            }
            // Here y counts from the top, so the stored row is height - 1 - y. An output 3 x 641 =
            // 1923 pixels wide has 5769 bytes of pixels and 3 of padding.
            const size_t rowStart = 54 + static_cast<size_t>(bmp.height - 1 - y) * bmp.rowBytes;
            for (size_t i = static_cast<size_t>(bmp.width) * 3; i < bmp.rowBytes; ++i) {
                ASSERT_EQ(bmp.bytes[rowStart + i], 0) << "padding of row " << y;
            }
        }
    }
}

TEST_F(ScreenshotTest, AnAssemblyIntoAnotherFolderWritesThereAndLeavesTheWorkingFolder) {
    // The test makes the target folder beforehand; the samples stay in the working folder while
    // the output goes below it.
    fs::create_directories(folder / "shots");
    for (int32_t s = 0; s < 4; ++s) {
        WriteFile(folder / ("HRFB" + std::to_string(s)), SampleFile(s, 3, 2, 0.5f));
    }
    ASSERT_TRUE(GSRender::AssembleHighResBmp(3, 2, 2, "shots/big.bmp"));
    const Bmp bmp = ReadBmp(Slurp(folder / "shots" / "big.bmp"));
    ASSERT_TRUE(bmp.valid);
    EXPECT_EQ(bmp.width, 6);
    EXPECT_NEAR(bmp.Pixel(5, 3)[0], 3 + 20, 1);  // sample (3 % 2) * 2 + 5 % 2 = 3, source pixel 2
    EXPECT_FALSE(fs::exists(folder / "big.bmp"));
}

TEST_F(ScreenshotTest, AMissingOrShortSampleRemovesThePartialOutput) {
    ScopedLogCapture log(g_gameLibrary);
    // A factor of 2 needs samples 0 to 3, so leaving out the last makes the failure come from
    // HRFB3, the name the log must contain.
    for (int32_t s = 0; s < 3; ++s) {
        WriteFile(folder / ("HRFB" + std::to_string(s)), SampleFile(s, 4, 4, 0.0f));
    }
    EXPECT_FALSE(GSRender::AssembleHighResBmp(4, 4, 2, "big.bmp"));
    EXPECT_FALSE(fs::exists(folder / "big.bmp"));
    EXPECT_TRUE(log.channel.Contains("HRFB3"));

    // A full sample would be 4 x 4 x 12 = 192 bytes; this one exists but ends after 10.
    WriteFile(folder / "HRFB3", std::vector<uint8_t>(10));
    // Cleared so that the message of the first failure cannot satisfy the second check.
    log.channel.Clear();
    EXPECT_FALSE(GSRender::AssembleHighResBmp(4, 4, 2, "big.bmp"));
    EXPECT_FALSE(fs::exists(folder / "big.bmp"));
    EXPECT_TRUE(log.channel.Contains("HRFB3"));
}

TEST_F(ScreenshotTest, AHighResolutionShotOfFiveByFiveAt640x480Is3200x2400AndLeavesNoSampleFiles) {
    ScreenshotTools& tools = GetScreenshotTools();
    tools.highResEnabled = true;
    tools.sampleMinSpace = 0.5f;  // a few sample positions: the null device draws each frame
    // Every sample frame is drawn and presented: the passes' clear colour is what each one shows.
    const float colour[4] = {128.0f / 255.0f, 128.0f / 255.0f, 64.0f / 255.0f, 1.0f};
    GetRenderService().SetClearColour(colour);
    ASSERT_TRUE(GetRenderService().TakeScreenshot(640, 480));
    const Bmp bmp = ReadBmp(Slurp(folder / "MVHR000000.bmp"));
    ASSERT_TRUE(bmp.valid);
    // The factor is the default size increase of 5: 640 x 5 = 3200 and 480 x 5 = 2400.
    EXPECT_EQ(bmp.width, 3200);
    EXPECT_EQ(bmp.height, 2400);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{3199, 2399}, std::pair{1601, 7}}) {
        const uint8_t* p = bmp.Pixel(x, y);
        EXPECT_NEAR(p[0], 0x40, 1);
        EXPECT_NEAR(p[1], 0x80, 1);
        EXPECT_NEAR(p[2], 0x80, 1);
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
        // rfind with position 0 returns 0 only for a name that begins with HRFB, so any other
        // result means the file is not a sample.
        EXPECT_NE(entry.path().filename().string().rfind("HRFB", 0), 0u) << entry.path();
    }
}

TEST_F(ScreenshotTest, SizeIncreaseKeepsItsValueBelowOneAndIsCapped) {
    ScopedLogCapture log(g_gameLibrary);
    ScreenshotTools tools;
    struct Case {
        int32_t value;
        int32_t kept;
        bool logged;
    };
    // The cases run in order on one object: 3 is stored first, and 0 and -4 are then refused and
    // leave that 3 in place. 1 is the smallest value accepted, and one above the maximum is stored
    // as the maximum with a warning.
    const Case cases[] = {{3, 3, false}, {0, 3, true}, {-4, 3, true}, {1, 1, false},
                          {kScreenshotMaxSizeIncrease, kScreenshotMaxSizeIncrease, false},
                          {kScreenshotMaxSizeIncrease + 1, kScreenshotMaxSizeIncrease, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        log.channel.Clear();
        EXPECT_EQ(ScreenshotSetSizeIncrease(tools, c.value), c.kept);
        EXPECT_EQ(tools.sizeIncrease, c.kept);
        EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_WARNING) > 0, c.logged);
    }
    EXPECT_EQ(ScreenshotTools{}.sizeIncrease, 5);
}

}  // namespace

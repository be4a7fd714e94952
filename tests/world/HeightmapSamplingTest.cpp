/*
 * Checks how a heightmap's texture layers are read at a world position, using one small generated
 * image for the colour, light and info layers alike. A position is turned into a texel inside the
 * sampler's square; the flags then choose which layers make the colour, while the info layer's
 * green decides whether there is a surface and its blue gives the type. The random point search
 * builds on that same surface lookup. The sampler points into the test's texel vector, so the
 * vector must outlive it, and texels changed later are seen at once.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qvMath/qvCRand.h"
#include "world/HeightmapSampling.h"

namespace {

// A 4 x 4 layer whose texel (x, y) is (r, g, b) = (x * 60, y * 60, 10 + x + 4 y).
std::vector<uint8_t> Ramp() {
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            uint8_t* t = &texels[static_cast<size_t>((y * 4 + x) * 4)];
            t[0] = static_cast<uint8_t>(x * 60);
            t[1] = static_cast<uint8_t>(y * 60);
            t[2] = static_cast<uint8_t>(10 + x + 4 * y);
            t[3] = 255;
        }
    }
    return texels;
}

// Covers x from 1000 to 1768 and z from -768 to 0. With three identical layers, an expected value
// can be worked out from the ramp alone.
HeightmapSampler Sampler(const std::vector<uint8_t>& texels) {
    HeightmapSampler s;
    s.originX = 1000.0f;
    s.originZ = -768.0f;
    s.side = 768.0f;
    s.materialKind = 1;
    s.colourMap = HeightmapLayer{texels.data(), 4, 4};
    s.lightMap = HeightmapLayer{texels.data(), 4, 4};
    s.infoMap = HeightmapLayer{texels.data(), 4, 4};
    return s;
}

TEST(HeightmapSamplingTest, ColourLayersAndEdges) {
    const std::vector<uint8_t> texels = Ramp();
    HeightmapSampler s = Sampler(texels);
    struct Case {
        uint32_t flags;
        float x, z;
        float r, g, b;
    };
    // 200 units in lands on texel (1, 1) = (60, 60, 15). Flags 3 scale the three channels by one
    // light value, 60/255, whereas 0x83 scales a channel by its own light, so blue becomes
    // (15/255) squared.
    const Case cases[] = {
        {1, 1000.0f, -768.0f, 0.0f, 0.0f, 10 / 255.0f},
        {1, 1000.0f + 768.0f, 0.0f, 180 / 255.0f, 180 / 255.0f, 25 / 255.0f},  // far edge inside
        {1, 1000.0f + 768.1f, 0.0f, 1.0f, 1.0f, 1.0f},                        // past it: white
        {1, 999.9f, -500.0f, 1.0f, 1.0f, 1.0f},
        {3, 1000.0f + 200.0f, -768.0f + 200.0f, (60 / 255.0f) * (60 / 255.0f), (60 / 255.0f) * (60 / 255.0f),
         (15 / 255.0f) * (60 / 255.0f)},
        {0x83, 1000.0f + 200.0f, -768.0f + 200.0f, (60 / 255.0f) * (60 / 255.0f), (60 / 255.0f) * (60 / 255.0f),
         (15 / 255.0f) * (15 / 255.0f)},
        {0x40, 1000.0f + 700.0f, -768.0f + 700.0f, 180 / 255.0f, 180 / 255.0f, 180 / 255.0f},  // green 180 > 127
        {0x40, 1000.0f + 700.0f, -768.0f + 10.0f, 0.0f, 0.0f, 0.0f},                           // green 0
    };
    for (const Case& c : cases) {
        const qvMathVec colour = s.SampleColour(c.flags, qvMathVec{c.x, 0.0f, c.z, 1.0f});
        EXPECT_NEAR(colour.x, c.r, 1e-6f) << c.flags << " " << c.x << "," << c.z;
        EXPECT_NEAR(colour.y, c.g, 1e-6f) << c.flags << " " << c.x << "," << c.z;
        EXPECT_NEAR(colour.z, c.b, 1e-6f) << c.flags << " " << c.x << "," << c.z;
        EXPECT_FLOAT_EQ(colour.w, 1.0f);
    }
    // The same corner gave blue 10/255 with kind 1; with kind 2 the colour layer is not used and
    // white comes back.
    s.materialKind = 2;
    EXPECT_FLOAT_EQ(s.SampleColour(1, qvMathVec{1000.0f, 0.0f, -768.0f, 1.0f}).z, 1.0f);
}

TEST(HeightmapSamplingTest, SurfaceTypeFromBlueWhereGreenReaches150) {
    std::vector<uint8_t> texels = Ramp();
    HeightmapSampler s = Sampler(texels);
    // (w - 1) / side: 768 across gives columns 0..3; green is 60 per row.
    EXPECT_EQ(s.GetSurfaceType(1000.0f, -768.0f), -1);           // green 0
    EXPECT_EQ(s.GetSurfaceType(1000.0f + 768.0f, 0.0f), 25);      // row 3: green 180
    // Byte 1 of a texel is green. Texel (1, 2) has blue 10 + 1 + 4 * 2 = 19, so raising its green
    // to the threshold of 150 makes 19 the type, and 149 takes it away again.
    texels[(2 * 4 + 1) * 4 + 1] = 150;                            // (1, 2): exactly 150
    EXPECT_EQ(s.GetSurfaceType(1000.0f + 256.0f, -768.0f + 512.0f), 10 + 1 + 8);
    texels[(2 * 4 + 1) * 4 + 1] = 149;
    EXPECT_EQ(s.GetSurfaceType(1000.0f + 256.0f, -768.0f + 512.0f), -1);
    EXPECT_EQ(s.GetSurfaceType(0.0f, 0.0f), -1);
    s.infoMap = HeightmapLayer{};
    EXPECT_EQ(s.GetSurfaceType(1000.0f + 768.0f, 0.0f), -1);
}

TEST(HeightmapSamplingTest, FindSurfacePointTriesFiveRandomPoints) {
    std::vector<uint8_t> texels = Ramp();
    for (int x = 0; x < 4; ++x) {
        texels[static_cast<size_t>((2 * 4 + x) * 4 + 1)] = 200;  // row 2 becomes surface too
    }
    const HeightmapSampler s = Sampler(texels);
    qvCRandSeed(7);
    qvMathVec point{0.0f, 5.0f, 0.0f, 1.0f};
    // Only the two last rows have a surface: a hit lands in them.
    int hits = 0;
    for (int i = 0; i < 50; ++i) {
        const int32_t type = s.FindSurfacePoint(qvMathVec{1000.0f, 0.0f, -768.0f, 1.0f},
                                                qvMathVec{1768.0f, 0.0f, 0.0f, 1.0f}, &point);
        if (type != -1) {
            ++hits;
            // Row 2 starts with blue 10 + 0 + 8 = 18 and row 3 ends with 10 + 3 + 12 = 25, which
            // bounds the types a hit can give.
            EXPECT_GE(type, 18);
            EXPECT_LE(type, 25);
            EXPECT_GE(point.z, -768.0f + 512.0f);
            EXPECT_FLOAT_EQ(point.y, 0.0f);
        }
    }
    EXPECT_GT(hits, 0);
    // This box ends 168 units in, still in row 0 where green is 0, so no random point can hit.
    EXPECT_EQ(s.FindSurfacePoint(qvMathVec{1000.0f, 0.0f, -768.0f, 1.0f}, qvMathVec{1768.0f, 0.0f, -600.0f, 1.0f},
                                 &point),
              -1);
    // The centre is (1384, -384); 3 and 4 away gives 9 + 16 = 25, and the height of 9 is left out.
    EXPECT_FLOAT_EQ(s.GetCentreDistance2(qvMathVec{1384.0f + 3.0f, 9.0f, -384.0f - 4.0f, 1.0f}), 25.0f);
}

}  // namespace

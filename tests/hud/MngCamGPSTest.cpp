// The map view transition without the running game: the world's levels by altitude band, the globe's
// idle spin and its wrap, the radial blur over a view change, the sky dome's alpha, the sea's block
// and detail by altitude, the star field's noise window and its texels, and the default block the sea
// gets back when the map camera leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "effects/MngOcean.h"
#include "hud/MngCamGPS.h"
#include "qvMath/qvCRand.h"
#include "world/WeatherConfig.h"

namespace {

// A map camera over the island: H0 the fixed view (the ground), H1 Close ... H5 Space.
MapCameraState MapCamera(float aboveH0, int32_t view = 2) {
    MapCameraState camera;
    camera.current = true;
    camera.view = view;
    camera.previousView = view;
    const float heights[6] = {6000000.0f, 6000300.0f, 6001500.0f, 6006000.0f, 6060000.0f, 26000000.0f};
    std::copy(std::begin(heights), std::end(heights), camera.heights);
    camera.altitude = heights[0] + aboveH0;
    return camera;
}

struct BandCase {
    float aboveH0;
    bool sectors, areas, world, streamSectors, streamAreas;
};

// The rows of the altitude bands, each side of their limits.
TEST(MngCamGPSTest, TheWorldsLevelsFollowTheAltitudeBands) {
    const BandCase cases[] = {
        {0.0f, true, true, true, true, true},          {1500.0f, true, true, true, true, true},
        {2000.0f, true, true, true, true, true},       {2001.0f, false, true, true, false, true},
        {15000.0f, false, true, true, false, true},    {20000.0f, false, false, true, false, false},
        {300000.0f, false, false, true, false, false}, {300001.0f, false, false, false, false, false},
    };
    for (const BandCase& c : cases) {
        const MapWorldLevels levels = MngCamGPS::AltitudeBand(c.aboveH0);
        EXPECT_EQ(levels.sectors, c.sectors) << c.aboveH0;
        EXPECT_EQ(levels.areas, c.areas) << c.aboveH0;
        EXPECT_EQ(levels.world, c.world) << c.aboveH0;
        EXPECT_EQ(levels.streamSectors, c.streamSectors) << c.aboveH0;
        EXPECT_EQ(levels.streamAreas, c.streamAreas) << c.aboveH0;
    }
}

// The map screen's switches: forced streaming runs both streams, full detail shows every level.
TEST(MngCamGPSTest, TheMapScreensSwitchesForceStreamingAndDetail) {
    MngCamGPS gps;
    const MapCameraState high = MapCamera(400000.0f);
    EXPECT_FALSE(gps.BandsFor(high).streamSectors);
    gps.forceSectorStreaming = 1;
    EXPECT_TRUE(gps.BandsFor(high).streamSectors);
    EXPECT_TRUE(gps.BandsFor(high).streamAreas);
    EXPECT_FALSE(gps.BandsFor(high).world);
    gps.forceFullDetail = 1;
    const MapWorldLevels levels = gps.BandsFor(high);
    EXPECT_TRUE(levels.sectors && levels.areas && levels.world);
}

TEST(MngCamGPSTest, TheGlobeSpinsOnItsOwnAndTheHeadingWraps) {
    EXPECT_FLOAT_EQ(MngCamGPS::SpinRate(0.0f, 0.0f), 1.5707964f);
    EXPECT_FLOAT_EQ(MngCamGPS::SpinRate(0.5f, 0.5f), 1.5707964f);
    EXPECT_NEAR(MngCamGPS::SpinRate(1.0f, 0.0f), 5.0f * 3.14159265f, 1e-4f);
    EXPECT_FLOAT_EQ(MngCamGPS::WrapHeading(179.0f + 2.0f), -179.0f);
    EXPECT_FLOAT_EQ(MngCamGPS::WrapHeading(-181.0f), 179.0f);
    EXPECT_FLOAT_EQ(MngCamGPS::WrapHeading(90.0f), 90.0f);

    // In the Space view, with no transition, one second of idle spin.
    MngCamGPS gps;
    MapCameraState space = MapCamera(20000000.0f, 1);
    gps.heading = 179.0f;
    gps.Step(1.0f, space);
    EXPECT_NEAR(gps.heading, 179.0f + 1.5707964f - 360.0f, 1e-4f);
    space.inTransition = true;
    const float before = gps.heading;
    gps.Step(1.0f, space);
    EXPECT_FLOAT_EQ(gps.heading, before) << "no spin during a view change";
}

TEST(MngCamGPSTest, TheRadialBlurPeaksHalfwayThroughAViewChange) {
    EXPECT_FLOAT_EQ(MngCamGPS::BlurStrength(0.5f), 15.0f);
    EXPECT_FLOAT_EQ(MngCamGPS::BlurStrength(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(MngCamGPS::BlurStrength(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(MngCamGPS::BlurStrength(0.25f), 7.5f);

    MngCamGPS gps;
    MapCameraState camera = MapCamera(1000.0f);
    camera.inTransition = true;
    camera.progress = 0.5f;
    camera.focusOnScreen = qvMathVec{0.25f, 0.75f, 0.0f, 1.0f};
    gps.Step(0.016f, camera);
    EXPECT_FLOAT_EQ(gps.blurStrength, 15.0f);
    EXPECT_FLOAT_EQ(gps.blurCentre[0], 0.25f);
    EXPECT_FLOAT_EQ(gps.blurCentre[1], 0.75f);
    EXPECT_STREQ(gps.blurMask, "rblurmaskmap");
    camera.current = false;
    gps.Step(0.016f, camera);
    EXPECT_FLOAT_EQ(gps.blurStrength, 0.0f);
    EXPECT_FLOAT_EQ(gps.blurCentre[0], 0.5f);
    EXPECT_STREQ(gps.blurMask, "rblurmask");
}

TEST(MngCamGPSTest, TheSkyDomeFadesOutUpToTheCloseView) {
    EXPECT_FLOAT_EQ(MngCamGPS::SkyDomeAlpha(100.0f, 100.0f, 400.0f), 1.0f);
    EXPECT_FLOAT_EQ(MngCamGPS::SkyDomeAlpha(250.0f, 100.0f, 400.0f), 0.5f);
    EXPECT_FLOAT_EQ(MngCamGPS::SkyDomeAlpha(500.0f, 100.0f, 400.0f), 0.0f);

    MngCamGPS gps;
    gps.Step(0.016f, MapCamera(150.0f));
    EXPECT_FLOAT_EQ(gps.skyAlpha, 0.5f);
    EXPECT_TRUE(gps.skyShown);
    gps.Step(0.016f, MapCamera(300.0f));
    EXPECT_FALSE(gps.skyShown) << "hidden from H1 on";
    MapCameraState street = MapCamera(300.0f);
    street.current = false;
    gps.Step(0.016f, street);
    EXPECT_TRUE(gps.skyShown);
    EXPECT_FLOAT_EQ(gps.skyAlpha, 1.0f);
}

// Entries counted from 1: 2 goes to 160, 10 to 0.081, 15 to 0.65 and 16 to 2.64 by f; 1, 3, 4 and 5
// towards the map's colours; the sea fades by 1 - f.
TEST(MngCamGPSTest, TheSeasBlockBlendsTowardsTheMapLookByAltitude) {
    MngCamGPS gps;
    gps.mapOceanColours[0] = 1.0f;
    gps.mapOceanColours[1] = 2.0f;
    gps.mapOceanColours[2] = 3.0f;
    gps.mapOceanColours[3] = 4.0f;
    struct Row {
        float aboveH0;
        float f;
    };
    for (const Row& row : {Row{0.0f, 0.0f}, Row{150.0f, 0.5f}, Row{300.0f, 1.0f}, Row{900.0f, 1.0f}}) {
        gps.Step(0.016f, MapCamera(row.aboveH0, 5));
        const float* d = kMapOceanDefaultBlock;
        EXPECT_NEAR(gps.oceanFade, 1.0f - row.f, 1e-5f) << row.aboveH0;
        EXPECT_NEAR(gps.oceanBlock[1], d[1] + (160.0f - d[1]) * row.f, 1e-3f) << row.aboveH0;
        EXPECT_NEAR(gps.oceanBlock[9], d[9] + (0.081f - d[9]) * row.f, 1e-5f);
        EXPECT_NEAR(gps.oceanBlock[14], d[14] + (0.65f - d[14]) * row.f, 1e-5f);
        EXPECT_NEAR(gps.oceanBlock[15], d[15] + (2.64f - d[15]) * row.f, 1e-5f);
        EXPECT_NEAR(gps.oceanBlock[0], d[0] + (1.0f - d[0]) * row.f, 1e-5f);
        EXPECT_NEAR(gps.oceanBlock[4], d[4] + (4.0f - d[4]) * row.f, 1e-5f);
    }
}

// Without a transition entries 6 and 7 take the target view's detail and the one below it.
TEST(MngCamGPSTest, TheSeasDetailFollowsTheView) {
    MngCamGPS gps;
    gps.Step(0.016f, MapCamera(1000.0f, 4));  // Medium: altitude index 2
    EXPECT_FLOAT_EQ(gps.oceanBlock[5], 0.0016f);
    EXPECT_FLOAT_EQ(gps.oceanBlock[6], 0.001f);
    EXPECT_FLOAT_EQ(gps.oceanBlock[7], 1.0f);
    EXPECT_FLOAT_EQ(gps.oceanBlock[8], 1.0f);
    gps.Step(0.016f, MapCamera(50000.0f, 2));  // Island: index 4
    EXPECT_FLOAT_EQ(gps.oceanBlock[5], 0.0001f);
    EXPECT_FLOAT_EQ(gps.oceanBlock[6], 0.0004f);
}

// The sea's clip plane shows up to H0 + 2000; Space hides the sea (and its plane) outside a transition.
TEST(MngCamGPSTest, TheSeaClipPlaneAndTheSeaInSpace) {
    MngCamGPS gps;
    gps.Step(0.016f, MapCamera(1999.0f, 4));
    EXPECT_EQ(gps.clipPlaneShown, 1);
    EXPECT_TRUE(gps.oceanVisible);
    gps.Step(0.016f, MapCamera(2001.0f, 4));
    EXPECT_EQ(gps.clipPlaneShown, 0);
    gps.Step(0.016f, MapCamera(20000000.0f, 1));
    EXPECT_FALSE(gps.oceanVisible);
    EXPECT_EQ(gps.clipPlaneShown, 0);
}

// Leaving the map camera gives the sea its default block on the same frame.
TEST(MngCamGPSTest, LeavingTheMapCameraGivesTheSeaItsDefaultBlock) {
    MngCamGPS gps;
    gps.Step(0.016f, MapCamera(200.0f, 5));
    EXPECT_NE(gps.oceanBlock[1], kMapOceanDefaultBlock[1]);
    EXPECT_EQ(gps.justLeftMap, 0);
    MapCameraState street = MapCamera(200.0f, 5);
    street.current = false;
    gps.Step(0.016f, street);
    EXPECT_TRUE(std::equal(std::begin(gps.oceanBlock), std::end(gps.oceanBlock), std::begin(kMapOceanDefaultBlock)));
    EXPECT_EQ(gps.justLeftMap, 1);
    EXPECT_EQ(gps.clipPlaneShown, 0);
}

// Away from the map the sky dome and the sea belong to the weather, the debug pages and the checks: the
// manager shows them back once, on the frame the map camera stops being current, then leaves them be.
TEST(MngCamGPSTest, AwayFromTheMapTheSkyAndTheSeaAreLeftToTheirOwners) {
    MngCamGPS gps;
    MapCameraState street = MapCamera(0.0f, 2);
    street.current = false;
    gps.Step(0.016f, street);
    EXPECT_FALSE(gps.lookOwned) << "never on the map";
    gps.Step(0.016f, MapCamera(20000000.0f, 1));
    EXPECT_TRUE(gps.lookOwned);
    EXPECT_FALSE(gps.oceanVisible);
    EXPECT_FALSE(gps.skyShown);
    gps.Step(0.016f, street);
    EXPECT_TRUE(gps.lookOwned) << "the frame the map camera leaves";
    EXPECT_TRUE(gps.oceanVisible);
    EXPECT_TRUE(gps.skyShown);
    gps.Step(0.016f, street);
    EXPECT_FALSE(gps.lookOwned);
}

// A sea hidden by its owner stays hidden while no map camera is current.
TEST(MngCamGPSTest, WithoutTheMapCameraTheSeaKeepsItsOwnersVisibility) {
    MngOcean ocean;
    ocean.visible = false;
    MngCamGPS gps;
    gps.Update(0.016f, 0.0f);
    gps.Update(0.016f, 0.0f);
    EXPECT_FALSE(ocean.visible);
}

// The fade quad goes with the sea's blend: alpha f x 255 halfway to the Close view; none in space, where
// the sea is hidden, nor away from the map.
TEST(MngCamGPSTest, TheFadeQuadFollowsTheSeasBlend) {
    MngCamGPS gps;
    gps.Step(0.016f, MapCamera(150.0f, 5));
    EXPECT_TRUE(gps.fadeQueued);
    EXPECT_FLOAT_EQ(gps.fadeAlpha, 127.5f);
    gps.Step(0.016f, MapCamera(20000000.0f, 1));
    EXPECT_FALSE(gps.fadeQueued);
    MapCameraState street = MapCamera(150.0f, 5);
    street.current = false;
    gps.Step(0.016f, street);
    EXPECT_FALSE(gps.fadeQueued);
}

// The star field is posted above H4 while Space is involved, fading in up to S0 during a transition.
TEST(MngCamGPSTest, TheStarFieldShowsAboveTheIslandView) {
    MngCamGPS gps;
    MapCameraState camera = MapCamera(20000000.0f, 1);
    gps.Step(0.016f, camera);
    EXPECT_TRUE(gps.starFieldDrawn);
    MapCameraState rising = MapCamera(60000.0f + 100000.0f, 1);
    rising.previousView = 2;
    rising.inTransition = true;
    gps.Step(0.016f, rising);
    EXPECT_TRUE(gps.starFieldDrawn);
    EXPECT_NEAR(gps.starAlpha[0], 0.5f, 0.01f);
    MapCameraState island = MapCamera(50000.0f, 2);
    gps.Step(0.016f, island);
    EXPECT_FALSE(gps.starFieldDrawn) << "Space is not involved";
    gps.spaceBackground = 0;
    gps.Step(0.016f, camera);
    EXPECT_FALSE(gps.starFieldDrawn);
}

// The lighting goes towards the map's by f; the sun's direction stays a unit vector.
TEST(MngCamGPSTest, TheLightingBlendsTowardsTheMapsConfiguration) {
    WeatherConfig lighting;
    lighting.Init(false, "DAY");
    WeatherConfig map;
    map.Init(false, "MAP");
    map.fogColor = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
    map.globalAmbientColor = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
    map.sunDirection = qvMathVec{0.0f, -1.0f, 0.0f, 0.0f};
    const float fogRed = lighting.fogColor.x;
    MngCamGPS::BlendTowardsMap(lighting, map, 0.5f);
    EXPECT_FLOAT_EQ(lighting.fogColor.x, fogRed * 0.5f);
    EXPECT_FLOAT_EQ(lighting.globalAmbientColor.x, 0.5f);
    const qvMathVec& d = lighting.sunDirection;
    EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-5f);
    MngCamGPS::BlendTowardsMap(lighting, map, 1.0f);
    EXPECT_FLOAT_EQ(lighting.fogColor.x, 0.0f);
    EXPECT_NEAR(lighting.sunDirection.y, -1.0f, 1e-5f);
}

// The noise window scrolls at 0.01 a second and turns back at either end.
TEST(MngCamGPSTest, TheNoiseWindowScrollsAndTurnsBack) {
    MngCamGPS gps;
    gps.ScrollNoise(1.0f);
    EXPECT_FLOAT_EQ(gps.noiseStart, 0.01f);
    gps.ScrollNoise(100.0f);
    EXPECT_FLOAT_EQ(gps.noiseStart, 0.95f);
    EXPECT_FLOAT_EQ(gps.noiseSpeed, -0.01f);
    gps.ScrollNoise(200.0f);
    EXPECT_FLOAT_EQ(gps.noiseStart, 0.0f);
    EXPECT_FLOAT_EQ(gps.noiseSpeed, 0.01f);
}

// Every texel is rand() / 32767 x 65535 of the C generator and stays inside 16 bits.
TEST(MngCamGPSTest, SpaceNoiseTexelsComeFromTheCGenerator) {
    qvCRandSeed(7);
    std::vector<uint16_t> texels;
    MngCamGPS::FillSpaceNoise(texels);
    ASSERT_EQ(texels.size(), 512u * 512u);
    qvCRandSeed(7);
    for (size_t i = 0; i < 64; ++i) {
        const int r = qvCRand();
        EXPECT_EQ(texels[i], static_cast<uint16_t>(static_cast<float>(r) / 32767.0f * 65535.0f)) << i;
    }
    EXPECT_GT(*std::max_element(texels.begin(), texels.end()), 60000);
}

}  // namespace

// The sun on the null device: where it stands on the screen (nowhere when it is behind the viewer), the
// marker's size and the on-screen part of it that is measured, the period's pictures (the core's for a
// halo without one), and the switches that keep it from being built or updated.

#include <gtest/gtest.h>

#include <new>

#include "../qvRender/RenderNullFixture.h"
#include "effects/SunFlare.h"
#include "effects/WorldEffectSwitches.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "render/GSRender.h"
#include "world/GSWeather.h"
#include "world/WeatherConfig.h"

namespace {

// Checks the numbers a SunFlare works out on the null device instead of a picture. The position,
// marker and rectangle tests call static functions or set fields directly and need no Init. The
// others follow the object's life: Init, then Enter or Update, then Exit, with the weather service
// holding a pointer to the sun in between. The weather service, the effect switches and the render
// service's screen size are shared with other tests, so SetUp gives them known values and TearDown
// puts them back, with the base fixture started first and ended last.
class SunFlareTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        GetWeatherService().Reset();
        g_worldEffectSwitches = WorldEffectSwitches{};
        g_worldEffectSwitches.sunEnabled = true;
        ASSERT_EQ(Start(), QV_RENDER_READY);
        GSRender& render = GetRenderService();
        savedWidth = render.screenWidth;
        savedHeight = render.screenHeight;
        render.screenWidth = 1280;
        render.screenHeight = 1024;
    }
    void TearDown() override {
        GSRender& render = GetRenderService();
        render.screenWidth = savedWidth;
        render.screenHeight = savedHeight;
        render.SetCurrentCamera(qvRenderCamera{});
        g_worldEffectSwitches = WorldEffectSwitches{};
        GetWeatherService().Reset();
        RenderNullTest::TearDown();
    }
    // A configuration of the table with these sun pictures, in a one-period description made current.
    static void UseSun(const char* core, const char* halo) {
        GSWeather& weather = GetWeatherService();
        // The configuration is built by placement new in qvMem memory and handed to the weather
        // service by pointer, so the test does not delete it.
        void* memory = qvMemAllocAligned(sizeof(WeatherConfig), alignof(WeatherConfig));
        WeatherConfig* config = new (memory) WeatherConfig();
        config->Init(false, "T_SUN");
        snprintf(config->sunImage, sizeof config->sunImage, "%s", core);
        snprintf(config->sunHaloImage, sizeof config->sunHaloImage, "%s", halo);
        ASSERT_TRUE(weather.AddConfig(config));
        WeatherDesc* desc = weather.InitDesc("T_SUNNY");
        ASSERT_TRUE(weather.AddDesc(desc));
        // The configuration just added is the last of the table, so its index is configCount - 1.
        // With a single period the current and the next period share this entry.
        desc->configIndex[0] = weather.configCount - 1;
        desc->hdrIndex[0] = weather.configCount - 1;
        desc->periodCount = 1;
        weather.SetWeatherDesc("T_SUNNY");
    }
    int32_t savedWidth = 0;
    int32_t savedHeight = 0;
};

TEST_F(SunFlareTest, TheSunBehindTheViewerHasNoScreenPositionAndOneAheadLandsInTheMiddle) {
    qvRenderCamera camera;
    camera.LookAt(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f}, qvMathVec{0.0f, 0.0f, -1.0f, 0.0f});
    qvRenderView view;
    view.Init();
    view.camera = &camera;
    view.SetNearFar(1.0f, 5000.0f);
    // The eye stands off the origin to show that the sun is placed relative to the viewer: z
    // becomes 30 - 1500 = -1470 while x stays 10.
    const qvMathVec eye{10.0f, 2.0f, 30.0f, 1.0f};
    // The light shines along +z: the sun stands 1500 m towards -z, straight ahead.
    const qvMathVec ahead = SunFlare::SunPosition(eye, qvMathVec{0.0f, 0.0f, 1.0f, 0.0f});
    EXPECT_FLOAT_EQ(ahead.z, 30.0f - kSunDistance);
    EXPECT_FLOAT_EQ(ahead.x, 10.0f);
    const qvMathVec centre = SunFlare::ScreenPosition(qvMathVec{0.0f, 0.0f, -1500.0f, 1.0f}, camera.view, view.matrix);
    EXPECT_NEAR(centre.x, 0.0f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-5f);
    // A plain perspective divide would put this point in the middle too, because it lies on the
    // view axis. The marker value in both coordinates is what tells a sun behind the viewer from
    // one ahead.
    const qvMathVec behind = SunFlare::ScreenPosition(qvMathVec{0.0f, 0.0f, 1500.0f, 1.0f}, camera.view, view.matrix);
    EXPECT_FLOAT_EQ(behind.x, kSunBehindViewer);
    EXPECT_FLOAT_EQ(behind.y, kSunBehindViewer);
}

TEST_F(SunFlareTest, AMarkerOfOneTenthIsPointSixteenByPointTwoOnA1280By1024ScreenAnd204Pixels) {
    SunFlare sun;
    sun.markerSize = 0.1f;
    float hw = 0.0f;
    float hh = 0.0f;
    // The height follows markerSize and the width is narrowed by the aspect ratio: 0.1 * 1024 /
    // 1280 = 0.08 for the half width. In pixels the marker is square, 0.2 * 1024 = 204.8 or 0.16 *
    // 1280 = 204.8, cut to 204.
    sun.MarkerHalfSize(1280, 1024, hw, hh);
    EXPECT_FLOAT_EQ(2.0f * hw, 0.16f);
    EXPECT_FLOAT_EQ(2.0f * hh, 0.2f);
    EXPECT_EQ(sun.GetMarkerPixelSize(), 204);
    sun.screen = qvMathVec{0.5f, -0.5f, 0.0f, 1.0f};
    int32_t x = 0;
    int32_t y = 0;
    // Screen coordinates run from -1 to 1 with y upwards, pixels from the top left: x = (0.5 + 1)
    // / 2 * 1280 = 960 and y = (1 + 0.5) / 2 * 1024 = 768.
    sun.GetSunPixelPosition(x, y);
    EXPECT_EQ(x, 960);
    EXPECT_EQ(y, 768);
}

TEST_F(SunFlareTest, OnlyTheOnScreenPartOfTheMarkerIsMeasured) {
    const float hw = 0.08f;
    const float hh = 0.1f;
    // Two pixels as a fraction of the screen: the measured rectangle is drawn in by this much on
    // each side of the marker.
    const float dx = 2.0f / 1280.0f;
    const float dy = 2.0f / 1024.0f;
    // The s and t values give the part of the target that is filled, the cx and cy values the part
    // of the screen it is taken from. At u = 0 the left side would be -0.08 + dx; it is cut to 0,
    // and s0 moves by the same share of the width, 0.0784 / 0.16 = 0.49. At u = 1.5 both sides are
    // cut to 1, so s0 equals s1 and the rectangle is empty.
    const struct {
        const char* what;
        float u, v;
        SunExtractRect want;
    } cases[] = {
        {"centred, whole", 0.5f, 0.5f, {0.0f, 1.0f, 0.0f, 1.0f, 0.42f + dx, 0.58f - dx, 0.4f + dy, 0.6f - dy}},
        {"half off the left edge", 0.0f, 0.5f,
         {(0.08f - dx) / 0.16f, 1.0f, 0.0f, 1.0f, 0.0f, 0.08f - dx, 0.4f + dy, 0.6f - dy}},
        {"wholly off the right edge", 1.5f, 0.5f, {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.4f + dy, 0.6f - dy}},
    };
    for (const auto& c : cases) {
        const SunExtractRect r = SunFlare::ExtractRect(c.u, c.v, hw, hh, 1280, 1024);
        EXPECT_NEAR(r.s0, c.want.s0, 1e-5f) << c.what;
        EXPECT_NEAR(r.s1, c.want.s1, 1e-5f) << c.what;
        EXPECT_NEAR(r.t0, c.want.t0, 1e-5f) << c.what;
        EXPECT_NEAR(r.t1, c.want.t1, 1e-5f) << c.what;
        EXPECT_NEAR(r.cx0, c.want.cx0, 1e-5f) << c.what;
        EXPECT_NEAR(r.cx1, c.want.cx1, 1e-5f) << c.what;
        EXPECT_NEAR(r.cy0, c.want.cy0, 1e-5f) << c.what;
        EXPECT_NEAR(r.cy1, c.want.cy1, 1e-5f) << c.what;
    }
    const SunExtractRect left = SunFlare::ExtractRect(0.0f, 0.5f, hw, hh, 1280, 1024);
    EXPECT_NEAR(left.s0, 0.5f, 0.02f) << "the left half of the reduced target is left as cleared";
}

TEST_F(SunFlareTest, WithoutTheSwitchNothingIsBuilt) {
    g_worldEffectSwitches.sunEnabled = false;
    SunFlare sun;
    sun.Init();
    EXPECT_FALSE(sun.ready);
    EXPECT_FALSE(sun.batches[kSunQuadCore].Created());
    EXPECT_EQ(sun.materialBodies[kSunQuadCore], nullptr);
    // A sun that was not built must not be registered either, or the weather would call an object
    // without batches.
    EXPECT_EQ(GetWeatherService().GetFirstListener(), nullptr);
}

TEST_F(SunFlareTest, InitBuildsTheSevenQuadsAndUpdateFillsThemWhileTheSunIsVisible) {
    SunFlare sun;
    // The object becomes the current sun when it is constructed, before Init.
    EXPECT_EQ(SunFlare::Current(), &sun);
    sun.Init();
    ASSERT_TRUE(sun.ready);
    EXPECT_EQ(GetWeatherService().GetFirstListener(), &sun);
    EXPECT_FLOAT_EQ(sun.coeffSizeSun, 1.0f);
    sun.visible = false;  // the map screen is open
    sun.Update(0.1f, 0.0f);
    for (int32_t q = 0; q < kSunQuadCount; ++q) {
        EXPECT_EQ(sun.batches[q].SubBatchesUsed(), 0) << "quad " << q << " with the sun hidden";
    }
    // The position still has its starting value, so a hidden sun skips the whole update and not
    // just the filling of the quads.
    EXPECT_FLOAT_EQ(sun.GetSunScreenPosition().x, kSunBehindViewer) << "nothing was updated";
    sun.visible = true;
    sun.Update(0.1f, 0.0f);
    for (int32_t q = 0; q < kSunQuadCount; ++q) {
        EXPECT_EQ(sun.batches[q].SubBatchesUsed(), 1) << "quad " << q;
        EXPECT_EQ(sun.batches[q].VerticesUsed(), kSunQuadVertices) << "quad " << q;
    }
    // The sun is a local variable and the weather keeps a plain pointer to it, so Exit has to take
    // it off the listener list before the test returns.
    sun.Exit();
    EXPECT_FALSE(sun.ready);
    EXPECT_NE(GetWeatherService().GetFirstListener(), &sun);
}

TEST_F(SunFlareTest, ThePeriodsPicturesGoToTheCoreAndTheHaloWhichFallsBackOnTheCores) {
    // An empty halo name is the case that falls back on the core. The last name has 63 characters,
    // which with the terminator needs 64 bytes; a shorter buffer anywhere on the way from the
    // configuration to the sun would cut it and fail the comparison.
    const struct {
        const char* core;
        const char* halo;
        const char* haloShown;
    } cases[] = {{"Sun_Core", "Sun_Halo", "Sun_Halo"},
                 {"Moon_Core", "", "Moon_Core"},
                 // the longest name the weather keeps is kept whole
                 {"Sun_Core_Of_A_Picture_Whose_Name_Runs_To_Sixty_Three_Letters_XY", "",
                  "Sun_Core_Of_A_Picture_Whose_Name_Runs_To_Sixty_Three_Letters_XY"}};
    for (const auto& c : cases) {
        // UseSun adds the same configuration and description names in each round, so the tables
        // are emptied first.
        GetWeatherService().Reset();
        UseSun(c.core, c.halo);
        SunFlare sun;
        sun.Init();
        ASSERT_TRUE(sun.ready);
        sun.Enter();
        // Slot 0 and slot 1 belong to the current and the next period.
        for (int32_t s = 0; s < 2; ++s) {
            EXPECT_STREQ(sun.coreNames[s], c.core) << s;
            EXPECT_STREQ(sun.haloNames[s], c.haloShown) << s << ": a lone period is its own next";
        }
        sun.Exit();
    }
}

}  // namespace

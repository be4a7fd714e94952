// The cloud layer on the null device: the cone about the eye, the wind that scrolls it (clamped, scaled
// and wrapped), the fade's shader terms (a fade length of 0 a step, never a division by zero), and the
// draw switch that freezes it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../qvRender/RenderNullFixture.h"
#include "effects/Clouds.h"
#include "qvSys/qvSysBytes.h"
#include "render/GSRender.h"
#include "world/GSWeather.h"
#include "world/WeatherConfig.h"

namespace {

float Float(const uint8_t* p) { return qvSysReadLEFloat(p, 0); }

class CloudsTest : public RenderNullTest {
protected:
    // The weather service is shared by the whole process, so it is reset before a layer registers
    // with it. The camera is made current here because BuildCone carries the cone to that camera's
    // position.
    void SetUp() override {
        RenderNullTest::SetUp();
        GetWeatherService().Reset();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        qvRenderCamera camera;
        camera.LookAt(qvMathVec{100.0f, 20.0f, -300.0f, 1.0f}, qvMathVec{0.0f, 0.0f, -1.0f, 0.0f});
        GetRenderService().SetCurrentCamera(camera);
    }
    void TearDown() override {
        GetWeatherService().Reset();
        // A default camera replaces the test's own, so that a later test does not start from this
        // eye.
        GetRenderService().SetCurrentCamera(qvRenderCamera{});
        RenderNullTest::TearDown();
    }
    // The weather's values with this wind along x.
    static WeatherConfig Wind(float speed) {
        WeatherConfig values;
        values.windDirection = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
        values.windSpeed = speed;
        return values;
    }
};

TEST_F(CloudsTest, TheConeIsAFanOfSixtySixVerticesAboutTheEyeItsRingClosedOnItsFirstVertex) {
    Clouds clouds;
    clouds.Init();
    ASSERT_TRUE(clouds.ready);
    EXPECT_EQ(Clouds::Current(), &clouds);
    clouds.offsetU = 0.25f;
    clouds.offsetV = -0.5f;
    // Called directly rather than through Update, so the offsets set above reach the vertices
    // without any wind added.
    clouds.BuildCone();
    ASSERT_EQ(clouds.batch.SubBatchesUsed(), 1);
    EXPECT_EQ(clouds.batch.VerticesUsed(), kCloudsVertices);
    const qvMathMatrix* m = clouds.batch.Transform(0);
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->row[3].x, 100.0f) << "the cone is carried to the eye";
    EXPECT_FLOAT_EQ(m->row[3].y, 20.0f);
    EXPECT_FLOAT_EQ(m->row[3].z, -300.0f);
    const uint8_t* positions = clouds.batch.StreamData(0, 0);
    ASSERT_NE(positions, nullptr);
    // A position is three floats, so component c of vertex v lies at byte 12 * v + 4 * c.
    auto position = [positions](int32_t v, int32_t c) { return Float(positions + 12 * v + 4 * c); };
    const struct {
        int32_t vertex;
        float x, y, z;
    } cases[] = {
        {0, 0.0f, 5000.0f, 0.0f},                  // the apex
        {1, 60000.0f, -5000.0f, 0.0f},             // the ring's first, at angle 0
        {17, 0.0f, -5000.0f, 60000.0f},            // a quarter of the way round
        {65, 60000.0f, -5000.0f, 0.0f},            // the 66th closes the ring on the first
    };
    // Ring vertex v stands at angle (v - 1) / 64 of a turn: vertex 17 is at 16 / 64, so x is 0 and
    // z is 60000. The tolerance is there because a float cosine times 60000 does not come out at
    // exactly 0.
    for (const auto& c : cases) {
        EXPECT_NEAR(position(c.vertex, 0), c.x, 0.05f) << c.vertex;
        EXPECT_NEAR(position(c.vertex, 1), c.y, 0.05f) << c.vertex;
        EXPECT_NEAR(position(c.vertex, 2), c.z, 0.05f) << c.vertex;
    }
    const uint8_t* uv = clouds.batch.StreamData(0, 2);
    ASSERT_NE(uv, nullptr);
    EXPECT_FLOAT_EQ(Float(uv), -0.25f) << "the apex reads the picture at minus the offsets";
    EXPECT_FLOAT_EQ(Float(uv + 4), 0.5f);
    // A vertex has two floats here, so byte 8 starts vertex 1. Its angle is 0: u = 1 * 3 - 0.25 =
    // 2.75 and v = 0 + 0.5.
    EXPECT_FLOAT_EQ(Float(uv + 8), 3.0f - 0.25f) << "the ring at cos a x scale U - offset U";
    EXPECT_NEAR(Float(uv + 12), 0.5f, 1e-5f);
}

TEST_F(CloudsTest, TheWindIsClampedToItsLimitThenScaledAndScrollsTheLayer) {
    Clouds clouds;
    clouds.Init();
    ASSERT_TRUE(clouds.ready);
    clouds.Enter();
    EXPECT_FLOAT_EQ(clouds.windU, 0.05f) << "until the weather speaks";
    clouds.OnLightingChanged(Wind(12.0f));
    // The speed of 12 is cut to 5 and multiplied by 0.001, which gives 0.005 in place of the value
    // Enter set.
    EXPECT_FLOAT_EQ(clouds.windU, 0.005f);
    EXPECT_FLOAT_EQ(clouds.windV, 0.0f);
    // 1000 steps of 0.1 s are 100 s, and 100 * 0.005 = 0.5. That stays inside the range where
    // offsets are not wrapped; the tolerance covers the rounding of a thousand additions.
    for (int32_t i = 0; i < 1000; ++i) {
        clouds.Update(0.1f, 0.0f);
    }
    EXPECT_NEAR(clouds.offsetU, 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(clouds.offsetV, 0.0f);
    clouds.OnLightingChanged(Wind(2.0f));
    EXPECT_FLOAT_EQ(clouds.windU, 0.002f) << "below the limit the speed is only scaled";
}

TEST_F(CloudsTest, OffsetsOutsideMinusOneToOneLoseTheirWholePart) {
    const struct {
        float in, out;
    } cases[] = {{1.25f, 0.25f}, {-1.5f, -0.5f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {0.75f, 0.75f}, {3.5f, 0.5f}};
    // The limits themselves are kept, so 1.0 stays 1.0 and does not become 0. A wrapped value
    // keeps its sign: -1.5 gives -0.5.
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(Clouds::WrapOffset(c.in), c.out) << c.in;
    }
}

TEST_F(CloudsTest, TheShaderGetsCoverSharpnessAndTheFadesSlopeAndOffset) {
    Clouds clouds;
    clouds.Init();
    ASSERT_TRUE(clouds.ready);
    ASSERT_NE(clouds.parameter0, nullptr);
    ASSERT_NE(clouds.parameter1, nullptr);
    WeatherConfig values;
    values.perlinCover = 0.3f;
    values.perlinSharpness = 0.9f;
    values.perlinOpacifier = 2.0f;
    values.perlinAlphaStart = 1000.0f;
    values.perlinAlphaLength = 1000.0f;
    clouds.OnLightingChanged(values);
    clouds.Update(0.016f, 0.0f);
    EXPECT_FLOAT_EQ(Float(clouds.parameter0), 0.3f);
    EXPECT_FLOAT_EQ(Float(clouds.parameter0 + 4), 0.9f);
    // The fade is a line in the distance d: slope -1 / length = -0.001 and offset 1 + start /
    // length = 2. It gives 1 at d = 1000 and 0 at d = 2000.
    EXPECT_FLOAT_EQ(Float(clouds.parameter0 + 8), -0.001f);
    EXPECT_FLOAT_EQ(Float(clouds.parameter0 + 12), 2.0f);
    EXPECT_FLOAT_EQ(Float(clouds.parameter1), 2.0f) << "the opacifier";
}

TEST_F(CloudsTest, AFadeOfLengthZeroIsAStepAtItsStart) {
    float slope = 0.0f;
    float offset = 0.0f;
    Clouds::FadeTerms(0.5f, 0.0f, slope, offset);
    ASSERT_TRUE(std::isfinite(slope));
    ASSERT_TRUE(std::isfinite(offset));
    // Evaluates the fade line and clamps it to 0..1, so the test judges the resulting alpha and
    // not the particular slope chosen for a length of 0.
    auto alpha = [&](float d) { return std::fmin(std::fmax(d * slope + offset, 0.0f), 1.0f); };
    EXPECT_FLOAT_EQ(alpha(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(alpha(0.5f), 1.0f) << "full up to the start";
    EXPECT_FLOAT_EQ(alpha(0.501f), 0.0f) << "nothing beyond it";
}

TEST_F(CloudsTest, WithDrawOffTheLayerNeitherMovesNorBuildsNorDraws) {
    Clouds clouds;
    clouds.Init();
    ASSERT_TRUE(clouds.ready);
    clouds.OnLightingChanged(Wind(5.0f));
    clouds.offsetU = 0.3f;
    clouds.draw = false;
    // With drawing on, these 10 s at 0.005 would have moved the offset by 0.05.
    clouds.Update(10.0f, 0.0f);
    EXPECT_FLOAT_EQ(clouds.offsetU, 0.3f);
    EXPECT_EQ(clouds.batch.SubBatchesUsed(), 0);
    clouds.draw = true;
    clouds.Update(10.0f, 0.0f);
    // 0.3 + 10 * 0.005 = 0.35: the time spent with drawing off is not made up afterwards.
    EXPECT_FLOAT_EQ(clouds.offsetU, 0.35f);
    EXPECT_EQ(clouds.batch.SubBatchesUsed(), 1);
}

TEST_F(CloudsTest, TheLayerListensToTheWeatherFromInitToExit) {
    Clouds clouds;
    clouds.Init();
    ASSERT_TRUE(clouds.ready);
    EXPECT_EQ(GetWeatherService().GetFirstListener(), &clouds);
    // Exit has to take the layer off the weather's listeners, since the service outlives this
    // local object and would otherwise keep a pointer to it.
    clouds.Exit();
    EXPECT_FALSE(clouds.ready);
    EXPECT_NE(GetWeatherService().GetFirstListener(), &clouds);
    EXPECT_EQ(clouds.materialBody, nullptr);
}

}  // namespace

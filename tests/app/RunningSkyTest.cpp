// The sky above the island in FREE RIDE (OpenGL, offscreen driver), at noon of the sample weather
// ("CLEAR_DAY"): once the player's car stands at the start, the top of the picture shows the sky dome drawn with the period's picture "Sky_Clear" of FX/dome.bnk
// (the sample builder's vertical gradient from the horizon's colour to the top's) in that direction,
// not the passes' clear colour. The picture is kept in the build folder as "freeride_sky.ppm" for a
// person to look at.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "effects/BackGround.h"
#include "render/GSRender.h"
#include "world/CDayTime.h"
#include "world/GSWeather.h"

#include "PlayerCarPlace.h"
#include "PresentedFrame.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kUpdatesAtMost = 900;
constexpr uint32_t kPresentedBeforeLook = 4;
constexpr int32_t kProbeRow = 4;
constexpr int32_t kTolerance = 8;
constexpr float kNoon = 12.0f;
constexpr float kHalfPi = 1.5707964f;
// "Sky_Clear" of the sample builder (tools/sampledata): the colours of the horizon and of the top.
constexpr uint8_t kClearHorizon[3] = {0xB4, 0xD2, 0xEE};
constexpr uint8_t kClearTop[3] = {0x2E, 0x6F, 0xC8};

class SkyLookService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Sky look"; }

    void Update(float, float) override {
        ++updates;
        const bool ready = PlayerCar() != nullptr && BackGround::Current() != nullptr;
        if (BackGround::Current() != nullptr) {
            domeMade = BackGround::Current()->dome != nullptr;
            domeMaterial = BackGround::Current()->domeMaterial != nullptr;
        }
        if (looked || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
            return;
        }
        if (!ready) {
            return;
        }
        if (!noon) {
            GetWeatherService().SetDayTime(CDayTime(kNoon, 0.0f, 0.0f), true);
            noon = true;
        }
        if (!wait.Reached(kPresentedBeforeLook)) {
            return;
        }
        looked = true;
        if (!frame.Read()) {
            return;
        }
        Probe();
        Save();
    }

    // The probe: the top row's middle pixel, and the height above the horizon it looks at.
    void Probe() {
        const qvRenderCamera* camera = GetRenderService().Pass(kPassNear).camera;
        const float ny = 1.0f - 2.0f * (static_cast<float>(kProbeRow) + 0.5f) / static_cast<float>(frame.height);
        const qvMathVec& up = camera->frame.row[1];
        const qvMathVec& back = camera->frame.row[2];
        const float d[3] = {-back.x + up.x * ny * camera->tanHalf, -back.y + up.y * ny * camera->tanHalf,
                            -back.z + up.z * ny * camera->tanHalf};
        elevation = std::atan2(d[1], std::sqrt(d[0] * d[0] + d[2] * d[2]));
        const float t = elevation / kHalfPi;
        for (int32_t c = 0; c < 3; ++c) {
            expected[c] = static_cast<int32_t>(std::lround(kClearHorizon[c] + (kClearTop[c] - kClearHorizon[c]) * t));
        }
        const uint8_t* p = frame.At(frame.width / 2, kProbeRow);
        seen[0] = p[2];
        seen[1] = p[1];
        seen[2] = p[0];
    }

    void Save() const {
        FILE* f = fopen((std::string(MRV_TEST_ARTEFACT_DIR) + "/freeride_sky.ppm").c_str(), "wb");
        if (f == nullptr) {
            return;
        }
        fprintf(f, "P6\n%d %d\n255\n", frame.width, frame.height);
        for (size_t i = 0; i < frame.pixels.size(); i += 4) {
            const uint8_t rgb[3] = {frame.pixels[i + 2], frame.pixels[i + 1], frame.pixels[i]};
            fwrite(rgb, 1, 3, f);
        }
        fclose(f);
    }

    PresentedFramesSince wait;
    PresentedFrame frame;
    int32_t updates = 0;
    bool looked = false;
    bool noon = false;
    bool domeMade = false;
    bool domeMaterial = false;
    float elevation = 0.0f;
    int32_t expected[3] = {};
    int32_t seen[3] = {-1, -1, -1};
};

const int32_t kSkyLook = SampleFreeRidePicturesRun().Join<SkyLookService>();

using RunningSkyTest = SamplePictureFixture;

TEST_F(RunningSkyTest, TheTopOfThePictureShowsTheClearSkyInThatDirection) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const SkyLookService& seen = run.Seen<SkyLookService>(kSkyLook);
    ASSERT_TRUE(seen.looked) << "the car never stood on the island (" << seen.updates << " updates)";
    EXPECT_TRUE(seen.domeMade) << "the background made no dome";
    EXPECT_TRUE(seen.domeMaterial) << "the dome has no material";
    ASSERT_FALSE(seen.frame.pixels.empty()) << "the presented frame could not be read";
    for (int32_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(seen.seen[c], seen.expected[c], kTolerance)
            << "channel " << c << " of the sky " << seen.elevation << " rad above the horizon";
    }
}

}  // namespace

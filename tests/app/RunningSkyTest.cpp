// The sky above the island in FREE RIDE (OpenGL, offscreen driver), at noon of the sample weather
// ("CLEAR_DAY"): once the player's car stands at the start, the top of the picture shows the sky dome drawn with the period's picture "Sky_Clear" of FX/dome.bnk
// (the sample builder's vertical gradient from the horizon's colour to the top's) in that direction,
// not the passes' clear colour (the cloud layer is switched off for that look). Then, with the camera
// held still, the cloud layer drifts: two pictures 2 s apart differ where clouds cover the sky and not
// on the ground. The pictures are kept in the build folder as "freeride_sky.ppm" and
// "freeride_clouds.ppm" for a person to look at. Last, the camera turned towards the sun: the sun's pixel
// is near white and the picture brightens over the next frames (the dazzle), and darkens again once the
// camera has turned away ("freeride_sun.ppm"). Then, from above the car looking south past the coast,
// the sea covers the sea floor: blue, unlike the floor seen with the sea hidden, mirroring the sky (it
// changes when the dome is hidden) and darker at night than at noon ("freeride_sea.ppm").

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "effects/BackGround.h"
#include "effects/Clouds.h"
#include "effects/MngOcean.h"
#include "effects/SunFlare.h"
#include "physics/GServicePhysics.h"
#include "qvSys/qvSysMutex.h"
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
            SetCloudsDrawn(true);
            GameModeSetQuitRequested(true);
            return;
        }
        if (!ready) {
            return;
        }
        SetCloudsDrawn(false);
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
        frame.Save("freeride_sky.ppm");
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

    static void SetCloudsDrawn(bool on) {
        if (Clouds::Current() != nullptr) {
            Clouds::Current()->draw = on;
        }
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

// Probes of the picture as fractions of its width and height: the sky's in the upper left (clear of the
// HUD's icons and of the district's name, which shows and fades on the right), the ground's low on
// both sides of the road, clear of the dials and the map.
constexpr float kSkyProbeLeft = 0.08f;
constexpr float kSkyProbeRight = 0.45f;
constexpr float kSkyProbeTop = 0.12f;
constexpr float kSkyProbeBottom = 0.30f;
constexpr float kGroundProbeTop = 0.50f;
constexpr float kGroundProbeBottom = 0.58f;
constexpr float kGroundProbeSides[2][2] = {{0.01f, 0.12f}, {0.90f, 0.99f}};
constexpr int32_t kProbeStep = 4;
constexpr float kDriftSeconds = 2.0f;
constexpr int32_t kChanged = 3;       // a channel moved by more than this
constexpr int32_t kCloudWhite = 200;  // a cloud: red at least this and within kCloudGrey of blue
constexpr int32_t kCloudGrey = 24;

// Its turn comes after the sky's look: the cameras held still, a picture, then another 2 s later.
class CloudDriftService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Cloud drift"; }

    void Update(float dt, float) override {
        ++updates;
        if (done || updates >= kUpdatesAtMost) {
            CameraTurn::Give(this);
            Freeze(false);
            GameModeSetQuitRequested(true);
            return;
        }
        // The view must stay the one it froze: no other watcher aims the camera meanwhile.
        if (PlayerCar() == nullptr || Clouds::Current() == nullptr || !Clouds::Current()->draw || !CameraTurn::Take(this)) {
            return;
        }
        Freeze(true);
        if (!wait.Reached(kPresentedBeforeLook)) {
            return;
        }
        if (first.pixels.empty()) {
            if (!first.Read()) {
                done = true;
            }
            return;
        }
        waited += dt;
        if (waited < kDriftSeconds) {
            return;
        }
        done = true;
        if (second.Read()) {
            Compare();
            second.Save("freeride_clouds.ppm");
        }
    }

    static void Freeze(bool on) {
        qvSysMutexLock hold(GetPhysicsService().lock);  // the physics step runs the camera service
        SetCamerasFrozen(on);
    }

    static bool Cloud(const uint8_t* p) { return p[2] >= kCloudWhite && std::abs(p[0] - p[2]) <= kCloudGrey; }
    static bool Moved(const uint8_t* a, const uint8_t* b) {
        for (int32_t c = 0; c < 3; ++c) {
            if (std::abs(a[c] - b[c]) > kChanged) {
                return true;
            }
        }
        return false;
    }

    void Compare() {
        const auto x = [this](float f) { return static_cast<int32_t>(f * static_cast<float>(first.width)); };
        const auto y = [this](float f) { return static_cast<int32_t>(f * static_cast<float>(first.height)); };
        for (int32_t py = y(kSkyProbeTop); py < y(kSkyProbeBottom); py += kProbeStep) {
            for (int32_t px = x(kSkyProbeLeft); px < x(kSkyProbeRight); px += kProbeStep) {
                if (Cloud(first.At(px, py))) {
                    ++cloudProbes;
                    cloudMoved += Moved(first.At(px, py), second.At(px, py)) ? 1 : 0;
                }
            }
        }
        for (const auto& side : kGroundProbeSides) {
            for (int32_t py = y(kGroundProbeTop); py < y(kGroundProbeBottom); py += kProbeStep) {
                for (int32_t px = x(side[0]); px < x(side[1]); px += kProbeStep) {
                    ++groundProbes;
                    groundMoved += Moved(first.At(px, py), second.At(px, py)) ? 1 : 0;
                }
            }
        }
    }

    PresentedFramesSince wait;
    PresentedFrame first;
    PresentedFrame second;
    int32_t updates = 0;
    float waited = 0.0f;
    bool done = false;
    int32_t cloudProbes = 0;
    int32_t cloudMoved = 0;
    int32_t groundProbes = 0;
    int32_t groundMoved = 0;
};

const int32_t kCloudDrift = SampleFreeRidePicturesRun().Join<CloudDriftService>();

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

TEST_F(RunningSkyTest, TheCloudLayerDriftsOverTheSkyWhileTheGroundStaysStill) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const CloudDriftService& seen = run.Seen<CloudDriftService>(kCloudDrift);
    ASSERT_TRUE(seen.done) << "the cloud layer was never looked at (" << seen.updates << " updates)";
    ASSERT_FALSE(seen.second.pixels.empty()) << "the pictures could not be read";
    ASSERT_GT(seen.cloudProbes, 0) << "no cloud covers the sky's probes";
    EXPECT_GT(seen.cloudMoved, 0) << "of " << seen.cloudProbes << " probes under clouds, none changed in 2 s";
    ASSERT_GT(seen.groundProbes, 0);
    EXPECT_EQ(seen.groundMoved, 0) << "of " << seen.groundProbes << " ground probes";
}

// Its turn comes after the clouds': the camera on the car's eye, turned towards the sun and then away,
// with the cloud layer off.
constexpr uint32_t kFramesAfterTurn = 2;
constexpr float kDazzleSeconds = 1.5f;
constexpr int32_t kSunWhite = 230;

class SunLookService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Sun look"; }

    enum Step { kWaiting, kTowards, kDazzled, kAway, kCalmed, kDone };

    void Update(float dt, float) override {
        ++updates;
        if (step == kDone || updates >= kUpdatesAtMost) {
            CloudDriftService::Freeze(false);
            SkyLookService::SetCloudsDrawn(true);
            GameModeSetQuitRequested(true);
            return;
        }
        SunFlare* sun = SunFlare::Current();
        if (PlayerCar() == nullptr || sun == nullptr || !sun->ready) {
            return;
        }
        CloudDriftService::Freeze(true);
        SkyLookService::SetCloudsDrawn(false);  // no cloud passes for the sun
        Aim(step <= kDazzled, sun->sunDirection);
        waited += dt;
        switch (step) {
        case kWaiting:
            step = kTowards;
            wait = PresentedFramesSince{};
            wait.Reached(0);
            return;
        case kTowards:
            if (wait.Reached(kFramesAfterTurn) && Read(frames[0])) {
                step = kDazzled;
                waited = 0.0f;
            }
            return;
        case kDazzled:
            if (waited >= kDazzleSeconds && Read(frames[1])) {
                sun->GetSunPixelPosition(sunX, sunY);
                screen = sun->GetSunScreenPosition();
                frames[1].Save("freeride_sun.ppm");
                step = kAway;
                wait = PresentedFramesSince{};
                wait.Reached(0);
            }
            return;
        case kAway:
            if (wait.Reached(kFramesAfterTurn) && Read(frames[2])) {
                step = kCalmed;
                waited = 0.0f;
            }
            return;
        case kCalmed:
            if (waited >= kDazzleSeconds && Read(frames[3])) {
                step = kDone;
            }
            return;
        case kDone:
            return;
        }
    }

    bool Read(PresentedFrame& frame) {
        if (!frame.Read()) {
            step = kDone;
            return false;
        }
        return true;
    }

    // From above the car, towards the sun (against its light's direction) or with the sun behind.
    static void Aim(bool towards, const qvMathVec& light) {
        qvRenderCamera camera = *GetRenderService().Pass(kPassNear).camera;
        const qvMathVec eye = camera.frame.row[3];
        const qvMathVec direction = towards ? qvMathVec{-light.x, -light.y, -light.z, 0.0f}
                                            : qvMathVec{light.x, 0.0f, light.z, 0.0f};
        camera.LookAt(eye, direction);
        GetRenderService().SetCurrentCamera(camera);
    }

    static double MeanLuminance(const PresentedFrame& frame) {
        double sum = 0.0;
        for (size_t i = 0; i + 3 < frame.pixels.size(); i += 4) {
            sum += 0.299 * frame.pixels[i + 2] + 0.587 * frame.pixels[i + 1] + 0.114 * frame.pixels[i];
        }
        return frame.pixels.empty() ? 0.0 : sum / static_cast<double>(frame.pixels.size() / 4);
    }

    Step step = kWaiting;
    PresentedFramesSince wait;
    PresentedFrame frames[4];  // towards the sun at once and later, away at once and later
    int32_t updates = 0;
    float waited = 0.0f;
    int32_t sunX = -1;
    int32_t sunY = -1;
    qvMathVec screen;
};

const int32_t kSunLook = SampleFreeRidePicturesRun().Join<SunLookService>();

TEST_F(RunningSkyTest, TheSunShowsWhereItStandsAndDazzlesTheViewerWhoLooksAtIt) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const SunLookService& seen = run.Seen<SunLookService>(kSunLook);
    ASSERT_EQ(seen.step, SunLookService::kDone) << "the sun was never looked at (" << seen.updates << " updates)";
    for (const PresentedFrame& frame : seen.frames) {
        ASSERT_FALSE(frame.pixels.empty()) << "a picture could not be read";
    }
    const PresentedFrame& dazzled = seen.frames[1];
    ASSERT_TRUE(seen.sunX >= 0 && seen.sunX < dazzled.width && seen.sunY >= 0 && seen.sunY < dazzled.height)
        << "the sun at (" << seen.screen.x << ", " << seen.screen.y << ") is off the picture";
    const uint8_t* p = dazzled.At(seen.sunX, seen.sunY);
    for (int32_t c = 0; c < 3; ++c) {
        EXPECT_GE(p[c], kSunWhite) << "channel " << 2 - c << " of the sun's pixel";
    }
    const double towards[2] = {SunLookService::MeanLuminance(seen.frames[0]), SunLookService::MeanLuminance(seen.frames[1])};
    const double away[2] = {SunLookService::MeanLuminance(seen.frames[2]), SunLookService::MeanLuminance(seen.frames[3])};
    EXPECT_GT(towards[1], towards[0] + 2.0) << "the picture brightens while the viewer looks into the sun";
    EXPECT_LT(away[1], away[0] - 2.0) << "and darkens again once the sun is behind";
}

// Its turn comes after the sun's: the camera 30 m above the car, looking south and a little down; the
// sea hidden, then shown at noon, then shown at midnight.
constexpr float kSeaLookHeight = 30.0f;
constexpr float kSeaLookDown = -0.2f;
constexpr float kSeaProbeDistances[] = {900.0f, 1300.0f, 2000.0f};
constexpr int32_t kSeaProbes = 3;
constexpr float kMidnight = 0.0f;

class SeaLookService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Sea look"; }

    void Update(float, float) override {
        ++updates;
        MngOcean* ocean = MngOcean::Current();
        if (step >= kLooks || updates >= kUpdatesAtMost) {
            CameraTurn::Give(this);
            if (ocean != nullptr) {
                ocean->visible = true;
            }
            ShowDome(true);
            CloudDriftService::Freeze(false);
            SkyLookService::SetCloudsDrawn(true);
            GetWeatherService().SetDayTime(CDayTime(kNoon, 0.0f, 0.0f), true);
            GameModeSetQuitRequested(true);
            return;
        }
        if (PlayerCar() == nullptr || ocean == nullptr || !ocean->ready || !CameraTurn::Take(this)) {
            return;
        }
        CloudDriftService::Freeze(true);
        SkyLookService::SetCloudsDrawn(false);
        Aim();
        ocean->visible = step != kHidden;
        ShowDome(step != kNoonNoDome);
        const float hour = step == kMidnightSea ? kMidnight : kNoon;
        if (!timeSet) {
            GetWeatherService().SetDayTime(CDayTime(hour, 0.0f, 0.0f), true);
            timeSet = true;
            wait = PresentedFramesSince{};
            wait.Reached(0);
            return;
        }
        if (!wait.Reached(kPresentedBeforeLook)) {
            return;
        }
        if (!frames[step].Read()) {
            step = kLooks;
            return;
        }
        for (int32_t i = 0; i < kSeaProbes; ++i) {
            const uint8_t* p = frames[step].At(probes[i][0], probes[i][1]);
            for (int32_t c = 0; c < 3; ++c) {
                seen[step][i][c] = p[2 - c];
            }
        }
        if (step == kNoonSea) {
            frames[step].Save("freeride_sea.ppm");
        }
        ++step;
        timeSet = false;
    }

    static void ShowDome(bool shown) {
        if (BackGround* background = BackGround::Current()) {
            background->SetDomeVisible(shown);
        }
    }

    // Looking south from above the car; the probes are points of the sea plane straight ahead.
    void Aim() {
        qvRenderCamera camera = *GetRenderService().Pass(kPassNear).camera;
        if (!aimed) {
            const qvMathVec& at = camera.frame.row[3];
            eye = qvMathVec{at.x, kSeaLookHeight, at.z, 1.0f};
            aimed = true;
        }
        camera.LookAt(eye, qvMathVec{0.0f, kSeaLookDown, -1.0f, 0.0f});
        GetRenderService().SetCurrentCamera(camera);
        const GSRender& render = GetRenderService();
        const qvRenderScene* near = GetRenderService().Scene(kPassNear);
        for (int32_t i = 0; i < kSeaProbes; ++i) {
            const qvMathVec point{eye.x, kOceanSeaHeight, eye.z - kSeaProbeDistances[i], 1.0f};
            const qvMathVec s = SunFlare::ScreenPosition(point, camera.view, near->view.matrix);
            probes[i][0] = static_cast<int32_t>(static_cast<float>(render.screenWidth) * (s.x + 1.0f) * 0.5f);
            probes[i][1] = static_cast<int32_t>(static_cast<float>(render.screenHeight) * (1.0f - s.y) * 0.5f);
        }
    }

    enum Look { kHidden, kNoonSea, kNoonNoDome, kMidnightSea, kLooks };
    int32_t step = kHidden;
    PresentedFramesSince wait;
    PresentedFrame frames[kLooks];
    int32_t seen[kLooks][kSeaProbes][3] = {};  // red, green, blue of each probe
    int32_t probes[kSeaProbes][2] = {};
    qvMathVec eye;
    int32_t updates = 0;
    bool aimed = false;
    bool timeSet = false;
};

const int32_t kSeaLook = SampleFreeRidePicturesRun().Join<SeaLookService>();

TEST_F(RunningSkyTest, TheSeaCoversTheSeaFloorBeyondTheCoastAndDarkensWithTheSky) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const SeaLookService& seen = run.Seen<SeaLookService>(kSeaLook);
    ASSERT_EQ(seen.step, SeaLookService::kLooks) << "the sea was never looked at (" << seen.updates << " updates)";
    for (int32_t i = 0; i < kSeaProbes; ++i) {
        SCOPED_TRACE(kSeaProbeDistances[i]);
        const int32_t* floor = seen.seen[SeaLookService::kHidden][i];
        const int32_t* sea = seen.seen[SeaLookService::kNoonSea][i];
        const int32_t* night = seen.seen[SeaLookService::kMidnightSea][i];
        EXPECT_GT(sea[2], sea[0]) << "blue above red";
        EXPECT_GT(sea[2], sea[1]) << "blue above green";
        EXPECT_GT(std::abs(sea[0] - floor[0]) + std::abs(sea[1] - floor[1]) + std::abs(sea[2] - floor[2]), 24)
            << "the sea (" << sea[0] << ", " << sea[1] << ", " << sea[2] << ") looks like the floor under it ("
            << floor[0] << ", " << floor[1] << ", " << floor[2] << ")";
        EXPECT_LT(night[0] + night[1] + night[2], sea[0] + sea[1] + sea[2]) << "the sea at midnight is darker";
        const int32_t* bare = seen.seen[SeaLookService::kNoonNoDome][i];
        EXPECT_GT(std::abs(sea[0] - bare[0]) + std::abs(sea[1] - bare[1]) + std::abs(sea[2] - bare[2]), 12)
            << "the sea (" << sea[0] << ", " << sea[1] << ", " << sea[2] << ") does not mirror the sky dome: "
            << "without it (" << bare[0] << ", " << bare[1] << ", " << bare[2] << ")";
    }
}

}  // namespace

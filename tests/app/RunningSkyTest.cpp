// The sky above the island in FREE RIDE (OpenGL, offscreen driver), at noon of the sample weather
// ("CLEAR_DAY"): once the player's car stands at the start, the top of the picture shows the sky dome drawn with the period's picture "Sky_Clear" of FX/dome.bnk
// (the sample builder's vertical gradient from the horizon's colour to the top's) in that direction,
// not the passes' clear colour (the cloud layer is switched off for that look), and later in the period
// the same pixel moves towards the next period's sky ("Sky_Dusk"). Then, with the camera
// held still, the cloud layer drifts: two pictures 2 s apart differ where clouds cover the sky and not
// on the ground. The pictures are kept in the build folder as "freeride_sky.ppm" and
// "freeride_clouds.ppm" for a person to look at. Last, the camera turned towards the sun: the sun's pixel
// is near white and the picture brightens over the next frames (the dazzle), and darkens again once the
// camera has turned away ("freeride_sun.ppm"). Then, from above the car looking south past the coast,
// the sea covers the sea floor: blue, unlike the floor seen with the sea hidden, mirroring the sky (it
// changes when the dome is hidden) and darker at night than at noon ("freeride_sea.ppm"). Last, seen from
// the side away from the sun, the player's car shadows the ground beside it, unless the camera's record
// lacks SHOW_SHADOW ("freeride_shadow.ppm"); set beside a tree, the car's shadow takes the tree as a
// receiver. And the sky objects: the day period's 3-D clouds and the
// distant hills each change the picture where they stand ("freeride_skyobjects.ppm"). The looks that
// need the bare sky fade the period's 3-D clouds out with the cloud layer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "effects/BackGround.h"
#include "effects/Clouds.h"
#include "effects/MngOcean.h"
#include "cars/VehicleDisplayModel.h"
#include "effects/Shadow.h"
#include "effects/SunFlare.h"
#include "camera/CCameraBase.h"
#include "camera/GSCamera.h"
#include "physics/GServicePhysics.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"
#include "world/CDayTime.h"
#include "world/GSWeather.h"
#include "world/GServiceWorld.h"
#include "world/Sector.h"
#include "world/World.h"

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
// The sample's day runs through six periods of four hours: noon starts the last clear one ("CLEAR_DAY"),
// dusk ("Sky_Dusk") follows at 16:00. Its colours away from the sun's glow.
constexpr float kLaterInPeriod = 15.0f;
constexpr uint8_t kDuskHorizon[3] = {0xE8, 0x9A, 0x5A};
constexpr uint8_t kDuskTop[3] = {0x30, 0x40, 0x6E};
constexpr int32_t kPeriodChangeShown = 24;  // channels the two skies part by more than this are checked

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
        if (seen[0] < 0) {
            if (!frame.Read()) {
                looked = true;
                return;
            }
            Probe();
            frame.Save("freeride_sky.ppm");
            // Later in the period the dome blends towards the next period's sky.
            GetWeatherService().SetDayTime(CDayTime(kLaterInPeriod, 0.0f, 0.0f), true);
            wait = PresentedFramesSince{};
            return;
        }
        looked = true;
        progress = GetWeatherService().GetProgress();
        PresentedFrame later;
        if (later.Read()) {
            const uint8_t* p = later.At(later.width / 2, kProbeRow);
            seenLater[0] = p[2];
            seenLater[1] = p[1];
            seenLater[2] = p[0];
        }
        GetWeatherService().SetDayTime(CDayTime(kNoon, 0.0f, 0.0f), true);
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
            expectedNext[c] = static_cast<int32_t>(std::lround(kDuskHorizon[c] + (kDuskTop[c] - kDuskHorizon[c]) * t));
        }
        const uint8_t* p = frame.At(frame.width / 2, kProbeRow);
        seen[0] = p[2];
        seen[1] = p[1];
        seen[2] = p[0];
    }

    // The cloud layer and the period's 3-D clouds (faded out) drawn or not.
    static void SetCloudsDrawn(bool on) {
        if (Clouds::Current() != nullptr) {
            Clouds::Current()->draw = on;
        }
        if (BackGround::Current() != nullptr) {
            BackGround::Current()->fade = on ? 1.0f : 0.0f;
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
    float progress = 0.0f;          // the period's progress at the later look
    int32_t expectedNext[3] = {};   // "Sky_Dusk" in that direction
    int32_t seenLater[3] = {-1, -1, -1};
};

const int32_t kSkyLook = SampleFreeRidePicturesRun().Join<SkyLookService>();

// Probes of the picture as fractions of its width and height: the sky's over the left half down to just
// above the horizon (clear of the HUD's icons and of the district's name, which shows and fades on the
// right; the sample's clouds are a few small puffs, so the probes are dense and cover what sky they can),
// the ground's low on both sides of the road, clear of the dials and the map.
constexpr float kSkyProbeLeft = 0.08f;
constexpr float kSkyProbeRight = 0.55f;
constexpr float kSkyProbeTop = 0.12f;
constexpr float kSkyProbeBottom = 0.38f;
constexpr int32_t kSkyProbeStep = 2;
constexpr float kGroundProbeTop = 0.50f;
constexpr float kGroundProbeBottom = 0.58f;
constexpr float kGroundProbeSides[2][2] = {{0.01f, 0.12f}, {0.90f, 0.99f}};
constexpr int32_t kProbeStep = 4;
constexpr float kDriftSeconds = 2.0f;
constexpr int32_t kChanged = 3;       // a channel moved by more than this
constexpr int32_t kCloudWhite = 200;  // a cloud: red at least this and within kCloudGrey of blue
constexpr int32_t kCloudGrey = 24;
constexpr float kLookCover = 0.5f;

// Its turn comes after the sky's look: the cameras held still, a picture, then another 2 s later.
class CloudDriftService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Cloud drift"; }

    void Update(float dt, float) override {
        ++updates;
        if (done || updates >= kUpdatesAtMost) {
            Cover(false);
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
        Cover(true);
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

    // The layer's cover held at kLookCover for the look, whatever the weather and however far the wind
    // has carried the noise since the start (the sample's weather leaves a few small puffs that may all
    // lie outside the probes): about half the noise's values lie above it, so clouds and gaps share the
    // sky and their edges move with the wind (a cover near 1 makes one white sheet); the weather's own
    // cover is given back after.
    void Cover(bool look) {
        Clouds* clouds = Clouds::Current();
        if (clouds == nullptr) {
            return;
        }
        if (look) {
            if (!covered) {
                weatherCover = clouds->cover;
                covered = true;
            }
            clouds->cover = kLookCover;  // each update: the weather's notices set it back
        } else if (covered) {
            clouds->cover = weatherCover;
            covered = false;
        }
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
        for (int32_t py = y(kSkyProbeTop); py < y(kSkyProbeBottom); py += kSkyProbeStep) {
            for (int32_t px = x(kSkyProbeLeft); px < x(kSkyProbeRight); px += kSkyProbeStep) {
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
    bool covered = false;
    float weatherCover = 0.0f;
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

// Three quarters into the period, the same pixel has moved at least half of that share of the way from
// the clear sky towards the next period's (the grading of the period's light moves it a little too).
TEST_F(RunningSkyTest, LaterInThePeriodTheSkyMovesTowardsTheNextPeriodsSky) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const SkyLookService& seen = run.Seen<SkyLookService>(kSkyLook);
    ASSERT_TRUE(seen.looked) << "the car never stood on the island (" << seen.updates << " updates)";
    ASSERT_GE(seen.seenLater[0], 0) << "the later picture could not be read";
    EXPECT_NEAR(seen.progress, 0.75f, 0.05f) << "the period's progress at 15:00";
    int32_t checked = 0;
    for (int32_t c = 0; c < 3; ++c) {
        const int32_t apart = seen.expectedNext[c] - seen.expected[c];
        if (std::abs(apart) <= kPeriodChangeShown) {
            continue;
        }
        ++checked;
        const float moved = static_cast<float>((seen.seenLater[c] - seen.seen[c]) * (apart > 0 ? 1 : -1));
        EXPECT_GE(moved, 0.5f * seen.progress * static_cast<float>(std::abs(apart)))
            << "channel " << c << ": " << seen.seen[c] << " at noon, " << seen.seenLater[c] << " later, the next sky "
            << seen.expectedNext[c];
    }
    EXPECT_GT(checked, 0) << "the two skies do not differ at the probe";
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
            Release();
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
            Hold(&SunFlare::coreDecreaseSpeed);
            step = kTowards;
            wait = PresentedFramesSince{};
            wait.Reached(0);
            return;
        case kTowards:
            if (wait.Reached(kFramesAfterTurn) && Read(frames[0])) {
                Release();
                step = kDazzled;
                waited = 0.0f;
            }
            return;
        case kDazzled:
            if (waited >= kDazzleSeconds && Read(frames[1])) {
                sun->GetSunPixelPosition(sunX, sunY);
                screen = sun->GetSunScreenPosition();
                frames[1].Save("freeride_sun.ppm");
                Hold(&SunFlare::dazzleDecreaseSpeed);
                step = kAway;
                wait = PresentedFramesSince{};
                wait.Reached(0);
            }
            return;
        case kAway:
            if (wait.Reached(kFramesAfterTurn) && Read(frames[2])) {
                Release();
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

    // The eye's adaptation and the dazzle's fade run by real frame time, which a few slow frames run
    // through before the first picture after a turn: the one the turn sets going (the eye's towards the
    // sun, the dazzle's away from it) is held until that picture, then runs as it would.
    void Hold(float SunFlare::*speed) {
        Release();
        if (SunFlare* sun = SunFlare::Current()) {
            held = speed;
            heldSpeed = sun->*speed;
            sun->*speed = 0.0f;
        }
    }
    void Release() {
        SunFlare* sun = SunFlare::Current();
        if (held != nullptr && sun != nullptr) {
            sun->*held = heldSpeed;
        }
        held = nullptr;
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
    float SunFlare::*held = nullptr;
    float heldSpeed = 0.0f;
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

    // Whether the sea has been looked at (or given up on): the car may be moved after it.
    static bool& Over() {
        static bool over = false;
        return over;
    }

    void Update(float, float) override {
        ++updates;
        MngOcean* ocean = MngOcean::Current();
        if (step >= kLooks || updates >= kUpdatesAtMost) {
            Over() = true;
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

    // The sky the sea mirrors: the dome and the fixed decor (the period's clouds are faded out).
    static void ShowDome(bool shown) {
        if (BackGround* background = BackGround::Current()) {
            background->SetDomeVisible(shown);
            CSkyObjectSet& decor = background->GetFixedSet();
            for (uint32_t i = 0; i < decor.count; ++i) {
                decor.objects[i].drawFar = shown;
            }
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

// Its turn comes after the sea's (it waits for it), at noon; the camera looks down at the car from the
// side away from the sun. First on the road where the car stands: the road just beyond the car on that
// side lies in its shadow, darker than the same patch without SHOW_SHADOW ("freeride_roadshadow.ppm").
// Then the car is set on the grass beside the road: a ground patch just beyond the car lies in its
// shadow, darker than a patch 6 m further out; with a camera record without SHOW_SHADOW the player's car
// casts none and the two patches match.
constexpr float kShadowLookBack = 12.0f;     // the eye, this far from the car on the side away from the sun
constexpr float kShadowLookHeight = 8.0f;    // and this high above the ground
constexpr float kShadowPatchBeyond = 0.25f;  // the near patch's centre beyond the car's footprint
constexpr float kShadowPatchApart = 6.0f;    // the far patch, this much further out
constexpr float kShadowGroundBelow = 0.58f;  // the ground under the car's origin (the sample car's wheels)
constexpr float kShadowFootprint[2] = {0.9f, 2.1f};  // the sample car's half width and half length
constexpr int32_t kShadowPatchPixels = 2;    // the patches: (2 n + 1)^2 pixels about their centres
constexpr float kShadowLookAside = 10.0f;    // the car moved this far off the road, away from the sun
constexpr float kShadowLookInward = 3.5f;    // and for the road's look, this far onto the lanes
constexpr float kShadowLookDrop = 1.0f;      // and dropped from this high
constexpr uint32_t kShadowSettleFrames = 40;
constexpr float kSceneryApart = 4.0f;        // the car's centre this far from the scenery object's

class ShadowLookService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Shadow look"; }

    void Update(float, float) override {
        // The car leaves the road for the look: the sea is looked at from where it stands first.
        if (!SeaLookService::Over()) {
            return;
        }
        ++updates;
        if (step >= kLooks || updates >= kUpdatesAtMost) {
            ShowShadow(true);
            PutCarBack();
            SampleFreeRidePicturesRun().GiveCar(this);
            CameraTurn::Give(this);
            CloudDriftService::Freeze(false);
            SkyLookService::SetCloudsDrawn(true);
            GameModeSetQuitRequested(true);
            return;
        }
        Shadow* shadow = Shadow::Current();
        if (PlayerCar() == nullptr || PlayerCar()->GetPhysVehicle() == nullptr || shadow == nullptr || !shadow->ready ||
            !CameraTurn::Take(this) || !SampleFreeRidePicturesRun().TakeCar(this)) {
            return;
        }
        // Beside the scenery the game camera follows the car again: its target is the shadow's focus.
        CloudDriftService::Freeze(step != kByScenery);
        SkyLookService::SetCloudsDrawn(false);
        if (!noon) {
            GetWeatherService().SetDayTime(CDayTime(kNoon, 0.0f, 0.0f), true);
            noon = true;
            // The car starts on the raised shoulder at the road's edge: a lane's width towards the sun it
            // stands on the lanes, its shadow falling on the tarmac.
            before = CarWorldMatrix();
            moved = true;
            Place(-kShadowLookInward);
            return;
        }
        if (step == kShadowShown && !onGrass) {
            // Off the road onto the grass beside it, on the side away from the sun.
            onGrass = true;
            Place(kShadowLookAside);
            return;
        }
        if (step == kByScenery && !byScenery) {
            byScenery = true;
            if (!PlaceByScenery()) {
                step = kLooks;
            }
            return;
        }
        if (!settle.Reached(kShadowSettleFrames)) {
            return;
        }
        ShowShadow(step == kShadowShown || step == kRoadShown || step == kByScenery);
        Aim(step < kShadowShown);
        if (!wait.Reached(kPresentedBeforeLook)) {
            return;
        }
        PresentedFrame frame;
        if (!frame.Read()) {
            step = kLooks;
            return;
        }
        for (int32_t p = 0; p < 2; ++p) {
            luminance[step][p] = Mean(frame, probes[p][0], probes[p][1]);
        }
        casters[step] = shadow->worldCastersDrawn;
        receivers[step] = shadow->worldReceiversDrawn;
        roadVertices[step] = shadow->roadVerticesUsed;
        if (step == kShadowShown) {
            frame.Save("freeride_shadow.ppm");
        } else if (step == kRoadShown) {
            frame.Save("freeride_roadshadow.ppm");
        }
        ++step;
        wait = PresentedFramesSince{};
    }

    // The car `aside` metres from where it stood along the sun's horizontal direction, dropped from a
    // little above the ground to settle there.
    void Place(float aside) {
        qvMathMatrix at = before;
        const qvMathVec away = Away();
        at.row[3] = qvMathVec{at.row[3].x + away.x * aside, at.row[3].y + kShadowLookDrop, at.row[3].z + away.z * aside,
                              1.0f};
        PlayerCar()->GetPhysVehicle()->TeleportLocked(at, qvMathVec{}, nullptr, 1, 1, nullptr);
        settle = PresentedFramesSince{};
        settle.Reached(0);
    }

    // The car beside the placed scenery object nearest it (a tree of the island), on the object's side
    // away from the sun; false when no sector holds one. The objects stand relative to the world origin.
    bool PlaceByScenery() {
        const World* world = GetWorldService().GetWorld();
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        const qvMathVec car = CarWorldPosition();
        const qvRenderInstance* nearest = nullptr;
        float best = 0.0f;
        for (int32_t i = 0; world != nullptr && i < kSectorSlots; ++i) {
            const Sector* sector = world->slots[i].unit;
            if (sector == nullptr || !sector->IsInstalled()) {
                continue;
            }
            for (const RenderList& list : sector->content.lists) {
                for (const RenderEntry& entry : list.entries) {
                    if (entry.instance == nullptr) {
                        continue;
                    }
                    const qvMathVec& local = entry.instance->matrix.row[3];
                    const float dx = local.x + origin.x - car.x;
                    const float dz = local.z + origin.z - car.z;
                    const float d = dx * dx + dz * dz;
                    if (nearest == nullptr || d < best) {
                        nearest = entry.instance;
                        best = d;
                    }
                }
            }
        }
        if (nearest == nullptr) {
            return false;
        }
        sceneryFound = true;
        qvMathMatrix at = before;
        const qvMathVec away = Away();
        const qvMathVec& object = nearest->matrix.row[3];
        at.row[3] = qvMathVec{object.x + origin.x + away.x * kSceneryApart, object.y + origin.y + kShadowLookDrop,
                              object.z + origin.z + away.z * kSceneryApart, 1.0f};
        moved = true;
        PlayerCar()->GetPhysVehicle()->TeleportLocked(at, qvMathVec{}, nullptr, 1, 1, nullptr);
        settle = PresentedFramesSince{};
        settle.Reached(0);
        return true;
    }

    // The car back on the road where the look took it, for the watchers after this one.
    void PutCarBack() {
        if (moved && PlayerCar() != nullptr && PlayerCar()->GetPhysVehicle() != nullptr) {
            PlayerCar()->GetPhysVehicle()->TeleportLocked(before, qvMathVec{}, nullptr, 1, 1, nullptr);
        }
        moved = false;
    }

    // The game camera's record with or without SHOW_SHADOW.
    static void ShowShadow(bool shown) {
        qvSysMutexLock hold(GetPhysicsService().lock);  // the physics step reads the current camera
        if (CCameraBase* camera = GetCameraService().GetCurrentCamera()) {
            camera->Flags = shown ? camera->Flags | SHOW_SHADOW : camera->Flags & ~SHOW_SHADOW;
        }
    }

    static double Mean(const PresentedFrame& frame, int32_t x, int32_t y) {
        double sum = 0.0;
        int32_t count = 0;
        for (int32_t dy = -kShadowPatchPixels; dy <= kShadowPatchPixels; ++dy) {
            for (int32_t dx = -kShadowPatchPixels; dx <= kShadowPatchPixels; ++dx) {
                const int32_t px = x + dx;
                const int32_t py = y + dy;
                if (px < 0 || py < 0 || px >= frame.width || py >= frame.height) {
                    continue;
                }
                const uint8_t* p = frame.At(px, py);
                sum += 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
                ++count;
            }
        }
        return count > 0 ? sum / count : -1.0;
    }

    // The terrain's height at a drawn point (x, z), or `otherwise` where no sector is installed.
    static float Ground(float x, float z, float otherwise) {
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        float height = otherwise;
        return GetWorldService().GetGroundHeight(qvMathVec{x + origin.x, 0.0f, z + origin.z, 1.0f}, &height) ? height
                                                                                                          : otherwise;
    }

    // The sun's horizontal direction: the side of the car its shadow falls on.
    static qvMathVec Away() {
        const qvMathVec sun = Shadow::LightDirection(GetWeatherService().GetLightingBlend().sunDirection, 40.0f, false);
        const float h = std::sqrt(sun.x * sun.x + sun.z * sun.z);
        return qvMathVec{h > 0.0f ? sun.x / h : 1.0f, 0.0f, h > 0.0f ? sun.z / h : 0.0f, 0.0f};
    }

    // From the side away from the sun, looking down at the car; the patches on the ground (or on the
    // road, level with the car's wheels) along the sun's horizontal direction.
    void Aim(bool onRoad) {
        const qvMathMatrix& car = *PlayerCar()->GetWorldTransform();
        const qvMathVec away = Away();
        const auto along = [&away](const qvMathVec& axis) { return std::fabs(away.x * axis.x + away.z * axis.z); };
        const float reach = kShadowFootprint[0] * along(car.row[0]) + kShadowFootprint[1] * along(car.row[2]);
        const float wheels = car.row[3].y - kShadowGroundBelow;
        const qvMathVec ground{car.row[3].x, onRoad ? wheels : Ground(car.row[3].x, car.row[3].z, wheels), car.row[3].z,
                               1.0f};
        const float out[2] = {reach + kShadowPatchBeyond, reach + kShadowPatchBeyond + kShadowPatchApart};
        qvRenderCamera camera = *GetRenderService().Pass(kPassNear).camera;
        const qvMathVec eye{ground.x + away.x * kShadowLookBack, ground.y + kShadowLookHeight,
                            ground.z + away.z * kShadowLookBack, 1.0f};
        const qvMathVec look{ground.x - eye.x, ground.y - eye.y, ground.z - eye.z, 0.0f};
        const float length = std::sqrt(look.x * look.x + look.y * look.y + look.z * look.z);
        camera.LookAt(eye, qvMathVec{look.x / length, look.y / length, look.z / length, 0.0f});
        GetRenderService().SetCurrentCamera(camera);
        GSRender& render = GetRenderService();
        const qvRenderScene* near = render.Scene(kPassNear);
        for (int32_t p = 0; p < 2; ++p) {
            const float x = ground.x + away.x * out[p];
            const float z = ground.z + away.z * out[p];
            const qvMathVec point{x, onRoad ? ground.y : Ground(x, z, ground.y), z, 1.0f};
            const qvMathVec s = SunFlare::ScreenPosition(point, camera.view, near->view.matrix);
            probes[p][0] = static_cast<int32_t>(static_cast<float>(render.screenWidth) * (s.x + 1.0f) * 0.5f);
            probes[p][1] = static_cast<int32_t>(static_cast<float>(render.screenHeight) * (1.0f - s.y) * 0.5f);
        }
    }

    enum Look { kRoadShown, kRoadHidden, kShadowShown, kShadowHidden, kByScenery, kLooks };
    int32_t step = kRoadShown;
    PresentedFramesSince wait;
    PresentedFramesSince settle;
    double luminance[kLooks][2] = {};  // the near and the far patch
    int32_t casters[kLooks] = {};
    int32_t roadVertices[kLooks] = {};  // the road receivers' vertices
    int32_t receivers[kLooks] = {};     // the scenery objects taken as receivers
    int32_t probes[2][2] = {};
    int32_t updates = 0;
    bool noon = false;
    bool moved = false;      // the car is away from its place for the look
    bool onGrass = false;    // the car is off the road
    bool byScenery = false;  // the car stands beside a tree
    bool sceneryFound = false;
    qvMathMatrix before{};   // where it stood before
};

const int32_t kShadowLook = SampleFreeRidePicturesRun().Join<ShadowLookService>();

TEST_F(RunningSkyTest, TheCarShadowsTheGroundOnItsSideAwayFromTheSun) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const ShadowLookService& seen = run.Seen<ShadowLookService>(kShadowLook);
    ASSERT_EQ(seen.step, ShadowLookService::kLooks) << "the shadow was never looked at (" << seen.updates << " updates)";
    const double* shown = seen.luminance[ShadowLookService::kShadowShown];
    const double* hidden = seen.luminance[ShadowLookService::kShadowHidden];
    EXPECT_GE(seen.casters[ShadowLookService::kShadowShown], 1) << "the player's car casts";
    EXPECT_LE(shown[0], 0.8 * shown[1]) << "the patch beside the car is not in its shadow";
    EXPECT_NEAR(hidden[0], hidden[1], 0.03 * hidden[1]) << "without SHOW_SHADOW the patches match";
}

// Last, the car stands beside a tree of the island: the tree, within reach of the car's shadow, is
// drawn again as a receiver.
TEST_F(RunningSkyTest, TheSceneryBesideTheCarReceivesItsShadow) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const ShadowLookService& seen = run.Seen<ShadowLookService>(kShadowLook);
    ASSERT_TRUE(seen.sceneryFound) << "no scenery was found near the car (" << seen.updates << " updates)";
    ASSERT_EQ(seen.step, ShadowLookService::kLooks) << "the scenery was never looked at";
    EXPECT_GE(seen.casters[ShadowLookService::kByScenery], 1) << "the player's car casts";
    EXPECT_GE(seen.receivers[ShadowLookService::kByScenery], 1) << "the tree beside the car receives nothing";
    EXPECT_EQ(seen.receivers[ShadowLookService::kShadowHidden], 0) << "no shadow, no receiver";
}

TEST_F(RunningSkyTest, TheCarShadowsTheRoadItStandsOn) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const ShadowLookService& seen = run.Seen<ShadowLookService>(kShadowLook);
    ASSERT_GT(seen.step, ShadowLookService::kRoadHidden) << "the road was never looked at (" << seen.updates << " updates)";
    const double* shown = seen.luminance[ShadowLookService::kRoadShown];
    const double* hidden = seen.luminance[ShadowLookService::kRoadHidden];
    EXPECT_GE(seen.casters[ShadowLookService::kRoadShown], 1) << "the player's car casts";
    EXPECT_GE(seen.roadVertices[ShadowLookService::kRoadShown], 3) << "no road under the car's shadow";
    EXPECT_LE(shown[0], 0.8 * hidden[0]) << "the road beside the car is not in its shadow";
}

// Its turn comes after the sea's: from the car's place, looking level along +x and a little up, with the
// cloud layer off: the picture with every sky object, then without the period's 3-D clouds (fade 0),
// then without the fixed decor too. The clouds and the hills each change the sky where they stand
// ("freeride_skyobjects.ppm").
constexpr float kSkyObjectsLookUp = 0.12f;
constexpr int32_t kSkyObjectsChanged = 6;            // a channel moved by more than this
constexpr float kSkyObjectsLeastShare = 0.002f;      // of the probed pixels, at least this share changed

class SkyObjectsLookService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Sky objects look"; }

    enum Look { kAllShown, kCloudsHidden, kDecorHidden, kLooks };

    void Update(float, float) override {
        if (!SeaLookService::Over()) {
            return;
        }
        ++updates;
        BackGround* background = BackGround::Current();
        if (step >= kLooks || updates >= kUpdatesAtMost) {
            Show(background, kAllShown);
            CameraTurn::Give(this);
            CloudDriftService::Freeze(false);
            SkyLookService::SetCloudsDrawn(true);
            GameModeSetQuitRequested(true);
            return;
        }
        if (PlayerCar() == nullptr || background == nullptr || !CameraTurn::Take(this)) {
            return;
        }
        if (step == kAllShown && !noted) {
            noted = true;
            periodObjects = static_cast<int32_t>(background->GetCurrentSet()->count);
            decorObjects = static_cast<int32_t>(background->GetFixedSet().count);
        }
        CloudDriftService::Freeze(true);
        SkyLookService::SetCloudsDrawn(false);
        Show(background, step);
        Aim();
        if (!wait.Reached(kPresentedBeforeLook)) {
            return;
        }
        if (!frames[step].Read()) {
            step = kLooks;
            return;
        }
        if (step == kAllShown) {
            frames[step].Save("freeride_skyobjects.ppm");
        }
        ++step;
        wait = PresentedFramesSince{};
    }

    // The period's clouds faded out from kCloudsHidden on, the decor's far parts off from kDecorHidden on.
    static void Show(BackGround* background, int32_t look) {
        if (background == nullptr) {
            return;
        }
        background->fade = look >= kCloudsHidden ? 0.0f : 1.0f;
        CSkyObjectSet& decor = background->GetFixedSet();
        for (uint32_t i = 0; i < decor.count; ++i) {
            decor.objects[i].drawFar = look < kDecorHidden;
        }
    }

    static void Aim() {
        qvRenderCamera camera = *GetRenderService().Pass(kPassNear).camera;
        const float length = std::sqrt(1.0f + kSkyObjectsLookUp * kSkyObjectsLookUp);
        camera.LookAt(camera.frame.row[3], qvMathVec{1.0f / length, kSkyObjectsLookUp / length, 0.0f, 0.0f});
        GetRenderService().SetCurrentCamera(camera);
    }

    // The share of the picture's pixels that differ between two looks.
    double Changed(int32_t a, int32_t b) const {
        const PresentedFrame& first = frames[a];
        const PresentedFrame& second = frames[b];
        int32_t changed = 0;
        int32_t probed = 0;
        for (int32_t y = 0; y < first.height; ++y) {
            for (int32_t x = 0; x < first.width; ++x) {
                const uint8_t* p = first.At(x, y);
                const uint8_t* q = second.At(x, y);
                ++probed;
                for (int32_t c = 0; c < 3; ++c) {
                    if (std::abs(p[c] - q[c]) > kSkyObjectsChanged) {
                        ++changed;
                        break;
                    }
                }
            }
        }
        return probed > 0 ? static_cast<double>(changed) / probed : 0.0;
    }

    int32_t step = kAllShown;
    PresentedFramesSince wait;
    PresentedFrame frames[kLooks];
    int32_t updates = 0;
    bool noted = false;
    int32_t periodObjects = 0;
    int32_t decorObjects = 0;
};

const int32_t kSkyObjectsLook = SampleFreeRidePicturesRun().Join<SkyObjectsLookService>();

TEST_F(RunningSkyTest, TheDayPeriodsCloudsAndTheDistantHillsShowInTheSky) {
    const SharedGameRun& run = SampleFreeRidePicturesRun().Start();
    ASSERT_FALSE(run.StartFailed());
    ASSERT_FALSE(run.DeviceUnusable());
    const SkyObjectsLookService& seen = run.Seen<SkyObjectsLookService>(kSkyObjectsLook);
    ASSERT_EQ(seen.step, SkyObjectsLookService::kLooks) << "the sky was never looked at (" << seen.updates << " updates)";
    EXPECT_GE(seen.periodObjects, 1) << "the period's configuration names its 3-D clouds";
    EXPECT_EQ(seen.decorObjects, 1) << "the fixed set holds \"RANDOM\"";
    for (const PresentedFrame& frame : seen.frames) {
        ASSERT_FALSE(frame.pixels.empty()) << "a picture could not be read";
    }
    EXPECT_GE(seen.Changed(SkyObjectsLookService::kAllShown, SkyObjectsLookService::kCloudsHidden),
              kSkyObjectsLeastShare)
        << "the 3-D clouds do not show";
    EXPECT_GE(seen.Changed(SkyObjectsLookService::kCloudsHidden, SkyObjectsLookService::kDecorHidden),
              kSkyObjectsLeastShare)
        << "the hills do not show";
}

}  // namespace

// The HUD's links in FREE RIDE. The telemetry panel with the simulation driving model chosen (no option screen chooses it
// yet, so the watcher sets the player's option itself): the panel "/hud/simu" starts hidden while
// "/simu_icon" shows; the keyboard's telemetry key (F12, the "TELEMETRY" action) shows the panel at the
// next physics step, and a second press hides it again. The watcher puts the option and the switch back.
// The cockpit's GPS screen: the cars' satellite-map hook gives the live HUD's map target, with the part
// of it the map uses.

#include <gtest/gtest.h>

#include <cstdint>

#include "cars/CarHooks.h"
#include "flash/GServiceFlash.h"
#include "hud/Hud.h"
#include "input/InputSynthetic.h"
#include "modes/GMWorld.h"
#include "physics/GServicePhysics.h"
#include "player/GServicePlayerData.h"
#include "qvFlash/qvFlash.h"
#include "qvSys/qvSysMutex.h"

#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

constexpr int32_t kUpdatesAtMost = 1200;
constexpr int32_t kKeyF12 = 0x58;  // "TELEMETRY" on the keyboard
constexpr int32_t kSettleUpdates = 3;    // updates between a change and the look at the movie
constexpr int32_t kSwitchUpdatesAtMost = 60;

// The visibility of a clip of the HUD movie: -1 when the clip does not resolve.
int32_t Visible(const char* path) {
    Hud* hud = GetHud();
    if (hud == nullptr || hud->Movie() == nullptr) {
        return -1;
    }
    qvSysMutexLock hold(GetFlashService().flashLock);
    qvFlashClipHandle clip;
    if (!qvFlashGetTarget(&clip, hud->Movie(), path)) {
        return -1;
    }
    return qvFlashClipGetFlag(clip, kFlashPropVisible) ? 1 : 0;
}

class TelemetryKeyService : public SharedRunWatcher {
public:
    enum Step { kWaitForHud, kLookBefore, kPressFirst, kPressSecond, kDone };

    const char* GetName() override { return "Test : Telemetry key"; }

    void Update(float, float) override {
        ++updates;
        switch (step) {
        case kWaitForHud: WaitForHud(); break;
        case kLookBefore: Look(rootBefore, kPressFirst); break;
        case kPressFirst: Press(1, rootAfterFirst, kPressSecond); break;
        case kPressSecond: Press(0, rootAfterSecond, kDone); break;
        default: break;
        }
        if (step != kDone && updates >= kUpdatesAtMost) {
            Finish();
        }
    }

private:
    void WaitForHud() {
        Hud* hud = GetHud();
        if (hud != nullptr && hud->Movie() != nullptr && GMWorld::PlayerCar() != nullptr && Visible("/hud/simu") >= 0) {
            GetPlayerDataService().options.simulationDriving = 1;
            switchBefore = GetPhysicsService().telemetry.load();
            Next(kLookBefore);
        }
    }

    void Look(int32_t& root, Step then) {
        if (++inStep < kSettleUpdates) {
            return;
        }
        root = Visible("/hud/simu");
        iconShown = Visible("/simu_icon");
        Next(then);
    }

    // Down one update, up the next; the movie is read a few updates after the switch took the press.
    void Press(uint8_t want, int32_t& root, Step then) {
        ++inStep;
        if (inStep == 1) {
            InputSyntheticKey(kKeyF12, true);
            return;
        }
        if (inStep == 2) {
            InputSyntheticKey(kKeyF12, false);
        }
        if (GetPhysicsService().telemetry.load() == want && switchedAt == 0) {
            switchedAt = inStep;
        }
        if ((switchedAt != 0 && inStep >= switchedAt + kSettleUpdates) || inStep >= kSwitchUpdatesAtMost) {
            (want ? switchAfterFirst : switchAfterSecond) = GetPhysicsService().telemetry.load();
            root = Visible("/hud/simu");
            switchedAt = 0;
            Next(then);
            if (then == kDone) {
                Finish();
            }
        }
    }

    void Next(Step s) {
        step = s;
        inStep = 0;
    }

    void Finish() {
        GetPlayerDataService().options.simulationDriving = 0;
        GetPhysicsService().telemetry = 0;
        step = kDone;
        GameModeSetQuitRequested(true);
    }

public:
    Step step = kWaitForHud;
    int32_t updates = 0;
    int32_t inStep = 0;
    int32_t switchedAt = 0;
    uint8_t switchBefore = 0xFF;
    uint8_t switchAfterFirst = 0xFF;
    uint8_t switchAfterSecond = 0xFF;
    int32_t rootBefore = -1;
    int32_t rootAfterFirst = -1;
    int32_t rootAfterSecond = -1;
    int32_t iconShown = -1;
};

const int32_t kTelemetryKey = SampleFreeRideRun().Join<TelemetryKeyService>();

class CockpitMapService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Cockpit map"; }

    void Update(float, float) override {
        ++updates;
        Hud* hud = GetHud();
        if (hud != nullptr && hud->minimap.ListReady() && GMWorld::PlayerCar() != nullptr) {
            const CarHooks& hooks = GetCarHooks();
            target = hud->minimap.TargetTexture();
            given = hooks.satelliteMap ? hooks.satelliteMap() : nullptr;
            scalesGiven = hooks.hudMapScales && hooks.hudMapScales(u, v);
            wantU = hud->minimap.UsedU();
            wantV = hud->minimap.UsedV();
            GameModeSetQuitRequested(true);
        } else if (updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }

    int32_t updates = 0;
    const qvRenderTexture* target = nullptr;
    const qvRenderTexture* given = nullptr;
    bool scalesGiven = false;
    float u = -1.0f, v = -1.0f, wantU = 0.0f, wantV = 0.0f;
};

const int32_t kCockpitMap = SampleFreeRideRun().Join<CockpitMapService>();

using RunningTelemetryTest = SampleGameFixture;

TEST_F(RunningTelemetryTest, TheTelemetryKeyShowsAndHidesThePanelOfTheSimulationModel) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const TelemetryKeyService& s = run.Seen<TelemetryKeyService>(kTelemetryKey);
    ASSERT_NE(s.rootBefore, -1) << "no \"/hud/simu\" in the HUD movie after " << s.updates << " updates";
    EXPECT_EQ(s.switchBefore, 0);
    EXPECT_EQ(s.rootBefore, 0) << "the panel shows before the key";
    EXPECT_EQ(s.iconShown, 1) << "\"/simu_icon\" is hidden with the simulation model chosen";
    EXPECT_EQ(s.switchAfterFirst, 1) << "the key did not turn the telemetry switch on";
    EXPECT_EQ(s.rootAfterFirst, 1) << "the panel stays hidden after the key";
    EXPECT_EQ(s.switchAfterSecond, 0) << "a second press did not turn the switch off";
    EXPECT_EQ(s.rootAfterSecond, 0) << "the panel stays shown after the second press";
    EXPECT_EQ(s.step, TelemetryKeyService::kDone);
}

TEST_F(RunningTelemetryTest, TheCockpitScreenIsGivenTheHudsMapTarget) {
    const SharedGameRun& run = SampleFreeRideRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const CockpitMapService& s = run.Seen<CockpitMapService>(kCockpitMap);
    ASSERT_NE(s.target, nullptr) << "no map target after " << s.updates << " updates";
    EXPECT_EQ(s.given, s.target) << "the cockpit screen is not given the map's target";
    ASSERT_TRUE(s.scalesGiven);
    EXPECT_FLOAT_EQ(s.u, s.wantU);
    EXPECT_FLOAT_EQ(s.v, s.wantV);
}

}  // namespace

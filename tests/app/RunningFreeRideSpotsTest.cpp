// FREE RIDE's spot panel in the running game on the sample island: the player's car is put down in the
// car dealer's spot; the spot's mesh makes it the mechanics' target and the HUD's panel "/HUD/enter"
// shows with the spot's mode and type names. The screen commands then toggle the join notice ("noch")
// and enter the spot ("gosh"): FREE RIDE quits with SHOP (4) as the next mode.

#include <gtest/gtest.h>

#include <string>

#include "app/GGameApplication.h"
#include "cars/CarState.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GSTimer.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "hud/Hud.h"
#include "modes/GMFreeRide.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysMutex.h"
#include "world/CSpot.h"

#include "RunningGameFixture.h"

namespace spot_panel {

constexpr int32_t kUpdatesAtMost = 3000;
constexpr int32_t kSettleUpdates = 30;
constexpr float kDropHeight = 1.5f;        // the car is put down this far above the spot
constexpr float kPanelWaitAtMost = 12.0f;  // seconds in the spot before the test gives up
constexpr const char* kShop = "SHOP_1";

struct HudRead {
    bool visible = false;
    int32_t enterFrame = -1;
    std::string spotType;
    std::string spot;
    int32_t locked = -1;
};

class SpotPanelService : public GService {
public:
    enum Phase { kWaitCar, kInside, kPanel, kJoin, kEnter, kLeaving, kDone };
    const char* GetName() override { return "Test : Spot panel"; }

    void Update(float, float) override {
        ++updates;
        GApplication* app = GetApplication();
        auto* mode = dynamic_cast<GMFreeRide*>(GetCurrentWorldMode());
        CarState* car = GMWorld::PlayerCar();
        const float frame = GetTimer().frameTime;
        switch (phase) {
        case kWaitCar:
            if (mode && car && car->GetPhysVehicle() && ++carUpdates >= kSettleUpdates) {
                PutDownAtShop(*car);
                phase = kInside;
            }
            break;
        case kInside:
            if (mode && mode->spotInside) {
                targetSeen = mode->mech && mode->mech->HasTarget();
                phase = kPanel;
            }
            break;
        case kPanel:
            inSpot += frame;
            if (mode && mode->spotPanelShown) {
                shownAfter = inSpot;
                Read(shown);
                mode->OnScreenCommandText("noch");  // the clip moves at the movie's next step
                phase = kJoin;
            } else if (inSpot > kPanelWaitAtMost) {
                phase = kDone;
            }
            break;
        case kJoin:
            if (joinOn < 0) {
                joinOn = GetHud()->ClipFrame("/HUD/join");
                mode->OnScreenCommandText("noch");
            } else {
                joinOff = GetHud()->ClipFrame("/HUD/join");
                phase = kEnter;
            }
            break;
        case kEnter:
            mode->OnScreenCommandText("gosh");
            quitRequested = mode->quitRequested;
            nextMode = app->currentModeId;
            previousMode = app->previousModeId;
            phase = kDone;
            break;
        default: break;
        }
        if (phase == kDone || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }

    // The car stands still in the middle of the dealer's spot, just above its ground.
    void PutDownAtShop(CarState& car) {
        const CSpot* spot = CSpotTable::FindByName(kShop);
        if (!spot) {
            return;
        }
        qvMathMatrix m = CarIdentityMatrix();
        m.row[3] = qvMathVec{spot->position.x, spot->position.y + kDropHeight, spot->position.z, 1.0f};
        car.GetPhysVehicle()->SetTransformLocked(m, 1);  // world coordinates
        putDown = true;
    }

    static void Read(HudRead& out) {
        Hud* hud = GetHud();
        if (!hud || !hud->Movie()) {
            return;
        }
        out.visible = hud->IsClipVisible("/HUD/enter");
        out.enterFrame = hud->ClipFrame("/HUD/enter");
        GServiceFlash& flash = GetFlashService();
        qvSysMutexLock hold(flash.flashLock);
        char text[kFlashTextSize] = {};
        if (qvFlashGetVariable(hud->Movie(), "/:WhatSpotType", text)) {
            out.spotType = text;
        }
        if (qvFlashGetVariable(hud->Movie(), "/:WhatSpot", text)) {
            out.spot = text;
        }
        out.locked = qvFlashGetVariableInt(hud->Movie(), "/:IsSpotLocked");
    }

    int32_t updates = 0;
    int32_t carUpdates = 0;
    Phase phase = kWaitCar;
    bool putDown = false;
    bool targetSeen = false;
    float inSpot = 0.0f;
    float shownAfter = -1.0f;
    HudRead shown;
    int32_t joinOn = -1;
    int32_t joinOff = -1;
    bool quitRequested = false;
    int32_t nextMode = -1;
    int32_t previousMode = -1;
};

class SpotPanelGame : public GGameApplication {
public:
    SpotPanelGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&watching); }
    SpotPanelService watching;
};

using RunningFreeRideSpotsTest = SampleGameFixture;

TEST_F(RunningFreeRideSpotsTest, TheDealersSpotShowsItsPanelAndGoshEntersIt) {
    SpotPanelGame game;
    game.forcedModeId = GAME_MODE_FREERIDE;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const SpotPanelService& seen = game.watching;
    ASSERT_TRUE(seen.putDown) << "no car or no spot " << kShop;
    ASSERT_NE(seen.phase, SpotPanelService::kInside) << "the car never stood in the spot's mesh";
    EXPECT_TRUE(seen.targetSeen) << "the spot did not become the mechanics' target";
    ASSERT_GE(seen.shownAfter, 0.0f) << "the panel never showed within " << kPanelWaitAtMost << " s";
    // A spot reached with no panel in the way shows at once; the 5 s wait follows a cut-scene.
    EXPECT_LE(seen.shownAfter, kFreeRideSpotPanelDelay);
    EXPECT_TRUE(seen.shown.visible);
    EXPECT_EQ(seen.shown.enterFrame, 1) << "the panel's clip is not at its \"on\" label";
    EXPECT_EQ(seen.shown.spotType, "solo");
    EXPECT_EQ(seen.shown.spot, "carDealer");
    EXPECT_EQ(seen.shown.locked, 0);
    EXPECT_EQ(seen.joinOn, kHudJoinFrameOn);
    EXPECT_EQ(seen.joinOff, kHudJoinFrameOff);
    EXPECT_TRUE(seen.quitRequested) << "\"gosh\" did not leave FREE RIDE";
    EXPECT_EQ(seen.nextMode, GAME_MODE_SHOP);
    EXPECT_EQ(seen.previousMode, GAME_MODE_FREERIDE);
}

}  // namespace spot_panel

#pragma once
// Game mode 1: "FREERIDE", the player drives freely on the island: the player's car is put on the
// road and the pause action opens the menu; the free-ride mechanics run. Each frame the distance driven
// is accounted. After the HUD come the mode's own managers: bookmarks, invitations, photo mode, the
// labels (which run the district names), logos, the in-game menu, the map camera and the chat.
// Not built yet: the spots, the map return, the instant challenges and the passenger missions.

#include "flash/MngChatPopup.h"
#include "hud/Bookmark.h"
#include "hud/MngCamGPS.h"
#include "hud/MngFontPlayers.h"
#include "hud/MngInGameMenu.h"
#include "hud/MngLogoDisplay.h"
#include "hud/MngPhotoMode.h"
#include "modes/GMWorld.h"
#include "modes/MngFRMeetingIC.h"

constexpr int32_t kFreeRideMechCode = kGameMechTypeMulti;
constexpr uint32_t kFreeRideFlagsAfterMap = 0x11;  // back from the map: warm up one frame, fade the world in
constexpr int32_t kFreeRideWarmUpAfterMap = 1;
constexpr int32_t kFreeRideMapModeId = 2;
constexpr int32_t kFreeRideTutorialMapStep = 9;  // the tutorial's own way back from the map

class GMFreeRide : public GMWorld {
public:
    GMFreeRide();
    void Enter() override {
        GMWorld::Enter();
        if (mech) {
            mech->SetState(kFreeRideMechStatePlacing);  // the mechanics start placing the car
        }
    }
    void Update(float dt, float t) override {
        GMWorld::Update(dt, t);
        CheckDrivenUnits();
        AccountDistance();
    }

    // Managers 29 on.
    Bookmark bookmarks;
    MngFRMeetingIC meetings;
    MngPhotoMode photoMode;
    MngFontPlayers labels;
    MngLogoDisplay logos;
    MngInGameMenu inGameMenu;
    MngCamGPS mapCamera;
    MngChatPopup chat;
};

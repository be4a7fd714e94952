#include "hud/MngInGameMenu.h"

#include "hud/Hud.h"
#include "player/GSDevice.h"
#include "qvDev/qvDev.h"
#include "vehicle/PlayerControls.h"

void MngInGameMenu::Update(float, float) {
    qvDevAction* zoom = GetPlayerAction(0, kActionMapZoom);
    if (!zoom || !zoom->WasActivated()) {
        return;
    }
    zoom->stateFlags &= static_cast<uint8_t>(~kDevActionActivated);  // one step a press
    Hud* hud = GetHud();
    if (hud && hud->IsClipVisible("/HUD/minimap")) {
        hud->ZoomMinimap();
    }
}

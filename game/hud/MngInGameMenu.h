#pragma once
// The in-game menu of the HUD movie and its message box (it keeps the base's name). Of its driving
// controls only the map's zoom is built: "MAP_ZOOM" steps the HUD minimap's zoom while the minimap
// shows. Its pages and messages are not built yet.

#include "frame/MngBase.h"

class MngInGameMenu : public MngBase {
public:
    void Update(float dt, float t) override;
};

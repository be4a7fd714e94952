#pragma once
// Game mode 20: "CINVIEWER", the tool that lists and plays cinematics (g_cinViewerDefaults names the
// bank and the cinematic it opens on): the player's car is put on the road.
// Not built yet: the viewer's lists and its playing of cinematics.

#include "modes/GMWorld.h"
#include "frame/CinViewerDefaults.h"

class GMCinViewer : public GMWorld {
public:
    GMCinViewer() : GMWorld(kWorldOptionsDriving) {}
};

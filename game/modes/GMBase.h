#pragma once
// The base of every mode that shows the island or a view of it: the world streaming and the twelve
// managers that draw the sky, the sea, the sun, the vegetation, the impostors, the power lines, the
// skid marks and the cars' transparency, then the district names. Entering it keeps the traffic it
// finds but ends any police pursuit and removes the police.

#include "effects/BackGround.h"
#include "effects/CarTireSkid.h"
#include "effects/Clouds.h"
#include "effects/ElectricalNetworkMng.h"
#include "effects/Impostor.h"
#include "effects/ImpostorSimple.h"
#include "effects/MngCarAlpha.h"
#include "effects/MngEnvMap.h"
#include "effects/MngOcean.h"
#include "effects/SunFlare.h"
#include "effects/TallGrass.h"
#include "hud/MngDistrict.h"
#include "modes/GMInterior.h"
#include "world/MngWorld.h"

class GMBase : public GMInterior {
public:
    GMBase();

    // The activation (derived modes call it first in their own Init).
    void Init() override { OnActivate(); }
    void OnActivate();
    void Draw() override {}
    void Exit() override;

    // Managers 15 to 27, after the fourteen of the managed modes.
    MngWorld world;
    Clouds clouds;
    BackGround background;
    MngOcean ocean;
    CarTireSkid skids;
    SunFlare sunFlare;
    MngEnvMap envMap;
    Impostor impostors;
    ImpostorSimple simpleImpostors;
    TallGrass grass;
    ElectricalNetworkMng powerLines;
    MngCarAlpha carAlpha;
    MngDistrict districts;
};

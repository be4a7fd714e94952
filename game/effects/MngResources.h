#pragma once
// "Service : MngResources": the render resources that the world renderers, the HUD and some screens
// share, loaded once at the game's start and kept until shut-down. Each resource is a member object
// with its own Load and Unload; the users reach them directly through the service.

#include <cstdint>

#include "effects/CubeMapResource.h"
#include "effects/EarthResource.h"
#include "effects/FontResource.h"
#include "effects/GrassSpritesResource.h"
#include "effects/HudMapResource.h"
#include "effects/OceanResource.h"
#include "effects/ShadowMapResource.h"
#include "effects/SkidMarksResource.h"
#include "effects/SkyResource.h"
#include "effects/SunResource.h"
#include "effects/TexturePageResource.h"
#include "effects/TileModelPool.h"
#include "frame/GService.h"

class MngResources : public GService {
public:
    const char* GetName() override { return "Service : MngResources"; }
    // Each member in order: unloaded when it was loaded, then loaded. False at the first that fails
    // (logged; the later members stay unloaded), which stops the game's start.
    bool Init(GApplication* app) override;
    // Every member unloaded, whatever its state.
    void Term() override;

    // A member by its place in the load order (null past the end), and its name.
    static constexpr int32_t kMembers = 13;
    CTypedResource* Member(int32_t i);
    static const char* MemberName(int32_t i);
    // The order Term unloads them in, as places of the load order.
    static const int32_t kTermOrder[kMembers];

    CSkidMarksResource skidMarks;
    CGrassSpritesResource grassSprites;
    CSkyResource sky;
    COceanResource ocean;
    CSunResource sun;
    CEarthResource earth;
    CHudMapResource hudMap;
    CFontResource fonts;
    CLogoPageResource logoPage;
    CFlagPageResource flagPage;
    CTileModelPool tileModels;
    CShadowMapResource shadowMaps;
    CCubeMapResource cubeMaps;
};

MngResources& GetMngResourcesService();

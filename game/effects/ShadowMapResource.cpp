/*
 * Makes both shadow targets at one shared size in their own formats, after dropping whatever an
 * earlier load had left.
 */
#include "effects/ShadowMapResource.h"

bool CShadowMapResource::Load() {
    Unload();
    return world.Create(kShadowMapSize, kShadowMapSize, kResourceFormatA8R8G8B8, kResourceFormatA8R8G8B8,
                        kShadowMapName) &&
           cockpit.Create(kShadowMapSize, kShadowMapSize, kResourceFormatR32F, kResourceFormatR32F,
                          kCockpitShadowMapName);
}

void CShadowMapResource::Unload() {
    cockpit.Destroy();
    world.Destroy();
}

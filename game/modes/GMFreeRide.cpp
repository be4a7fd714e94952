#include "modes/GMFreeRide.h"

#include "frame/GApplication.h"
#include "scenaric/GServiceScenaric.h"

GMFreeRide::GMFreeRide() : GMWorld(kWorldOptionsDriving) {
    mechKind = kGameMechKindFreeRide;
    mechCode = kFreeRideMechCode;
    MngBase* const managers[] = {&bookmarks, &meetings, &photoMode, &labels,
                                 &logos,     &inGameMenu, &mapCamera, &chat};
    for (MngBase* manager : managers) {
        AddManagerLast(manager);
    }
    const GApplication* app = GetApplication();
    if (app && app->previousModeId == kFreeRideMapModeId &&
        GetScenaricService().tutorialState != kFreeRideTutorialMapStep) {
        transitionFlags = kFreeRideFlagsAfterMap;
        warmUpFrames = kFreeRideWarmUpAfterMap;
    }
}

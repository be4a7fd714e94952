// What the lower areas reach of the challenges: the spot entry's mission request names the current
// challenge (its name, its kind as the source, its number as the marker).

#include "app/GServiceHooks.h"
#include "challenge/CurrentChallenge.h"
#include "world/MngSpots.h"

void InstallChallengeHooks() {
    SpotScreenHooks spots = GetSpotScreenHooks();
    spots.setMissionRequest = [](const char* name, int32_t kind, uint32_t number) {
        GetCurrentChallenge().SetRequest(name, kind, number);
    };
    SetSpotScreenHooks(spots);
}

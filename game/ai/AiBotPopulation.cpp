/*
 * Moves the wanted bot count on every 1000th call, drawing on the seed only strictly between 0 and
 * the maximum; the zone cap applies on every call.
 */
#include "ai/AiBotPopulation.h"

#include "qvMath/CRandom.h"

void AiBotPopulation::Update(uint32_t& seed, int32_t maximum, int32_t zoneMaximum, bool playerInZone5) {
    if (++frameCounter >= kAiBotWalkFrames) {
        frameCounter = 0;
        if (wanted == 0) {
            wanted = 1;
        } else if (wanted >= maximum) {
            wanted = maximum - 1;
        } else {
            wanted += CRandom::GetBool(seed) ? 1 : -1;
        }
    }
    if (playerInZone5 && wanted > zoneMaximum) {
        wanted = zoneMaximum;
    }
}

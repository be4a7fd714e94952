#pragma once
// The bot population: whether bots may run, the frame counter of its random walk and the number of
// bots it wants. Every 1000 frames the wanted count steps by one, up or down on the AI's coin, never
// below 1 from 0 nor above the configured maximum; where the player is in zone 5 it is capped by that
// zone's maximum. The bots themselves, and the removal of the farthest one, come with the bots.

#include <cstdint>

constexpr int32_t kAiBotWantedStart = 3;
constexpr int32_t kAiBotWalkFrames = 1000;
constexpr int32_t kAiBotCappedZone = 5;  // the hard-coded zone with a bot maximum of its own

struct AiBotPopulation {
    void Update(uint32_t& seed, int32_t maximum, int32_t zoneMaximum, bool playerInZone5);
    // Enabled, the configuration's bot switch on, no network challenge, the tutorial allows, and
    // fewer bots than wanted.
    bool CanSpawnBot(bool botSwitch, bool networkChallenge, bool tutorialAllows, int32_t bots) const {
        return enabled && botSwitch && !networkChallenge && tutorialAllows && bots < wanted;
    }

    bool enabled = false;
    int32_t frameCounter = 0;
    int32_t wanted = kAiBotWantedStart;
};

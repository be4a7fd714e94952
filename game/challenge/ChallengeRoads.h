#pragma once
// Whether finishing a challenge unlocks the roads it runs on; "DELOCKCHALLENGESROADS" turns it off.

struct ChallengeRoads {
    bool unlockOnChallenge = true;
};

ChallengeRoads& GetChallengeRoads();

/*
 * Holds the one shared setting, created on first use.
 */
#include "challenge/ChallengeRoads.h"

ChallengeRoads& GetChallengeRoads() {
    static ChallengeRoads roads;
    return roads;
}

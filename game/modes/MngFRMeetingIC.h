#pragma once
// "MeetIC": the instant-challenge invitations of free ride. Not built yet: the manager holds its place
// in FREE RIDE's list.
// The launch record an accepted invitation fills for the instant challenge it starts (mode 8): the
// launched flag, where the player's car stood and the stake. Every free ride starts with it cleared.

#include <cstdint>

#include "frame/MngBase.h"
#include "qvMath/qvMathTypes.h"

struct InstantChallengeLaunch {
    bool launched = false;
    qvMathVec position{};
    int32_t stake = 0;
};

inline InstantChallengeLaunch& GetInstantChallengeLaunch() {
    static InstantChallengeLaunch launch;
    return launch;
}

class MngFRMeetingIC : public MngBase {
public:
    const char* GetName() override { return "MeetIC"; }
};

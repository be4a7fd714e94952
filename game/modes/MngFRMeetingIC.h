#pragma once
// "MeetIC": the instant-challenge invitations of free ride. Not built yet: the manager holds its place
// in FREE RIDE's list.

#include "frame/MngBase.h"

class MngFRMeetingIC : public MngBase {
public:
    const char* GetName() override { return "MeetIC"; }
};

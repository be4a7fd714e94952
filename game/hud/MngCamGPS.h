#pragma once
// "MngCamGPS": the world's look while the map camera flies between the street and space. Not built
// yet: the manager holds its place in the map modes' lists.

#include "frame/MngBase.h"

class MngCamGPS : public MngBase {
public:
    const char* GetName() override { return "MngCamGPS"; }
};

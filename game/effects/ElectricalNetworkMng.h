#pragma once
// "ElectricalNetworkMng": the power lines between their poles. Not built yet: the manager holds its
// place in the outdoor modes' lists.

#include "frame/MngBase.h"

class ElectricalNetworkMng : public MngBase {
public:
    const char* GetName() override { return "ElectricalNetworkMng"; }
};

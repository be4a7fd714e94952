#pragma once
// "SunFlare": the sun and its lens flare. Not built yet: the manager holds its place in the outdoor
// modes' lists.

#include "frame/MngBase.h"

class SunFlare : public MngBase {
public:
    const char* GetName() override { return "SunFlare"; }
};

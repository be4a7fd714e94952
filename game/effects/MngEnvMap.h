#pragma once
// "EnvMap": the environment maps' manager in the outdoor modes. Not built yet: the manager holds its
// place in the outdoor modes' lists.

#include "frame/MngBase.h"

class MngEnvMap : public MngBase {
public:
    const char* GetName() override { return "EnvMap"; }
};

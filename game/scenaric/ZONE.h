#pragma once
// "ZONE": the scenaric zones of a managed mode. Zones are not built yet: the manager holds its place in
// the modes' lists.

#include "frame/MngBase.h"

class ZONE : public MngBase {
public:
    const char* GetName() override { return "ZONE"; }
};

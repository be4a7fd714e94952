#pragma once
// "MngOcean": the sea around the island. Not built yet: the manager holds its place in the outdoor
// modes' lists.

#include "frame/MngBase.h"

class MngOcean : public MngBase {
public:
    const char* GetName() override { return "MngOcean"; }
};

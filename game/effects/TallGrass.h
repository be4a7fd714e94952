#pragma once
// "TallGrass": the grass along the roads. Not built yet: the manager holds its place in the outdoor
// modes' lists.

#include "frame/MngBase.h"

class TallGrass : public MngBase {
public:
    const char* GetName() override { return "TallGrass"; }
};

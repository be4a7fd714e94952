#pragma once
// "MngCarAlpha": the transparency of cars close to the camera. Not built yet: the manager holds its
// place in the outdoor modes' lists.

#include "frame/MngBase.h"

class MngCarAlpha : public MngBase {
public:
    const char* GetName() override { return "MngCarAlpha"; }
};

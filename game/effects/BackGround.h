#pragma once
// "BackGround": the sky dome behind the world. Not built yet: the manager holds its place in the
// outdoor modes' lists.

#include "frame/MngBase.h"

class BackGround : public MngBase {
public:
    const char* GetName() override { return "BackGround"; }
};

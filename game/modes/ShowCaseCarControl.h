#pragma once
// "ShowCaseCarControl": opens the shown car's doors and runs its engine in the show rooms. The show
// rooms are not built yet: the manager holds its place in the modes' lists.

#include "frame/MngBase.h"

class ShowCaseCarControl : public MngBase {
public:
    const char* GetName() override { return "ShowCaseCarControl"; }
};

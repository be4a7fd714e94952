#pragma once
// "Music": the music of a managed mode. The mode music is not built yet: the manager holds its place in
// the modes' lists.

#include "frame/MngBase.h"

class Music : public MngBase {
public:
    const char* GetName() override { return "Music"; }
};

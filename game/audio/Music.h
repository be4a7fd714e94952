#pragma once
// "Music": the music of a managed mode. The mode music is not built yet: the manager holds its place in
// the modes' lists and counts the restarts the modes ask for (a driving mode starts its music over).

#include <cstdint>

#include "frame/MngBase.h"

class Music : public MngBase {
public:
    const char* GetName() override { return "Music"; }
    // The music starts over from its first piece.
    void Reset() { ++resets; }

    int32_t resets = 0;
};

#pragma once
// "Shadow": the shadow casters and receivers of a managed mode's scene. The shadow maps are not built
// yet: the manager holds its place in the modes' lists and records the refreshes asked of it.

#include <cstdint>

#include "frame/MngBase.h"

class Shadow : public MngBase {
public:
    const char* GetName() override { return "Shadow"; }
    // The scene's lighting changed (a cut-scene started or ended): the casters are gathered again.
    void Refresh() { ++refreshCount; }
    int32_t refreshCount = 0;
};

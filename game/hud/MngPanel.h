#pragma once
// "MngPanel": the text panel display of the managed modes (the photo mode's panel among them). The
// panel and its layouts are not built yet: the manager holds its place in the modes' lists.

#include "frame/MngBase.h"

class MngPanel : public MngBase {
public:
    const char* GetName() override { return "MngPanel"; }
};

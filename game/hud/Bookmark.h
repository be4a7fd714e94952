#pragma once
// "Bookmark": the bookmarks of the driving modes and their pictures. Not built yet: the manager holds
// its place in FREE RIDE's list.

#include "frame/MngBase.h"

class Bookmark : public MngBase {
public:
    const char* GetName() override { return "Bookmark"; }
};

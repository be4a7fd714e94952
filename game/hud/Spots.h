#pragma once
// "Spots": the spot selection of the map screens (the map, club and lobby modes). Least form until the
// map's items, filters and cursor are built: a spot picked on the running map becomes the map's
// selected spot and the owning mode is told.
// Main thread only.

#include "frame/MngBase.h"

struct CSpot;

class Spots : public MngBase {
public:
    using SelectedHook = void (*)(void* owner);
    Spots(SelectedHook hook, void* hookOwner) : selectedHook(hook), owner(hookOwner) {}

    const char* GetName() override { return "Spots"; }
    // The spot becomes the running map's selected spot and the owner is told; nothing without a map.
    // False when no map runs.
    bool Select(const CSpot* spot);

private:
    SelectedHook selectedHook;
    void* owner;
};

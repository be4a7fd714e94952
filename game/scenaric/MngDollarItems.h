#pragma once
// The dollar items of a managed mode: the pick-ups the scenaric banks place, held in an actor table of
// their own. The pick-ups are not built yet: the manager holds its place in the modes' lists (it keeps
// the base's name) with its empty actor table.

#include "frame/MngBase.h"
#include "scenaric/MngActor.h"

class MngDollarItems : public MngBase {
public:
    MngActor actors;
};

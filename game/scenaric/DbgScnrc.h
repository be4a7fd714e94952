#pragma once
// "DbgScnrc": the scenaric debug display of a managed mode (zones, actors, paths). Published while its
// mode lives but never in the mode's manager list; its drawing is not built yet.

#include "frame/MngBase.h"

class DbgScnrc : public MngBase {
public:
    DbgScnrc() { Current() = this; }
    ~DbgScnrc() override {
        if (Current() == this) {
            Current() = nullptr;
        }
    }
    const char* GetName() override { return "DbgScnrc"; }
    static DbgScnrc*& Current() {
        static DbgScnrc* current = nullptr;
        return current;
    }
    bool showZones = false;
    bool showActors = false;
    bool showPaths = false;
};

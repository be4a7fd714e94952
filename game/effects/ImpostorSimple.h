#pragma once
// "ImpostorSimple": the simple impostors (one picture each), with a table of 64 entries cleared when it
// is built. Published as the current one while it lives. Not built yet: the manager holds its place
// in the outdoor modes' lists.

#include <cstdint>

#include "frame/MngBase.h"

constexpr int32_t kImpostorSimpleEntries = 64;

class ImpostorSimple : public MngBase {
public:
    ImpostorSimple() { Current() = this; }
    ~ImpostorSimple() override {
        if (Current() == this) {
            Current() = nullptr;
        }
    }
    const char* GetName() override { return "ImpostorSimple"; }
    static ImpostorSimple*& Current() {
        static ImpostorSimple* current = nullptr;
        return current;
    }
    void* entries[kImpostorSimpleEntries] = {};
};

#pragma once
// "Impostor": the far trees and buildings drawn as pictures. Published as the current one while it
// lives. Not built yet: the manager holds its place in the outdoor modes' lists.

#include "frame/MngBase.h"

class Impostor : public MngBase {
public:
    Impostor() { Current() = this; }
    ~Impostor() override {
        if (Current() == this) {
            Current() = nullptr;
        }
    }
    const char* GetName() override { return "Impostor"; }
    static Impostor*& Current() {
        static Impostor* current = nullptr;
        return current;
    }
};

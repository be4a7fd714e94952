#pragma once
// "Clouds": the cloud layers of the sky. Published as the current one while it lives. Not built yet:
// the manager holds its place in the outdoor modes' lists.

#include "frame/MngBase.h"

class Clouds : public MngBase {
public:
    Clouds() { Current() = this; }
    ~Clouds() override {
        if (Current() == this) {
            Current() = nullptr;
        }
    }
    const char* GetName() override { return "Clouds"; }
    static Clouds*& Current() {
        static Clouds* current = nullptr;
        return current;
    }
};

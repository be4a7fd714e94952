#pragma once
// The debug position overlay of the managed modes (it keeps the base's name). Published as the current
// overlay while it lives; its display is not built yet.

#include "frame/MngBase.h"

class DebugOverlay : public MngBase {
public:
    DebugOverlay() { Current() = this; }
    ~DebugOverlay() override {
        if (Current() == this) {
            Current() = nullptr;
        }
    }
    static DebugOverlay*& Current() {
        static DebugOverlay* current = nullptr;
        return current;
    }
};

#pragma once
// "Rental": the car rental of the managed modes. The first one built is published; it records the mode
// it was built in. The rental shop is not built yet.

#include <cstdint>

#include "frame/MngBase.h"

class Rental : public MngBase {
public:
    explicit Rental(int32_t currentModeId) : modeId(currentModeId) {
        if (!Current()) {
            Current() = this;
        }
    }
    ~Rental() override {
        if (Current() == this) {
            Current() = nullptr;
        }
    }
    const char* GetName() override { return "Rental"; }
    // The rental's moving step (the car is being brought): the dashboard keeps its visibility meanwhile.
    bool IsMoving() const { return moving != 0; }
    static Rental*& Current() {
        static Rental* current = nullptr;
        return current;
    }
    int32_t modeId;
    uint8_t moving = 0;
};

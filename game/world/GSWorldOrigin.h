#pragma once
// "NoName": the floating origin of the world; objects move when it moves.
// Placeholder: every service operation is the base one until its subsystem is built.

#include <cstdint>

#include "frame/GService.h"
#include "qvMath/qvMathTypes.h"

class GSWorldOrigin : public GService {
public:
    const char* GetName() override { return "NoName"; }
    // The origin in use of the two the service keeps (its switch chooses); zero until the origin moves.
    const qvMathVec& OriginInUse() const { return origins[originSwitch ? 1 : 0]; }

    qvMathVec origins[2];
    int32_t originSwitch = 0;
};

inline GSWorldOrigin& GetWorldOriginService() {
    static GSWorldOrigin service;
    return service;
}

#pragma once
// "NoName": the floating origin of the world; objects move when it moves.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSWorldOrigin : public GService {
public:
    const char* GetName() override { return "NoName"; }
};

inline GSWorldOrigin& GetWorldOriginService() {
    static GSWorldOrigin service;
    return service;
}

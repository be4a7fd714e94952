#pragma once
// "GSPostFX": post effects: HDR, glow, blur.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSPostFX : public GService {
public:
    const char* GetName() override { return "GSPostFX"; }
};

inline GSPostFX& GetPostFXService() {
    static GSPostFX service;
    return service;
}

#pragma once
// "GSNoise": the renderer's noise textures.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSNoise : public GService {
public:
    const char* GetName() override { return "GSNoise"; }
};

inline GSNoise& GetNoiseService() {
    static GSNoise service;
    return service;
}

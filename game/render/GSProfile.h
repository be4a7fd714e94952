#pragma once
// "Service : Profile": the renderer's frame profiler.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSProfile : public GService {
public:
    const char* GetName() override { return "Service : Profile"; }
};

inline GSProfile& GetProfileService() {
    static GSProfile service;
    return service;
}

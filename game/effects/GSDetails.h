#pragma once
// "Details": small life of the streamed world: particle spots, road patches, papers.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSDetails : public GService {
public:
    const char* GetName() override { return "Details"; }
};

inline GSDetails& GetDetailsService() {
    static GSDetails service;
    return service;
}

#pragma once
// "Service : AI": AI drivers, traffic, parked cars and police.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GS_AI : public GService {
public:
    const char* GetName() override { return "Service : AI"; }
};

inline GS_AI& GetAIService() {
    static GS_AI service;
    return service;
}

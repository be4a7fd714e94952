#pragma once
// "Service : Debug": hosts the debug library (its arena and the renderer's text drawer).
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSDebug : public GService {
public:
    const char* GetName() override { return "Service : Debug"; }
};

inline GSDebug& GetDebugService() {
    static GSDebug service;
    return service;
}

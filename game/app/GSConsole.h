#pragma once
// "Service : Console": the console library and its remote log.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSConsole : public GService {
public:
    const char* GetName() override { return "Service : Console"; }
};

inline GSConsole& GetConsoleService() {
    static GSConsole service;
    return service;
}

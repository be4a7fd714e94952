#pragma once
// "Service : Console": hands the console library its memory block, starts it and keeps the
// connection serviced once a frame.

#include "frame/GService.h"

class GSConsole : public GService {
public:
    const char* GetName() override { return "Service : Console"; }
    // Always true: the game runs without a console.
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Term() override;

    void* arenaBlock = nullptr;
};

inline GSConsole& GetConsoleService() {
    static GSConsole service;
    return service;
}

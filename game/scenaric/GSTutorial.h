#pragma once
// "Service : Tutorial": the tutorial's steps and messages.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSTutorial : public GService {
public:
    const char* GetName() override { return "Service : Tutorial"; }
};

inline GSTutorial& GetTutorialService() {
    static GSTutorial service;
    return service;
}

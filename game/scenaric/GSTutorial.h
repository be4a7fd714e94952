#pragma once
// "Service : Tutorial": the tutorial's steps and messages.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSTutorial : public GService {
public:
    const char* GetName() override { return "Service : Tutorial"; }

    bool tutorialOff = true;  // "TUTORIAL": off unless the script says ON
};

inline GSTutorial& GetTutorialService() {
    static GSTutorial service;
    return service;
}

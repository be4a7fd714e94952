#pragma once
// "Service : Tutorial": the tutorial's steps and messages.
// Placeholder: every service operation is the base one until its subsystem is built.

#include <cstdint>

#include "frame/GService.h"

class GSTutorial : public GService {
public:
    const char* GetName() override { return "Service : Tutorial"; }

    bool tutorialOff = true;  // "TUTORIAL": off unless the script says ON

    // The user interface's tutorial panel opens or closes; its map and movie texts are asked for.
    // Until the tutorial runs these are only counted.
    void OnPanel(bool open) {
        panelOpen = open;
        ++panelCalls;
    }
    void RefreshMapTexts() { ++mapTextRefreshes; }
    void RefreshMovieTexts(const void* movie) {
        lastTextMovie = movie;
        ++movieTextRefreshes;
    }
    bool panelOpen = false;
    int32_t panelCalls = 0;
    int32_t mapTextRefreshes = 0;
    int32_t movieTextRefreshes = 0;
    const void* lastTextMovie = nullptr;
};

inline GSTutorial& GetTutorialService() {
    static GSTutorial service;
    return service;
}

#pragma once
// "Service : Tutorial": the tutorial's steps and messages.
// Placeholder: every service operation is the base one until its subsystem is built.

#include <cstdint>

#include "frame/GService.h"
#include "qvStore/qvStore.h"

constexpr int32_t kTutorialLessonCount = 64;
constexpr int32_t kTutorialTipCount = 64;

// A lesson's progress as the player save keeps it; code 0 is an empty slot.
struct GSTutorialLessonState {
    uint32_t code = 0;
    bool done = false;
    bool waiting = false;
};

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
    // The tutorial's part of the player save: for each lesson slot its code, done and waiting (three
    // 32-bit values), then the 64 tip flags. Loading gives a saved code's values to the first lesson
    // with that code and drops the values of a code no lesson has.
    void SaveState(qvStore& store) const;
    void LoadState(qvStore& store);
    void ResetProgress();
    GSTutorialLessonState lessons[kTutorialLessonCount];
    uint8_t tipShown[kTutorialTipCount] = {};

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

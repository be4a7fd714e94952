#pragma once
// The HUD's message log "/:Log": three lines in a 768-character text the movie shows by reference (it
// reads the buffer itself, so nothing is copied per change). Once every 30 seconds the oldest line
// goes and the others move up.

#include <cstdint>

#include "qvFlash/qvFlash.h"

constexpr int32_t kHudLogSize = 768;
constexpr int32_t kHudLogLines = 3;
constexpr float kHudLogScrollPeriod = 30.0f;

class HudLogLines {
public:
    // Binds "/:Log" of the movie to the emptied buffer; a null movie unbinds.
    void Bind(qvFlashHandle player);
    // The frame's time: a first call starts the period; the log scrolls once the period has passed.
    void Update(float t);
    // The oldest line goes: the text after the first line feed moves to the start.
    void Scroll();

    char text[kHudLogSize] = {};
    const char* lines[kHudLogLines] = {};  // the start of each line in the text
    int32_t scrolls = 0;

private:
    void FindLines();

    qvFlashHandle movie = nullptr;
    float lastScroll = -1.0f;
    float now = 0.0f;
};

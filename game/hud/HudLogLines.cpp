/*
 * Empties a fixed text buffer, hands its address to the movie and later drops its oldest line on a
 * timer, finding the line pointers again after each change.
 */
#include "hud/HudLogLines.h"

#include <cstring>

#include "flash/GServiceFlash.h"
#include "qvSys/qvSysMutex.h"

void HudLogLines::Bind(qvFlashHandle player) {
    movie = player;
    text[0] = '\0';
    lastScroll = -1.0f;
    FindLines();
    if (movie) {
        qvSysMutexLock hold(GetFlashService().flashLock);
        qvFlashSetVariableStringRef(movie, "/:Log", text);
    }
}

void HudLogLines::Update(float t) {
    now = t;
    // A negative time means not started: a first frame at 12 scrolls at 42.
    if (lastScroll < 0.0f) {
        lastScroll = t;
    }
    if (now >= lastScroll + kHudLogScrollPeriod) {
        lastScroll = now;
        Scroll();
    }
}

void HudLogLines::Scroll() {
    text[kHudLogSize - 1] = '\0';
    const char* next = strchr(text, '\n');
    if (next) {
        // The ranges overlap, hence memmove; the + 1 carries the terminator along.
        memmove(text, next + 1, strlen(next + 1) + 1);
    } else {
        text[0] = '\0';
    }
    FindLines();
    ++scrolls;
}

void HudLogLines::FindLines() {
    const char* line = text;
    for (int32_t i = 0; i < kHudLogLines; ++i) {
        lines[i] = line;
        const char* end = strchr(line, '\n');
        // Missing lines point at the terminator and read as empty.
        line = end ? end + 1 : line + strlen(line);
    }
}

#pragma once
// Catches what the debug library prints: set `library.textCallback = &RecordDebugText` and read
// DebugTextLines(); clear them in each test's set-up.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qvDebug/qvDebug.h"

struct DebugTextLine {
    int32_t x, y;
    uint32_t colour;
    std::string text;
};

inline std::vector<DebugTextLine>& DebugTextLines() {
    static std::vector<DebugTextLine> lines;
    return lines;
}

inline int RecordDebugText(qvDebug& library, int32_t* x, int32_t* y, uint32_t*, const char* format, va_list args) {
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    DebugTextLines().push_back({*x, *y, library.colourValue, text});
    return 0;
}

#pragma once
// A log sink for tests: captures every line written through it so "logged and refused" can be asserted.

#include <string>
#include <vector>

#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysLog.h"

class TestLogChannel : public qvLogChannel {
public:
    struct Line {
        int level;
        std::string library;
        std::string text;
    };

    void Write(int level, const char* library, const char* sourceFile, int line, const char* text) override;
    bool Contains(const std::string& fragment) const;
    int CountAtLevel(int level) const;
    void Clear() { lines.clear(); }

    std::vector<Line> lines;
};

// Points a library's channel at a capture channel for the life of a test, and puts the old one back.
class ScopedLogCapture {
public:
    explicit ScopedLogCapture(qvLibrary& library);
    ~ScopedLogCapture();
    TestLogChannel channel;

private:
    qvLibrary& library;
    qvLogChannel* previous;
};

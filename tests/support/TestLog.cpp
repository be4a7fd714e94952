/*
 * Keeps log lines in memory for tests to search and count, and swaps a library's channel for the
 * capturing one from a capture's construction until its destruction.
 */
#include "TestLog.h"

void TestLogChannel::Write(int level, const char* library, const char*, int, const char* text) {
    // A null library or text is stored as "", because std::string cannot be built from a null
    // pointer.
    lines.push_back({level, library ? library : "", text ? text : ""});
}

bool TestLogChannel::Contains(const std::string& fragment) const {
    for (const Line& l : lines) {
        if (l.text.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int TestLogChannel::CountAtLevel(int level) const {
    int n = 0;
    for (const Line& l : lines) {
        n += l.level == level ? 1 : 0;
    }
    return n;
}

ScopedLogCapture::ScopedLogCapture(qvLibrary& lib) : library(lib), previous(lib.logChannel) {
    library.logChannel = &channel;
}

ScopedLogCapture::~ScopedLogCapture() { library.logChannel = previous; }

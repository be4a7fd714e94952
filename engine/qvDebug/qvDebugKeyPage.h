#pragma once
// A debug key page: keyboard shortcuts of one subsystem, each a key name of the input system ("A",
// "PAD_1" ...), a label and a handler, with an operation run every frame while the page is active.

#include <cstdint>

struct qvDebugKeyEntry {
    const char* label;
    const char* key;
    void (*handler)();
};

struct qvDebugKeyPage {
    const char* name = nullptr;
    const qvDebugKeyEntry* entries = nullptr;
    int32_t count = 0;
    void (*perFrame)() = nullptr;
};

// Runs the handler of the first entry whose key name equals `key`; false when none has it.
bool qvDebugKeyPagePress(const qvDebugKeyPage& page, const char* key);

constexpr int32_t kDebugMaxKeyPages = 16;  // one a subsystem
// False (nothing kept) for null, a page already there or a full table.
bool qvDebugRegisterKeyPage(const qvDebugKeyPage* page);
void qvDebugUnregisterKeyPage(const qvDebugKeyPage* page);
int32_t qvDebugKeyPageCount();
const qvDebugKeyPage* qvDebugKeyPageAt(int32_t index);

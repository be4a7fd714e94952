/*
 * Dispatches key names to the handlers of a key page and keeps a table of registered pages, stored
 * as borrowed pointers.
 */
#include "qvDebug/qvDebugKeyPage.h"

#include <cstring>

bool qvDebugKeyPagePress(const qvDebugKeyPage& page, const char* key) {
    // A null key or entry table ends the loop before anything is read.
    for (int32_t i = 0; key && page.entries && i < page.count; ++i) {
        // An entry without a handler is passed over, so a later one with the same key can still
        // run.
        if (page.entries[i].key && strcmp(page.entries[i].key, key) == 0 && page.entries[i].handler) {
            page.entries[i].handler();
            return true;
        }
    }
    return false;
}

namespace {
const qvDebugKeyPage* g_pages[kDebugMaxKeyPages] = {};
int32_t g_pageCount = 0;
}  // namespace

bool qvDebugRegisterKeyPage(const qvDebugKeyPage* page) {
    if (!page || g_pageCount >= kDebugMaxKeyPages) {
        return false;
    }
    for (int32_t i = 0; i < g_pageCount; ++i) {
        if (g_pages[i] == page) {
            return false;
        }
    }
    g_pages[g_pageCount++] = page;
    return true;
}

void qvDebugUnregisterKeyPage(const qvDebugKeyPage* page) {
    for (int32_t i = 0; i < g_pageCount; ++i) {
        if (g_pages[i] == page) {
            // The last page fills the gap, so indices are not stable across a removal.
            g_pages[i] = g_pages[--g_pageCount];
            g_pages[g_pageCount] = nullptr;
            return;
        }
    }
}

int32_t qvDebugKeyPageCount() { return g_pageCount; }

const qvDebugKeyPage* qvDebugKeyPageAt(int32_t index) {
    return index >= 0 && index < g_pageCount ? g_pages[index] : nullptr;
}

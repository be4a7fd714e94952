#pragma once
// The debug menu's page table: pages listed as (name, parent menu, build function, display function,
// key). Opening a page empties the variables menu, lets the build function append the page's items and
// selects the first; while a page is open its display function (if any) prints every frame.

#include <cstdint>

#include "qvDebug/qvDebugMenu.h"

constexpr int32_t kDebugMenuPageMax = 128;  // every module's pages with room to spare

using qvDebugBuildFn = void (*)(qvDebugHandle handle);

struct qvDebugMenuPage {
    const char* name;
    const char* parent;  // the menu that lists the page
    qvDebugBuildFn build;
    qvDebugPageFn display = nullptr;  // statistics printed every frame while the page is open
    const char* key = nullptr;        // the one-character key that opens it from its menu
};

struct qvDebugPageTable {
    qvDebugMenuPage pages[kDebugMenuPageMax] = {};
    int32_t count = 0;
};

qvDebugPageTable& qvDebugGetPageTable();
// Appends a page; false (logged) when the table is full or the page has no name or build function.
bool qvDebugAddMenuPage(qvDebugPageTable& table, const qvDebugMenuPage& page);
// The page of that name under that parent menu, or null.
const qvDebugMenuPage* qvDebugFindMenuPage(const qvDebugPageTable& table, const char* parent, const char* name);
// The debug library a page prints through: its menu's, else the process's own.
qvDebug& qvDebugPageLibrary(qvDebugHandle handle);
// False when the handle holds no menu.
bool qvDebugOpenMenuPage(qvDebugHandle handle, const qvDebugMenuPage& page);
// A frame of an open page: its display function, when it has one.
void qvDebugDisplayMenuPage(qvDebugHandle handle, const qvDebugMenuPage& page);

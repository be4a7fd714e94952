/*
 * Holds the process's single table of debug pages, finds a page by parent and name, and opens one
 * by refilling the handle's menu through its build function. Adding copies the page's pointers and
 * not the text behind them, so names and parents must outlive the table.
 */
#include "qvDebug/qvDebugPageTable.h"

#include <cstring>

#include "qvDebug/qvDebug.h"
#include "qvSys/qvSysLog.h"

qvDebugPageTable& qvDebugGetPageTable() {
    static qvDebugPageTable table;
    return table;
}

bool qvDebugAddMenuPage(qvDebugPageTable& table, const qvDebugMenuPage& page) {
    qvDebug& library = qvDebugGetLibrary();
    QV_GUARD_RET(library, page.name && page.build, false, "debug page refused: no name or no build function");
    QV_GUARD_RET(library, table.count < kDebugMenuPageMax, false, "debug page \"%s\" refused: kDebugMenuPageMax = %d",
                 page.name, kDebugMenuPageMax);
    table.pages[table.count++] = page;
    return true;
}

const qvDebugMenuPage* qvDebugFindMenuPage(const qvDebugPageTable& table, const char* parent, const char* name) {
    for (int32_t i = 0; name && i < table.count; ++i) {
        const qvDebugMenuPage& page = table.pages[i];
        // Two null parents match, so null finds a page listed under no menu; strcmp runs only when
        // both are set.
        const bool sameParent = (!parent && !page.parent) || (parent && page.parent && strcmp(parent, page.parent) == 0);
        if (sameParent && strcmp(page.name, name) == 0) {
            return &page;
        }
    }
    return nullptr;
}

qvDebug& qvDebugPageLibrary(qvDebugHandle handle) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    return menu && menu->library ? *menu->library : qvDebugGetLibrary();
}

bool qvDebugOpenMenuPage(qvDebugHandle handle, const qvDebugMenuPage& page) {
    qvDebugMenu* menu = qvDebugMenuOf(handle);
    if (!menu) {
        return false;
    }
    // Order matters: count = 0 opens registration for the build function's AddTo calls, and
    // SelectFirst needs the finished list.
    qvDebugMenu::Reset(handle);
    menu->count = 0;
    page.build(handle);
    qvDebugMenu::SelectFirst(*menu);
    return true;
}

void qvDebugDisplayMenuPage(qvDebugHandle handle, const qvDebugMenuPage& page) {
    if (page.display && handle && *handle) {
        page.display(handle);
    }
}

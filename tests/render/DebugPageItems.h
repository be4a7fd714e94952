#pragma once
// The items of a registered debug page, opened on a debug library's menu, for the tests of the pages.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qvDebug/qvDebug.h"
#include "qvDebug/qvDebugPageTable.h"

// Opens the page `name` under `parent` through `handle` (the handle of `library`'s menu) and returns its
// items; none, with a failure recorded, when the page is not registered.
inline std::vector<qvDebugMenuItem*> OpenDebugPageItems(qvDebugHandle handle, qvDebug& library, const char* parent,
                                                        const char* name) {
    const qvDebugMenuPage* page = qvDebugFindMenuPage(qvDebugGetPageTable(), parent, name);
    EXPECT_NE(page, nullptr) << name;
    std::vector<qvDebugMenuItem*> items;
    if (!page || !qvDebugOpenMenuPage(handle, *page)) {
        return items;
    }
    for (int32_t i = 0; i < library.menu.count; ++i) {
        items.push_back(library.menu.items[i]);
    }
    return items;
}

// Starts `library` on `arena`, sized for `itemBufferSize` bytes of menu items; false when it refuses.
inline bool StartDebugLibrary(qvDebug& library, std::vector<uint8_t>& arena, uint32_t itemBufferSize = 8192) {
    library.itemBufferSize = itemBufferSize;
    arena.assign(qvDebugArenaSize(itemBufferSize), 0);
    library.arenaBase = arena.data();
    library.arenaSize = static_cast<uint32_t>(arena.size());
    return library.Initialise() == 0;
}

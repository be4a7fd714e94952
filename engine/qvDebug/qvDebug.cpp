/*
 * Sets up and closes the debug library, holds its registries of pages and draw primitives, and
 * supplies the default drawing callbacks. Initialise resets the text state, carves the variables
 * menu's storage out of the arena the host supplied and installs the callbacks; Term returns that
 * storage and detaches the menu from it. The registries are fixed tables of borrowed pointers,
 * filled in order and searched from the front.
 */
#include "qvDebug/qvDebug.h"

#include <algorithm>
#include <cstring>

#include "qvSys/qvSysLog.h"

qvDebug::qvDebug() : qvLibrary("qvDebug", 1, 4, 4, "Apr 11 2007", "14:12:12"), menu(this) {}

qvDebug& qvDebugGetLibrary() {
    // Built on the first call, so code running during static initialisation can already use it.
    static qvDebug library;
    return library;
}

int32_t qvDebug::Initialise() {
    // A nonzero status blocks the setup and is handed back unchanged; zero lets it run, also after
    // a Term.
    if (status != 0) {
        return status;
    }
    qvDebugResetCursor(*this);
    textCallback = &qvDebugFormatText;
    memset(hostState, 0, sizeof hostState);
    rootPage = &g_qvDebugLibrariesPage;
    qvMemArenaInit(arena, arenaBase, arenaSize);
    menuCarved = false;
    if (arenaBase) {
        // Item slots are carved one after another from the buffer, so it and the array after it must
        // keep pointer alignment.
        const bool aligned = reinterpret_cast<uintptr_t>(arenaBase) % alignof(qvDebugMenuItem*) == 0;
        // itemBufferSize is a budget in counted bytes, not the memory taken: it sets the number of
        // items, and each one then gets a full slot and a pointer.
        const int32_t maxItems = static_cast<int32_t>(itemBufferSize / kDebugMenuItemUnit);
        const size_t slotBytes = static_cast<size_t>(maxItems) * kDebugMenuItemSlot;
        const size_t arrayBytes = static_cast<size_t>(maxItems) * sizeof(qvDebugMenuItem*);
        uint8_t* buffer = aligned ? static_cast<uint8_t*>(qvMemArenaAlloc(arena, slotBytes)) : nullptr;
        void* array = buffer ? qvMemArenaAlloc(arena, arrayBytes) : nullptr;
        if (buffer && array) {
            // The menu receives its storage only when both blocks were obtained, so it cannot end
            // up with slots but no item array.
            menu.buffer = buffer;
            menu.used = 0;
            menu.bufferSize = static_cast<int32_t>(itemBufferSize);
            menu.items = static_cast<qvDebugMenuItem**>(array);
            std::fill_n(menu.items, maxItems, nullptr);
            menu.maxItems = maxItems;
            menuCarved = true;
        } else {
            // The slots may have fitted while the array did not; they go back so that the arena is
            // not left partly used. Initialise carries on without menu storage, and the text
            // callbacks are still installed below.
            if (buffer) {
                qvMemArenaGiveBack(arena, buffer, slotBytes);
            }
            QV_LOG_ERR(*this, "qvDebug::Init arena of %u bytes at %p cannot hold the menu (item buffer %u, needs %zu)",
                       arenaSize, static_cast<void*>(arenaBase), itemBufferSize, qvDebugArenaSize(itemBufferSize));
        }
    }
    // Overwrites the drawing and colour callbacks, so a host with its own must install them after
    // Init.
    status = qvDebugUseGDI(*this);
    initialised = true;
    return 0;
}

void qvDebug::Term() {
    if (menuCarved) {
        // Both sizes are worked out again from maxItems, so this has to run before the menu is
        // replaced. The blocks go back in the reverse order of carving.
        const size_t arrayBytes = static_cast<size_t>(menu.maxItems) * sizeof(qvDebugMenuItem*);
        qvMemArenaGiveBack(arena, menu.items, arrayBytes);
        qvMemArenaGiveBack(arena, menu.buffer, static_cast<size_t>(menu.maxItems) * kDebugMenuItemSlot);
        menuCarved = false;
    }
    // The memory goes back to the host: the menu must not keep pointing into it.
    menu = qvDebugMenu(this);
    initialised = false;
}

int qvDebugUseGDI(qvDebug& library) {
    library.drawTextCallback = &qvDebugDrawTextGDI;
    library.colourIndexCallback = &qvDebugNoColourIndex;
    library.colourValueCallback = &qvDebugNoColourValue;
    // Replaces any line height written before this call.
    library.lineHeight = kDebugGdiLineHeight;
    return 0;
}

int qvDebugRegisterLibrary(qvDebug& library, const qvDebugPage* page) {
    qvDebugRegistries& registries = library.registries;
    QV_GUARD_NULL(library, page, -1);
    QV_GUARD_RET(library, registries.pageCount < kDebugMaxLibraryPages, -1,
                 "qvDebugRegisterLibrary: kDebugMaxLibraryPages=%d pages already registered", kDebugMaxLibraryPages);
    // Only the pointer is stored, so the page must outlive its registration. The index returned is
    // its place in the table: the first page gets 0.
    registries.pages[registries.pageCount] = page;
    return registries.pageCount++;
}

bool qvDebugRegisterPrimitive(qvDebugRegistries& registries, qvDebugDrawPrimitive* primitive) {
    // The registries carry no link to their owner, so refusals are logged through the game's
    // library.
    qvDebug& library = qvDebugGetLibrary();
    QV_GUARD_RET(library, primitive && primitive->name, false, "qvDebugRegisterPrimitive: no primitive or no name");
    QV_GUARD_RET(library, registries.primitiveCount < kDebugMaxPrimitives, false,
                 "qvDebugRegisterPrimitive \"%s\": kDebugMaxPrimitives=%d already registered", primitive->name,
                 kDebugMaxPrimitives);
    registries.primitives[registries.primitiveCount++] = primitive;
    return true;
}

qvDebugDrawPrimitive* qvDebugFindPrimitive(const qvDebugRegistries& registries, const char* name) {
    if (!name) {
        return nullptr;
    }
    for (int32_t i = 0; i < registries.primitiveCount; ++i) {
        // The name can be compared without a null test because registration refuses unnamed
        // primitives.
        if (strcmp(registries.primitives[i]->name, name) == 0) {
            return registries.primitives[i];
        }
    }
    return nullptr;
}

// There is no window text on this platform: the window belongs to the renderer, whose drawer the
// debug service installs. Text meant for the window goes to the debugger output, advancing x as the
// window font would.
int qvDebugDrawTextGDI(qvDebug& library, int32_t* x, int32_t* y, uint32_t* colour, const char* text) {
    if (!text) {
        return 0;
    }
    // The debugger output formats at most kLogFormatBuffer - 1 characters at once.
    const size_t chunk = kLogFormatBuffer - 1;
    const size_t length = strlen(text);
    // Long text goes out in pieces: if a chunk were 1023 characters, 1500 would print as 1023 and
    // then 477. Empty text prints just the line end.
    for (size_t at = 0; at < length; at += chunk) {
        qvSysDebugPrint("%.*s", static_cast<int>(std::min(chunk, length - at)), text + at);
    }
    qvSysDebugPrint("\n");
    // Without a window the caller's x stays put; with one, "ABC" advances it by 3 * 8 = 24.
    if (library.window && x) {
        *x += kDebugGdiCharWidth * static_cast<int32_t>(strlen(text));
    }
    return 0;
}

// These ignore their argument; they give both colour callbacks a valid target after qvDebugUseGDI.
void qvDebugNoColourIndex(int32_t) {}
void qvDebugNoColourValue(uint32_t) {}

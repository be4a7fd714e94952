/*
 * Starts and stops the debug library as a service and draws its text through the renderer. Init
 * finds memory for the library before initialising it, then starts the draw commands; Term undoes
 * this in reverse order.
 */
#include "render/GSDebug.h"

#include <cstring>

#include "qvDebug/qvDebug.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"
#include "render/DebugDrawCommands.h"
#include "render/qvDebugBatches.h"

GSDebug& GetDebugService() {
    static GSDebug service;
    return service;
}

bool GSDebug::Init(GApplication* app) {
    GService::Init(app);
    qvDebug& library = qvDebugGetLibrary();
    library.logChannel = g_qvLogApplicationChannel;
    const size_t size = qvDebugArenaSize(library.itemBufferSize);
    library.arenaSize = static_cast<uint32_t>(size);
    qvRenderArena& renderArena = qvRenderGetArena();
    // Compares the rounded size, which is what the arena would use up. The flag is kept so that
    // Term frees the memory only if it came from the heap.
    arenaFromHeap = renderArena.Remaining() < qvRenderArenaRound(size);
    arena = static_cast<uint8_t*>(arenaFromHeap ? qvMemAlloc(size) : renderArena.Alloc(size));
    library.arenaBase = arena;
    library.Initialise();
    library.lineHeight = kDebugServiceLineHeight;
    library.drawTextCallback = &GSDebugDrawText;
    // The result is not used: the service still starts when a batch cannot be made.
    DebugDrawCommandsStart();
    return true;
}

void GSDebug::Draw() { qvDebugBatchesPush(); }

void GSDebug::Term() {
    DebugDrawCommandsStop();
    qvDebug& library = qvDebugGetLibrary();
    library.Term();
    library.arenaBase = nullptr;
    if (arenaFromHeap) {
        qvMemFree(arena);
    }
    arena = nullptr;
    arenaFromHeap = false;
    GService::Term();
}

int GSDebugDrawText(qvDebug&, int32_t* x, int32_t* y, uint32_t* colour, const char* text) {
    if (!x || !y || !colour || !text) {
        return 0;
    }
    const uint32_t abgr = *colour;
    // Swaps red and blue and keeps alpha and green in place: 0xFF332211 becomes 0xFF112233.
    const uint32_t argb = (abgr & 0xFF00FF00) | (abgr & 0xFF) << 16 | (abgr >> 16 & 0xFF);
    qvRenderDebugSetColor(argb);
    qvRenderDebugPrint(*x, *y, text);
    *x += kDebugServiceCharAdvance * static_cast<int32_t>(strlen(text));
    return 0;
}

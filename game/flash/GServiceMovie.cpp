/*
 * Owns the buffer the movie library works in, sized by the library's own answer, lent through the
 * library's fields and withdrawn once the library has stopped.
 */
#include "flash/GServiceMovie.h"

#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvMovie/qvMovie.h"
#include "qvSys/qvSysLog.h"

GServiceMovie& GetMovieService() {
    static GServiceMovie service;
    return service;
}

bool GServiceMovie::Init(GApplication* app) {
    GService::Init(app);
    qvMovie& library = qvMovieGetLibrary();
    const uint32_t size = library.GetMemorySize();
    memory = size ? static_cast<uint8_t*>(qvMemAlloc(size)) : nullptr;
    if (size && !memory) {
        QV_LOG_ERR(g_gameLibrary, "GServiceMovie::Init: no memory for the movie library's %u bytes", size);
    }
    library.memory = memory;
    // A failed allocation is passed on as null with size 0, and Init still returns true.
    library.memorySize = memory ? size : 0;
    library.Init();
    return true;
}

void GServiceMovie::Update(float, float) { qvMovieGetLibrary().Update(); }

void GServiceMovie::Term() {
    qvMovie& library = qvMovieGetLibrary();
    // The library stops first, while its memory still exists.
    library.Term();
    library.memory = nullptr;
    library.memorySize = 0;
    if (memory) {
        qvMemFree(memory);
        memory = nullptr;
    }
    GService::Term();
}

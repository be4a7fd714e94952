/*
 * Connects the library object to the core's functions: Init and Term pass the object they are
 * called on, while DrawFrame and GetState use the single instance from qvRenderGetLibrary.
 */
#include "qvRender/qvRender.h"

#include "qvRender/qvRenderLibrary.h"
#include "qvSys/qvSysLog.h"

qvRender::qvRender() : qvLibrary("qvRender", 0, 12, 0, __DATE__, __TIME__) {}

qvRender& qvRenderGetLibrary() {
    static qvRender library;
    return library;
}

uint32_t qvRender::GetMemorySize() const {
    const uint64_t bytes = qvRenderLibraryMemorySize(config);
    // Narrowing without this test would wrap: 4 GiB plus 16 bytes would come out as 16.
    if (bytes > UINT32_MAX) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRender::GetMemorySize: the configuration asks for %llu bytes",
                   static_cast<unsigned long long>(bytes));
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(bytes);
}

bool qvRender::Init() {
    framesDrawn = 0;
    framesPresented = 0;
    initialised = qvRenderLibraryInit(*this) == QV_RENDER_READY;
    return initialised;
}

void qvRender::Term() {
    qvRenderLibraryTerm(*this);
    initialised = false;
}

int32_t qvRender::DrawFrame(bool present) { return qvRenderLibraryDrawFrame(qvRenderGetLibrary(), present); }

int32_t qvRender::GetState() { return qvRenderGetLibrary().state; }

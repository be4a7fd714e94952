/*
 * Picks the installed service or a static plain one; installing copies no state between them.
 */
#include "frame/FrontEndOptions.h"

namespace {
FrontEndOptions* g_installed = nullptr;
}  // namespace

FrontEndOptions& GetOptionsService() {
    static FrontEndOptions plain;
    return g_installed ? *g_installed : plain;
}

void InstallOptionsService(FrontEndOptions* service) { g_installed = service; }

/*
 * Supplies the default service lifecycle: Init stores the application and enables the service,
 * Start runs the shared hook if one is installed, Term frees both guard blocks.
 */
#include "frame/GService.h"

#include "qvMemMaster/qvMemHeap.h"

namespace {
GService::StartHook g_defaultStartHook = nullptr;
}

void GService::SetDefaultStartHook(StartHook hook) { g_defaultStartHook = hook; }

bool GService::Init(GApplication* app) {
    application = app;
    disabled = false;
    return true;
}

void GService::Start() {
    if (g_defaultStartHook) {
        g_defaultStartHook();
    }
}

void GService::Term() {
    qvMemFree(guardBefore);
    qvMemFree(guardAfter);
    guardBefore = nullptr;
    guardAfter = nullptr;
}

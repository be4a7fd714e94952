#include "scenaric/GServiceScenaric.h"

GServiceScenaric& GetScenaricService() {
    static GServiceScenaric service;
    return service;
}

namespace {
GScenaricTutorialStatePublisher g_tutorialStatePublisher = nullptr;
int32_t ReadTutorialState() { return GetScenaricService().tutorialState; }
}  // namespace

void GServiceScenaric::SetTutorialStatePublisher(GScenaricTutorialStatePublisher publisher) {
    g_tutorialStatePublisher = publisher;
}

bool GServiceScenaric::Init(GApplication* app) {
    if (g_tutorialStatePublisher) {
        g_tutorialStatePublisher(&ReadTutorialState);
    }
    return GService::Init(app);
}

void GServiceScenaric::Term() {
    if (g_tutorialStatePublisher) {
        g_tutorialStatePublisher(nullptr);
    }
    GService::Term();
}

void GServiceScenaric::ResetPendingScenario() {
    pendingScenario = {};
    pendingScenario.pending = true;
}

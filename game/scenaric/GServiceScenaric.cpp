#include "scenaric/GServiceScenaric.h"

#include "player/GServicePlayerData.h"

GServiceScenaric& GetScenaricService() {
    static GServiceScenaric service;
    return service;
}

namespace {
int32_t ReadTutorialState() { return GetScenaricService().tutorialState; }
}  // namespace

bool GServiceScenaric::Init(GApplication* app) {
    GServicePlayerData::SetTutorialStateReader(&ReadTutorialState);
    return GService::Init(app);
}

void GServiceScenaric::Term() {
    GServicePlayerData::SetTutorialStateReader(nullptr);
    GService::Term();
}

void GServiceScenaric::ResetPendingScenario() {
    pendingScenario = {};
    pendingScenario.pending = true;
}

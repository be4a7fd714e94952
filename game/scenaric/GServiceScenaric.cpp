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
    for (int32_t i = 0; i < kPassengerMissionKinds; ++i) {
        missionsMade[i] = 0;
        missionsDone[i] = 0;
    }
    GService::Term();
}

void GServiceScenaric::ResetPendingScenario() {
    pendingScenario = {};
    pendingScenario.pending = true;
}

int32_t SumPassengerMissions(const int32_t (&tally)[kPassengerMissionKinds], int32_t kind) {
    if (kind == kPassengerMissionAllKinds) {
        int32_t sum = 0;
        for (int32_t count : tally) {
            sum += count;
        }
        return sum;
    }
    const int32_t slot = kind - kPassengerMissionFirstKind;
    return slot >= 0 && slot < kPassengerMissionKinds ? tally[slot] : 0;
}

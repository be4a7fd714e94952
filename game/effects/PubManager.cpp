// The advertising manager's lifecycle.

#include "effects/PubManager.h"

// Succeeds without reading anything, as a set with no panels counts as usable.
bool PubPanelSet::Load() {
    loaded = true;
    return true;
}

void PubPanelSet::Update(PubManager&) { ++updates; }

void PubManager::InitParts() { partsReady = true; }

void PubManager::Bind(PubPanelSet& set) { panels = &set; }

void PubManager::Start(PubPanelSet& set) {
    panels = &set;
    running = true;
}

void PubManager::Restart(PubPanelSet& set) {
    Term();
    // Term has just cleared this flag and Start does not set it. The camera stays null until the
    // next SetCamera.
    partsReady = true;
    Start(set);
}

void PubManager::Update(float dt) {
    if (running) {
        time += dt;
    }
}

void PubManager::SetCamera(const qvRenderCamera* current) { camera = current; }

void PubManager::Term() {
    running = false;
    // The set is only pointed to, so its owner must keep it alive until here.
    panels = nullptr;
    camera = nullptr;
    partsReady = false;
    time = 0.0f;
}

/*
 * Switches between the track-preview views, stopping one before another starts, and hands state
 * events to the owning mode.
 */
#include "modes/GMLobbyBase.h"

void GMLobbyBase::ShowTrackView(int32_t view) {
    if (currentView != kTrackViewNone && views[currentView]) {
        views[currentView]->Stop();
    }
    // An out-of-range index or an empty slot falls back to none.
    currentView = view >= 0 && view < kTrackViewCount && views[view] ? view : kTrackViewNone;
    if (currentView != kTrackViewNone) {
        views[currentView]->Start();
    }
}

void GMLobbyBase::StepTrackView(float dt) {
    if (currentView != kTrackViewNone) {
        views[currentView]->Step(dt);
    }
}

bool LobbyStateHolder::StateProcess(int32_t state, uintptr_t argument, uint32_t event) {
    return owner && owner->StateProcess(state, argument, event);
}

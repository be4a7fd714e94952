#include "scenaric/MngCinematics.h"

#include "qvSys/qvSysMutex.h"
#include "scenaric/GSCinematics.h"
#include "scenaric/SCCinematic.h"
#include "scenaric/SCCinematicHooks.h"

MngCinematics* g_mngCinematics = nullptr;

MngCinematics::MngCinematics() { g_mngCinematics = this; }

MngCinematics::~MngCinematics() {
    if (g_mngCinematics == this) {
        g_mngCinematics = nullptr;
    }
}

namespace {
bool MatchesMode(const CCinematicSlot& slot, int32_t mode) {
    switch (mode) {
    case kCinematicAny:
        return true;
    case kCinematicWithModeFlag:
        return slot.modeFlag;
    case kCinematicWithoutModeFlag:
        return !slot.modeFlag;
    default:
        return false;
    }
}
}  // namespace

bool MngCinematics::IsCinematicPlaying(int32_t mode, bool pendingRequired, bool alternateActivity) const {
    for (const CCinematicSlot& slot : slots) {
        const bool active = slot.active || (alternateActivity && slot.activeAlternate);
        if (!active || !MatchesMode(slot, mode)) {
            continue;
        }
        if (pendingRequired) {
            return slot.music != nullptr || slot.pendingSounds > 0;
        }
        return true;
    }
    return IsCinematicActive(mode, alternateActivity, pendingRequired);
}

namespace {

bool MatchesKind(const SCCinematic& cinematic, int32_t kind) {
    switch (kind) {
    case kCinematicAny:
        return true;
    case kCinematicWithModeFlag:
        return cinematic.IsOverlay();
    case kCinematicWithoutModeFlag:
        return !cinematic.IsOverlay();
    default:
        return false;
    }
}

}  // namespace

bool MngCinematics::HasRoom() const {
    for (const SCCinematic* slot : playing) {
        if (slot == nullptr) {
            return true;
        }
    }
    return false;
}

bool MngCinematics::IsListed(const SCCinematic* cinematic) const {
    for (const SCCinematic* slot : playing) {
        if (slot != nullptr && slot == cinematic) {
            return true;
        }
    }
    return false;
}

bool MngCinematics::AddCinematic(SCCinematic* cinematic) {
    if (cinematic == nullptr) {
        return false;
    }
    qvSysMutexLock hold(GetCinematicsService().lock);
    if (IsListed(cinematic)) {
        return true;
    }
    for (SCCinematic*& slot : playing) {
        if (slot == nullptr) {
            slot = cinematic;
            if (!cinematic->IsOverlay()) {
                current = cinematic;
                ++mainCount;
            }
            return true;
        }
    }
    return false;
}

void MngCinematics::RemoveCinematic(SCCinematic* cinematic) {
    qvSysMutexLock hold(GetCinematicsService().lock);
    for (SCCinematic*& slot : playing) {
        if (slot == nullptr || slot != cinematic) {
            continue;
        }
        slot = nullptr;
        if (!cinematic->IsOverlay()) {
            current = nullptr;
            --mainCount;
        }
        cinematic->Notify(kCinematicEventRemoved);
        return;
    }
}

bool MngCinematics::IsCinematicActive(int32_t kind, bool requested, bool withData) const {
    for (const SCCinematic* cinematic : playing) {
        if (cinematic == nullptr) {
            continue;
        }
        const uint32_t wanted = kCinematicStateRunning | (requested ? kCinematicStatePlayRequested : 0u);
        if (!(cinematic->stateWord & wanted) || !MatchesKind(*cinematic, kind)) {
            continue;
        }
        return !withData || const_cast<SCCinematic*>(cinematic)->GetPlayer().HasCamera();
    }
    return false;
}

void MngCinematics::UpdateCinematics(float dt, float t) {
    const SCCinematicHooks& hooks = SCGetCinematicHooks();
    SCCinematic* main = current;
    if (main != nullptr && (main->stateWord & kCinematicStateRunning) && !main->loop &&
        (hooks.modePaused == nullptr || !hooks.modePaused())) {
        if (hooks.skipPressed != nullptr && hooks.skipPressed() && main->IsSkippable()) {
            if (main->time < main->EndMarginStart()) {
                main->Notify(kCinematicEventAboutToEnd);
            }
            main->skipped = true;
            if (main->skipStops) {
                main->Stop(false);
            }
        }
        if (hooks.clearSkipEdges != nullptr) {
            hooks.clearSkipEdges();
        }
    }
    for (SCCinematic* cinematic : playing) {
        if (cinematic != nullptr) {
            cinematic->Update(nullptr, dt, t);
        }
    }
}

bool MngCinematics::OnOriginShift(const qvMathVec& shift) {
    for (SCCinematic* cinematic : playing) {
        if (cinematic != nullptr) {
            cinematic->ShiftPlacement(shift);
        }
    }
    return true;
}

void MngCinematics::OnOriginShift(qvMathVec* shift, qvMathVec*, qvMathVec*) {
    if (shift != nullptr) {
        OnOriginShift(*shift);
    }
}

void MngCinematics::Leave() {
    ready = false;
    for (SCCinematic* cinematic : playing) {
        if (cinematic != nullptr) {
            cinematic->SetPaused(false);
            cinematic->Stop(true);
        }
    }
}

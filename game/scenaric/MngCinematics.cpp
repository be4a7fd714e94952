#include "scenaric/MngCinematics.h"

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
    return false;
}

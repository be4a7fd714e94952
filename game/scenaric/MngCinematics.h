#pragma once
// "MngCinematics": the cinematics manager of a game mode: the cut-scenes that play in it. One at a
// time exists; g_mngCinematics points at it while it does. The Cinematics service runs its update
// and asks it whether a cinematic plays.
// Placeholder: no cinematic bank is loaded yet; the slots are filled by the cut-scene players once
// they exist, and the update does nothing.

#include <cstdint>

#include "frame/MngBase.h"

constexpr int32_t kCinematicSlots = 12;  // cinematics one manager runs at once

// Which cinematics a playing query counts.
enum CinematicPlayingMode : int32_t {
    kCinematicAny = 0,
    kCinematicWithModeFlag = 1,
    kCinematicWithoutModeFlag = 2,
};

// What the playing query reads of one cinematic.
struct CCinematicSlot {
    bool active = false;           // the first activity flag
    bool activeAlternate = false;  // the second activity flag
    bool modeFlag = false;
    void* music = nullptr;         // the music object it holds, if any
    int32_t pendingSounds = 0;
};

class MngCinematics : public MngBase {
public:
    MngCinematics();
    ~MngCinematics() override;

    const char* GetName() override { return "MngCinematics"; }

    // The first cinematic, in slot order, that is active (or alternately active when asked) and
    // matches the mode. With pendingRequired it also needs music or a pending sound.
    bool IsCinematicPlaying(int32_t mode, bool pendingRequired, bool alternateActivity) const;

    CCinematicSlot slots[kCinematicSlots];
};

// The manager that exists, or null.
extern MngCinematics* g_mngCinematics;

#pragma once
// "MngCinematics": the cinematics manager of a game mode: the cut-scenes that play in it (at most 12),
// updated every frame by the Cinematics service, moved with the world origin; it turns the player's skip
// actions into a skip of the current main cut-scene. One at a time exists; g_mngCinematics points at it
// while it does. The slots of CCinematicSlot are what code that is no cut-scene reports as playing.

#include <cstdint>

#include "frame/CWorldOriginListener.h"
#include "frame/MngBase.h"
#include "qvMath/qvMathTypes.h"

class SCCinematic;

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

class MngCinematics : public MngBase, public CWorldOriginListener {
public:
    MngCinematics();
    ~MngCinematics() override;

    const char* GetName() override { return "MngCinematics"; }
    void Init() override { ready = true; }
    // Not ready any more; every listed cut-scene resumed and stopped at once.
    void Leave() override;

    // Lists a cut-scene that starts playing (under the Cinematics service's lock); a main one becomes
    // the current. False, listing nothing, when the 12 slots are taken.
    bool AddCinematic(SCCinematic* cinematic);
    // Unlists it (under the same lock); its listener hears event 9. An unlisted one changes nothing.
    void RemoveCinematic(SCCinematic* cinematic);
    bool HasRoom() const;
    bool IsListed(const SCCinematic* cinematic) const;
    // The first listed cut-scene running (or requested, with requested) of the kind; with withData only
    // when it has a camera track.
    bool IsCinematicActive(int32_t kind, bool requested, bool withData) const;
    // The skip actions, then every listed cut-scene's update in slot order.
    void UpdateCinematics(float dt, float t);
    // The world origin moved: the running cut-scenes keep their places in the world.
    bool OnOriginShift(const qvMathVec& shift);
    void OnOriginShift(qvMathVec* shift, qvMathVec* previousOrigin, qvMathVec* newOrigin) override;

    // The first cinematic, in slot order, that is active (or alternately active when asked) and
    // matches the mode. With pendingRequired it also needs music or a pending sound.
    bool IsCinematicPlaying(int32_t mode, bool pendingRequired, bool alternateActivity) const;

    CCinematicSlot slots[kCinematicSlots];
    SCCinematic* playing[kCinematicSlots] = {};
    SCCinematic* current = nullptr;  // the last main cut-scene listed
    bool ready = false;
    int32_t mainCount = 0;
};

// The manager that exists, or null.
extern MngCinematics* g_mngCinematics;

#pragma once
// The common base of the challenge components: the small state machines that the game mechanics of a
// challenge owns in twelve fixed slots, each watching one aspect of the run (checkpoints and laps, the
// clock, speed, radar traps, driving penalties, lap elimination, the vote after an instant challenge).
// A component draws its part of the head-up display, decides whether the player succeeded or failed in
// its own respect (its outcome and reason) and fills its share of the results page.
// Main thread only.

#include <cstdint>

#include "frame/CStateMachine.h"

class CGameMech;
struct qvFlashPlayer;

// The owner's component slots; a component is looked up by its slot.
enum ChallengeComponentSlot : int32_t {
    kComponentCheckpoints = 0,
    kComponentTraps = 1,
    kComponentTime = 2,
    kComponentUnused3 = 3,
    kComponentSpeed = 4,
    kComponentUnused5 = 5,
    kComponentUnused6 = 6,
    kComponentOffRoad = 7,  // driving penalties
    kComponentUnused8 = 8,
    kComponentInstantResults = 9,
    kComponentLapElimination = 10,
    kComponentUnused11 = 11,  // the free-ride mechanics create no component
};
constexpr int32_t kComponentSlotCount = 12;

// Outcomes.
constexpr int32_t kOutcomeUndecided = 0;
constexpr int32_t kOutcomeSucceeded = 1;  // finished
constexpr int32_t kOutcomeFailed = 2;
constexpr int32_t kOutcomeEnded = 3;      // ended by the component (a speed target reached)
// Reasons.
constexpr int32_t kReasonNone = 0;
constexpr int32_t kReasonEnded = 1;  // a clock run out, a penalty limit, an elimination, an "endr" command
constexpr int32_t kReasonWon = 2;    // the last checkpoint crossed, the last player left

// Commands of the race events that the owner forwards to every component's Process.
constexpr uint32_t kComponentRawEvent = 3;        // a checkpoint or radar touched, from the world
constexpr uint32_t kComponentValidatedEvent = 5;  // re-sent by the component that owns it

class CChallengeComponent : public CStateMachine {
public:
    explicit CChallengeComponent(CGameMech* owner) : owner(owner) {}
    virtual ~CChallengeComponent() = default;

    // Standing -1, outcome 0, reason 0; true.
    virtual bool Reset();
    // False: nothing shown.
    virtual bool ShowHud() { return false; }
    virtual void Start() {}
    virtual void RefreshHud() {}
    // Starts the run again: Reset.
    virtual bool Restart() { return Reset(); }
    virtual void Stop() {}
    // True: nothing to free.
    virtual bool Release() { return true; }
    // The component's line on the debug text overlay.
    virtual void PrintDebug();
    // Fills the component's share of the results movie; answers the cup, -1 when it writes nothing.
    virtual int32_t FillResults(qvFlashPlayer* results) { return -1; }
    // The owner's state events, forwarded before the owner handles them; false when not handled.
    virtual bool OnOwnerState(int32_t ownerState, uintptr_t argument, uint32_t event) { return false; }
    virtual int32_t GetStanding() { return standing; }
    // The results page's end command ("endr"): nothing but for the speed and radar traps components.
    virtual void OnEndCommand() {}
    // A message record of another player (its first 32-bit word is its type); false when not handled.
    virtual bool OnPlayerMessage(int32_t player, const void* message) { return false; }

    int32_t GetOutcome() const { return outcome; }
    int32_t GetReason() const { return reason; }

    CGameMech* owner;
    int32_t standing = -1;
    int32_t outcome = kOutcomeUndecided;
    int32_t reason = kReasonNone;
};

// The reason the challenge ended by its components: that of the first component, in slot order, whose
// outcome is 1, 2 or 3 and whose reason is not 0; kReasonNone when none gives one (the owner keeps its own).
int32_t ChallengeEndReason(CChallengeComponent* const (&slots)[kComponentSlotCount]);

#pragma once
// The game mechanics of a driving mode: the state machine that runs the mode's challenge, race or free
// ride for the mode that owns it. The mode makes it (`GMWorld::SetGameMech`), starts it, steps and draws
// it every frame and releases it when the challenge ends or the mode is left; the replay menu of the
// mode's screens reaches the instant replay through it.
// Not built yet: the challenge components, the head-up display's preparation, the start grid, the
// 3-2-1-go, the results and rewards, the online synchronisation and the free-ride variant's placing,
// login and mission objects. Until then the machine keeps its kind, type, owner, state and the spot the
// player's car stands in (its target), and does nothing else.

#include <cstdint>

#include "challenge/CGameMechOwner.h"
#include "qvMath/qvMathTypes.h"

struct CSpot;

// Challenge kinds (the description's kind, or the creator's).
constexpr int32_t kGameMechKindTimeAttack = 0;
constexpr int32_t kGameMechKindFreeRide = 4;  // the free-ride variant
constexpr int32_t kGameMechKindNone = 5;      // no mechanics at all
// Challenge types.
constexpr int32_t kGameMechTypeSolo = 0xC0C0;
constexpr int32_t kGameMechTypeMulti = 0xC0C1;
constexpr int32_t kGameMechTypeClub = 0xC0C2;
constexpr int32_t kGameMechTypeUnset = 0xC0C3;
// States.
constexpr int32_t kGameMechStateNone = -1;
constexpr int32_t kGameMechStateWaitingHud = 0;
constexpr int32_t kGameMechStateEditing = 7;  // the challenge editor owns the flow
constexpr int32_t kFreeRideMechStatePlacing = 0xF200;

// Indexes of a target's names (the screens' "solo" .. and "timeAttack" ..); -1 is none.
constexpr int32_t kTargetModeError = 3;       // a challenge mode beyond solo, multi and club
constexpr int32_t kTargetTypeBikeDealer = 4;
constexpr int32_t kTargetTypeCarDealer = 5;
constexpr int32_t kTargetTypeCarRental = 6;
constexpr int32_t kTargetTypeCarWash = 7;
constexpr int32_t kTargetTypeEstates = 8;
constexpr int32_t kTargetTypeTuning = 10;
constexpr int32_t kTargetTypeHome = 11;
constexpr int32_t kTargetTypeDriveIn = 14;
constexpr int32_t kTargetTypeCarPaint = 15;

// The spot the mechanics propose to enter: the one whose mesh the player's car stands in.
struct CGameMechTarget {
    const CSpot* spot = nullptr;          // null: no target
    const uint8_t* spotRecord = nullptr;  // the spot's 240-byte data record
    uint8_t kind = 0;                     // the spot's type byte
    uint8_t subKind = 0;                  // its sub-type byte
    int32_t modeIndex = -1;               // a challenge's mode: 0 solo, 1 multi, 2 club, 3 any other
    int32_t typeIndex = -1;               // the place's or challenge's type name
    uint16_t index16 = 0;                 // the spot's flag among the discovered spots: its index ...
    uint8_t index8 = 0;                   // ... from this first cell
};

class CGameMech {
public:
    CGameMech(int32_t kind, int32_t type);
    virtual ~CGameMech() = default;
    CGameMech(const CGameMech&) = delete;
    CGameMech& operator=(const CGameMech&) = delete;

    // Prepares the run (its components and leaderboard session once they exist).
    virtual void Setup();
    // The challenge editor's form: the editing state, then Setup.
    virtual void StartEditing();
    // Runs the run from its start.
    virtual void Start();
    // One frame of the current state.
    virtual void Step(float dt);
    virtual void Draw();
    // Ends the run; the owner deletes the machine afterwards.
    virtual void Release();
    // A command of the mode's screens that the mode did not use: the replay menu's commands go on to
    // the instant replay. True when one was used.
    virtual bool HandleMenuCommand(const char* command);

    void SetState(int32_t next);

    // The target: the spot (of the spot table) whose data record is `record`; a null spot clears it.
    void SetTargetSpot(const CSpot* spot, const uint8_t* record, int32_t tableIndex);
    void ClearTarget() { target = CGameMechTarget{}; }
    bool HasTarget() const { return target.spot != nullptr; }
    // With a target spot, the free-ride variant (kind 4) has its owner enter it through its cut-scene
    // and answers true; anything else answers false.
    bool EnterTarget();
    // The names' indexes of a spot's type and sub-type bytes.
    static void TargetIndexes(uint8_t kind, uint8_t subKind, int32_t& modeIndex, int32_t& typeIndex);

    CGameMechOwner* owner = nullptr;
    CGameMechTarget target;
    int32_t kind;
    int32_t type;
    int32_t state = kGameMechStateNone;
    int32_t previousState = kGameMechStateNone;
    bool setUp = false;
    bool released = false;
};

// The mechanics of free ride: built for kind 4 with the unset type whatever the mode stored.
class CGameMechFreeRide : public CGameMech {
public:
    CGameMechFreeRide() : CGameMech(kGameMechKindFreeRide, kGameMechTypeUnset) {}

    // Where the player's car is parked by the free ride (its car park, on the ground).
    void SetParkingPosition(const qvMathMatrix& matrix) {
        parkingPosition = matrix;
        hasParkingPosition = true;
    }
    qvMathMatrix parkingPosition;
    bool hasParkingPosition = false;
};

// The machine a world mode makes for (kind, type): kind 4 the free-ride variant, kind 5 none, any other a
// challenge's. Null for kind 5 or when the machine cannot be allocated (logged).
CGameMech* CreateGameMech(int32_t kind, int32_t type);

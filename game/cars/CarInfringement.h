#pragma once
// The police's account of one car: witnessed offences, speeding, stop signs and red lights run,
// failures to yield, driving on the oncoming lanes and collisions, each a value; their capped sum is
// the car's infringement level. The car becomes wanted at the police's limit and aggressive at a
// higher one; the values come down again over time. Times are the game clock in seconds.

#include <cstdint>

#include "world/CRoadPos.h"

class CarState;

constexpr int32_t kCarInfringementPartners = 16;
constexpr int32_t kCarCopHitsMax = 3;
constexpr float kCarCopHitDecay = 30.0f;      // seconds between two decrements of the cop hits
constexpr float kCarNeverFined = -144000.125f;

// Controls at a road end.
enum CarRoadControl : int32_t { kCarControlNone = 0, kCarControlStop = 1, kCarControlYield = 2, kCarControlLight = 3 };

// The offence values, in the block's order.
enum CarOffence : int32_t {
    kOffenceWitnessed = 0,
    kOffenceSpeedLimit,
    kOffenceStop,
    kOffenceRedLight,
    kOffenceCollision,
    kOffenceOncomingLane,
    kOffenceYield,
    kOffenceCount,
};

struct CarInfringementPartner {
    uint32_t identity = 0;  // 0: free
    float time = 0.0f;
};

class CarInfringement {
public:
    CarInfringement() { Init(); }

    void Init();
    void Reset();
    void FullReset();
    // Caps the values (the excess taken from the witnessed offence, then from the collision value)
    // and returns the level.
    float GetLevel();
    void SetMapHidden(uint8_t hidden) { mapHidden = hidden; }
    // The clock went back to now: every stored time moves back with it.
    void Rebase(float now);
    bool RecentlyHit(uint32_t identity, float now) const;
    // True when the pair was recorded within the partner repeat window; otherwise (re)stamps it.
    bool RecordPartner(uint32_t carIdentity, uint32_t objectIdentity, float now);
    void OnCollision(CarState* self, CarState* other, int32_t contactType, float now);

    int32_t copHits = 0;
    float copHitTime = 0.0f;
    float managerTime = 0.0f;      // kept by the police manager
    float collisionTime = 0.0f;
    float loweringTime = 0.0f;
    float offenceTime = 0.0f;
    float frozenUntil = 0.0f;
    float frozenExtension = 0.0f;
    float values[kOffenceCount] = {};  // witnessed, speed limit, stop, red light, collision, oncoming, yield
    int32_t collidedCars = 0;
    int32_t collidedSettings = 0;
    CRoadPos roadPos;
    float roadSampleTime = 0.0f;
    int32_t controlAhead = kCarControlNone;
    uint8_t controlHandled = 0;
    float controlTime = 0.0f;
    int32_t lightState = 4;
    int32_t lastOffenceRoad = -1;
    float afterOffenceRoad = 0.0f;
    uint8_t byteAfterOffenceRoad = 0;
    int32_t valueAfterOffenceRoad = 0;
    int32_t chaserIds[2] = {-1, -1};
    uint8_t chaserByte = 1;
    float chaserTime = 0.0f;
    float furtherTime = 0.0f;
    uint8_t loweringSuspended = 0;
    int32_t chasers = 0;        // police cars chasing the car now
    int32_t wantedChasers = 0;  // police cars wanted for the car (0 to 3)
    // The police's chase of the car: searched once it got away from its chasers while wanted (the
    // search heads for searchPosition), chased while a police car chases it; the police ignore it before
    // immuneUntil. captureFlag: the capture rules were met while a peer drove it. underArrest: an AI
    // drives it for the arrest; arrested: the arrest sequence runs.
    uint8_t searched = 0;
    CRoadPos searchPosition;
    float searchTime = 0.0f;
    uint8_t chased = 0;
    float immuneUntil = 0.0f;
    uint8_t captureFlag = 0;
    uint8_t underArrest = 0;
    uint8_t arrested = 0;
    uint8_t frozen = 0;  // held still while the police's fine popup is open
    uint8_t byteBeforeMap = 0;
    uint8_t mapHidden = 0;  // the HUD hides the map while it is set
    uint8_t byteAfterMap = 0;
    float clockReference = 0.0f;
    CarInfringementPartner partners[kCarInfringementPartners];

    // The search given up: no search flag, the search position unset.
    void ClearSearch();

private:
    void ClearRoadState();
};

// The player's last police fine (kCarNeverFined: never), kept by the player data.
float& CarLastFineTime();

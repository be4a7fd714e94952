#pragma once
// The parked-car position ('CARP'): an actor whose 8-byte record (vehicle id, kind) of kind 5 stands
// for a vehicle parked at its place. While the player's car is near, the spot shows the vehicle, as a
// parked car of the AI traffic (the traffic brand's vehicles and unknown ids) or as a show car of the
// brand-car service; when the player drives away, the vehicle goes again.

#include <cstdint>

#include "scenaric/Actor.h"

class CarAiLink;

// Removal reasons of the parked vehicles.
constexpr const char* kAiRemoveParkedTooFar = "parked vehicle too far";
constexpr const char* kAiRemoveParkedRestart = "parked vehicle ScCarPos ReStart";
constexpr const char* kAiRemoveParkedTerm = "parked vehicle ScCarPos Term";

constexpr uint32_t kCarPositionRecordSize = 8;
constexpr uint32_t kCarPositionKind = 5;
constexpr float kCarPositionShowSquared = 40000.0f;  // 200 units
constexpr float kCarPositionHideSquared = 62500.0f;  // 250 units

enum CarParkedMode : int32_t {
    kCarParkedNone = 0,
    kCarParkedAi = 1,
    kCarParkedBrand = 2,
};

class SCCarPosition : public Actor {
public:
    bool Load(SCBankReader& reader) override;  // the entity's element, then the record
    void LoadPhysics() override;               // decides the parked mode
    void ReleasePhysics() override;
    void Update(void* context, float dt, float t) override;
    void CopyTo(MngActor* manager, Entity* instance) override;
    // The scenario restarts the spot: a spawned vehicle goes at once.
    void Restart();

    // The spot logic for a player car at that position.
    void UpdateSpot(const qvMathVec& player);

    uint32_t RecordKind() const;
    int32_t RecordVehicleId() const;

    const uint8_t* record = nullptr;  // in the bank image
    int32_t parkedMode = kCarParkedNone;
    CarAiLink* vehicle = nullptr;
    uint8_t brandCarShown = 0;
};

#pragma once
// The spot mesh: the actor that marks a spot's entrance in free ride. A template of the spots' pack
// names, in its 8-byte spot key, the spot type (byte 0) and sub-type (byte 1) it marks; an instance
// made for one spot carries the spot's data record and its two placed components (the ground ring and
// the place), each a matrix and a mode.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "scenaric/Actor.h"
#include "scenaric/SCTypeCode.h"

constexpr uint32_t kSCTypeSpotMesh = SCTypeCode("SPTM");
constexpr uint32_t kSCSpotKeySize = 8;

// The notices of the spot handler.
constexpr int32_t kSCSpotNoticeInside = 4;
constexpr int32_t kSCSpotNoticeLeft = 7;
constexpr int32_t kSCSpotNoticeReleased = 9;

class SCSpotMesh;

// What a spot mesh asks the game above; without a hook: the spot is open, there is no player's car and
// no handler.
struct SCSpotMeshHooks {
    bool (*isSpotOpen)(const uint8_t* spotRecord) = nullptr;
    // The player's car position now and at the update before (world coordinates) and whether it is in
    // its special state; false without a car. `t` is the caller's total time.
    bool (*playerCar)(float t, qvMathVec& current, qvMathVec& previous, bool& special) = nullptr;
    // The open-world mode's spot handler; nothing when there is no such mode.
    void (*notify)(SCSpotMesh* mesh, int32_t notice) = nullptr;
};
void SCSetSpotMeshHooks(const SCSpotMeshHooks& hooks);

// One placed component of a spot mesh.
struct SCSpotMeshVolume {
    qvMathMatrix local;
    uint32_t shape = 0;  // its mode, the volume's shape: 1 the ring (a sphere), 2 the place (a box)
};

class SCSpotMesh : public Actor {
public:
    SCSpotMesh();

    const char* GetTypeName() override { return "SpotMesh"; }
    bool Load(SCBankReader& reader) override;
    void CopyTo(MngActor* manager, Entity* instance) override;
    void Update(void* context, float dt, float t) override;
    // The actor's release, then the notice 9 when the player was inside in free ride.
    void ReleasePhysics() override;
    // Either volume holds the position (the segment from `previous` for a gate).
    bool Holds(const qvMathVec& current, const qvMathVec& previous) const;

    // The kind of spot the template marks (0 and 0 without a key).
    uint8_t GetSpotType() const { return spotRef != nullptr ? spotRef[0] : 0; }
    uint8_t GetSpotSubType() const { return spotRef != nullptr ? spotRef[1] : 0; }

    const uint8_t* spotRef = nullptr;  // kSCSpotKeySize bytes in the bank image
    SCSpotMeshVolume volumeA;
    SCSpotMeshVolume volumeB;
    const uint8_t* spotRecord = nullptr;  // the spot's data record; null for a mesh made by no spot set
    uint8_t playerInside = 0;

private:
    void Notify(int32_t notice);
};

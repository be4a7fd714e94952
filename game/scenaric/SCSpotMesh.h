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

// One placed component of a spot mesh.
struct SCSpotMeshVolume {
    qvMathMatrix local;
    uint32_t shape = 0;  // its mode: 1 the ring, 2 the place
};

class SCSpotMesh : public Actor {
public:
    SCSpotMesh();

    const char* GetTypeName() override { return "SpotMesh"; }
    bool Load(SCBankReader& reader) override;
    void CopyTo(MngActor* manager, Entity* instance) override;

    // The kind of spot the template marks (0 and 0 without a key).
    uint8_t GetSpotType() const { return spotRef != nullptr ? spotRef[0] : 0; }
    uint8_t GetSpotSubType() const { return spotRef != nullptr ? spotRef[1] : 0; }

    const uint8_t* spotRef = nullptr;  // kSCSpotKeySize bytes in the bank image
    SCSpotMeshVolume volumeA;
    SCSpotMeshVolume volumeB;
    const uint8_t* spotRecord = nullptr;  // the spot's data record; null for a mesh made by no spot set
};

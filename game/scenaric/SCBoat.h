#pragma once
// The boat and aircraft actors of the banks, as far as the ambient services read them: their kind.
// A boat's record after the actor's: two words of its display resource, its kind, an optional linked
// reference (a presence word, then a hashcode). An aircraft's: n references and a value, its kind.
// Their display resources and effects come with the world renderer's display records.

#include <cstdint>

#include "scenaric/Actor.h"

constexpr uint32_t kBoatKindReversed = 2;  // a boat of this kind faces the opposite way
constexpr uint32_t kAircraftMaxReferences = 10;

class SCBoat : public Actor {
public:
    bool Load(SCBankReader& reader) override;
    void CopyTo(MngActor* manager, Entity* instance) override;

    uint32_t display[2] = {0, 0};
    uint32_t kind = 0;
    uint64_t linkedKey = 0;
};

class SCAircraft : public Actor {
public:
    bool Load(SCBankReader& reader) override;
    void CopyTo(MngActor* manager, Entity* instance) override;

    uint32_t referenceCount = 0;
    const uint8_t* references = nullptr;
    uint32_t kind = 0;
};

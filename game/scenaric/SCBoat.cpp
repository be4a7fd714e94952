/*
 * Reads the boat and aircraft records that follow the common actor data, and copies them onto
 * spawned instances. CopyTo casts the instance first, so one of another type receives just the
 * actor's part.
 */
#include "scenaric/SCBoat.h"

#include "scenaric/SCBankReader.h"

bool SCBoat::Load(SCBankReader& reader) {
    uint32_t linked = 0;
    if (!Actor::Load(reader) || !reader.ReadU32(display[0]) || !reader.ReadU32(display[1]) ||
        !reader.ReadU32(kind) || !reader.ReadU32(linked)) {
        return false;
    }
    // The key is stored only when the presence word is not zero; otherwise linkedKey keeps its
    // value.
    return linked == 0 || reader.ReadU64(linkedKey);
}

void SCBoat::CopyTo(MngActor* manager, Entity* instance) {
    Actor::CopyTo(manager, instance);
    if (SCBoat* boat = dynamic_cast<SCBoat*>(instance)) {
        boat->display[0] = display[0];
        boat->display[1] = display[1];
        boat->kind = kind;
        boat->linkedKey = linkedKey;
    }
}

bool SCAircraft::Load(SCBankReader& reader) {
    if (!Actor::Load(reader) || !reader.ReadU32(referenceCount)) {
        return false;
    }
    if (referenceCount > kAircraftMaxReferences) {
        reader.failed = true;
        return false;
    }
    // This points into the reader's bytes and copies nothing, so those bytes must outlive this
    // actor and the instances that CopyTo gives the same pointer.
    references = reader.Take(static_cast<size_t>(referenceCount) * kSCReferenceKeySize);
    return references != nullptr && reader.ReadU32(kind);
}

void SCAircraft::CopyTo(MngActor* manager, Entity* instance) {
    Actor::CopyTo(manager, instance);
    if (SCAircraft* aircraft = dynamic_cast<SCAircraft*>(instance)) {
        aircraft->referenceCount = referenceCount;
        aircraft->references = references;
        aircraft->kind = kind;
    }
}

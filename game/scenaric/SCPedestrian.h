#pragma once
// 'PTDR': a scenaric pedestrian, an actor shown by a body of the pedestrian service. Its stored part,
// after the actor's: the kind name, zero-terminated and padded to 4 bytes ("Pieton" for a man,
// "Pietonne" for a woman). `kind` (0 man, 1 woman, 2 none: no body is taken) and `group` are what the
// body is set up from; copies take them with the kind name.
// It is drawn by its body alone, never by the actor's display: without a body it draws nothing.

#include <cstdint>

#include "scenaric/Actor.h"

class PedestrianAnimRecord;
class PedestrianInstance;

class SCPedestrian : public Actor {
public:
    const char* GetTypeName() override { return "Pedestrian"; }
    // The actor's part, then the kind name; false when the name does not end in the element.
    bool Load(SCBankReader& reader) override;
    void CopyTo(MngActor* manager, Entity* instance) override;
    // Visible and drawable with a body: the body goes into the scene; true then.
    bool Draw(qvRenderScene* scene) override;

    PedestrianInstance* body = nullptr;          // taken from the pedestrian service's pool
    PedestrianAnimRecord* animation = nullptr;   // taken from the service's animation records
    const char* kindName = nullptr;              // in the bank image
    int32_t kind = 0;
    uint32_t group = 0;
};

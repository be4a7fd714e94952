#pragma once
// The dictionary of the networked game objects, its offline core: the list of registered objects
// (newest first) with its count and running local-id counter, the per-frame placement of every object
// on the road network (through the hook the AI service registers) and the road placement itself,
// which fills an object's localisation from a road position and threads it into its road's list of
// the AI's road-object index (through the road-list hooks the index registers).

#include <cstdint>

#include "cars/NetworkedGameObject.h"

class CRoadPos;
class GameObjectDico;

// Places one object on the road network (the AI's placement near the car states).
using GameObjectPlaceFunction = void (*)(GameObjectDico& dico, NetworkedGameObject& object, void* context);
// Takes an object out of, or puts it into, the list of the road or junction its localisation names.
using GameObjectListFunction = void (*)(NetworkedGameObject& object, void* context);

class GameObjectDico {
public:
    // The dictionary of the game.
    static GameObjectDico& Get();

    // Registers an object whose local id is 0: at the list's head, counted, with the next local id;
    // the kind bits and bit 3 of its localisation cleared. False for an object already registered.
    bool Add(NetworkedGameObject* object);
    // Unlinks the object of that local id and clears its local id; null when none has it.
    NetworkedGameObject* Remove(uint32_t localId);
    // A registered object leaves its road list and the dictionary, its localisation kind cleared.
    void Unregister(NetworkedGameObject* object);
    NetworkedGameObject* FindByLocalId(uint32_t localId) const;
    NetworkedGameObject* FindByNetworkId(uint32_t netId) const;
    // Forgets every object (the running counter restarts at 0) without touching them.
    void ResetCounters();

    // The per-frame step: every object placed through the placement hook; nothing when dt is not
    // above 0 or no hook is set.
    void Update(float dt);
    void SetPlacement(GameObjectPlaceFunction function, void* context);
    void SetRoadLists(GameObjectListFunction attach, GameObjectListFunction detach, void* context);
    bool HasPlacement(void* context) const { return place != nullptr && placeContext == context; }
    bool HasRoadLists(void* context) const { return attachList != nullptr && listContext == context; }

    // Fills the object's localisation on the road position's road: the box's extent in the road's
    // frame gives the U and V intervals (clamped to [0, 1] and [-1, 1]), the position's direction the
    // way bit, the velocity the U speed (as m/s) and the V speed. An object that was not on that road
    // leaves its old list and joins the road's. False (nothing changed) for an empty position or an
    // object without a box.
    bool AttachAtRoadPosition(NetworkedGameObject& object, const CRoadPos& position);
    void DetachFromLists(NetworkedGameObject& object);
    void AttachToLists(NetworkedGameObject& object);

    NetworkedGameObject* GetHead() const { return head; }
    int32_t GetCount() const { return count; }
    uint32_t GetLastLocalId() const { return lastLocalId; }

private:
    NetworkedGameObject* head = nullptr;
    int32_t count = 0;
    uint32_t lastLocalId = 0;
    GameObjectPlaceFunction place = nullptr;
    void* placeContext = nullptr;
    GameObjectListFunction attachList = nullptr;
    GameObjectListFunction detachList = nullptr;
    void* listContext = nullptr;
};

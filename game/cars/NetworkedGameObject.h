#pragma once
// The base of the objects the players of a network session must agree on (car states among them): a
// network identity (the owning player and a net id, with the game time of its last change) and the
// object's view test from its bounding sphere. The session's dictionary of these objects and the road
// bookkeeping come with the network engine.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class qvRenderCamera;

class NetworkedGameObject {
public:
    NetworkedGameObject() = default;
    virtual ~NetworkedGameObject() = default;

    // True when the sphere is inside or crosses the camera's view. With a radius below 0 or no centre,
    // the object's own bounding sphere is tested.
    virtual bool IsInView(const qvRenderCamera& camera, float radius, const qvMathVec* centre) const;
    virtual void GetBoundingSphere(qvMathVec& centre, float& radius) const = 0;

    // The owning player and the net id; a net id of 0 leaves the object without owner. Either way the
    // game time of the change is kept.
    virtual void SetNetOwner(void* player, uint32_t id);
    virtual void ClearNetOwner();

    uint32_t serial = 0;  // registration number in the session's dictionary, 0 while not registered
    NetworkedGameObject* next = nullptr;
    NetworkedGameObject* nextInCell = nullptr;
    float roadOffset[2] = {};
    uint32_t netId = 0;       // the owner's player index in the high half, a serial in the low half
    void* owner = nullptr;    // the owning peer-to-peer player, none while netId is 0
    float ownerSince = 0.0f;  // game time of the last owner change
};

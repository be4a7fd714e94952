#pragma once
// The base of the objects the players of a network session must agree on (car states among them): a
// network identity (the owning player and a net id, with the game time of its last change), the
// object's view test from its bounding sphere, and where it stands on the road network (its
// localisation, kept by the game-object dictionary's placement, GameObjectDico.h).

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class qvRenderCamera;

// Localisation kinds, the low two bits of a localisation's flags word.
constexpr uint32_t kCarLocalisationCodeMask = 0x3;
constexpr uint32_t kCarLocalisationClearMask = 0xB;  // the kind bits and bit 3
constexpr uint32_t kCarLocalisationOnRoad = 1;
constexpr uint32_t kCarLocalisationInJunction = 2;
constexpr uint32_t kCarLocalisationOutside = 3;        // off the network
constexpr uint32_t kCarLocalisationJunctionOther = kCarLocalisationOutside;
constexpr uint32_t kCarLocalisationDirectionBit = 0x4;     // travelling from the road's start to its end
constexpr uint32_t kCarLocalisationNearJunctionBit = 0x8;  // outside, near a junction's outline

// Where an object lies on the road network. On a road: U runs along it (0 at its start, 1 at its end),
// V across it (-1 at one edge, 1 at the other, positive on the side (-T.z, 0, T.x) of the road's own
// tangent T); the intervals are what the object's box covers.
struct CarLocalisation {
    uint32_t flags = 0;
    int32_t road = 0;  // 1-based id of the road (kind 1) or junction (kind 2)
    float along[2] = {};
    float lateral[2] = {};
    float alongSpeed = 0.0f;    // m/s along the road, positive toward its end (the U speed times its length)
    float lateralSpeed = 0.0f;  // V per second
};

class NetworkedGameObject {
public:
    NetworkedGameObject() = default;
    virtual ~NetworkedGameObject() = default;

    // True when the sphere is inside or crosses the camera's view. With a radius below 0 or no centre,
    // the object's own bounding sphere is tested.
    virtual bool IsInView(const qvRenderCamera& camera, float radius, const qvMathVec* centre) const;
    virtual void GetBoundingSphere(qvMathVec& centre, float& radius) const = 0;
    // The pose the road placement reads: the box as a matrix (the unit cube scaled by the size, raised
    // by half its height, in world space) and the velocity. The base has no box (false) and no speed.
    virtual bool GetPlacementBox(qvMathMatrix& out) const;
    virtual qvMathVec GetPlacementVelocity() const { return qvMathVec{0.0f, 0.0f, 0.0f, 0.0f}; }

    // The owning player and the net id; a net id of 0 leaves the object without owner. Either way the
    // game time of the change is kept.
    virtual void SetNetOwner(void* player, uint32_t id);
    virtual void ClearNetOwner();
    // Forgets where the object was on the road network (no road, no junction, no speed along either).
    // For an object in no road or junction list: the lists are found through the localisation.
    void ClearRoadPlacement() {
        localisation = CarLocalisation{};
        roadOffset[0] = roadOffset[1] = 0.0f;
        junctionOffset[0] = junctionOffset[1] = 0.0f;
    }

    uint32_t serial = 0;  // registration number in the session's dictionary, 0 while not registered
    NetworkedGameObject* next = nullptr;
    NetworkedGameObject* nextInCell = nullptr;
    float roadOffset[2] = {};
    uint32_t netId = 0;       // the owner's player index in the high half, a serial in the low half
    void* owner = nullptr;    // the owning peer-to-peer player, none while netId is 0
    float ownerSince = 0.0f;  // game time of the last owner change
    CarLocalisation localisation;
    float junctionOffset[2] = {};  // (x, z) from the junction's reference point while attached to one
};

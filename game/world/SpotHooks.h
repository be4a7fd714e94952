#pragma once
// What the spots need of the services built above the world: the player's data, the online and
// peer-to-peer switches, the database's vehicle classes, the spot screens' lock test and the
// scenaric actors that mark the spots. Each is optional; without it the spots answer as the notes say.
// The services that own these register them when they start.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

struct CSpot;
class Sector;

struct SpotHooks {
    // The online login's mode switch (off without it) and the second game switch kept by the login
    // and the peer-to-peer game (off without it).
    bool (*onlineMode)() = nullptr;
    bool (*gameSwitch)() = nullptr;
    // Player data: owns the item of that id (false without it), a statistic (0), the level (0), a
    // refresh before a house is entered.
    bool (*hasItem)(uint64_t id) = nullptr;
    int32_t (*getStatInt)(uint64_t id) = nullptr;
    int32_t (*playerLevel)() = nullptr;
    void (*refreshPlayerData)() = nullptr;
    // The player's current car, or failing that any car of the garage, meets the spot's restriction
    // (true without it).
    bool (*currentCarAllowed)(const CSpot& spot) = nullptr;
    bool (*garageCarAllowed)(const CSpot& spot) = nullptr;
    // Database: the name identifier of a text (-1 when it does not resolve); the class bits of every
    // vehicle of a brand with the database's two brand tests; a model's class bit and whether it is of
    // the bike class (false when the model is not known).
    int32_t (*resolveNameId)(const char* name) = nullptr;
    uint32_t (*brandClassFlags)(uint32_t brandId, bool* firstTest, bool* secondTest) = nullptr;
    bool (*modelClass)(uint32_t modelId, bool* isBike, uint32_t* classFlag) = nullptr;
    // The spot screens' lock test (unlocked without it).
    bool (*isSpotLocked)(const CSpot& spot) = nullptr;
};

void SetSpotHooks(const SpotHooks& hooks);
const SpotHooks& GetSpotHooks();

// Where a spot's marker actor stands: two placed components, each with its matrix and mode, and the
// actor's world matrix.
struct SpotMarkerPlacement {
    const CSpot* spot = nullptr;
    const uint8_t* record = nullptr;  // the 240-byte spot data record
    qvMathMatrix component[2];
    int32_t componentMode[2] = {};
    qvMathMatrix world;
};

// The scenaric actors behind the spot markers, made from the templates tagged "SPTM".
class SpotActorHost {
public:
    virtual ~SpotActorHost() = default;
    virtual int32_t GetTemplateCount() = 0;
    virtual void GetTemplateKind(int32_t index, uint8_t& type, uint8_t& subType) = 0;
    // Creates the marker in the sector's actor bank; false when the actor manager refuses.
    virtual bool CreateMarker(Sector* sector, int32_t templateIndex, const SpotMarkerPlacement& placement) = 0;
    // Every actor made from a spot set in that sector's actor manager (null: in every sector's).
    virtual void DestroyMarkers(Sector* sector) = 0;
    // Every marker actor of every installed sector: visible and active when keep answers true for its
    // spot, both cleared otherwise.
    virtual void ApplyFilter(bool (*keep)(const CSpot* spot)) = 0;
};

// The actor manager's host; null while there is no actor manager.
void SetSpotActorHost(SpotActorHost* host);
SpotActorHost* GetSpotActorHost();

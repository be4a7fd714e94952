#pragma once
// A spot's scenaric content: the scenaric bank that a spot's own bank carries among its entries (its
// kind-8 header and object table, its key tables and the object banks they name), placed at the spot.
// Installing it (on the worker, while the spot installs) makes an actor of each of its actor templates
// at the placement, each given the spot; a house's content is then started; the actors are then handed
// to the owner sector's actors, whose free list holds them (they belong to no cell). Unloading destroys
// them, wherever they are, before the bank goes. The bank's model instances stand at the placement and
// are drawn with the spot.

#include <cstdint>
#include <memory>
#include <vector>

#include "qvMath/qvMathTypes.h"
#include "scenaric/SCBank.h"

class Entity;
class SectorActors;
class qvRenderScene;

constexpr int32_t kSCSpotActors = 64;  // actors one spot's content makes at most

class SCSpotContent {
public:
    // Null when the image carries no scenaric bank with objects, or when that bank does not load (logged).
    // The image stays the caller's until the content is destroyed.
    static std::unique_ptr<SCSpotContent> Create(const uint8_t* image, uint32_t size);
    ~SCSpotContent();
    SCSpotContent(const SCSpotContent&) = delete;
    SCSpotContent& operator=(const SCSpotContent&) = delete;

    // Where the spot stands: its templates' placements are taken relative to it, and its model
    // instances stand at it.
    void Place(const qvMathMatrix& placement);
    // Makes the actors for the owner (null: they stay the content's) and the spot; the count made.
    int32_t Install(SectorActors* owner, const void* spot);
    // Each actor started once.
    void Start();
    // The actors go to the owner's free list (with none, they stay the content's). False when the owner
    // could not take them all (those it could not take are destroyed, logged).
    bool Attach();
    // The world origin moved: the actors and the model instances follow.
    void OnOriginShift();
    // The model instances that have a hierarchy into the scene (main thread); the count put.
    int32_t DrawModelInstances(qvRenderScene* scene) const;
    bool IsLoaded() const { return bank.state == kSCBankLoaded; }
    // An object of the bank by its type code and name (letter case ignored), null when absent.
    Entity* FindObject(uint32_t code, const char* name) const { return bank.FindObject(code, name); }
    // The world matrix of the object of that type code whose name is exactly `name`: its matrix in the
    // spot's frame taken into the world by the placement. False when the bank has none.
    bool FindPlacedMatrix(uint32_t code, const char* name, qvMathMatrix* out) const;
    // The point lies in one of the bank's "Spot_Detection" volumes (exact name), each placed at its own
    // matrix in the spot's frame taken into the world by the placement.
    bool IsInDetection(const qvMathVec& point) const;
    const SCBank& GetBank() const { return bank; }
    // The id of the spot the content was loaded for, and the spot's door cut-scene (SCBank::PlaySpotCinematic).
    void SetSpotId(uint64_t id) { bank.SetPlacementKey(id); }
    bool PlaySpotCinematic() { return bank.PlaySpotCinematic(); }
    int32_t GetMadeCount() const { return made; }
    bool IsAttached() const { return attached; }
    bool IsPlaced() const { return placed; }
    const qvMathMatrix& GetPlacement() const { return placement; }

private:
    SCSpotContent() = default;

    SCBank bank;
    qvMathMatrix placement;
    bool placed = false;
    SectorActors* owner = nullptr;
    bool attached = false;
    std::vector<Entity*> actors;  // made by Install, until they are attached
    int32_t made = 0;
};

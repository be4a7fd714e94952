#pragma once
// The actor manager of one world sector: the instances registered with it (the spot markers among
// them) and the sector's placed instances, read from its bank's actor entry. Every sector's manager is
// listed while it exists, so the spot markers can be found across the streamed sectors.
// The placed instances live with their cells: a cell that comes in puts its fixed actors back where
// they were placed, one that goes releases its actors; an instance that roams out of its cell is held
// by the free list until it is back in it. The placement entries of a wanted cell whose object is a
// template's key bring an actor of that template, destroyed when the cell goes.

#include <cstdint>
#include <memory>
#include <mutex>

#include "frame/SectorCellActors.h"
#include "scenaric/Entity.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCPlacedInstances.h"

class SCBank;

class SectorActors : public MngActor, public SectorCellActors {
public:
    SectorActors();
    ~SectorActors() override;

    // Worker thread, while the sector installs: the placed instances of the actor entry at the sector
    // origin. The count created, -1 for a refused entry.
    int32_t InstallActors(const uint8_t* block, uint32_t size, const qvMathVec& origin);
    // The registered instances, the placed ones in their cells (one out of its cell goes to the free
    // list) and the free ones (one back in its cell returns to it, released when the cell is not wanted).
    void Update(float dt, float t) override;
    void Draw() override;
    void ActivateCell(int32_t cell) override;
    void ReleaseCell(int32_t cell) override;
    bool CreateEntryActor(int32_t cell, uint64_t key, const qvMathVec& position) override;
    bool IsCellWanted(int32_t cell) const { return cell >= 0 && cell < kSCPlacedGroups && wanted[cell]; }
    // The sector's tile grid the placed instances are filed by.
    const SCWorldGrid& GetGrid() const { return grid; }
    // The placed instances, then those registered.
    void Exit() override;

    const SCPlacedGroups& GetPlaced() const { return *placed; }

    // Any thread: actors of a spot's content, for the free list (they belong to no cell). A spot
    // installs on the worker, so they wait until the next update takes them in; those the free list
    // cannot hold then are destroyed (logged). False when some could not even wait (destroyed too).
    bool AddSpotActors(Entity* const* list, int32_t count);

    // Destroys, in every sector's manager, the instances made from a template of the bank (before the
    // bank and its image go).
    static void DestroyInstancesOf(const SCBank& bank);
    // Runs fn on every instance made from a template of the bank, in every sector's manager.
    static void ForEachInstanceOf(const SCBank& bank, void (*fn)(Entity& instance));

    // The list's lock: held, no manager's table changes under one who holds it too (markers are made
    // on the worker while a sector installs).
    [[nodiscard]] static std::unique_lock<std::recursive_mutex> LockList();
    // Runs fn on every sector's manager, under the list's lock (fn must not make or delete managers).
    static void ForEach(void (*fn)(SectorActors& actors, void* user), void* user);

private:
    void UpdatePlaced(float dt, float t);
    void UpdateFree(float dt, float t);
    void TakeIncoming();
    void DestroyIncoming();

    std::unique_ptr<SCPlacedGroups> placed;
    SCWorldGrid grid;
    bool wanted[kSCPlacedGroups] = {};
    SectorActors* next = nullptr;
    // The spot actors waiting for the next update, under their lock.
    std::mutex incomingLock;
    Entity* incoming[kSCFreeActors] = {};
    int32_t incomingCount = 0;
};

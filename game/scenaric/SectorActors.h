#pragma once
// The actor manager of one world sector: the instances registered with it (the spot markers among
// them) and the sector's placed instances, read from its bank's actor entry. Every sector's manager is
// listed while it exists, so the spot markers can be found across the streamed sectors.

#include <cstdint>
#include <memory>
#include <mutex>

#include "scenaric/MngActor.h"
#include "scenaric/SCPlacedInstances.h"

class SCBank;

class SectorActors : public MngActor {
public:
    SectorActors();
    ~SectorActors() override;

    // Worker thread, while the sector installs: the placed instances of the actor entry at the sector
    // origin. The count created, -1 for a refused entry.
    int32_t InstallActors(const uint8_t* block, uint32_t size, const qvMathVec& origin);
    void Update(float dt, float t) override;
    void Draw() override;
    // The placed instances, then those registered.
    void Exit() override;

    const SCPlacedGroups& GetPlaced() const { return *placed; }

    // Destroys, in every sector's manager, the instances made from a template of the bank (before the
    // bank and its image go).
    static void DestroyInstancesOf(const SCBank& bank);

    // The list's lock: held, no manager's table changes under one who holds it too (markers are made
    // on the worker while a sector installs).
    [[nodiscard]] static std::unique_lock<std::recursive_mutex> LockList();
    // Runs fn on every sector's manager, under the list's lock (fn must not make or delete managers).
    static void ForEach(void (*fn)(SectorActors& actors, void* user), void* user);

private:
    std::unique_ptr<SCPlacedGroups> placed;
    SectorActors* next = nullptr;
};

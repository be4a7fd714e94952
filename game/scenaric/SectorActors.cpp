/*
 * Runs the actors of one streamed sector and lets those of every sector be searched together. A
 * placed actor sits in its cell's slot until UpdatePlaced finds it outside and moves it to the
 * free list; UpdateFree hands it back to the slot once it returns. Spot actors may arrive from
 * another thread, through a waiting array that Update empties first. The managers form a linked
 * list under one lock, and where several locks are needed the order is physics, then the list,
 * then a manager's waiting array.
 */
#include "scenaric/SectorActors.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/Entity.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCTypeCode.h"

namespace {
// Recursive, so a thread that already holds it through LockList can still call ForEach or
// ForEachInstanceOf.
std::recursive_mutex g_listMutex;
SectorActors* g_first = nullptr;

bool IsTemplateOf(const SCBank& bank, const Entity* e) {
    if (e == nullptr || e->templ == nullptr) {
        return false;
    }
    // The match is by address against the bank's own objects, so this has to run while the bank
    // still holds them.
    for (int32_t i = 0; i < bank.GetObjectCount(); ++i) {
        if (bank.GetObject(i) == e->templ) {
            return true;
        }
    }
    return false;
}

// The fixed kinds of actor go back where they were placed when their cell comes in.
bool IsPlacedAgain(const Entity& e) {
    const uint32_t type = e.GetTypeCode();
    return type == kSCTypeActorStatic || type == kSCTypeTrafficLight || type == kSCTypeActor;
}
}  // namespace

// The placed groups exist before the manager is linked in, because walks over the list dereference
// them without a test.
SectorActors::SectorActors() : placed(std::make_unique<SCPlacedGroups>()) {
    std::lock_guard<std::recursive_mutex> lock(g_listMutex);
    next = g_first;
    g_first = this;
}

// Unlinks before emptying: once off the list, no walk from another thread can reach the manager
// while its actors are being destroyed.
SectorActors::~SectorActors() {
    {
        std::lock_guard<std::recursive_mutex> lock(g_listMutex);
        // Walks the links rather than the managers, so removing the first one updates g_first with
        // no special case.
        for (SectorActors** at = &g_first; *at != nullptr; at = &(*at)->next) {
            if (*at == this) {
                *at = next;
                break;
            }
        }
    }
    Exit();
}

int32_t SectorActors::InstallActors(const uint8_t* block, uint32_t size, const qvMathVec& origin) {
    // The grid starts at the same origin the instances are placed from, so the later cell tests
    // agree with where they stand.
    grid = SCWorldGrid{kSCPlacedCellSize, kSCPlacedColumns, origin.x, origin.z};
    return InstallPlacedInstances(block, size, origin, *placed, nullptr);
}

// Waiting spot actors are taken in first, so they get their first update in this same call.
void SectorActors::Update(float dt, float t) {
    TakeIncoming();
    MngActor::Update(dt, t);
    UpdatePlaced(dt, t);
    UpdateFree(dt, t);
}

void SectorActors::UpdatePlaced(float dt, float t) {
    for (int32_t g = 0; g < kSCPlacedGroups; ++g) {
        const SCPlacedGroups::Group& group = placed->groups[g];
        for (int32_t k = 0; k < group.count; ++k) {
            // A reference to the array element, so clearing it below really empties the cell's
            // slot.
            Entity*& slot = placed->objects[group.first + k];
            if (slot == nullptr) {
                continue;
            }
            slot->Update(this, dt, t);
            // The coarser cells hold no position to leave; a full free list keeps the actor in its slot.
            if (g < kSCPlacedGridCells && placed->freeCount < kSCFreeActors && !slot->IsInGridCell(grid, g)) {
                placed->free[placed->freeCount++] = slot;
                slot = nullptr;
            }
        }
    }
}

// Takes over the actors it is given: each one is either left waiting or destroyed here, so the
// caller keeps none, even on false. With room for two and three actors given, the third is
// destroyed. Null entries are skipped and do not count as a failure.
bool SectorActors::AddSpotActors(Entity* const* list, int32_t count) {
    std::lock_guard<std::mutex> hold(incomingLock);
    bool all = true;
    for (int32_t i = 0; i < count; ++i) {
        if (list[i] == nullptr) {
            continue;
        }
        if (incomingCount >= kSCFreeActors) {
            MngActor::DestroyObject(list[i], nullptr);
            all = false;
            continue;
        }
        incoming[incomingCount++] = list[i];
    }
    if (!all) {
        QV_LOG_ERR(g_gameLibrary, "SectorActors::AddSpotActors: kSCFreeActors=%d actors already wait", kSCFreeActors);
    }
    return all;
}

void SectorActors::TakeIncoming() {
    std::lock_guard<std::mutex> hold(incomingLock);
    int32_t dropped = 0;
    for (int32_t i = 0; i < incomingCount; ++i) {
        // The free list may have filled up since the actor was accepted, so room is tested again
        // here.
        if (placed->freeCount < kSCFreeActors) {
            placed->free[placed->freeCount++] = incoming[i];
        } else {
            MngActor::DestroyObject(incoming[i], nullptr);
            ++dropped;
        }
        incoming[i] = nullptr;
    }
    incomingCount = 0;
    if (dropped > 0) {
        QV_LOG_ERR(g_gameLibrary, "SectorActors: the free list is full (kSCFreeActors=%d): %d spot actors dropped",
                   kSCFreeActors, dropped);
    }
}

void SectorActors::DestroyIncoming() {
    std::lock_guard<std::mutex> hold(incomingLock);
    for (int32_t i = 0; i < incomingCount; ++i) {
        MngActor::DestroyObject(incoming[i], nullptr);
        incoming[i] = nullptr;
    }
    incomingCount = 0;
}

// Updates the free actors and closes the gaps in the same pass. With A, B, C listed and B back in
// its cell, A stays at 0, C moves to 1, entry 2 is cleared and the count becomes 2. The write
// index never passes the read index, so no unread entry is overwritten.
void SectorActors::UpdateFree(float dt, float t) {
    int32_t kept = 0;
    for (int32_t i = 0; i < placed->freeCount; ++i) {
        Entity* e = placed->free[i];
        e->Update(this, dt, t);
        if (e->groupSlot != nullptr && e->IsInGridCell(grid, e->groupIndex)) {
            // ReleaseCell only reaches actors in their slots, so one that was roaming when its
            // cell went has its physics released on return.
            if (!IsCellWanted(e->groupIndex)) {
                e->ReleasePhysics();
            }
            *e->groupSlot = e;
        } else {
            placed->free[kept++] = e;
        }
    }
    for (int32_t i = kept; i < placed->freeCount; ++i) {
        placed->free[i] = nullptr;
    }
    placed->freeCount = kept;
}

void SectorActors::Draw() {
    qvRenderScene* scene = GetRenderScene();
    MngActor::Draw(scene);
    const auto draw = [scene](Entity* e) {
        if (e != nullptr && (e->flags & kSCEntityDrawable) != 0) {
            e->Draw(scene);
        }
    };
    // Slots of roaming actors are null here; those actors are drawn from the free list instead.
    for (int32_t i = 0; i < placed->total; ++i) {
        draw(placed->objects[i]);
    }
    for (int32_t i = 0; i < placed->freeCount; ++i) {
        draw(placed->free[i]);
    }
    for (int32_t i = 0; i < placed->entryCount; ++i) {
        draw(placed->entryActors[i]);
    }
}

// Only actors still in their slots are put back; one in the free list stays where it roamed to.
// Other kinds of actor keep their current position.
void SectorActors::ActivateCell(int32_t cell) {
    if (cell < 0 || cell >= kSCPlacedGroups) {
        return;
    }
    wanted[cell] = true;
    const SCPlacedGroups::Group& group = placed->groups[cell];
    for (int32_t k = 0; k < group.count; ++k) {
        // The same index serves both the object and its placed matrix.
        const int32_t slot = group.first + k;
        if (Entity* e = placed->objects[slot]; e != nullptr && IsPlacedAgain(*e)) {
            e->SetMatrixAndPhysics(placed->placedMatrix[slot], true);
        }
    }
}

// Placed actors stay in their slots and lose only their physics, while the cell's entry actors are
// destroyed.
void SectorActors::ReleaseCell(int32_t cell) {
    if (cell < 0 || cell >= kSCPlacedGroups) {
        return;
    }
    wanted[cell] = false;
    const SCPlacedGroups::Group& group = placed->groups[cell];
    for (int32_t k = 0; k < group.count; ++k) {
        if (Entity* e = placed->objects[group.first + k]) {
            e->ReleasePhysics();
        }
    }
    placed->DestroyEntryActors(cell);
}

bool SectorActors::CreateEntryActor(int32_t cell, uint64_t key, const qvMathVec& position) {
    // The key's low word goes first: 0x0000000200000001 is looked up as 1, 2.
    Entity* templ = FindObjectByHashcode(static_cast<uint32_t>(key), static_cast<uint32_t>(key >> 32));
    // Every reason to refuse is tested before the actor is created, so a full table leaves nothing
    // to undo.
    if (templ == nullptr || cell < 0 || cell >= kSCPlacedGroups || placed->entryCount >= kSCEntryActors) {
        return false;
    }
    Entity* e = MngActor::CreateObject(templ, nullptr, nullptr);
    if (e == nullptr) {
        return false;
    }
    e->SetPositionAndPhysics(qvMathVec{position.x, position.y, position.z, 1.0f}, true);
    // The actor and its cell share one index, so the count goes up only after both are written.
    placed->entryActors[placed->entryCount] = e;
    placed->entryCells[placed->entryCount++] = static_cast<int16_t>(cell);
    return true;
}

// The waiting actors go too, or a later update would bring them into the emptied free list.
void SectorActors::Exit() {
    DestroyIncoming();
    placed->DestroyAll();
    std::fill(std::begin(wanted), std::end(wanted), false);
    MngActor::Exit();
}

void SectorActors::DestroyInstancesOf(const SCBank& bank) {
    // The instances' bodies leave the physics world under "PhysicsLock", and the world's origin shift visits
    // these lists while it holds that lock: it is taken first, so the two locks always come in that order.
    GServicePhysics& physics = GetPhysicsService();
    physics.Lock();
    // Declared before the list's guard, so on every way out the list is unlocked first and physics
    // last.
    struct Unlock {
        GServicePhysics& physics;
        ~Unlock() { physics.Unlock(); }
    } unlock{physics};
    std::lock_guard<std::recursive_mutex> lock(g_listMutex);
    for (SectorActors* a = g_first; a != nullptr; a = a->next) {
        // Runs from the end, so an instance leaving the table cannot shift one that is still to be
        // visited.
        for (int32_t i = a->GetCount() - 1; i >= 0; --i) {
            if (Entity* e = a->GetInstance(i); IsTemplateOf(bank, e)) {
                a->DestroyObject(e);
            }
        }
        SCPlacedGroups& p = *a->placed;
        for (int32_t i = 0; i < p.total; ++i) {
            if (IsTemplateOf(bank, p.objects[i])) {
                MngActor::DestroyObject(p.objects[i], nullptr);
                // Placed slots are cleared where they are, not closed up, because the groups find
                // them by fixed index.
                p.objects[i] = nullptr;
            }
        }
        // Closes up a counted list and keeps the cell numbers in step with it. Entry actors A, B,
        // C of cells 4, 7, 9 with B from the bank become A, C of cells 4, 9.
        const auto dropFrom = [&bank](Entity** list, int16_t* cells, int32_t& count) {
            int32_t kept = 0;
            for (int32_t i = 0; i < count; ++i) {
                if (IsTemplateOf(bank, list[i])) {
                    MngActor::DestroyObject(list[i], nullptr);
                } else {
                    if (cells != nullptr) {
                        cells[kept] = cells[i];
                    }
                    list[kept++] = list[i];
                }
            }
            for (int32_t i = kept; i < count; ++i) {
                list[i] = nullptr;
            }
            count = kept;
        };
        dropFrom(p.free, nullptr, p.freeCount);
        dropFrom(p.entryActors, p.entryCells, p.entryCount);
        std::lock_guard<std::mutex> hold(a->incomingLock);
        dropFrom(a->incoming, nullptr, a->incomingCount);
    }
}

// fn runs under the list's lock, and for waiting actors under that manager's incomingLock as well.
// That one is not recursive, so fn must not call AddSpotActors on the manager. The lists are
// walked in place, so fn must not add or remove instances either.
void SectorActors::ForEachInstanceOf(const SCBank& bank, void (*fn)(Entity& instance)) {
    std::lock_guard<std::recursive_mutex> lock(g_listMutex);
    const auto visit = [&](Entity* const* list, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            if (IsTemplateOf(bank, list[i])) {
                fn(*list[i]);
            }
        }
    };
    for (SectorActors* a = g_first; a != nullptr; a = a->next) {
        for (int32_t i = 0; i < a->GetCount(); ++i) {
            if (Entity* e = a->GetInstance(i); IsTemplateOf(bank, e)) {
                fn(*e);
            }
        }
        const SCPlacedGroups& p = *a->placed;
        visit(p.objects, p.total);
        visit(p.free, p.freeCount);
        visit(p.entryActors, p.entryCount);
        std::lock_guard<std::mutex> hold(a->incomingLock);
        visit(a->incoming, a->incomingCount);
    }
}

std::unique_lock<std::recursive_mutex> SectorActors::LockList() {
    return std::unique_lock<std::recursive_mutex>(g_listMutex);
}

void SectorActors::ForEach(void (*fn)(SectorActors& actors, void* user), void* user) {
    std::lock_guard<std::recursive_mutex> lock(g_listMutex);
    // The next link is read after fn returns, so the manager has to outlive the call.
    for (SectorActors* a = g_first; a != nullptr; a = a->next) {
        fn(*a, user);
    }
}

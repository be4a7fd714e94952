// The world's spot streaming: which spot banks are loaded, chosen each frame around the streaming
// position among the spots of the streamed sectors.

#include <cstring>

#include "data/GSFile.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "world/CSpot.h"
#include "world/GServiceWorld.h"
#include "world/Spot.h"
#include "world/World.h"
#include "world/WorldRenderScene.h"

namespace {

// One spot that could be loaded: the set it came from, which later gives the owner sector, its
// squared distance and its data record.
struct Candidate {
    const CSpotSetRecord* bucket = nullptr;
    int32_t distance = 0;
    const uint8_t* record = nullptr;
};

// The squared distance truncated, as the streaming compares it.
int32_t Measure(const qvMathVec& position, const CSpot& spot) {
    const float dx = position.x - spot.position.x;
    const float dy = position.y - spot.position.y;
    const float dz = position.z - spot.position.z;
    const float d = dx * dx + dy * dy + dz * dz;
    // 2147483520 is the largest float below 2^31, and converting anything above it to int32_t
    // would be undefined. Spots beyond about 46,340 units therefore all measure the same. Nearer
    // ones are exact enough: offsets of 30, 0 and 40 give 2500.
    return d >= 2147483520.0f ? 2147483647 : static_cast<int32_t>(d);
}

// Into a list of at most three, ascending; a candidate farther than the third is dropped.
void Insert(Candidate* list, int32_t& count, const Candidate& c) {
    int32_t at = count;
    // The strict comparison puts an equal distance after those already listed, so of two equal
    // spots the first found ranks first.
    while (at > 0 && list[at - 1].distance > c.distance) {
        --at;
    }
    if (at >= kSpotSlots) {
        return;
    }
    // Shifts the farther entries up one place, and in a full list the last falls off. With 100,
    // 400, 900 and a new 250, at is 1, 400 moves to the third place, 900 is lost and the list
    // becomes 100, 250, 400.
    for (int32_t i = (count < kSpotSlots ? count : kSpotSlots - 1); i > at; --i) {
        list[i] = list[i - 1];
    }
    list[at] = c;
    if (count < kSpotSlots) {
        ++count;
    }
}

}  // namespace

void Spot::OwnerLink::OnSectorUnloading() {
    if (block != nullptr) {
        block->UnloadSpotsOf(sector);
    }
}

WorldSpotBlock::WorldSpotBlock() {
    // One allocation of 3 times 3,670,016 bytes, 11,010,048 in all, cut into equal blocks; slot 2
    // starts at byte 7,340,032. If it fails, the slots are still made but with a null block, and
    // their loads leave them empty.
    pool = static_cast<uint8_t*>(qvMemGetGlobalHeap().Alloc(kSpotBlockSize * kSpotSlots, 16));
    if (pool == nullptr) {
        QV_LOG_ERR(g_gameLibrary, "WorldSpotBlock: no memory for %d blocks of kSpotBlockSize=%u", kSpotSlots,
                   kSpotBlockSize);
    }
    for (int32_t i = 0; i < kSpotSlots; ++i) {
        slots[i] = std::make_unique<Spot>(pool != nullptr ? pool + static_cast<size_t>(i) * kSpotBlockSize : nullptr);
        slots[i]->ownerLink.block = this;
    }
}

WorldSpotBlock::~WorldSpotBlock() {
    // UnloadAll returns at once on an inactive block, so the flag is raised to make sure the slots
    // are waited for and released.
    active = 1;
    UnloadAll();
    for (std::unique_ptr<Spot>& s : slots) {
        // The link is a member of the spot, so the sector must drop its pointer to it before the
        // spot is destroyed. The pool goes last, since the banks lie in it.
        if (s->ownerLink.sector != nullptr) {
            s->ownerLink.sector->RemoveDependant(&s->ownerLink);
        }
        s.reset();
    }
    if (pool != nullptr) {
        qvMemFree(pool);
    }
}

// Repeated calls do nothing until UnloadAll clears the active flag. Update stays idle afterwards
// until enabled is set again from outside.
void WorldSpotBlock::Init() {
    if (active) {
        return;
    }
    first = 0;
    enabled = 0;
    for (std::unique_ptr<Spot>& s : slots) {
        s->key = nullptr;
        s->owner = nullptr;
    }
    active = 1;
}

bool WorldSpotBlock::IsAnySpotLoading() const {
    for (const std::unique_ptr<Spot>& s : slots) {
        if (s->state.load() == kSpotLoading) {
            return true;
        }
    }
    return false;
}

bool WorldSpotBlock::IsSpotLoading(const uint8_t* key) const {
    for (const std::unique_ptr<Spot>& s : slots) {
        // The null test matters because free slots have a null key, which would otherwise match a
        // null request.
        if (s->key == key && key != nullptr && s->state.load() == kSpotLoading) {
            return true;
        }
    }
    return false;
}

Spot* WorldSpotBlock::FindFreeSpot() {
    for (std::unique_ptr<Spot>& s : slots) {
        // The key, not the state, marks a slot as taken: a slot whose read failed later on is
        // empty but still holds its key.
        if (s->key == nullptr) {
            return s.get();
        }
    }
    return nullptr;
}

Spot* WorldSpotBlock::FindSpot(const uint8_t* key) {
    for (std::unique_ptr<Spot>& s : slots) {
        if (key != nullptr && s->key == key) {
            return s.get();
        }
    }
    return nullptr;
}

void* WorldSpotBlock::GetSpotBank(const uint8_t* key) {
    Spot* s = FindSpot(key);
    // The worker writes the bank pointer during Install, so it is handed out only once the state
    // says ready.
    return s != nullptr && s->state.load() == kSpotReady ? s->scenaricBank : nullptr;
}

// A slot whose read ended still has its install job queued: both are waited for.
void WorldSpotBlock::WaitLoads() {
    while (IsAnySpotLoading()) {
        // The end of a read may post an install job, so the reads are waited for first and the
        // jobs after them.
        GetFileService().WaitPendingLoads();
        if (GApplication* app = GetApplication()) {
            app->WaitJobs(false);
        }
        if (IsAnySpotLoading() && GetApplication() == nullptr) {
            break;  // no worker to install it: nothing more will come
        }
    }
}

void WorldSpotBlock::Release(Spot& slot) {
    // The owner link stays while the sector may be walking its dependants; the next assignment or the
    // block's end takes it off.
    slot.Unload();
    // Cleared even when Unload did nothing, which is how a slot with a failed bank becomes free
    // again.
    slot.key = nullptr;
    slot.owner = nullptr;
    slot.spot = nullptr;
}

void WorldSpotBlock::UnloadSpotsOf(const Sector* owner) {
    if (!active || owner == nullptr) {
        return;
    }
    for (std::unique_ptr<Spot>& s : slots) {
        if (s->owner == owner) {
            // Unload ignores a loading slot, so the load has to finish before the release can free
            // anything. The wait covers all slots, not just this one.
            if (s->state.load() == kSpotLoading) {
                WaitLoads();
            }
            Release(*s);
        }
    }
}

void WorldSpotBlock::UnloadAll() {
    if (!active) {
        return;
    }
    // Comes before any release for the same reason: only settled slots can be unloaded.
    WaitLoads();
    for (std::unique_ptr<Spot>& s : slots) {
        Release(*s);
    }
    active = 0;
}

void WorldSpotBlock::UpdatePhysics() {
    // The spots' physics groups come with their scenaric content; the world adds or removes them by
    // the slot's physics mode once that content has any.
    refresh = 1;
}

int32_t WorldSpotBlock::Step() {
    if (refresh) {
        // Stays at 0 while the first flag is set, then goes 0, 1, 2 and back to 0, one step for
        // each refresh.
        debugSlot = first ? 0 : (debugSlot + 1) % kSpotSlots;
        refresh = 0;
    }
    qvRenderScene* scene = GetWorldRenderScene();
    int32_t put = 0;
    for (std::unique_ptr<Spot>& s : slots) {
        // The state is tested before the logo count, because the worker may still be filling the
        // array. Logos count only if the scene accepts them.
        if (scene != nullptr && s->state.load() == kSpotReady && s->logoCount > 0 &&
            scene->AddInstanceArray(s->logos, static_cast<uint32_t>(s->logoCount))) {
            put += s->logoCount;
        }
        if (scene != nullptr && s->state.load() == kSpotReady && s->scenaricBank != nullptr &&
            GetSpotScenaricHooks().drawBank != nullptr) {
            put += GetSpotScenaricHooks().drawBank(s->scenaricBank, scene);
        }
    }
    return put;
}

void WorldSpotBlock::Assign(Spot& slot, const uint8_t* record, Sector* owner, const char* bankName) {
    // The link can hang on one sector at a time, so it leaves the previous owner before joining
    // the new one.
    if (slot.ownerLink.sector != nullptr) {
        slot.ownerLink.sector->RemoveDependant(&slot.ownerLink);
    }
    // Record and owner are set before the load starts because Install reads both on the worker.
    slot.spot = record;
    slot.owner = owner;
    slot.Load(bankName);
    ++loadsRequested;
    // The request was refused at once. Without a key the slot remains free, so a later Update
    // tries again.
    if (slot.state.load() == kSpotEmpty) {
        slot.spot = nullptr;
        slot.owner = nullptr;
        return;
    }
    slot.key = record;
    if (owner != nullptr) {
        owner->AddDependant(&slot.ownerLink);
    }
}

void WorldSpotBlock::Update(const qvMathVec& position) {
    // No new choice is made while a read or install is running, so the slots released below are
    // not in the middle of loading.
    if (!enabled || IsAnySpotLoading()) {
        return;
    }
    Candidate wanted[kSpotSlots];
    int32_t wantedCount = 0;
    CSpotDataTable::LockSets();
    for (int32_t b = 0; b < kSpotSetCount; ++b) {
        const CSpotSetRecord& set = CSpotDataTable::GetSet(b);
        for (int32_t i = 0; i < set.count; ++i) {
            const uint8_t* record = set.records + static_cast<size_t>(i) * kSpotDataRecordSize;
            const CSpot* spot = CSpotTable::Find(CSpotDataRecord(record).Id());
            // Records without a table entry have no position to measure, and challenges are not
            // streamed.
            if (spot == nullptr || spot->type == kSpotChallenge) {
                continue;
            }
            Insert(wanted, wantedCount, Candidate{&set, Measure(position, *spot), record});
        }
    }
    CSpotDataTable::UnlockSets();

    int32_t loadedCount = 0;
    for (const std::unique_ptr<Spot>& s : slots) {
        loadedCount += s->key != nullptr ? 1 : 0;
    }
    // Compares as sets, whatever the order. The count catches a surplus: with A, B and C loaded
    // and only A and B wanted, 3 differs from 2. A slot whose bank failed still counts through its
    // key, so that bank is not asked for again on each call.
    bool same = loadedCount == wantedCount;
    for (int32_t i = 0; same && i < wantedCount; ++i) {
        same = FindSpot(wanted[i].record) != nullptr;
    }
    if (same) {
        return;
    }
    // Releasing comes first so that the new spots find free slots. With A, B, C loaded and B, C, D
    // wanted, A is released, D takes its slot, and B and C are left running.
    for (std::unique_ptr<Spot>& s : slots) {
        if (s->key == nullptr) {
            continue;
        }
        bool keep = false;
        for (int32_t i = 0; i < wantedCount; ++i) {
            keep = keep || wanted[i].record == s->key;
        }
        if (!keep) {
            Release(*s);
        }
    }
    for (int32_t i = 0; i < wantedCount; ++i) {
        if (FindSpot(wanted[i].record) != nullptr) {
            continue;
        }
        Spot* slot = FindFreeSpot();
        const CSpot* spot = CSpotTable::Find(CSpotDataRecord(wanted[i].record).Id());
        if (slot == nullptr || spot == nullptr) {
            continue;
        }
        // The set's sector becomes the owner; its unloading releases the slot through the owner
        // link.
        Assign(*slot, wanted[i].record, wanted[i].bucket->sector, spot->bankName);
    }
}

namespace {

// The scenaric bank of the world's spot slot whose key is the spot data record, once it is loaded.
void* LoadedSpotBank(const uint8_t* spotKey) {
    const World* world = GetWorldService().GetWorld();
    const SpotScenaricHooks& hooks = GetSpotScenaricHooks();
    if (world == nullptr || !world->spots || spotKey == nullptr) {
        return nullptr;
    }
    Spot* slot = world->spots->FindSpot(spotKey);
    void* bank = slot != nullptr ? slot->scenaricBank : nullptr;
    // The scenaric service is asked whether the bank is loaded, instead of testing the slot's
    // state. Without that hook the answer is null.
    if (bank == nullptr || hooks.isBankLoaded == nullptr || !hooks.isBankLoaded(bank)) {
        return nullptr;
    }
    return bank;
}

}  // namespace

void* CSpot::FindCinematic(const uint8_t* spotKey, const char* name, void** outBank) {
    void* bank = LoadedSpotBank(spotKey);
    if (bank == nullptr) {
        return nullptr;
    }
    // Filled in as soon as the bank is found, so a caller can receive a bank although the
    // cinematic itself is null. It is left unwritten when there is no loaded bank.
    if (outBank != nullptr) {
        *outBank = bank;
    }
    const SpotScenaricHooks& hooks = GetSpotScenaricHooks();
    return hooks.findCinematic != nullptr ? hooks.findCinematic(bank, name) : nullptr;
}

bool CSpot::FindObjectMatrix(const uint8_t* spotKey, uint32_t code, const char* name, qvMathMatrix* out) {
    void* bank = LoadedSpotBank(spotKey);
    const SpotScenaricHooks& hooks = GetSpotScenaricHooks();
    // The tests run left to right, so the hook is called only with a loaded bank, a name and a
    // place for the result.
    return bank != nullptr && name != nullptr && out != nullptr && hooks.findObjectMatrix != nullptr &&
           hooks.findObjectMatrix(bank, code, name, out);
}

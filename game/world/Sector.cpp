/*
 * Carries one map sector through its life: a background read into a fixed arena, a stepwise
 * install, per-frame update and draw, and teardown. Load starts the read, OnBankLoaded opens the
 * bank, and OnOpen leads to RequestInstall, which posts the sector itself as a job. The jobs and
 * the frame meet through two atomics: state says what the sector can be used for, and jobStep says
 * which install step comes next, 0 meaning none. Unload first waits out reads and jobs, then takes
 * things down, with the bank's memory last because installed pieces were built from it.
 */
#include "world/Sector.h"

#include <cstdio>
#include <cstring>

#include "audio/GSAmbiance.h"
#include "data/GSFile.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "world/CSpot.h"
#include "world/CWorldPosTracker.h"
#include "world/Heightmap.h"
#include "world/WorldLevel.h"
#include "world/WorldRenderScene.h"

bool FormatLevelPath(char* out, size_t size, const char* relativePath) {
    const int n = snprintf(out, size, "%sLevel\\%s\\%s.bnk", GetFileService().GetDataRoot(), WorldLevelName(),
                           relativePath);
    // snprintf returns the length the whole path needs without its terminator, so a result equal
    // to size was already cut. With size 8, a 7-character path passes and an 8-character one
    // fails.
    return n > 0 && static_cast<size_t>(n) < size;
}

// The arena is allocated once and reused by each Load. If the allocation fails the object still
// exists, but Load finds no arena and ends in kSectorNoBank.
Sector::Sector() {
    arena = static_cast<uint8_t*>(qvMemGetGlobalHeap().Alloc(kSectorArenaSize, 16));
    if (arena == nullptr) {
        QV_LOG_ERR(g_gameLibrary, "Sector::Sector: no memory for the kSectorArenaSize=%u arena", kSectorArenaSize);
    }
    heightmap = MakeWorldHeightmap(kWorldHeightmapSector);
}

Sector::~Sector() {
    Unload();
    // RemoveDependant moves the head on, so the loop ends. It also clears each dependant's sector
    // pointer, which would otherwise outlive this object.
    while (dependants != nullptr) {
        RemoveDependant(dependants);
    }
    if (arena != nullptr) {
        qvMemFree(arena);
    }
}

void Sector::Load(const char* sectorName, const char* relativePath, float areaOriginX, float areaOriginZ,
                  float originX, float originZ, float cell, int32_t loadParameter, WorldLevel* worldLevel) {
    snprintf(name, sizeof name, "%s", sectorName);
    sectorOrigin = qvMathVec{originX, 0.0f, originZ, 1.0f};
    cellSize = cell;
    level = worldLevel;
    char path[kFileRequestPathSize];
    // A bank that is already open counts as requested, so no second read is started over the arena
    // it may be using.
    bool requested = IsOpen();
    if (!requested && arena != nullptr && FormatLevelPath(path, sizeof path, relativePath)) {
        GSBankFile::Unload();
        // The loader gets the address of data already pointing at the arena, with the arena size
        // as the limit; notOwned marks the memory as not the bank's own to free.
        data = arena;
        notOwned = 1;
        allocator = &qvMemGetGlobalHeap();
        requested = GetFileService().LoadFileAsync(allocator, path, &data, &size, &Sector::OnBankLoaded,
                                                   reinterpret_cast<uintptr_t>(this),
                                                   kSectorArenaSize, "Sector");
        if (!requested) {
            // Without a read, data must not keep pointing at the arena as if a bank were there.
            data = nullptr;
        }
    }
    if (!requested) {
        state = kSectorNoBank;
        return;
    }
    if (heightmap) {
        heightmap->SetSource(name, areaOriginX, areaOriginZ, originX, originZ, cell, loadParameter);
    }
    state = kSectorLoading;
}

// A non-zero jobStep means an install is under way, and the call is ignored. jobStep is set to 1
// before posting, since a worker may start the first job at once. The postings are identical: each
// runs whatever step jobStep names, so they must run one at a time.
void Sector::RequestInstall() {
    if (jobStep.load() != 0) {
        return;
    }
    jobStep = 1;
    GApplication* app = GetApplication();
    if (app == nullptr) {
        // No worker: the steps run here, one after the other.
        for (int32_t i = 0; i < kSectorInstallSteps; ++i) {
            InstallStep();
        }
        return;
    }
    for (int32_t i = 0; i < kSectorInstallSteps; ++i) {
        if (app->PostJob(this)) {
            ++installsPosted;
        } else {
            QV_LOG_ERR(g_gameLibrary, "Sector::RequestInstall(%s): install step %d not queued", name, i + 1);
        }
    }
}

// One call does one step and stores the next. If the height map fails in step 1, step 2 finds no
// terrain and sets jobStep to 0, and the third posting then lands in the default case, which turns
// loading into empty.
void Sector::InstallStep() {
    const bool terrain = heightmap && heightmap->IsInstalled();
    switch (jobStep.load()) {
    case 1: {
        // The origin is read once so that the height map and the content are placed against the
        // same value.
        const qvMathVec current = CWorldPosTracker::GetOrigin();
        if (heightmap && heightmap->Install(*this, current, sectorOrigin.x, sectorOrigin.z, cellSize)) {
            content.Install(*this, sectorOrigin, current, heightmap.get(), level ? &level->common[0].bounds : nullptr,
                            level ? &level->common[0] : nullptr);
        }
        jobStep = 2;
        break;
    }
    case 2:
        if (terrain) {
            content.InstallPhysics(*this, sectorOrigin);
            heightmap->CopyMaterialToThird();
            content.InitActors(*this);
        }
        jobStep = terrain ? 3 : 0;
        break;
    case 3:
        if (terrain) {
            RegisterGround();
            CSpotSet::Install(spotSet, spotSetSize, this);
            AddAmbianceZones();
            // The state changes before the dependants are told, so IsInstalled is already true
            // inside their callbacks.
            state = kSectorInstalled;
            // The mutex is not recursive and is held during the callbacks, so OnSectorInstalled
            // must not add or remove a dependant of this sector.
            std::lock_guard<std::mutex> hold(dependantsMutex);
            for (SectorDependant* d = dependants; d != nullptr; d = d->next) {
                d->OnSectorInstalled();
            }
        } else {
            state = kSectorEmpty;
        }
        jobStep = 0;
        break;
    default:
        // A posting left over from an install that already ended (the heightmap failed at step 2).
        if (!terrain && state.load() == kSectorLoading) {
            state = kSectorEmpty;
        }
        break;
    }
}

void Sector::Update(float dt, float t, const qvMathVec& camera) {
    if (!IsInstalled()) {
        return;
    }
    if (heightmap) {
        heightmap->Update(GetWorldRenderCamera());
    }
    content.UpdateVisibility(camera);
    content.UpdateActors(dt, t);
}

int32_t Sector::Draw(const qvMathVec& camera) {
    if (!IsInstalled()) {
        return 0;
    }
    const int32_t entries = content.Draw(camera);
    // Without a render scene nothing is submitted, yet the count from content.Draw is still
    // returned.
    if (qvRenderScene* scene = GetWorldRenderScene()) {
        if (heightmap) {
            heightmap->Submit(*scene);
        }
        content.Submit(*scene);
    }
    return entries;
}

void Sector::Unload() {
    if (state.load() == kSectorLoading && jobStep.load() == 0) {
        GetFileService().WaitPendingLoads();  // the read into the arena must end before it is reused
    }
    // This check follows the wait for reads because a read that finishes there can open the bank
    // and post the install jobs.
    if (jobStep.load() != 0 && GetApplication() != nullptr) {
        GetApplication()->WaitJobs(false);
    }
    {
        // The vehicles' ground test reads an installed sector's bank on the physics thread, under the
        // physics lock: once the sector is marked empty there, it no longer looks at what is torn down.
        qvSysMutexLock hold(GetPhysicsService().lock);
        state = kSectorEmpty;
    }
    // Dependants are told while the content and height map are still in place, though IsInstalled
    // is already false.
    for (SectorDependant* d = dependants; d != nullptr; d = d->next) {
        d->OnSectorUnloading();
    }
    parentArea = nullptr;
    areaLinked = 0;
    CSpotSet::Remove(spotSet, true);
    GetAmbianceService().RemoveZones(this);
    WithdrawGround();
    content.Uninstall();
    if (heightmap) {
        heightmap->Uninstall();
    }
    GSBankFile::Unload();
    size = 0;
    // Back to 0, or the next RequestInstall would return without doing anything.
    jobStep = 0;
    state = kSectorEmpty;
}

bool Sector::IsPhysicsReady() const {
    GServicePhysics& physics = GetPhysicsService();
    // groundKey is also written under this lock, so the test never sees it half changed.
    qvSysMutexLock hold(physics.lock);  // the worker posts the pieces, the frame withdraws them
    return physics.IsSectorCollisionReady(content.physicsEntries, groundKey);
}

// The sector's zone block (its bank's ambient-sound entry) marks where the kinds of place lie.
void Sector::AddAmbianceZones() {
    uint32_t blockSize = 0;
    const uint8_t* block = FindFirst(kSectorAmbianceKind, kSectorAmbianceType, &blockSize);
    if (block != nullptr) {
        // The zones are filed under this sector's pointer, the same key Unload passes to
        // RemoveZones.
        GetAmbianceService().AddZones(block, blockSize, this);
    }
}

// The installed height map becomes the ground of the sector's slot, and its heightfield is asked for.
void Sector::RegisterGround() {
    Heightmap* map = heightmap ? heightmap->GetTerrainMap() : nullptr;
    if (map == nullptr || slotIndex < 0 || slotIndex >= kTerrainSectorSlots) {
        return;
    }
    GetHeightmapTerrain().SetSectorMap(slotIndex, map);
    groundRegistered = 1;
    // Converting to the base pointer before the integer cast matters: WithdrawGround derives its
    // key the same way, and the two must match for the cancel to find the request.
    const qvPhysTerrainMap* key = map;
    {
        qvSysMutexLock hold(GetPhysicsService().lock);
        groundKey = reinterpret_cast<uintptr_t>(key);
    }
    if (!GetPhysicsService().RequestHeightfield(reinterpret_cast<uintptr_t>(key))) {
        QV_LOG_ERR(g_gameLibrary, "Sector::RegisterGround(%s): the heightfield was not requested", name);
    }
}

// Before the height map goes: the heightfield is withdrawn first (the physics step reads its samples),
// then the slot's ground.
void Sector::WithdrawGround() {
    if (!groundRegistered) {
        return;
    }
    groundRegistered = 0;
    // The key is worked out again from the map, so this must run before the height map is
    // uninstalled, and slotIndex must still be the one used at registration.
    Heightmap* map = heightmap ? heightmap->GetTerrainMap() : nullptr;
    const qvPhysTerrainMap* key = map;
    GetPhysicsService().CancelHeightfield(reinterpret_cast<uintptr_t>(key));
    {
        qvSysMutexLock hold(GetPhysicsService().lock);
        groundKey = 0;
    }
    GetHeightmapTerrain().SetSectorMap(slotIndex, nullptr);
}

// Returns 0 when there is no height map, which a caller cannot tell from ground at height 0.
float Sector::GetHeight(const qvMathVec& position) const {
    return heightmap ? heightmap->GetHeight(position) : 0.0f;
}

// The height map is rebased to the new absolute origin, while the content is moved by the
// difference.
void Sector::OnOriginShift(qvMathVec* shift, qvMathVec*, qvMathVec* newOrigin) {
    if (heightmap) {
        heightmap->Rebase(*newOrigin);
    }
    content.Rebase(*shift);
}

// A dependant belongs to one sector at a time, so one already linked is ignored. New ones go to
// the head: after adding A then B, B is told first. Joining an installed sector triggers no
// callback.
void Sector::AddDependant(SectorDependant* dependant) {
    if (dependant == nullptr || dependant->sector != nullptr) {
        return;
    }
    std::lock_guard<std::mutex> hold(dependantsMutex);
    dependant->sector = this;
    dependant->previous = nullptr;
    dependant->next = dependants;
    if (dependants != nullptr) {
        dependants->previous = dependant;
    }
    dependants = dependant;
}

void Sector::RemoveDependant(SectorDependant* dependant) {
    if (dependant == nullptr || dependant->sector != this) {
        return;
    }
    std::lock_guard<std::mutex> hold(dependantsMutex);
    // No previous link means the dependant is the head, so the list itself has to move on.
    if (dependant->previous != nullptr) {
        dependant->previous->next = dependant->next;
    } else {
        dependants = dependant->next;
    }
    if (dependant->next != nullptr) {
        dependant->next->previous = dependant->previous;
    }
    dependant->sector = nullptr;
    dependant->next = dependant->previous = nullptr;
}

void Sector::OnBankLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag) {
    GSFile& files = GetFileService();
    // Load passed this as a Sector pointer, so casting back to the same type is exact despite the
    // several base classes.
    auto* sector = reinterpret_cast<Sector*>(files.GetRequestUserData(request));
    if (sector != nullptr && status != nullptr && status->words[0] == kFileStatusCompleted && flag == 1) {
        const int code = sector->Open();
        if (code != QV_BANK_OK) {
            QV_LOG_ERR(g_gameLibrary, "Sector::OnBankLoaded(%s): the bank does not open (code %d)", sector->name, code);
            sector->GSBankFile::Unload();
            sector->state = kSectorEmpty;
        }
    }
    // The request is released whether or not the read or the opening succeeded.
    files.ReleaseRequest(request);
}

/*
 * Builds, steps and tears down the data around a single rigid-body world. Init sets up tyres,
 * vehicles, heightfields and sectors, creates the world, starts the thread if one is wanted, and
 * allows stepping only as its last act. Update then steps the world within the frame when there is
 * no physics thread, and otherwise leaves stepping to it. Term runs roughly the other way: it
 * stops the thread, frees the records under the physics lock and destroys the world near the end.
 * That lock is shared with the vehicles and the road phantoms.
 */
#include "physics/GServicePhysics.h"
#include "physics/PhysicsTuningPages.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "data/GSFile.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvPhys/qvPhysCollisionFilter.h"
#include "qvPhys/qvPhysContactEvents.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysRegistry.h"

namespace {

constexpr float kWorldGravity = -9.81f;
constexpr float kWorldBound = 80000.0f;  // the broad phase spans 160000 units a side
constexpr float kProbeHalfSize = 1.0f;
constexpr uint32_t kProbeFilterWord = 4;  // layer 4
constexpr float kCameraProbeRadius = 0.5f;
constexpr float kCameraProbeMass = 1.0f;
constexpr float kDefaultFriction = 0.5f;
constexpr float kDefaultRestitution = 0.4f;
constexpr const char* kTyreBankFormat = "%sPhysics/tires.bnk";
constexpr const char* kMechanismLibraryFormat = "%sPhysics/Library.dhk";
constexpr int kTyreBankPathSize = 512;

// Gives an array of default-constructed items, or null for a count of zero or less and for a
// failed allocation, so callers need only test the pointer. The block is aligned to at least 16
// bytes. It must go back through FreeArray with the same count.
template <typename T>
T* AllocArray(qvMemHeap& heap, int32_t count) {
    if (count <= 0) {
        return nullptr;
    }
    void* block = heap.Alloc(sizeof(T) * static_cast<size_t>(count), alignof(T) < 16 ? 16 : alignof(T));
    if (!block) {
        return nullptr;
    }
    T* items = static_cast<T*>(block);
    for (int32_t i = 0; i < count; ++i) {
        new (&items[i]) T();
    }
    return items;
}

// Destroys the items in reverse order and clears the caller's pointer, so a second call or an
// array that was never allocated does nothing. The count has to be the one that was constructed.
template <typename T>
void FreeArray(T*& items, int32_t count) {
    if (!items) {
        return;
    }
    for (int32_t i = count - 1; i >= 0; --i) {
        items[i].~T();
    }
    qvMemFree(items);
    items = nullptr;
}

}  // namespace

// Holds the reference made in CreateWorld. Term or DestroyWorld, whichever comes first, drops it
// and clears the pointer so that it is not released twice.
RbBody* cameraProbeBody = nullptr;

GServicePhysics& GetPhysicsService() {
    static GServicePhysics service;
    return service;
}

GServicePhysics::GServicePhysics() : thread("PhysThread"), lock("PhysicsLock") {
    for (StaticObjectSlot& slot : staticObjects) {
        slot.dataKey = 0;
        slot.inWorld = 0;
        slot.followsCollisionSwitch = 1;
    }
}

GServicePhysics::~GServicePhysics() {
    // A service that was never terminated still lets its thread go before its fields do.
    StopThread();
}

// The depth changes only after the mutex is held, so it needs no protection of its own.
void GServicePhysics::Lock() {
    lock.Lock();
    ++lockDepth;
    locked = 1;
}

// The flag is cleared before the mutex is let go, while this thread still owns it. In a nested
// hold the depth falls from 2 to 1 and the flag stays set; the test for a positive depth keeps the
// counter from going negative.
void GServicePhysics::Unlock() {
    if (lockDepth > 0 && --lockDepth == 0) {
        locked = 0;
    }
    lock.Unlock();
}

// Either value holds the player at the start, so only (0, 0) lets go.
void GServicePhysics::SetStartHold(uint8_t first, uint8_t second) {
    startHold[0] = first;
    startHold[1] = second;
    playerInputSource.startHeld = first != 0 || second != 0 ? 1 : 0;
}

void GServicePhysics::Progress(const char* label) {
    snprintf(progress, sizeof progress, ">>>> %s : %.1023s\n", GetName(), label);
}

// The tyre records of kind 11 and type 2 in bank order. A bank that cannot be read leaves none; a
// record too short for a tyre is refused, and records past the table's 16 are logged and left out.
bool GServicePhysics::InstallTyres() {
    tyreCount = 0;
    char path[kTyreBankPathSize];
    const char* root = GetFileService().GetDataRoot();
    snprintf(path, sizeof path, kTyreBankFormat, root);
    // A bank that is already open is used again without loading.
    if (!tyreBank.IsOpen() && !tyreBank.Load(path)) {
        qvLogInfo(g_qvPhys, "GServicePhysics::Init: no tyre bank %s", path);
        return false;
    }
    return CollectTyres();
}

// True means that this call loaded the file and its request was accepted. The request carries the
// block's address, so the service keeps the block until Term has unloaded the library and
// cancelled any pending load; a refused block is freed here.
bool GServicePhysics::RequestLibraryFile() {
    if (libraryFile) {
        return false;  // read once a run
    }
    char path[kTyreBankPathSize];
    snprintf(path, sizeof path, kMechanismLibraryFormat, GetFileService().GetDataRoot());
    if (!GetFileService().FileExists(path)) {
        qvLogInfo(g_qvPhys, "GServicePhysics::Init: no mechanism library %s", path);
        return false;
    }
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!GetFileService().LoadFile(path, &data, &size, nullptr, "Library.dhk") || !data) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics::Init: the mechanism library %s cannot be read", path);
        return false;
    }
    if (!RequestMechanismLibrary(reinterpret_cast<uintptr_t>(data), size)) {
        qvMemFree(data);
        return false;
    }
    libraryFile = data;
    libraryFileSize = size;
    return true;
}

// Stores pointers to the bank's records, not copies, so the entries hold only while the bank is
// loaded. True means the bank could be searched, even if it held no usable tyre.
bool GServicePhysics::CollectTyres() {
    tyreCount = 0;
    if (!tyreBank.IsOpen()) {
        return false;
    }
    int32_t surplus = 0;
    uint32_t size = 0;
    for (const uint8_t* data = tyreBank.FindFirst(kTyreBankKind, kTyreBankType, &size); data;
         data = tyreBank.FindNext(kTyreBankKind, kTyreBankType, &size)) {
        if (size < kTyreRecordSize) {
            QV_LOG_ERR(g_qvPhys, "GServicePhysics::Init: tyre record %d has %u bytes, kTyreRecordSize=%u", tyreCount,
                       size, static_cast<unsigned>(kTyreRecordSize));
            // The table index does not move for a refused record, so the accepted tyres stay
            // without gaps.
            continue;
        }
        if (tyreCount >= kPhysicsTyreCapacity) {
            // The search goes on past a full table just to count the rest: 19 good records leave
            // 16 in the table and 3 in the warning.
            ++surplus;
            continue;
        }
        tyres[tyreCount++] = data;
    }
    if (surplus > 0) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::Init: %d tyre records past kPhysicsTyreCapacity=%d left out", surplus,
                    kPhysicsTyreCapacity);
    }
    return true;
}

// A false return leaves what was already allocated in place. The table and its count are set
// before the arenas, so Term can walk the records after a failure halfway.
bool GServicePhysics::InstallVehicles() {
    vehicles = AllocArray<qvPhysVehicle>(globalHeap, kPhysicsVehicleCount);
    if (!vehicles) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics::Init: the %d vehicle records cannot be allocated", kPhysicsVehicleCount);
        return false;
    }
    vehicleCount = kPhysicsVehicleCount;
    qvPhysVehicle::fleet = vehicles;
    qvPhysVehicle::fleetCount = vehicleCount;
    ConnectVehicleSources();
    playerVehicle = nullptr;
    for (int32_t i = 0; i < vehicleCount; ++i) {
        vehicles[i].Reset();
        // The vehicles share the service's own mutex, so they must not outlive it.
        vehicles[i].physicsLock = &lock;
        if (!AllocateArrays(vehicles[i])) {
            QV_LOG_ERR(g_qvPhys, "GServicePhysics::Init: the arena of vehicle %d cannot be allocated", i);
            return false;
        }
    }
    return true;
}

bool GServicePhysics::InstallSectors() {
    for (StaticObjectSlot& slot : staticObjects) {
        slot.dataKey = 0;
        for (uint8_t& b : slot.sectorCell) {
            b = 0;
        }
    }
    ReserveCarSlots();
    sectors = AllocArray<SectorCollisionRecord>(globalHeap, kSectorRecordCount);
    if (!sectors) {
        return false;
    }
    // Set before the item lists are allocated, so that FreeSectorRecords knows how many records to
    // destroy if one of those allocations fails.
    sectorCount = kSectorRecordCount;
    for (int32_t i = 0; i < sectorCount; ++i) {
        // The allocation below receives only the record, so the capacity has to be in place first.
        sectors[i].capacity = kSectorItemCapacity;
        if (!AllocateSectorItems(sectors[i])) {
            return false;
        }
    }
    Progress("Road Sectors Creation");
    roadSectors = AllocArray<SectorCollisionRecord>(globalHeap, kRoadSectorRecordCount);
    if (!roadSectors) {
        return false;
    }
    roadSectorCount = kRoadSectorRecordCount;
    for (int32_t i = 0; i < roadSectorCount; ++i) {
        roadSectors[i].capacity = kSectorItemCapacity;
        if (!AllocateRoadSectorItems(roadSectors[i])) {
            return false;
        }
    }
    roadSectorsInWorld = 1;
    return true;
}

bool GServicePhysics::Init(GApplication* app) {
    GService::Init(app);
    // The origin tracker drops its primary listener at its Term; the service outlives a game, so a later
    // game in the same process would shift the origin without moving the physics world.
    RegisterAsOriginListener();
    worldCreated = 0;
    paused = 1;
    // Stays set until the end of Init, and a failed Init leaves it set, so stepping is not enabled
    // over half-built tables.
    steppingDisabled = 1;
    threadStopState = 0;
    disabled = false;
    Progress("Intall BEGIN");

    Progress("Install Tire models");
    // The result is ignored on purpose of the flow: a missing bank leaves the tyre table empty and
    // Init carries on.
    InstallTyres();

    Progress("Initialise Physics Cars");
    if (!InstallVehicles()) {
        return false;
    }
    Progress("HeightFields Creation");
    heightfieldsInWorld = 1;
    if (!CreateHeightfieldList()) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics::Init: the heightfield list cannot be allocated");
        return false;
    }
    Progress("Sectors Creation");
    if (!InstallSectors()) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics::Init: the sector records cannot be allocated");
        return false;
    }
    // The world has to exist before the thread is started further down.
    if (!CreateWorld()) {
        return false;
    }
    qvSysRegistry::AddMutex(&lock);

    activeThreadMode = physicsThreadMode;
    // Checked before the division below, which needs a positive frequency; 60 steps a second gives
    // a period of about 0.0167 s.
    if (physicsFrequency <= 0) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::Init: physics frequency %d, %d steps a second used", physicsFrequency,
                    kPhysicsDefaultFrequency);
        physicsFrequency = kPhysicsDefaultFrequency;
    }
    physicsPeriod = 1.0f / static_cast<float>(physicsFrequency);
    // A thread that is already running is kept. If a new one cannot start, the mode falls back to
    // off, which makes Update do the stepping.
    if (activeThreadMode != kPhysicsThreadOff && !thread.IsRunning() && !StartThread()) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::Init: \"PhysThread\" cannot start, the world steps in the frame");
        activeThreadMode = kPhysicsThreadOff;
    }
    // Both counts of each queue are cleared, so requests left from an earlier run are forgotten.
    for (auto* counts : {staticObjectQueue.counts, taggedObjectQueue.counts, roadMeshQueue.counts,
                         roadSectorQueue.counts, mechanismLibraryQueue.counts, heightfieldQueue.counts,
                         carInstallQueue.counts}) {
        counts[0] = counts[1] = 0;
    }
    PhysicsTuningRegisterPages();
    PhysicsMemoryPageRegister();
    if (debugInfo) {
        Progress("Init Render List");
        InitDebugRender();
    }
    Progress("Road Phantom Manager Creation");
    if (!roadPhantoms.Init(kRoadPhantomCapacity, kRoadPhantomListenerCapacity, &lock, staticObjectWord)) {
        return false;
    }
    // AllocArray would also return null for such a size, but here the log names the bad setting
    // instead of a failed allocation.
    if (memorySettings.mechanismTableSize <= 0) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics::Init: mechanism table size %d", memorySettings.mechanismTableSize);
        return false;
    }
    mechanisms = AllocArray<PhysMecha>(globalHeap, memorySettings.mechanismTableSize);
    debugRays = AllocArray<PhysicsDebugRay>(globalHeap, kDebugRayCapacity);
    if (!mechanisms || !debugRays) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics::Init: the mechanism table (%d) or the debug rays cannot be allocated",
                   memorySettings.mechanismTableSize);
        return false;
    }
    mechanismCount = memorySettings.mechanismTableSize;
    debugRayCount = 0;
    InitReplay();
    // Posted once the queues are empty: the first step loads it.
    Progress("Mechanism library");
    // The result is not checked, so a missing or unreadable library does not make Init fail.
    RequestLibraryFile();
    Progress("Intall FINISH");
    // Opened last, when the tables, queues and replay are ready for a step.
    steppingDisabled = 0;
    return true;
}

// A dt of exactly 0 is what marks the service as paused. Mechanisms are activated ahead of the
// step, and the debug tools run after it in both thread modes.
void GServicePhysics::Update(float dt, float t) {
    paused = dt == 0.0f ? 1 : 0;
    ++frameStamp;
    ActivateMechanisms();
    if (activeThreadMode == kPhysicsThreadOff) {
        StepFrame(dt, t);
    }
    RunDebugTools(dt);
}

// Logs its message once, then returns at once on later calls.
void GServicePhysics::StepVisualDebugger(float) {
    if (!remoteDebugger || visualDebuggerLogged) {
        return;
    }
    visualDebuggerLogged = true;
    qvLogInfo(g_qvPhys, "GServicePhysics::StepVisualDebugger: there is no visual debugger to advance");
}

// The item lists are raw blocks owned by the records, so they are freed before the records are
// destroyed. Both arguments are references and end up null and 0, and a null table is accepted.
void GServicePhysics::FreeSectorRecords(SectorCollisionRecord*& records, int32_t& count) {
    for (int32_t i = 0; records && i < count; ++i) {
        qvMemFree(records[i].items);
        records[i].items = nullptr;
        records[i].count = 0;
    }
    FreeArray(records, count);
    count = 0;
}

void GServicePhysics::Term() {
    SetStartHold(0, 0);
    raceFlag = 0;
    paused = 1;
    steppingDisabled = 1;
    // The thread goes first: no step may run while the records below are freed.
    if (activeThreadMode != kPhysicsThreadOff) {
        StopThread();
    } else if (frameStepCount > 0) {
        qvSysDebugPrint("Physics frame steps: %" PRIu64 " at %d a second\n", frameStepCount, physicsFrequency);
    }
    // Taken only after the thread has stopped: holding the lock while waiting for the thread could
    // leave a step stuck on it.
    Lock();
    trainer.state = kTrainerOff;
    trainer.ground = nullptr;  // the ground records go below
    SetTrainerRunning(false);
    replay.Term();
    if (cameraProbeBody) {
        cameraProbeBody->RemoveReference();
        cameraProbeBody = nullptr;
    }
    FreeArray(debugRays, kDebugRayCapacity);
    TermDebugRender();
    UnloadMechanismLibrary();
    // A load still waiting is identified by the file block's address, so it is cancelled before
    // that block is freed.
    CancelMechanismLibraryLoad(reinterpret_cast<uintptr_t>(libraryFile));
    qvMemFree(libraryFile);
    libraryFile = nullptr;
    libraryFileSize = 0;
    FreeArray(mechanisms, mechanismCount);
    mechanismCount = 0;
    roadPhantoms.Term();
    roadSectionViews.clear();
    for (StaticObjectSlot& slot : staticObjects) {
        if (slot.package.loaded) {
            qvPhysPackageUnload(slot.package);
        }
        slot.dataKey = 0;
        slot.ready = 0;
    }
    FreeSectorRecords(sectors, sectorCount);
    // A road sector that still has a key is released by that key while its record exists; the
    // records go just after.
    for (int32_t i = 0; roadSectors && i < roadSectorCount; ++i) {
        if (roadSectors[i].key) {
            ReleaseRoadSector(roadSectors[i].key);
        }
    }
    FreeSectorRecords(roadSectors, roadSectorCount);
    DestroyHeightfieldList();
    for (int32_t i = 0; vehicles && i < vehicleCount; ++i) {
        qvPhysVehicle& v = vehicles[i];
        if (v.chassisShape) {
            v.ReleaseBodies(nullptr);  // a car still installed lets go of its bodies before the world goes
        }
        // The counts are put back to fixed values before ReleaseMemory, whatever the last
        // installed car left in them.
        v.drivetrain.wheelCount = 4;
        v.drivetrain.axleCount = 3;
        v.countA = 2;
        v.countB = 2;
        v.ReleaseMemory();
    }
    // The shared fleet pointer is cleared only if it still refers to this table, and before the
    // table is freed, so it is not left dangling.
    if (qvPhysVehicle::fleet == vehicles) {
        qvPhysVehicle::fleet = nullptr;
        qvPhysVehicle::fleetCount = 0;
    }
    DisconnectVehicleSources();
    FreeArray(vehicles, vehicleCount);
    vehicleCount = 0;
    playerVehicle = nullptr;
    // The tyre table points into the bank, so its count is zeroed along with the unload.
    tyreBank.Unload();
    tyreCount = 0;
    // The records are gone by now; DestroyWorld takes the lock again for itself.
    Unlock();
    ReleaseGrounds();
    DestroyWorld();
    // The registry holds the mutex's address, and the entry stays until the last locked work in
    // this teardown is done.
    qvSysRegistry::RemoveMutex(&lock);
    paused = 0;
    GService::Term();
}

// An existing world is kept and counts as success, so a repeated call builds no second set of
// probes.
bool GServicePhysics::CreateWorld() {
    if (world) {
        QV_LOG_WARN(g_qvPhys, "GServicePhysics::CreateWorld: the world exists already");
        return true;
    }
    RbWorldDesc desc;
    desc.gravity = RbVec3{0.0f, kWorldGravity, 0.0f};
    desc.boundsMin = RbVec3{-kWorldBound, -kWorldBound, -kWorldBound};
    desc.boundsMax = RbVec3{kWorldBound, kWorldBound, kWorldBound};
    // A new world starts around the origin, so no earlier shift may carry over.
    for (float& f : broadPhaseShift) {
        f = 0.0f;
    }
    world = RbWorld::Create(desc);
    if (!world) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics::CreateWorld: the world was refused");
        return false;
    }
    // Held to the end of the function, so a thread that takes the lock finds the world with its
    // filter, listeners and probes in place.
    qvSysMutexLock hold(lock);
    collisionFilter = qvPhysCollisionFilter::Create();
    collisionFilter->SetGameLayerTable();
    world->SetCollisionFilter(collisionFilter);
    // Emptied before it is attached, so no contacts from an earlier world remain. The same object
    // serves as both listener and filter.
    vehicleContacts.Clear();
    world->SetContactListener(&vehicleContacts);
    world->SetContactFilter(&vehicleContacts);
    qvPhysInstallMaterialTable(&qvPhysDefaultMaterialTable());

    const RbVec3 probeMin{-kProbeHalfSize, -kProbeHalfSize, -kProbeHalfSize};
    const RbVec3 probeMax{kProbeHalfSize, kProbeHalfSize, kProbeHalfSize};
    groundProbe = RbPhantom::CreateAabb(probeMin, probeMax, kProbeFilterWord);
    vehicleProbe = RbPhantom::CreateAabb(probeMin, probeMax, kProbeFilterWord);
    world->AddPhantom(vehicleProbe);
    // The world now keeps this phantom alive and the service's pointer is only borrowed. The
    // ground probe is not added here, and its reference stays with the service.
    vehicleProbe->RemoveReference();

    const qvPhysWorldAccess access = WorldAccess();
    cameraProbeBody = PhysicsCreateSphereBody(access, kPhysMotionDynamic, cameraStart, kCameraProbeRadius,
                                              kCameraProbeMass, 0, kDefaultFriction, kDefaultRestitution, false);
    worldCreated = 1;
    return true;
}

// Each pointer is tested and then cleared, so this also works on a world that was only partly
// built and does nothing harmful when called twice.
void GServicePhysics::DestroyWorld() {
    qvSysMutexLock hold(lock);
    if (cameraProbeBody) {
        cameraProbeBody->RemoveReference();
        cameraProbeBody = nullptr;
    }
    if (groundProbe) {
        groundProbe->RemoveReference();
        groundProbe = nullptr;
    }
    // Cleared without a release, because the service gave up its reference when the world took the
    // phantom.
    vehicleProbe = nullptr;
    if (world) {
        RbWorld::Destroy(world);
    }
    world = nullptr;
    // The filter is released after the world that uses it has been destroyed.
    if (collisionFilter) {
        collisionFilter->RemoveReference();
        collisionFilter = nullptr;
    }
    worldCreated = 0;
}

#pragma once
// "Service : Physics": the rigid-body world and everything the game puts into it, stepped at a fixed
// period under "PhysicsLock", either by the service's own Update (mode 0) or by the thread "PhysThread"
// (modes 1 and 2). The main thread changes the world through the request queues, applied at the start
// of the next step, or takes the lock itself.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "data/GSBankFile.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GService.h"
#include "physics/PhysicsCarStatePool.h"
#include "physics/PhysicsClock.h"
#include "physics/PhysicsRequestQueue.h"
#include "physics/PhysicsStepPeers.h"
#include "physics/PhysicsTerrain.h"
#include "physics/PlayerInputSource.h"
#include "physics/ReplayRecorder.h"
#include "physics/RoadPhantomManager.h"
#include "physics/RoadSection.h"
#include "physics/SectorPhysicsEntries.h"
#include "qvPhysVehicle/qvPhysTyre.h"
#include "qvMath/qvMathTypes.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysFlatGround.h"
#include "qvPhys/qvPhysObject.h"
#include "qvPhys/qvPhysPackage.h"
#include "qvPhys/qvPhysCollectors.h"
#include "qvPhysVehicle/qvPhysCarRecord.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleContacts.h"
#include "frame/CWorldOriginListener.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysThread.h"
#include "qvDebug/CDebugGraph.h"
#include "physics/PhysicsCalibration.h"
#include "physics/PhysicsShuttle.h"
#include "physics/PhysicsTrainer.h"

class qvPhysCollisionFilter;
class qvRenderBatch;

// Who steps the world: 0 the service's own update (at most 5 steps a frame), 1 the thread "PhysThread",
// 2 that thread at time-critical priority.
enum GPhysicsThreadMode : int32_t {
    kPhysicsThreadOff = 0,
    kPhysicsThreadNormal = 1,
    kPhysicsThreadRealtime = 2,
};
constexpr int32_t kPhysicsDefaultFrequency = 100;  // steps per second

constexpr int32_t kPhysicsVehicleCount = 32;       // one per car-state slot
constexpr int32_t kPhysicsTyreCapacity = 16;
constexpr int32_t kTyreBankKind = 11;
constexpr int32_t kTyreBankType = 2;
constexpr int32_t kStaticObjectSlotCount = 64;
constexpr int32_t kSectorRecordCount = 14;
constexpr int32_t kRoadSectorRecordCount = 7;
constexpr int32_t kHeightfieldCount = 7;
constexpr int32_t kSectorItemCapacity = 256;
constexpr int32_t kDebugRayCapacity = 10000;
constexpr int32_t kStepHistorySize = 100;
constexpr int32_t kMaxStepsPerFrame = 5;           // mode 0 never catches up more than this
constexpr uint32_t kPhysicsThreadStack = 0x40000;  // 256 KiB
constexpr int32_t kRunModeQueueCapacity = 8;
constexpr int32_t kRunModeEmpty = 4;               // what an empty run-mode queue answers
constexpr float kTestGroundSize = 5000.0f;
constexpr uint32_t kStaticGeometryWord = 0x40020000;  // layer 0, group 1, bit 30
constexpr uint32_t kRoadSurfaceWord = 0x40020006;     // layer 6, group 1, bit 30

// Limits the world is built with; the full-visibility test raises them.
struct PhysicsMemorySettings {
    int32_t mechanismTableSize = 512;
    int32_t furtherLimit = 0x500000;
    int32_t furtherCount = 1;
};

// One package loaded from bank data: world objects, road meshes, display-model parts.
struct StaticObjectSlot {
    qvPhysPackage package;
    uintptr_t dataKey = 0;  // the bank data it was loaded from; 0 = free
    uint8_t inWorld = 0;
    uint8_t followsCollisionSwitch = 1;
    uint8_t ready = 0;
    char tag[8] = {};
    uint8_t sectorCell[4] = {};
};

// The bodies one streamed sector or road sector put into the world.
struct SectorCollisionItem {
    RbBody* body = nullptr;
    RbShape* shape = nullptr;
    RbBody* secondBody = nullptr;
};
struct SectorCollisionRecord {
    uintptr_t key = 0;  // 0 = free
    uint32_t size = 0;  // road sectors: the bytes of their road-section records from key
    uint32_t serial = 0;
    int32_t capacity = 0;
    int32_t count = 0;
    SectorCollisionItem* items = nullptr;
};

struct HeightfieldPair {
    RbShape* shape = nullptr;  // null = free pair
    RbBody* body = nullptr;
    qvPhysTerrainShape* terrain = nullptr;  // the shape's field, freed with the pair
};

struct PhysicsDebugRay {
    float values[4];
};

// Timing of the physics timer, shown by the tuning pages.
struct PhysicsTimingStats {
    float timerRegularity = 0.0f;
    float stepDuration = 0.0f;
    float stepDurationHistory[kStepHistorySize] = {};
    float stepDurationMean = 0.0f;
    std::atomic<uint64_t> stepCount{0};
};

class GServicePhysics : public GService, public CWorldOriginPrimaryListener {
public:
    GServicePhysics();
    ~GServicePhysics() override;

    const char* GetName() override { return "Service : Physics"; }
    // False when an allocation or the world creation fails: the start then stops.
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Term() override;

    void Lock();
    void Unlock();

    // Without the origin tracker: re-centres the broad phase on the streaming position; objects keep
    // their coordinates. Does nothing while the tracker owns the origin.
    void ShiftWorldOrigin(const qvMathVec& position);
    // The tracker moved the origin (called under the lock): everything in physics space moves
    // against it so world positions stay. shift holds the applied shift on return.
    bool OnOriginShift(qvMathVec* shift, qvMathVec* oldOrigin, qvMathVec* newOrigin) override;
    // Publishes the service as the tracker's primary listener again when none is (the tracker drops it
    // at its Term, the service lives on to the next game).
    void RegisterAsOriginListener();
    // Moves every body and phantom of the world by amount.
    static void ShiftKitWorld(RbWorld* target, const qvMathVec& amount);
    // Called by the frame loop while the remote debugger is on, with the lock held. There is no
    // visual debugger here: the call is logged once and never steps the world.
    void StepVisualDebugger(float dt);

    // Builds the rigid-body world once: gravity, bounds, the layer filter and its table, the two
    // probe phantoms and the camera probe body. A second call does nothing. False when refused.
    bool CreateWorld();
    // Releases what CreateWorld made (the world with everything in it, the probes and the filter).
    void DestroyWorld();
    qvPhysWorldAccess WorldAccess() { return qvPhysWorldAccess{world, &lock}; }

    // The tyre records of the open tyre bank, in bank order; false when the bank is not open.
    bool CollectTyres();

    // ---- the clock and the step ----
    static uint32_t PhysicsThreadMain(void* service);
    // One tick of the periodic timer.
    void OnPhysicsTimer();
    void Step(float dt, float t);
    void RunVehicleControllers(float dt, int32_t phase);
    // The step's car-to-car slipstream: each live car's drag from the wakes of the others.
    void SlipstreamPass();
    // Mode 0: the steps of one frame on the calling thread.
    void StepFrame(float dt, float t);
    // The thread's timer period and resolution in milliseconds for a frequency.
    static uint32_t TimerPeriodMs(int32_t frequency);
    static uint32_t TimerResolutionMs(int32_t frequency);
    // Sets the periods from the frequency and starts the tick afresh (done when the thread starts).
    void PrepareClock();

    // ---- request queues ----
    void ProcessRequests();
    // Once per frame, under the lock: the step's buffer becomes the posting one and the other way round.
    void FlipRequestBuffers();
    int32_t PostingBuffer() const { return 1 - requestIndex; }
    void CancelMechanismLibraryLoad(uintptr_t key);
    void CancelHeightfield(uintptr_t key);
    void RemoveListedObjects(RbWorld* list_world, RbWorldObject* const* list, int32_t count);

    // ---- posting and helpers; each posting answers whether the request was queued ----
    bool RequestStaticObjects(uintptr_t key, uint32_t size, int32_t x, int32_t z);
    bool RequestRoadMesh(uintptr_t key, uint32_t size, int32_t x, int32_t z);
    bool RequestRoadSector(uintptr_t key, uint32_t size);
    bool RequestMechanismLibrary(uintptr_t key, uint32_t size);
    bool RequestHeightfield(uintptr_t key);
    bool RequestTaggedObjects(StaticObjectSlot* slot, uintptr_t key, uint32_t size, const qvMathMatrix* matrix,
                              bool addToWorld);
    void ReleaseStaticObjects(uintptr_t key);
    void ReleaseRoadMesh(uintptr_t key);
    void ReleaseRoadSector(uintptr_t key);
    void ReleaseTaggedSlot(StaticObjectSlot* slot);
    void ReleaseSlotLocked(StaticObjectSlot* slot);
    void ReleaseSlot(StaticObjectSlot* slot);
    void ReleaseObjectSlot(uintptr_t key);
    void ReleaseRoadMeshSlot(uintptr_t key);
    void ClearRoadSector(uintptr_t key);
    void DisableStaticCollision();
    void EnableStaticCollision();
    void AddHeldBody(RbBody* body);
    void RemoveHeldBody(RbBody* body);
    void ReleaseTestGround();
    // A flat ground of half-width size at height value, in a fixed body (friction 1, the static
    // geometry word, kind 2) added to the world under the lock; null (logged) without a world or
    // with a size of 0 or less, or when all ground records are in use.
    RbBody* CreateGroundBox(float value, float size);
    // The ground of the physics trainer: size 5000, kept as testGround.
    RbBody* CreateTestGround(float value);
    // The flat ground under a point, or null.
    const qvPhysFlatGround* FlatGroundAt(float x, float z) const;
    bool AllocateSectorItems(SectorCollisionRecord& record);
    bool AllocateRoadSectorItems(SectorCollisionRecord& record);
    bool CreateHeightfieldList();
    void ReleaseHeightfield(HeightfieldPair& pair, RbWorld* inWorld);
    void DestroyHeightfieldList();
    int32_t GetPenetratingObjects(RbWorldObject* object, RbWorldObject** array, int32_t capacity);
    void AddAllMechanismsToWorld();
    PhysMecha* FindMechanism(uint32_t key1, uint32_t key2, uintptr_t ownerKey);
    PhysMecha* FindFreeMechanism();
    qvPhysVehicle* FindVehicleOfCarState(const qvPhysVehicle* carStateVehicle);
    qvPhysVehicle* FindFreeVehicle();
    void FreeVehicleSlot(qvPhysVehicle* vehicle);
    SectorCollisionRecord* FindRoadSector(uintptr_t key);  // key 0: the first free one
    SectorCollisionRecord* FindSector(uintptr_t key);
    StaticObjectSlot* FindStaticSlot(uintptr_t key);
    void ClearRecordedMarks();
    void MarkRecordedCars();
    void SetCollisionModeOfCars(uint8_t mode, float duration);

    // ---- terrain: heights, heightfields, vertical rays and casts (world positions in, world heights out;
    // kTerrainNoGround when nothing is found) ----
    // The sector height maps under a world position, without a lock; normalOut (may be null, left alone
    // when nothing is found) gets the cell's upward normal.
    float GetTerrainHeight(const qvMathVec& position, qvMathVec* normalOut) const;
    // The vehicles' terrain (their read-back and stabiliser work in physics space) and the origin their
    // world matrices add come from this service while it holds the vehicle records.
    void ConnectVehicleSources();
    void DisconnectVehicleSources();
    // GetTerrainHeight at a physics-space point, the height in physics space (kTerrainNoGround: none).
    float GetTerrainHeightPhysics(float x, float z, qvMathVec* normalOut) const;
    // A vertical ray through the world's road, object and mesh shapes, 1000 down and 1 up (or the other
    // way round) through the vehicle probe, which stays in the world.
    float CastVerticalRay(const qvMathVec& position, qvMathVec* normalOut, bool upwards);
    // The same through the ground probe, added and removed around the query; takeLock holds the lock
    // around the whole call.
    float CastGroundRay(const qvMathVec& position, qvMathVec* normalOut, bool upwards, bool takeLock);
    // CastGroundRay combined with the terrain: the terrain wins downwards when higher and less than 1
    // above the position, upwards when lower and less than 1 below it. hitOut: whether the ray hit.
    float GetGroundHeight(const qvMathVec& position, qvMathVec* normalOut, bool upwards, bool takeLock, bool* hitOut);
    // The vertical line through p (physics space) against one mesh body: 2000 down and 1 up, or 0.1 down
    // and 2000 up; the highest hit in physics space.
    float RayMeshHeight(RbWorldObject* object, const qvMathVec& p, qvMathVec* normalOut, bool upwards);
    // Triangles of the world-object and road meshes (kinds 2 and 3) meeting the world box: three world
    // vertices each (w 1), at most maxCount triangles; the count.
    int32_t GetMeshTrianglesInBox(const qvMathVec& boxMin, const qvMathVec& boxMax, qvMathVec* trianglesOut,
                                  int32_t maxCount);
    // The road-collision triangles (the road sectors' surfaces and the road meshes) meeting the world box:
    // their vertices (world, w 1), whole triangles only, at most `capacity` vertices; the vertices written.
    int32_t RoadTriangleQuery(qvMathVec* verticesOut, int32_t capacity, const qvMathVec& boxMin,
                              const qvMathVec& boxMax);
    int32_t GetOverlappingEntities(const qvMathVec& boxMin, const qvMathVec& boxMax, int32_t maxCount,
                                   RbWorldObject** ownersOut);
    // Closest points of a body's shape placed at `from` against the world: the nearest hit's fraction
    // along the body-to-`from` direction, kTerrainNoGround for none (or a body already at `from`).
    float CastShapeClosest(const qvMathVec& from, qvPhysPointHit* hitsOut, int32_t* inOutCount, RbBody* shapeObject);
    // The same with a temporary sphere of radius `size` (kind 0 is the only kind).
    float CastTemporaryShape(int32_t kind, float size, const qvMathVec& from, qvPhysPointHit* hitsOut,
                             int32_t* inOutCount, bool takeLock);
    // The closest hit of the segment (world positions): its fraction, kTerrainNoGround for none or for a
    // segment of length 0. filterWord 0 takes the system group's word; layerKind 1 its layer bits 3.
    float LinearCast(const qvMathVec& start, const qvMathVec& end, uint32_t filterWord, int32_t layerKind,
                     qvMathVec* normalOut);
    float CastRay(const qvMathVec& start, const qvMathVec& direction, float length, uint32_t filterWord,
                  qvMathVec* normalOut);
    // The parameter of the point's projection on the segment, 0 at start and 1 at end; 0 for a segment
    // of length 0.
    static float ProjectOnSegment(const qvMathVec& end, const qvMathVec& point, const qvMathVec& start);
    static qvMathVec Lerp(const qvMathVec& a, const qvMathVec& b, float t);

    // The step's side of a heightfield request: the key is the address of a sector height map that the
    // terrain world lists; any other key is refused (logged).
    bool AddHeightfield(uintptr_t key);
    bool CreateHeightfield(HeightfieldPair& pair, RbWorld* target, const qvMathVec& boxMin, const qvMathVec& boxMax,
                           const qvPhysTerrainMap* map, uint32_t filterWord, int32_t kind);
    void RemoveHeightfield(uintptr_t key);
    void AddHeightfieldsToWorld();
    void RemoveHeightfieldsFromWorld();
    HeightfieldPair* FindHeightfield(uintptr_t key);

    const PhysicsTerrainWorld* terrainWorld = nullptr;  // registered by the world service
    uint8_t lastCastHit = 0;                            // whether the last LinearCast hit
    // The HUD's telemetry panel shows while set; each press of the player's "TELEMETRY" action flips it,
    // at the first step after the press. Read by the main thread without the lock.
    std::atomic<uint8_t> telemetry{0};
    // Told of every origin shift after the physics world moved (the camera service moves its camera).
    void (*cameraShiftHook)(const qvMathVec& originChange) = nullptr;

    // ---- cars ----
    // Sets up the car state's vehicle and builds its bodies now, or queues the bodies for the step after
    // the next flip. Null, with a log line, when the car cannot be installed (no vehicle for its slot,
    // already queued, a set-up the row refuses, a full queue).
    qvPhysVehicle* InstallCar(const CarInstallDesc& desc, bool installNow);
    void UninstallCar(qvPhysCarRecord* carState);
    // The step's side of a queued install (lock held).
    void CompleteInstall(CarInstallDesc& desc);
    // Chooses the vehicle's front and rear tyre records (a vehicle above 3,500 kg takes record 5 for
    // both; otherwise the front takes record 0 and the rear none of its own) and copies into each wheel
    // the record of its axle: the rear one on the rear axle when it has one, else the front one.
    void AssignTyres(qvPhysVehicle& vehicle);
    // The bank's record for an axle (0 front, 1 rear) of the vehicle; record 0, with a log line, past
    // the bank's last.
    int32_t TyreIndexFor(const qvPhysVehicle& vehicle, int32_t axle);

    // ---- collision data of the vehicle banks ----
    // Loads a bank's collision package out of the world into one of the registration slots (the car's
    // bodies are built from it at install); null (logged) without a world, for data already
    // registered, with every slot taken, or for data the loader refuses.
    // ---- static collision (GServicePhysics_static.cpp): world objects and road meshes of the sectors,
    // tagged objects, model physics, the mechanism library and its instances ----
    // The step side of the static-object and road-mesh queues: the slot (the same one for data loaded
    // already), or StaticSlotsEnd() when no slot is free or the package is refused.
    StaticObjectSlot* LoadWorldObjects(uintptr_t data, uint32_t size, int32_t x, int32_t z);
    StaticObjectSlot* LoadRoadMeshes(uintptr_t data, uint32_t size, int32_t x, int32_t z);
    StaticObjectSlot* StaticSlotsEnd() { return staticObjects + kStaticObjectSlotCount; }
    // Reserves a slot and loads it now or through the tagged queue; null when the data has a slot
    // already, no slot is free, or the queue is full (the slot is freed again and the drop logged).
    StaticObjectSlot* AddTaggedObjects(uintptr_t data, uint32_t size, const char* tag, const qvMathMatrix* matrix,
                                       bool installNow, bool addToWorld);
    StaticObjectSlot* LoadTaggedObjects(StaticObjectSlot* slot, uint32_t size, const qvMathMatrix* matrix,
                                        bool addToWorld);
    // A physics data set (shapes keyed by 64-bit keys, read in place by their users) held in a slot of
    // its own, tagged "PHYSDATA": it loads nothing into the world. Null when the world is not ready, the
    // same data has a slot already or no slot is free.
    StaticObjectSlot* InstallPhysicsData(const uint8_t* data, uint32_t size);
    // A static physics object (a package) in a slot tagged "SCSTATIC": with a matrix and `placeNow` it is
    // loaded into the world at once, placed at the matrix (world coordinates); otherwise queued for the
    // physics thread. Null as AddTaggedObjects.
    StaticObjectSlot* InstallStaticObject(const uint8_t* data, uint32_t size, const qvMathMatrix* matrix, bool placeNow);
    // Under the lock, the slot's queued or placed object is taken out and the slot freed. Nothing when the
    // slot no longer holds `data` (the world was destroyed and the slot given to another since).
    void ReleaseStaticRecord(StaticObjectSlot* record, const uint8_t* data);
    // Loaded at once, out of the world; null when refused.
    StaticObjectSlot* LoadModelPhysics(uintptr_t data, uint32_t size);
    StaticObjectSlot* LoadRimModelPhysics(uintptr_t data, uint32_t size);
    bool LoadMechanismLibrary(uintptr_t data, uint32_t size);
    void UnloadMechanismLibrary();
    // Reads "Library.dhk" under the data root and posts it to the step; the bytes stay with the
    // service until Term. False when there is no such file or it cannot be read or posted.
    bool RequestLibraryFile();
    // Gives the library's definition the placement of the inverse of the matrix.
    void PlaceLibraryDefinition(const qvMathMatrix& matrix);
    void RemoveAllMechanisms();
    // The library's definition placed as an instance under the three keys; null without a library,
    // with the keys in use already, or with the table full.
    PhysMecha* CreateMechanism(uint32_t key1, uint32_t key2, uintptr_t ownerKey, const qvMathMatrix& matrix,
                               const qvMathVec& scale);
    bool RemoveMechanism(uint32_t key1, uint32_t key2, uintptr_t ownerKey);
    struct MechanismPlacement {
        uint32_t key1 = 0;
        uint32_t key2 = 0;
        qvMathMatrix matrix;
        float scale = 1.0f;  // without withScale: a uniform scale and a yaw
        float yaw = 0.0f;
    };
    void PlaceMechanisms(bool withScale, const MechanismPlacement* placements, int32_t count);
    void RemoveMechanisms(const MechanismPlacement* placements, int32_t count);
    // A placed object of a sector cell: its 8-character name (the first four characters are key1),
    // the placement entry that owns it, and its matrix in physics space with the scale in its axes.
    struct PlacedCollision {
        uint64_t key = 0;
        uintptr_t owner = 0;
        qvMathMatrix matrix;
    };
    // Each entry whose name is a mechanism of the library gets its instance (the others have no
    // collision of their own); answers the instances made.
    int32_t AddPlacedCollisions(const PlacedCollision* entries, int32_t count);
    bool RemovePlacedCollision(uint64_t key, uintptr_t owner);
    // The library holds a mechanism definition of this name (asked under the lock: the step loads it).
    bool IsLibraryMechanism(uint64_t name);
    // Update: the sectors' cells around the point of interest (the free camera, else the player's
    // car) place their mechanisms.
    void ActivateMechanisms();
    // Removes every static body, package in the world and road phantom from the world and adds it
    // again.
    void ReinsertWorldObjects();
    qvPhysObserver defaultObserver;  // given to every mechanism instance
    StaticObjectSlot* LoadSectorPackage(uintptr_t data, uint32_t size, int32_t x, int32_t z, bool roads);
    StaticObjectSlot* LoadDetachedPackage(uintptr_t data, uint32_t size, bool rims);
    void ReinsertVehiclePhantoms();
    const qvPhysMechanism* LibraryDefinition();
    void MechanismPostStep();
    // Loads the road-section records of a buffer (they stay in it; the buffer must outlive them) and
    // puts a road phantom around each; the number of sections given a phantom. Stops at the first
    // refused record.
    // Records met for the first time are brought from world units into physics space.
    int32_t LoadRoadSections(uint8_t* buffer, size_t size, uint32_t alignment);
    // The step side of the road-sector queue: a free road-sector record keyed by the road data
    // (RoadSectorData), whose road-section records are loaded (LoadRoadSections) and whose road-surface
    // bodies become fixed bodies of kind 1 on the road-surface word, in physics space, items of the
    // record (256 at most). False without a world, for no data, data that is no road sector or whose
    // first record is refused, or with every record taken (logged); data loaded already is not loaded
    // again.
    bool BuildRoadSector(uintptr_t data, uint32_t size);
    int32_t BuildRoadSurfaces(SectorCollisionRecord& record, const uint8_t* package, uint32_t size);
    // The phantoms and views of the road-section records lying in [data, data + size).
    void RemoveRoadSections(uintptr_t data, uint32_t size);
    // The loaded records, and the road surfaces held out of the world, follow the physics world through
    // an origin shift (amount: what physics positions change by).
    void ShiftRoadSections(const qvMathVec& amount);
    // A streamed sector's physics entries posted to the queues (its world objects, road meshes and
    // road sector); false without a world or when a posting was dropped (logged). UninstallSectorCollision withdraws
    // them or releases what they loaded; the data must stay until then.
    bool InstallSectorCollision(const SectorPhysicsEntries& entries);
    void UninstallSectorCollision(const SectorPhysicsEntries& entries);
    // Whether the step has taken each of a sector's pieces (its entries and the heightfield of its height
    // map, 0: none): held ready, or refused (logged, its slot freed). False while one still waits in a
    // queue or is held without being ready; true without a world (no step would take them). Takes the
    // lock.
    bool IsSectorCollisionReady(const SectorPhysicsEntries& entries, uintptr_t heightfieldKey);
    static constexpr float kSectorCellSize = 768.0f;  // the world's sector grid

    qvPhysPackage* AddCarCollision(const uint8_t* data, uint32_t size);
    void RemoveCarCollision(qvPhysPackage* registration);

    // ---- instant replay ----
    // At the end of Init: the recorder, when replays are recorded.
    void InitReplay();
    // Driving begins: the recorded cars marked, the recorder laid out for them and recording.
    void BeginReplayRecording();
    // Driving ends: nothing recorded, no capacity.
    void EndReplayRecording();
    // Each step before the recording: begins or ends it with the player's car in the world.
    void FollowDriving();
    // The replay player's command handler: a command of the replay movie ("rpin", "rpou", "slow",
    // "strt", "swca", "rqre", "play", "quit"; its first four characters, the first most significant,
    // a shorter text zero-filled) handed to the recorder; true when the recorder takes it. The game
    // mechanics hand their modes' movie commands here.
    bool HandleReplayCommand(const char* command);

    // ---- the debug page (GServicePhysics_debug.cpp) ----
    // Each frame while the page is on and debugInfo made the batches: the world into "Phys", the
    // player car's overlays into "Phys2D", the report under the camera's line of sight.
    void Draw() override;
    // Prints what the camera's line of sight hits first and where, and highlights its body.
    void ReportCollision(qvRenderBatch* renderBatch);
    // The bodies of one road-sector record in near-white.
    void DrawRoadSector(const SectorCollisionRecord& record);
    // A segment for the page to draw in red this frame; false when the list is full.
    bool AddDebugRay(const qvMathVec& from, const qvMathVec& to);
    // "Phys", "Phys2D" and the debug graph, made when debugInfo is on; false when a batch is missing.
    bool InitDebugRender();
    // Takes every batch back from the renderer's lists, then frees it: none outlives the service.
    void TermDebugRender();
    // The engine page's torque graph: its line batch, made on first use (null when it cannot be made;
    // one attempt until Term).
    qvRenderBatch* TorqueGraphBatch();
    // Hands a drawn batch to the renderer for this frame (nothing without the game's post hook).
    void PostDebugBatch(qvRenderBatch* batch);
    // The memory page: the program's heap, the two physics heaps, their block counts and the mechanism
    // table, in kilobytes ("Ko").
    void DrawMemoryStatistics();
    // The memory page's action in the debug library's pages: keeps the frame it ran and prints the page.
    void ShowMemoryPage();

    // ---- the physics trainer and the debug tools of Update (GServicePhysics_trainer.cpp) ----
    // The trainer on the player's car: it goes to the test spot; StopTrainer brings it back.
    void StartTrainer();
    void StopTrainer();
    // The database's car-pack rows naming the car: how many, and the n-th (null past the last).
    int32_t CountCarsOfPack(int32_t id);
    const uint8_t* GetCarOfPack(int32_t id, int32_t n);
    // One frame of the trainer, under the lock: its menu, its state and the command when idle.
    void TrainerFrame();
    // The trainer, the device calibration and the key chord, once a frame from Update.
    void RunDebugTools(float dt);
    // While a vehicle placed far from the physics origin keeps its warning running, the frame shows it
    // on the debug text.
    void ShowPhysicsWarning();
    PhysicsTrainer trainer;
    // The shuttle between two places; each frame from the debug tools, under the lock.
    PhysicsShuttle shuttle;
    // Records the player's car's place as the shuttle's place 0 (A) or 1 (B); false without a car.
    bool RecordShuttlePlace(int32_t which);
    void ShuttleFrame();

    // ---- the driving-device calibration (GServicePhysics_calibration.cpp) ----
    // Starts the calibration from its first state; it runs each frame until its file is written.
    void RequestCalibration();
    // One frame of the calibration; nothing without a keyboard.
    void CalibrateDevices(float dt);
    // "DevicePCNew.ini" from the bindings of the calibrated actions; false (logged) when not written.
    bool WriteCalibration();
    // The driving action table: the first player's actions.
    qvDevAction* DrivingAction(int32_t index) const;
    int32_t DrivingActionCount() const;
    uint8_t calibrationRequested = 0;
    PhysicsCalibration calibration;

    // ---- run mode ----
    int32_t GetQueuedRunMode();
    void QueueRunMode(int32_t mode);
    void UpdateRunMode();

    // ---- configuration, set by the commands before Init ----
    int32_t physicsThreadMode = kPhysicsThreadOff;
    int32_t physicsFrequency = kPhysicsDefaultFrequency;
    bool remoteDebugger = false;  // "REMOTEDEBUGGER"
    bool debugInfo = false;       // "PHYSICSDEBUGINFO"
    PhysicsMemorySettings memorySettings;

    // ---- the service record ----
    GSBankFile tyreBank;
    int32_t vehicleCount = 0;
    qvPhysVehicle* vehicles = nullptr;
    qvPhysVehicle* playerVehicle = nullptr;
    // The player's driving options, given to the player's car at its install (the player data keeps
    // them up to date).
    qvPhysDrivingOptions playerDrivingOptions;
    PhysicsCarStatePool* carStatePool = nullptr;  // registered by the car-state service
    PlayerInputSource playerInputSource;  // the player's controller, handed out as playerInput
    VehicleController* playerInput = &playerInputSource;
    uint32_t nextNetworkId = 1;
    qvPhysCarRecord* dictionaryHead = nullptr;
    int32_t dictionaryCount = 0;
    SectorCollisionRecord* roadSectors = nullptr;
    int32_t roadSectorCount = 0;
    uint8_t roadSectorsInWorld = 0;
    uint32_t roadSectorSerial = 0;  // the serial of the last road sector built
    SectorCollisionRecord* sectors = nullptr;
    int32_t sectorCount = 0;
    HeightfieldPair* heightfields = nullptr;
    int32_t heightfieldCount = 0;
    uint8_t heightfieldsInWorld = 0;
    StaticObjectSlot staticObjects[kStaticObjectSlotCount];
    qvPhysPackage mechanismLibrary;
    uintptr_t mechanismLibraryKey = 0;
    uint8_t* libraryFile = nullptr;  // the bytes of "Library.dhk", from the global heap
    uint32_t libraryFileSize = 0;
    PhysMecha* mechanisms = nullptr;
    int32_t mechanismCount = 0;
    uint8_t staticCollisionEnabled = 1;
    int32_t requestIndex = 0;
    PhysicsRequestQueue<PhysicsRequest> staticObjectQueue;
    PhysicsRequestQueue<PhysicsRequest> taggedObjectQueue;
    PhysicsRequestQueue<PhysicsRequest> roadMeshQueue;
    PhysicsRequestQueue<PhysicsRequest> roadSectorQueue;
    PhysicsRequestQueue<PhysicsRequest> mechanismLibraryQueue;
    PhysicsRequestQueue<PhysicsRequest> heightfieldQueue;
    PhysicsRequestQueue<CarInstallDesc> carInstallQueue;
    RbBody* testGround = nullptr;
    static constexpr int32_t kMaxGrounds = 4;
    struct GroundRecord {
        qvPhysFlatGround* field = nullptr;
        RbBody* body = nullptr;
    };
    GroundRecord grounds[kMaxGrounds];
    void ReleaseGrounds();
    RoadPhantomManager roadPhantoms;
    // The sections LoadRoadSections read, in load order, for the debug page's road view.
    std::vector<RoadSection> roadSectionViews;
    RbPhantom* groundProbe = nullptr;   // out of the world
    RbPhantom* vehicleProbe = nullptr;  // in the world
    qvPhysCollisionFilter* collisionFilter = nullptr;
    qvPhysVehicleContactListener vehicleContacts;  // the chassis impacts of each world step
    RbWorld* world = nullptr;
    int32_t systemGroup = 1;
    uint8_t debugPageOn = 0;
    uint8_t collisionReportOn = 0;
    int32_t collisionReportCount = 0;
    std::atomic<uint8_t> frozen{0};
    std::atomic<uint8_t> paused{0};
    std::atomic<uint8_t> steppingDisabled{1};
    std::atomic<int32_t> threadStopState{0};
    uint8_t forceControlMode3 = 0;
    uint8_t forceControlMode2 = 0;
    uint8_t worldCreated = 0;
    uint8_t forceFeedbackEnabled = 0;
    uint8_t freeRide = 0;  // set while a free-driving mode (FREE RIDE, TestCar) runs
    // The start of a challenge: while either start-hold flag is set the player's car is held at its grid
    // place (the mechanics set both while the HUD and the world get ready, and keep the second through
    // the 3-2-1-go; the mode clears both at its "go"). The race flag is up while the run goes.
    void SetStartHold(uint8_t first, uint8_t second);
    std::atomic<uint8_t> startHold[2] = {};
    std::atomic<uint8_t> raceFlag{0};
    float broadPhaseShift[4] = {};
    int32_t tyreCount = 0;
    const uint8_t* tyres[kPhysicsTyreCapacity] = {};  // stored records; qvPhysTyreDecode reads one
    qvMemHeap physicsHeap;
    qvMemHeap mechaHeap;
    qvMemHeap globalHeap;
    qvSysThread thread;
    qvSysMutex lock;
    // The lock's in-use flag: raised by Lock, lowered by the Unlock that lets the lock go (a thread that
    // locks again inside its own hold keeps it raised until its outermost Unlock).
    std::atomic<uint8_t> locked{0};
    int32_t lockDepth = 0;  // Lock calls of the holding thread not yet unlocked; changed under the lock
    uint32_t featureFlags = 0x200;
    uint32_t staticObjectWord = kStaticGeometryWord;
    uint32_t roadSurfaceWord = kRoadSurfaceWord;
    int32_t recordedCount = 0;
    int32_t lastFoundMechanism = -1;
    int32_t lastFreeMechanism = -1;
    PhysicsDebugRay* debugRays = nullptr;  // segments: two records each
    int32_t debugRayCount = 0;
    qvRenderBatch* debugBatch = nullptr;    // "Phys"
    qvRenderBatch* debugBatch2D = nullptr;  // "Phys2D"
    qvRenderBatch* torqueGraphBatch = nullptr;  // "PhysTorque"
    bool torqueGraphTried = false;
    CDebugGraph debugGraph;
    // Where the renderer takes the batches once drawn, where it gives them back (every time one was
    // posted and not drawn yet), and the material they draw with; set by the game (without them the
    // page fills the batches and nothing shows).
    void (*debugBatchPost)(qvRenderBatch* batch) = nullptr;
    void (*debugBatchWithdraw)(qvRenderBatch* batch) = nullptr;
    uint32_t frameStamp = 0;        // advanced by every Update
    uint32_t memoryPageStamp = 0;   // the frame the memory page last ran
    uint8_t* (*debugBatchMaterial)() = nullptr;
    uint8_t debugAlpha = 64;  // the camera collision object's alpha
    uint32_t contactQueryCounter = 0;
    qvMathVec cameraStart;  // where the camera probe starts: the camera's position when the world is made
    char progress[1100] = {};  // the prefix, at most 1023 characters of label, the line end

    // ---- the clock ----
    int32_t activeThreadMode = kPhysicsThreadOff;  // the mode Init chose; Update and Term use it
    float physicsPeriod = 1.0f / kPhysicsDefaultFrequency;
    float timerPeriod = 1.0f / 90.0f;
    float timerFrequency = 90.0f;
    PhysicsTimingStats timing;
    uint64_t frameStepCount = 0;      // steps run by the frames (mode 0)
    char stepThreadName[16] = {};     // the system's name of the thread that ran the timer
    uint64_t threadStartCounter = 0;  // the clock's counter when the thread started
    std::atomic<bool> tickRunning{false};  // the timer callback's re-entrancy guard
    uint32_t previousTickMs = 0;
    uint64_t previousCounter = 0;
    bool counterStarted = false;
    uint64_t counterFrequency = 0;
    PhysicsClock* clock = &GetSteadyPhysicsClock();
    PhysicsStepPeers* peers = &GetDefaultPhysicsStepPeers();
    ReplayRecorder replay;
    bool previousGroundOk = true;

    // ---- run mode ----
    std::mutex runModeMutex;
    int32_t runMode = 0;
    int32_t runModeQueue[kRunModeQueueCapacity] = {};
    int32_t runModeCount = 0;
    int32_t lastQueuedRunMode = -1;
    bool vehiclesHeld = false;

private:
    void Progress(const char* label);
    bool InstallTyres();
    bool InstallVehicles();
    bool AllocateArrays(qvPhysVehicle& vehicle);
    void BuildInstalledBodies(const CarInstallDesc& desc, qvPhysVehicle& vehicle);
    void ApplyEngineValues(const CarInstallDesc& desc, qvPhysVehicle& vehicle);
    bool IsQueued(const qvPhysCarRecord* carState);
    bool InstallSectors();
    void ReserveCarSlots();  // at Init: each slot ready for a car's collision package (no allocation)
    bool StartThread();
    void StopThread();
    bool IsStepping(const qvPhysVehicle& vehicle) const;
    // The installed car of the local player's controls (the car state's control source 1, index 0).
    bool IsPlayersCar(const qvPhysVehicle& vehicle);
    qvPhysVehicle* FindPlayersCar();  // null when none is installed
    void FreeSectorRecords(SectorCollisionRecord*& records, int32_t& count);
    // Triangles of the mesh bodies whose owner kind `accept` takes, meeting the world box (three world
    // vertices each, at most maxCount triangles); the count.
    int32_t MeshTrianglesInBox(const qvMathVec& boxMin, const qvMathVec& boxMax, qvMathVec* trianglesOut,
                               int32_t maxCount, bool (*accept)(int32_t kind));
    void RunSubStep(float dt, float t, bool& groundOk);
    // Flips the telemetry switch when the player pressed its action since the last step.
    void TakeTelemetryPress();
    void VehiclePass(float dt, float t, const qvPhysVehicle* playersCar);
    void ReadBackPass();
    template <typename Entry, typename Handler>
    void WorkOff(PhysicsRequestQueue<Entry>& queue, Handler handler);
    bool Post(PhysicsRequestQueue<PhysicsRequest>& queue, const char* kind, const PhysicsRequest& request);
    bool WithdrawRequest(PhysicsRequestQueue<PhysicsRequest>& queue, uintptr_t key, bool clearKey);
    // An active entry with this key in either buffer (under the lock).
    bool IsRequestWaiting(PhysicsRequestQueue<PhysicsRequest>& queue, uintptr_t key);

    void DrawDebugRays(qvRenderBatch& batch);
    void DrawShapeProbe(qvRenderBatch& batch);
    void DrawWorldBodies(qvRenderBatch& batch);
    void DrawVehicleDebug(qvPhysVehicle& vehicle, qvRenderBatch& batch);
    void DrawReplayPaths(qvRenderBatch& batch);
    // The player's car's dynamics page (its suspension page in the tuning pages' suspension mode).
    void DrawVehicleOverlay(qvRenderBatch& batch);
    void DescribeBody(const RbBody* body);
    void SetTrainerRunning(bool on);
    void ReadTrainerCar();
    void PlaceTrainerCar();
    void TrainerPrintMenu();
    void TrainerAddRecord(bool pack);
    bool TrainerNextCar();
    bool TrainerNextPack();
    void TrainerStartTest(int32_t state, int32_t next);
    void TrainerRunCommand();
    void TrainerAccelerationResult();
    void TrainerBrakingResult();
    void TrainerDragAdjust();
    void DebugKeyChord();

    bool visualDebuggerLogged = false;
};

// The dynamic sphere made with the world, read by the cameras; not in the world.
extern RbBody* cameraProbeBody;

GServicePhysics& GetPhysicsService();

#pragma once
// The traffic pool: adds and removes AI vehicles around the player.
// Paused until the game starts; while paused its update adds no vehicles. It holds the road-data cache.

#include <cstdint>

#include "ai/AiSpawnRequest.h"
#include "ai/AiTrafficTemplates.h"
#include "ai/CAiVehicle.h"
#include "qvMath/qvMathTypes.h"
#include "world/CRoadPos.h"
#include "world/RoadDataCache.h"

class CarState;
class CRoadGraph;

// The category lists the AI reads by kind: list k holds the vehicles of kind k (0 to 8).
constexpr int32_t kAiListCapacity = 16;
constexpr int32_t kAiListOpponents = 3;
constexpr int32_t kAiListScenaric = 7;  // the scenaric cars (VEH_PLAYER_GUIDED)
constexpr int32_t kAiKindListCount = 9;
// The 34 category lists: by kind (0 to 8), behaviour (9 + 0..4), plan (14 + 0..8), navigation
// (23 + 0..3), locomotion (27 + 0..2), made from a model template or not (30, 31), and for traffic with a
// car, owned here or by another player (32, 33).
constexpr int32_t kAiListCount = 34;
constexpr int32_t kAiListBehaviorFirst = 9;
constexpr int32_t kAiListPlanFirst = 14;
constexpr int32_t kAiListNavigationFirst = 23;
constexpr int32_t kAiListLocomotionFirst = 27;
constexpr int32_t kAiListTemplateCars = 30;
constexpr int32_t kAiListOtherCars = 31;
constexpr int32_t kAiListOwnedTraffic = 32;
constexpr int32_t kAiListRemoteTraffic = 33;
// What a vehicle is, for its lists.
struct AiVehicleClass {
    int32_t kind = 0, behavior = 0, plan = 0, navigation = 0, locomotion = 0;
    bool fromTemplate = false;
    bool hasCar = false;
    bool owned = true;
};
// The lists a vehicle of that class belongs to, in list order (a value out of its group's range puts it
// in no list of that group); their count (at most 7).
int32_t AiListsOf(const AiVehicleClass& c, int32_t (&out)[7]);


// Who lets go of a vehicle that is not one of the pool's own slots (an opponent, a cinematic car...)
// when the pool removes it; without it the vehicle is only marked removed.
struct AiVehicleSource {
    void (*removeNow)(CAiVehicle* vehicle, const char* reason) = nullptr;
};

// Distances around the player within which AI vehicles are kept, with their squares, and the view
// angle of the field-of-view test.
struct AiPoolCulling {
    float distances[3] = {100.0f, 250.0f, 200.0f};
    float angle = 0.785398f;  // radians
    float squaredDistances[3] = {10000.0f, 62500.0f, 40000.0f};
};

// Where new traffic appears: the reaction time (spawn radius per unit of speed) and the distance band.
struct AiPoolSpawnDistances {
    float reactionTime = 2.0f;
    float minDistance = 100.0f;
    float maxDistance = 300.0f;
};

// The pool's own vehicles: slot i drives car-state slot 16 + i.
constexpr int32_t kAiPoolSlotCount = 16;
constexpr int32_t kAiPoolFirstCarSlot = 16;
constexpr int32_t kAiRemovalQueueCapacity = 16;
constexpr int32_t kAiLiveryCount = 11;           // the traffic liveries "TR_01" to "TR_11"
constexpr float kAiTrafficClearance = 50.0f;        // metres kept free around a new traffic car
constexpr char kAiCullingReason[] = "culling: traffic outside bubble";
constexpr char kAiInactiveRemoteReason[] = "inactive networked traffic";

// The rules of the traffic around the player, free of the game's services.
// The traffic cars allowed: 0 with the switch off, else maximum x density rounded, within [0, maximum].
int32_t AiMaxTraffic(bool trafficSwitch, int32_t maximum, float density);
// The spawn circle's radius: the focus speed times the reaction time, within the spawn distances.
float AiSpawnRadius(float speed, const AiPoolSpawnDistances& distances);
// Whether a vehicle leaves the bubble: local traffic that may be removed, at or beyond the outer radius.
bool AiCullsTraffic(int32_t kind, bool remote, bool removable, float squaredDistance, float outerSquare);

// What the activation rule reads of a vehicle at a squared horizontal distance from the focus.
struct AiActivationCase {
    int32_t kind = 0;
    float squaredDistance = 0.0f;
    bool hasCar = true;
    bool nearOrigin = true;   // within about 8000 m of the world origin
    bool areaLoaded = true;
    bool keepPhysics = false;  // its own keep-physics flag with a value above 1.0
    bool chasing = false;      // a police car on a chase
    bool aiPaused = false;     // the opponents are paused
    int32_t navigation = 0;    // an opponent's navigation kind
};
constexpr float kAiPoliceChaseSquare = 160000.0f;   // 400 m
constexpr float kAiPolicePhysicsSquare = 90000.0f;  // 300 m
constexpr float kAiFarFromOriginSquare = 63999900.0f;
// Whether the vehicle runs on physics; the vehicles the budget made active in this pass so far are
// counted in `budgeted` (at most `budget` of them, within the sphere-1 square).
// Whether a vehicle whose removal was scheduled goes now: once it is barely visible (a score of at most
// 1.0) or once its removal time (when positive) is reached.
constexpr float kAiBarelyVisible = 1.0f;
bool AiScheduledRemovalDue(float visibility, float removalTime, float t);
// Whether another player's traffic car went silent: its state last heard more than the time-out ago.
bool AiRemoteTrafficSilent(float lastReceive, float now, float timeout);
bool AiActivatesPhysics(const AiActivationCase& c, float sphere1Square, int32_t budget, int32_t* budgeted);

// The turn-taking of the vehicles whose planning step is costly: of the car-state slots listed, the
// next after the cursor (-1: none yet) in slot order, cycling through 32; -1 when none is listed.
int32_t AiNextInTurn(int32_t cursor, const int32_t* carSlots, int32_t count);
// The direction a new car takes on a road with these lanes and junction ends (0 toward the start).
int32_t AiSpawnDirection(int32_t lanesTowardsStart, int32_t lanesTowardsEnd, bool startJoinsRoads,
                         bool endJoinsRoads);
// Whether a point keeps the clearance from every other car.
bool AiIsClearForTraffic(const qvMathVec& point, const qvMathVec* others, int32_t count);
// The box of a car of this size (metres) placed at the matrix: its axes scaled by width, height and
// length, its centre raised by half the height.
qvMathMatrix AiCarBoxAt(const qvMathMatrix& m, float width, float height, float length);
// A police road block's car: standing across the road at the point (its forward axis along the road's
// right vector), turned about the vertical by `turn` radians (the pool draws up to 0.4 to either side).
constexpr float kAiRoadBlockMaxTurn = 0.4f;
qvMathMatrix AiRoadBlockMatrix(const qvMathVec& point, const qvMathVec& right, float turn);

// The livery a colour name gives: the number its last two characters form, within 1..11; 0 when the
// name is too short to give one.
int32_t AiLiveryFromColourName(const char* name);
// A livery number received from another player: 1..11, anything else 1.
int32_t AiClampLivery(int32_t received);

// One of the pool's slots with the car its vehicle drives; `loading` while the car waits for its physics.
// The vehicles themselves live beside the pool (a vehicle reads the pool's clock when it is made).
struct AiPoolSlot {
    CarState* car = nullptr;
    CRoadPos start;
    int32_t lane = 0;
    int32_t templateIndex = -1;  // the model template its car was made from
    int32_t livery = 0;          // 1..11 once its driver started
    uint8_t used = 0;
    uint8_t loading = 0;
    uint8_t parked = 0;          // a parked car, not counted as traffic
    uint8_t playerCar = 0;       // its vehicle drives a car the pool did not make (not the slot's own)
};

// The arrest take-over's modes.
enum AiArrestMode : int32_t { kAiArrestTakeOver = 0, kAiArrestRelease = 1, kAiArrestGiveBack = 2 };

struct AiRemovalEntry {
    CAiVehicle* vehicle = nullptr;
    char reason[128] = {};
};

struct AiPool {
    // The service's start and end; each frame the list rebuild, culling, removal queue and vehicles.
    // Init starts with every slot free and the queue empty; Term lets every traffic car go.
    void Init();
    void Term();
    // Keeps the AI clock and updates every attached vehicle.
    void Update(float dt, float t);
    // Every vehicle goes ("all AI removed"): the creation request flushed, every listed vehicle whoever
    // made it, the first first, then any slot taken but not listed; the removal queue emptied. With
    // unloadTemplates the model templates go too.
    void RemoveAll(bool unloadTemplates);

    bool paused = true;  // the hold flag: no traffic is created while it is set
    float trafficDensity = 1.0f;
    bool trafficSwitch = false;
    bool denseTraffic = false;  // 4 cars a lane-kilometre, every zone served
    bool policeSwitch = false;
    float policeDensity = 0.0f;  // no police until a mode sets its factor
    bool policeSpecial = false;
    AiPoolCulling culling;
    AiPoolSpawnDistances spawnDistances;
    CRoadCache roadCache;
    AiVehicleSource source;
    AiTrafficTemplates templates;

    // A vehicle parked at the matrix for the owner (recorded as a parked-spot owner): `CreateParked`;
    // null when refused.
    CAiVehicle* AddParkedVehicle(const qvMathMatrix& m, int32_t vehicleType, void* owner);
    // A parked car at the matrix (on the ground) from a loaded template no larger than 2.0 x 5.3 x 2.1 m,
    // while fewer than the parked maximum are listed: the slot's vehicle while its slot is in use after
    // the request ran, else null. Value B is handed to the vehicle once it starts.
    CAiVehicle* CreateParked(const qvMathMatrix& m, int32_t valueA, int32_t valueB);
    CarState* MakeParkedCar(int32_t index, const qvMathMatrix& m);
    void FinishParkedCar(int32_t index, const qvMathMatrix& ground, int32_t valueB);
    // A police road block's car at the road position, at the lateral value in [-1, 1] across the road,
    // turned by up to 0.4 rad to one side (a coin and a draw of the pool generator); its driver starts
    // once its physics runs. Null (nothing taken) while the creation request is busy, without a loaded
    // template, without a free slot, or for a position without a road or a cross-section.
    CAiVehicle* CreateRoadBlock(const CRoadPos& position, float lateral);
    // The creation request's steps: the car of the police model (null without it loaded: the slot given
    // back; `police` tells whether it was found), then, with its physics running, set down at the matrix
    // and started as a road block (the police manager counts one more placed).
    CarState* MakeRoadBlockCar(int32_t index, const qvMathMatrix& m, bool* police);
    void FinishRoadBlockCar(int32_t index, const qvMathMatrix& ground);
    // Marks the vehicle to be removed and has the traffic remove it at once, with the reason.
    void RemoveNow(CAiVehicle* vehicle, const char* reason);
    // The disable operations: every vehicle of one category removed now (each marked removable, the
    // first listed first), the rest stays; each request counted. The police cars go with "cops
    // disabled", then the road blocks with "cop dams disabled"; the bots with "bots disabled", the
    // parked cars with "parked disabled", the opponents with "opponent disabled".
    void DisableCops();
    void DisableBots();
    void DisableParked();
    void DisableOpponents();
    // A vehicle removed now with the reason: a pool slot's driver and slot given back, with release its
    // car state too (without, the car stays with whoever releases it); another vehicle handed to the
    // owner of its car (`RemoveNow`).
    void RemoveVehicle(CAiVehicle* vehicle, const char* reason, bool release = true);
    // Every traffic car goes at once ("traffic removed"), with a traffic car still being made; the police
    // cars, road blocks, parked cars, bots and opponents stay, and so do the queued removals of vehicles
    // other than traffic, with their reasons.
    void RemoveTraffic();
    // Every car made from a template of that model goes at once ("model rsc removed"): the creation
    // request flushed for the model first (a car it leaves listed goes too), then the vehicles in list
    // order, those of no template passed over; the count removed.
    int32_t RemoveVehicleOfType(int32_t model);
    // The car resources of a traffic model for a car of its own (scenaric objects): a loaded template's;
    // otherwise, while the loaded set is full, the template with the fewest cars unloaded (its cars
    // removed), then the model's template loaded at the head of the loaded list (the caller polls the
    // resources). Null for a model the table lacks, a load that cannot start, or one still in progress
    // (its template is in the traffic's loading list until it is polled in).
    CarResources* GetModelResources(int32_t databaseId);
    // The model template a vehicle's car was made from (an index of the table); -1 for a vehicle that is
    // not one of the pool's slots or whose car came from no template.
    int32_t TemplateOf(const CAiVehicle* vehicle) const;
    int32_t copsDisabled = 0;
    int32_t botsDisabled = 0;
    int32_t opponentsRemoved = 0;
    int32_t parkedRemoved = 0;
    int32_t trafficRemoved = 0;
    int32_t removeAllCount = 0;

    // The vehicles of a category list (0 to 33) in the order they came, at most kAiListCapacity; their
    // count. A vehicle is listed when it starts and taken out when it goes; every list is rebuilt once a
    // frame from the vehicles as they are then.
    int32_t GetList(int32_t list, CAiVehicle* (&out)[kAiListCapacity]) const;
    int32_t ListCount(int32_t list) const { return list >= 0 && list < kAiListCount ? listCounts[list] : 0; }
    void RebuildLists();
    CAiVehicle* lists[kAiListCount][kAiListCapacity] = {};
    int32_t listCounts[kAiListCount] = {};

    // The AI vehicles attached to cars, updated each frame in the order they came.
    static constexpr int32_t kActiveCapacity = 32;
    void AddActive(CAiVehicle* vehicle);
    void RemoveActive(CAiVehicle* vehicle);
    int32_t activeCount = 0;
    CAiVehicle* active[kActiveCapacity] = {};
    float now = 0.0f;  // the AI clock: the time of the last update

    // The traffic around the player.
    int32_t MaxTraffic() const;
    // The police cars allowed: 0 with the switch off, else the police maximum x density rounded.
    int32_t MaxPolice() const;
    // The traffic cars still allowed beside the listed traffic, at least 0.
    int32_t FreeTrafficBudget() const { return MaxTraffic() > ListCount(VEH_TRAFFIC) ? MaxTraffic() - ListCount(VEH_TRAFFIC) : 0; }
    // The models are ready while the traffic is not held; a creation waits while a new car loads.
    bool TemplatesReady() const { return !paused && templates.Ready(); }
    bool IsCreationLoading() const { return request.Busy(); }
    int32_t CountTraffic() const;  // the pool's traffic cars, loading or driving (parked cars aside)
    // A slot whose car-state slot is free, taken; -1 when none.
    int32_t TakeSlot();
    void GiveSlot(int32_t index);
    // A traffic car made at the matrix in the slot's car-state slot from a loaded model template of the
    // spawner's zone; refused when its box overlaps another car. Its driver starts once its physics runs.
    bool CreateTraffic(const qvMathMatrix& m, const CRoadPos& position, int32_t lane, bool police = false);
    // The creation request's steps: the car of a slot made from a template (police: the police model
    // when loaded, the flag cleared otherwise), null when refused (the slot given back); the car
    // finished once its physics runs (livery, driver); a creation given up (car and slot back).
    CarState* MakeTrafficCar(int32_t index, const qvMathMatrix& m, const CRoadPos& position, int32_t lane,
                             bool* police);
    void FinishTrafficCar(int32_t index, bool police);
    void CancelCreation(int32_t index);
    AiSpawnRequest request;
    // A traffic (or police) car at the insertion point: its direction, a lane, the clearance; false when
    // refused.
    bool SpawnTrafficAt(const CRoadPos& position, bool police = false);
    // ---- a player's car under AI ----
    // The arrest: mode 0 the police take the car over (frozen, held on its handbrake under an AI vehicle,
    // its chasers back to Patrol, the arrest sequence started), 1 the AI lets go, 2 the player drives
    // again (immune for the grace delay). False when nothing was done: mode 0 without a free slot gives
    // the freeze back at once, mode 1 without an AI vehicle, another mode.
    bool ArrestControl(CarState* car, int32_t mode);
    // The player's car (the local player's, controller values (1, 0)) handed to the AI, as an opponent or
    // on the autopilot, or given back when it carries an AI vehicle. True only when just handed over.
    bool SetAutoDrive(bool asOpponent);
    // The debug command: the car drives as traffic, or is given back.
    void ToggleAutoDrive(CarState* car);
    // A slot for a car the pool did not make: its vehicle listed, the car linked; null without a free slot.
    CAiVehicle* TakeSlotForCar(CarState* car);
    // ---- cars taken over on others' car states ----
    // A cut-scene's car (point navigator, PID locomotion on physics), a race's opponent (type 5 only: the
    // opponent behaviour, the race's plan, 2 when it names none of the plans, the path navigator and the
    // driver locomotion on physics; `extra` handed to the vehicle), the player's car followed for the
    // scenaric layer (its behaviour, plan 2, the path navigator, no locomotion; `value` handed to the
    // vehicle). Null, nothing changed, without a free slot, for a car the AI already drives, or for one
    // without an active physics vehicle.
    CAiVehicle* AddCinematic(CarState* car);
    CAiVehicle* AddOpponent(int32_t type, CarState* car, int32_t plan, int32_t extra);
    CAiVehicle* AddScenaric(CarState* car, int32_t value);
    // Their vehicles go now with the reason "RemoveCinematic" or "RemoveOpponent"; the car state stays
    // with its owner.
    void RemoveCinematic(CAiVehicle* vehicle);
    void RemoveOpponent(CAiVehicle* vehicle);
    // The AI vehicle of a player's car let go: out of the lists, released, its signals reset, its slot
    // back, the car's link cleared. False when the car carries none of the pool's.
    bool ReleaseCarVehicle(CarState* car);
    // The start of a player's car on `road`: the nearest position on it and the lane at the car's
    // lateral offset (clamped to the outermost lanes). False when the road has no data.
    static bool StartOnRoad(const CarState& car, CRoad* road, CRoadPos* start, int32_t* lane);

    // The vehicle of a slot (0 to 15).
    static CAiVehicle& SlotVehicle(int32_t index);
    CAiVehicle& SlotVehicle(const AiPoolSlot& slot) const { return SlotVehicle(static_cast<int32_t>(&slot - slots)); }
    // Queues a removal; a vehicle already queued keeps its first reason.
    void RequestRemoval(CAiVehicle* vehicle, const char* reason);
    // Its owner lets go of the vehicle (a parked-car spot that goes or leaves it): the vehicle forgets
    // the owner now and goes with its car through the removal queue, on the next refresh.
    void RequestRemovalByOwner(CAiVehicle* vehicle, const char* reason);
    // A vehicle that goes leaves the removal queue (its slot may take another car before the queue runs).
    void DropRemoval(const CAiVehicle* vehicle);
    // The refresh of the traffic: the model templates' step, the slots whose car went, the creation
    // request's step (a new car's driver starts), culling and the removal queue. The spawner decides
    // where and when new cars come.
    void RefreshTraffic(float t);
    // Another player's traffic that has not been heard of for longer than the configured time-out is
    // queued to go ("inactive networked traffic"); the last rebuilt list of remote traffic is walked.
    void RefreshRemoteTraffic(float t);
    AiPoolSlot slots[kAiPoolSlotCount];
    AiRemovalEntry removals[kAiRemovalQueueCapacity];
    int32_t removalCount = 0;
    float lastCullingTime = -1.0f;
    int32_t culled = 0;  // vehicles queued by the culling since the start
    int32_t physicalCount = 0;  // vehicles the last culling pass put on physics
    // The schedulers: the car-state slot of the driving-behaviour vehicle whose turn it is (none on
    // every eighth frame, when the spawner recomputes its insertion points) and of the plan vehicle;
    // -1 when none.
    void StepSchedulers();
    int32_t drivingTurn = -1;
    int32_t drivingCursor = -1;
    int32_t drivingFrame = 0;
    int32_t planTurn = -1;
    uint32_t seed = 305419896u;
    qvMathVec focus{};
    qvMathVec focusVelocity{};
    bool hasFocus = false;

private:
    void WatchSlots();
    void Cull(float t);
    void RunRemovals();
    void ReleaseSlot(AiPoolSlot& slot, const char* reason, bool release = true);
    CAiVehicle* StartOnCar(CarState* car, int32_t kind, int32_t extra, int32_t behaviour, int32_t plan,
                           int32_t navigation, int32_t locomotion, bool keepDrivetrain);
    // A new car set down on its wheels at the ground matrix: lifted by its ground drop, placed on its
    // physics vehicle under the physics lock and in its car state.
    void SetDownOnGround(CarState& car, const qvMathMatrix& ground);
    // The car of a slot made from a template at the matrix; null when none (the slot given back).
    CarState* MakeCarFromTemplate(int32_t index, int32_t chosen, const qvMathMatrix& m);
    void ReleaseTraffic(const char* reason);
    void RemoveListed(int32_t list, const char* reason);
public:
    // The pool generator: a real in [0, 1), an integer in [low, high], a coin (heads below 2^31 - 1).
    float NextRandom();
    int32_t NextInt(int32_t low, int32_t high);
    bool NextCoin();

private:
    void BuildTemplates();
    void Classify(CAiVehicle* vehicle);
    void Unlist(CAiVehicle* vehicle);
    // The livery of a new traffic car: from one of its model's colours, else drawn; set on its model.
    int32_t ApplyLivery(CarState& car);
};

inline AiPool& GetAiPool() {
    static AiPool pool;
    return pool;
}

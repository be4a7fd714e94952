// The car-state service: creation, release and the tables of controllers, listeners and AI drivers.

#include "cars/GServiceCarState.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "cars/CarHooks.h"
#include "cars/CarPlayerDriver.h"
#include "cars/GServiceCarDisplay.h"
#include "cars/GameObjectDico.h"
#include "data/GServiceDatabase.h"
#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvPhysVehicle/qvPhysCarRow.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"

namespace {

// Keeps a fixed array of car records and can tie a live one to a bank set, a display model, a
// physics vehicle, a sound and per-slot table entries. CreateCar loads a set from the pool and
// CreateCarState builds the car on it, with the kind choosing the drive mode and the model.
// Release runs the other way: ReleaseCarState detaches the car and ReleaseResources gives back the
// set, whose pointer must be read before the car lets go of it. Deferred releases wait in a ring
// until DrainDeferred. Creation and release hold poolLock, and release takes the physics lock
// inside it.
GServiceCarState* g_carStateService = nullptr;

// What a creation kind fixes for the new car. The first three values go into the car's record, the
// other three into the physics install description.
struct KindSettings {
    int32_t driveMode;
    int32_t local;
    uint8_t showRoom;
    uint8_t computerDriven;
    uint8_t network;
    // Signed so that -1 can mean "take forceAiDriver from the request"; other values force the
    // flag to 1.
    int8_t aiDriver;  // -1: as requested
};

// Indexed directly by the creation kind, so the row order must follow the kind values. A kind
// outside 0 to 6 uses the defaults in CreateCarState, which equal row 5.
constexpr KindSettings kKindSettings[] = {
    {kCarDriveNone, 1, 0, 1, 0, -1},        // 0 parked or scripted
    {kCarDriveHuman, 1, 0, 0, 0, -1},       // 1 the local player's
    {kCarDriveHuman, 0, 0, 0, 1, -1},       // 2 a remote player's
    {kCarDriveAiOpponent, 1, 0, 1, 0, 1},   // 3 AI opponent
    {kCarDriveAiTraffic, 1, 0, 1, 0, 1},    // 4 AI traffic
    {kCarDriveAiOpponent, 1, 0, 0, 0, -1},  // 5 the reset values
    {kCarDriveNone, 1, 1, 1, 0, -1},        // 6 show-room
};

}  // namespace


// Null until a service is constructed and again once that one is destroyed. Callers must test it,
// as this does not build the service the way GetCarStateService does.
GServiceCarState* GetCarStateServicePtr() { return g_carStateService; }

// Builds the service on first use; the constructor then publishes it for GetCarStateServicePtr.
GServiceCarState& GetCarStateService() {
    static GServiceCarState service;
    return service;
}

// The service constructed last becomes the published one. A car's slot number equals its index in
// the array, and the per-slot tables rely on that.
GServiceCarState::GServiceCarState() {
    g_carStateService = this;
    for (int32_t i = 0; i < kCarStateCount; ++i) {
        cars[i].phys.slot = i;
    }
}

GServiceCarState::~GServiceCarState() {
    // Another service may have been published since; its pointer must survive this destructor.
    if (g_carStateService == this) {
        g_carStateService = nullptr;
    }
    // The dictionary was given pointers into this object's own array, so they are withdrawn before
    // the array goes away.
    for (CarState& car : cars) {
        GameObjectDico::Get().Unregister(&car);
    }
    ReleaseLeftoverSets();
    qvMemFree(ring);
    ring = nullptr;
    for (CarState& car : cars) {
        car.Reset();
        car.phys.slot = -1;
    }
}

// A physics service set on this object takes precedence over the global one.
GServicePhysics* GServiceCarState::GetPhysics() const { return physics ? physics : &GetPhysicsService(); }

bool GServiceCarState::Init(GApplication*) {
    ringCapacity = kCarDeferredCapacity;
    ringCount = 0;
    // Reading advances the index before use, while writing stores and then advances. Starting at
    // capacity - 1 and 0 makes both begin at entry 0: the first read steps from capacity - 1 to
    // (capacity - 1 + 1) % capacity = 0, where the first write went.
    ringRead = kCarDeferredCapacity - 1;
    ringWrite = 0;
    // A ring kept from an earlier Init is used again; Term frees it and nulls the pointer.
    if (!ring) {
        ring = static_cast<CarState**>(qvMemAlloc(sizeof(CarState*) * kCarDeferredCapacity));
    }
    QV_GUARD_RET(g_gameLibrary, ring != nullptr, false, "GServiceCarState::Init: no memory for the release ring");
    // Term sets the slots to -1, so a service started again needs them numbered anew.
    for (int32_t i = 0; i < kCarStateCount; ++i) {
        cars[i].phys.slot = i;
    }
    mapAvailable = -1;
    // A game's run starts with no static object hit: an identity is made from the object's address, and
    // an object of this run at the address of one hit in a run before would never be reported.
    std::fill(std::begin(hitStatics), std::end(hitStatics), 0u);
    GetPhysics()->carStatePool = this;
    return true;
}

void GServiceCarState::ReleaseAll() {
    for (int32_t i = 0; i < kCarStateCount; ++i) {
        if (inUse[i]) {
            // Read before the release, because ReleaseCarState clears the car's bankSet and the
            // set would then be out of reach.
            CarResources* set = cars[i].bankSet;
            ReleaseCarState(&cars[i], false);
            ReleaseResources(set);
        }
    }
}

// Gives back pool sets that are still marked in use after the cars are gone, for example one that
// was loaded but never released by its caller.
void GServiceCarState::ReleaseLeftoverSets() {
    for (int32_t i = 0; i < kCarResourcesCount; ++i) {
        if (!pool.inUse[i]) {
            continue;
        }
        CarResources& set = pool.sets[i];
        QV_LOG_WARN(g_gameLibrary, "GServiceCarState: the banks of car %d were still held at the end: given back",
                    set.carId);
        // The count and the ready flag are forced, so the set enters Release as unreferenced and
        // ready whatever state it was left in.
        set.referenceCount = 0;
        set.ready = 1;
        set.Release();
        pool.Release(&set);
    }
}

void GServiceCarState::Stop() {
    // Pending releases go first, while their cars are still live; ReleaseAll then takes the cars
    // that nobody queued.
    DrainDeferred();
    ReleaseAll();
    for (CarState& car : cars) {
        car.Reset();
    }
}

void GServiceCarState::Term() {
    DrainDeferred();
    ReleaseAll();
    // Must follow ReleaseAll: sets still attached to live cars would otherwise be released under
    // them.
    ReleaseLeftoverSets();
    for (CarState& car : cars) {
        car.phys.slot = -1;
    }
    qvMemFree(ring);
    // The null pointer is what stops DrainDeferred and ReleaseCarStateEx from using the ring, and
    // so from taking a remainder by the zero capacity set next.
    ring = nullptr;
    ringCapacity = ringCount = 0;
    GServicePhysics* service = GetPhysics();
    // Physics may have been given another pool in the meantime, which is left in place.
    if (service->carStatePool == this) {
        service->carStatePool = nullptr;
    }
    publishedPlayer = nullptr;
    GService::Term();
}

// Returns the lowest free index, or -1 when the table is full. The answer holds only while
// poolLock is held, as CreateCarState does.
int32_t GServiceCarState::FindFreeSlot() const {
    for (int32_t i = 0; i < kCarStateCount; ++i) {
        if (!inUse[i]) {
            return i;
        }
    }
    return -1;
}

// Builds a car on an already loaded set. Slot -1 picks the first free one. Null means that no slot
// was taken and the set still belongs to the caller; once past the slot checks the car is returned
// even if its model or vehicle could not be made.
CarState* GServiceCarState::CreateCarState(CarResources* bankSet, const CarCreateRequest* request, int32_t kind,
                                           int32_t slot, bool installNow) {
    qvSysMutexLock holdPool(poolLock);
    if (!bankSet) {
        return nullptr;
    }
    if (slot == -1) {
        slot = FindFreeSlot();
        if (slot == -1) {
            QV_LOG_WARN(g_gameLibrary, "GServiceCarState::CreateCarState: all %d car slots are in use",
                        kCarStateCount);
            return nullptr;
        }
    }
    QV_GUARD_INDEX(g_gameLibrary, slot, kCarStateCount, nullptr);
    // A given slot that holds a live car is refused: taking it would orphan that car's vehicle and model.
    QV_GUARD_RET(g_gameLibrary, !inUse[slot], nullptr, "GServiceCarState::CreateCarState: slot %d is in use",
                 slot);
    CarState& car = cars[slot];
    inUse[slot] = 1;
    car.Reset();
    // Written after Reset so that the slot holds whatever Reset does to the record.
    car.phys.slot = slot;
    GameObjectDico::Get().Add(&car);  // placed on the road network from now on

    const CarCreateRequest none{};
    // A null request acts as a default-constructed one, so the code below need not test for it.
    const CarCreateRequest& req = request ? *request : none;
    KindSettings settings{kCarDriveAiOpponent, 1, 0, 0, 0, -1};
    if (kind >= 0 && kind < static_cast<int32_t>(sizeof kKindSettings / sizeof kKindSettings[0])) {
        settings = kKindSettings[kind];
    }
    car.driveMode = settings.driveMode;
    car.local = settings.local;
    car.showRoom = settings.showRoom;
    // Kind 4 has 1 in the table, so the request is ignored; kind 1 has -1, so forceAiDriver
    // decides.
    const uint8_t aiDriver = settings.aiDriver < 0 ? req.forceAiDriver : 1;
    if (kind == kCarCreateRemote) {
        bankSet->network = 1;
    }
    if (kind == kCarCreatePlayer) {
        car.phys.controlSource = 1;
        car.phys.controlIndex = 0;
    }
    car.phys.controllerKind = kind;

    car.carId = bankSet->carId;
    car.colourChoice = bankSet->colourChoice;
    car.rimChoice = bankSet->rimChoice;
    car.motion.recoveryState = 0;
    car.ResetMotion();

    // The vehicle row: a missing one is the default car, a disabled one the default car or bike.
    GServiceDatabase& db = GetDatabaseService();
    const uint8_t* record = db.FindVehicle(car.carId);
    if (!record) {
        car.carId = kCarDefaultVehicle;
    } else if (!db.IsVehicleEnabled(record)) {
        car.carId = db.IsCarOfClass(record) ? kCarDefaultBike : kCarDefaultVehicle;
    }
    // A second lookup is needed only when the id was replaced. If the set asks for id 500 and
    // there is no such row, car.carId becomes kCarDefaultVehicle and record now points at that
    // row, while the set keeps 500.
    if (car.carId != bankSet->carId) {
        record = db.FindVehicle(car.carId);
    }
    // The id after any replacement; CarRowTexts looks up its row by this one.
    car.phys.databaseCarId = car.carId;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 4294967298.
    const uint64_t packId = static_cast<uint64_t>(bankSet->packHigh) << 32 | bankSet->packLow;
    const uint8_t* pack = db.FindAfterMarketPack(packId);
    const bool bikeRecord = record && db.IsCarOfClass(record);

    // Display model.
    if (GServiceCarDisplay* display = GetCarDisplayServicePtr()) {
        CarBankSlot* s = bankSet->slots;
        VehicleDisplayModel* model = nullptr;
        // Traffic is tested before the bike class, so a bike created as traffic also gets a
        // traffic model, which takes the body slot alone.
        if (kind == kCarCreateTraffic) {
            model = display->CreateTrafficModel(&s[kCarBankBody], &car);
        } else if (bikeRecord) {
            model = display->CreateBikeModel(&s[kCarBankBody], &s[kCarBankInterior], &s[kCarBankFrontRim],
                                             &s[kCarBankRearRim], &car);
        } else {
            model = display->CreateCarModel(&s[kCarBankBody], &s[kCarBankInterior], &s[kCarBankFrontRim],
                                            &s[kCarBankRearRim], &car);
        }
        car.displayModel = model;
        const CarHooks& hooks = GetCarHooks();
        if (model && kind == kCarCreatePlayer && hooks.hasEnvironmentMaps && hooks.hasEnvironmentMaps()) {
            display->SetPlayerModel(model);
        }
    }

    // Physics vehicle.
    if (bankSet->physics) {
        CarInstallDesc desc;
        // Tested on the final id, so a car asked for directly by a default id also takes the
        // separate physics row, not just one that fell back to it.
        const bool fallback = car.carId == kCarDefaultVehicle || car.carId == kCarDefaultBike;
        desc.row = fallback ? db.FindVehicle(car.carId == kCarDefaultVehicle ? kCarDefaultVehiclePhysics
                                                                            : kCarDefaultBikePhysics)
                            : record;
        // The pack row is no performance-modifier record: the modifiers stay absent until packs give one.
        (void)pack;
        desc.carState = &car.phys;
        desc.setupFlagA = settings.computerDriven;
        desc.setupFlagB = settings.network;
        desc.bodyFlag = aiDriver;
        desc.hasMatrix = req.hasTransform;
        desc.matrix = req.hasTransform ? req.transform : CarIdentityMatrix();
        desc.collisionMode = req.value;
        desc.controllerKind = kind;
        desc.resetFlag = req.option1;
        desc.fullPlacement = req.option2;
        desc.keyframeRequest = req.option3;
        desc.keyframed = req.option4;
        // Without a row no vehicle is installed; the error is logged and the car still goes on to
        // be returned.
        if (desc.row) {
            bankSet->InstallPhysVehicle(desc, installNow);
        } else {
            QV_LOG_ERR(g_gameLibrary, "GServiceCarState::CreateCarState: no vehicle row for car %d", car.carId);
        }
        car.wheelCount = car.phys.wheelCount;
    }

    if (bankSet->sound) {
        const CarHooks& hooks = GetCarHooks();
        car.soundInstance = hooks.createSoundInstance ? hooks.createSoundInstance(car) : nullptr;
    }
    car.bankSet = bankSet;
    car.aiVehicle = nullptr;
    car.overrideModel = nullptr;
    car.lightingOverride = 0;
    // One reference per car built on the set; ReleaseCarState takes it back.
    ++bankSet->referenceCount;
    // GetPlayerCarState returns this car when no hook supplies one.
    if (kind == kCarCreatePlayer) {
        publishedPlayer = &car;
    }
    return &car;
}

// Takes a set from the pool and loads it. Null means that the pool was empty or the load failed;
// in the second case the set has already gone back. Mode 1 is what CreateCar passes to ask for the
// interior.
CarResources* GServiceCarState::LoadCarResources(int32_t carId, int32_t colour, int32_t rim, uint64_t packId,
                                                 bool async, uint32_t flags, int32_t mode) {
    qvSysMutexLock holdPool(poolLock);
    CarResources* set = pool.Acquire();
    if (!set) {
        QV_LOG_WARN(g_gameLibrary, "GServiceCarState::LoadCarResources: all %d bank sets are in use",
                    kCarResourcesCount);
        return nullptr;
    }
    if (!set->Load(carId, colour, rim, packId, async, flags, mode == 1)) {
        pool.Release(set);
        return nullptr;
    }
    return set;
}

CarState* GServiceCarState::CreateCar(int32_t carId, int32_t colour, int32_t rim, uint64_t packId, bool async,
                                      uint32_t flags, bool withInterior, const CarCreateRequest* request,
                                      int32_t kind, int32_t slot, bool installNow) {
    CarResources* set = LoadCarResources(carId, colour, rim, packId, async, flags, withInterior ? 1 : 0);
    if (!set) {
        return nullptr;
    }
    CarState* car = CreateCarState(set, request, kind, slot, installNow);
    // The car never took the set over, so it is given back here; otherwise the set would stay in
    // use with no owner.
    if (!car) {
        ReleaseResources(set);
    }
    return car;
}

// Detaches everything hung on the car and frees its slot. The bank set only loses a reference:
// giving it back is a separate ReleaseResources call, for which the caller must have saved the
// pointer.
void GServiceCarState::ReleaseCarState(CarState* car, bool releaseAvatarBank) {
    qvSysMutexLock holdPool(poolLock);
    if (!car || car->GetSlot() < 0 || car->GetSlot() >= kCarStateCount || !inUse[car->GetSlot()]) {
        return;  // a second release of one car finds it already reset
    }
    const CarHooks& hooks = GetCarHooks();
    CarResources* set = car->bankSet;
    car->bankSet = nullptr;
    if (car->driverAvatar && hooks.removeDriverAvatar) {
        hooks.removeDriverAvatar(*car, releaseAvatarBank);
    }
    if (car->aiVehicle) {
        if (hooks.removeAiVehicle) {
            hooks.removeAiVehicle(car->aiVehicle, "CarState uninstanciation", false);
        }
        car->aiVehicle = nullptr;
    }
    // The physics thread steps the car's vehicle and its cameras read the car, both under the physics
    // lock: the vehicle and the car's record are let go under it.
    qvSysMutex& physicsLock = GetPhysics()->lock;
    // The lock covers only the uninstall and is dropped before the display, sound and player hooks
    // run.
    if (qvPhysVehicle* vehicle = car->phys.physVehicle) {
        qvSysMutexLock hold(physicsLock);
        if (car->driveMode == kCarDriveHuman) {
            vehicle->primaryController = nullptr;
            vehicle->primaryControllerTag = 0;
        }
        GetPhysics()->UninstallCar(&car->phys);
    }
    // Called while displayModel is still set, since the car is the only argument ReleaseModel
    // gets; the pointer is cleared further down.
    if (car->displayModel) {
        if (GServiceCarDisplay* display = GetCarDisplayServicePtr()) {
            display->ReleaseModel(car);
        }
    }
    if (car->soundInstance) {
        if (hooks.destroySoundInstance) {
            hooks.destroySoundInstance(car->soundInstance);
        }
        car->soundInstance = nullptr;
    }
    if (car->p2pPlayer) {
        int32_t id = 0;
        const char* name = "";
        if (hooks.describePlayer) {
            hooks.describePlayer(car->p2pPlayer, &id, &name);
        }
        // The hook may leave the name null, and passing null to %s is undefined, so an empty text
        // replaces it.
        qvLogAt(g_gameLibrary, QV_LOG_INFO, __FILE__, __LINE__, "CP2PPlayer(%d,%s)::NotifyRemoveCarState()", id,
                name ? name : "");
        if (hooks.notifyPlayerCarRemoved) {
            hooks.notifyPlayerCarRemoved(car->p2pPlayer, *car);
        }
        car->p2pPlayer = nullptr;
    }
    // Held to the end of the function, so the clearing of the record and the final Reset happen as
    // one step for code that takes the physics lock.
    qvSysMutexLock hold(physicsLock);
    car->carId = car->colourChoice = car->rimChoice = -1;
    car->phys.physVehicle = nullptr;
    car->displayModel = nullptr;
    car->soundInstance = nullptr;
    car->aiVehicle = nullptr;
    if (set) {
        --set->referenceCount;
    }
    if (publishedPlayer == car) {
        publishedPlayer = nullptr;
    }
    // Kept in a local for the table entries below, which are cleared before Reset touches the
    // record.
    const int32_t slot = car->GetSlot();
    inUse[slot] = 0;
    controllers[slot] = ControllerEntry{};
    // The player driver leaves with the car; a new car in the slot is bound afresh.
    if (aiDrivers[slot] == GetPlayerDriver()) {
        aiDrivers[slot] = nullptr;
    }
    // Forgetting the car matters because a new one in this slot has the same address:
    // BindPlayerDriver would take it for the car already bound and return early.
    if (playerDriverCar == car) {
        playerDriverCar = nullptr;
    }
    GameObjectDico::Get().Unregister(car);
    car->Reset();
}

// Unloads the set and returns it to the pool; null is ignored. Call it after the car on the set
// has been released.
void GServiceCarState::ReleaseResources(CarResources* bankSet) {
    qvSysMutexLock holdPool(poolLock);
    if (!bankSet) {
        return;
    }
    bankSet->Release();
    pool.Release(bankSet);
}

// Releases the car and its set at once, or queues the car for DrainDeferred. A queued car stays
// live until then, and releaseAvatarBank is not stored: the drain passes false.
void GServiceCarState::ReleaseCarStateEx(CarState* car, bool deferred, bool releaseAvatarBank) {
    if (!car) {
        return;
    }
    if (deferred) {
        if (!ring || ringCount >= ringCapacity) {
            QV_LOG_WARN(g_gameLibrary, "GServiceCarState::ReleaseCarStateEx: %d releases pending, one more ignored",
                        ringCount);
            return;
        }
        // ringCount, not a comparison of the two indices, tells full from empty. With capacity 4,
        // a write at index 3 moves on to (3 + 1) % 4 = 0.
        ring[ringWrite] = car;
        ringWrite = (ringWrite + 1) % ringCapacity;
        ++ringCount;
        return;
    }
    CarResources* set = car->bankSet;
    ReleaseCarState(car, releaseAvatarBank);
    ReleaseResources(set);
}

// Releases queued cars in the order they were queued, each followed by its bank set.
void GServiceCarState::DrainDeferred() {
    while (ring && ringCount > 0) {
        ringRead = (ringRead + 1) % ringCapacity;
        CarState* car = ring[ringRead];
        --ringCount;
        // A car queued twice is reset after its first release and has no bank set left.
        const bool live = car && IsInUse(car->GetSlot());
        // Read before the release clears it; a car that is no longer live yields null, which
        // ReleaseResources ignores.
        CarResources* set = live ? car->bankSet : nullptr;
        ReleaseCarState(car, false);
        ReleaseResources(set);
    }
}

// When the hook is installed its answer is final, even if it is null; publishedPlayer serves only
// without it.
CarState* GServiceCarState::GetPlayerCarState() {
    const CarHooks& hooks = GetCarHooks();
    return hooks.playerCarState ? hooks.playerCarState() : publishedPlayer;
}

// ---- tables ----

void GServiceCarState::SetController(int32_t slot, CarController* object, int32_t value) {
    QV_GUARD_INDEX(g_gameLibrary, slot, kCarStateCount, );
    controllers[slot] = ControllerEntry{object, value};
}
void GServiceCarState::ClearController(int32_t slot) { SetController(slot, nullptr, 0); }
void GServiceCarState::ClearCarController(CarState* car) {
    if (car) {
        ClearController(car->GetSlot());
    }
}
// Installs a controller and hands back the previous pair, so that the caller can restore it later.
// Either output pointer may be null.
void GServiceCarState::SwapController(CarState* car, CarController* object, int32_t value, CarController** oldObject,
                                      int32_t* oldValue) {
    QV_GUARD_NULL(g_gameLibrary, car, );
    const int32_t slot = car->GetSlot();
    QV_GUARD_INDEX(g_gameLibrary, slot, kCarStateCount, );
    if (oldObject) {
        *oldObject = controllers[slot].object;
    }
    if (oldValue) {
        *oldValue = controllers[slot].value;
    }
    controllers[slot] = ControllerEntry{object, value};
}

void GServiceCarState::AddListenerBySlot(int32_t slot, CarListener* object, int32_t value) {
    qvSysMutexLock holdPool(poolLock);
    // FindFreeListener also checks the slot, so a bad slot and a full row both give -1 and the
    // listener is dropped.
    const int32_t i = FindFreeListener(slot);
    if (i >= 0) {
        listeners[slot][i] = ListenerEntry{object, value};
    }
}
void GServiceCarState::AddListener(CarState* car, CarListener* object, int32_t value) {
    if (car) {
        AddListenerBySlot(car->GetSlot(), object, value);
    }
}
void GServiceCarState::RemoveListenerBySlot(int32_t slot, CarListener* object) {
    qvSysMutexLock holdPool(poolLock);
    QV_GUARD_INDEX(g_gameLibrary, slot, kCarStateCount, );
    // Clears the first match only; an object added twice must be removed twice.
    for (ListenerEntry& e : listeners[slot]) {
        if (e.object == object) {
            e = ListenerEntry{};
            return;
        }
    }
}
void GServiceCarState::RemoveListener(CarState* car, CarListener* object) {
    if (car) {
        RemoveListenerBySlot(car->GetSlot(), object);
    }
}
int32_t GServiceCarState::FindFreeListener(int32_t slot) const {
    QV_GUARD_INDEX(g_gameLibrary, slot, kCarStateCount, -1);
    for (int32_t i = 0; i < kCarListenerCount; ++i) {
        if (!listeners[slot][i].object) {
            return i;
        }
    }
    return -1;
}
// Calls the car's listeners in table order. A car without a bank set, as after its release, is
// skipped. Removal empties an entry in place, so a listener removed during a call does not shift
// the others.
void GServiceCarState::NotifyListeners(CarState* car, float dt) {
    if (!car || !car->bankSet) {
        return;
    }
    for (ListenerEntry& e : listeners[car->GetSlot()]) {
        if (e.object) {
            e.object->OnUpdate(*car, dt, e.value);
        }
    }
}
void GServiceCarState::AddGlobalListener(CarListener* object, int32_t value) {
    const int32_t i = FindFreeGlobalListener();
    if (i >= 0) {
        globalListeners[i] = ListenerEntry{object, value};
    }
}
int32_t GServiceCarState::FindFreeGlobalListener() const {
    for (int32_t i = 0; i < kCarGlobalListenerCount; ++i) {
        if (!globalListeners[i].object) {
            return i;
        }
    }
    return -1;
}

void GServiceCarState::SetAIDriver(CarState* car, CarAIDriver* driver) {
    QV_GUARD_NULL(g_gameLibrary, car, );
    const int32_t slot = car->GetSlot();
    QV_GUARD_INDEX(g_gameLibrary, slot, kCarStateCount, );
    if (driver) {
        // Replacing one driver by another must not register the same callback a second time.
        if (!car->HasCollisionCallback(&CarPoliceCollision, car)) {
            car->SetCollisionCallback(&CarPoliceCollision, car);
        }
    } else {
        car->RemoveCollisionCallback(&CarPoliceCollision);
    }
    aiDrivers[slot] = driver;
}

// One driver object serves whichever car is the player's. Its address identifies it: release and
// BindPlayerDriver compare table entries against it.
CarAIDriver* GServiceCarState::GetPlayerDriver() {
    static CarPlayerDriver driver;
    return &driver;
}

// Moves the shared player driver when the player's car changes. The old car loses it only if it is
// still live and still has that driver; the new car gets it only if its entry is empty, so a
// driver set by other code stays.
void GServiceCarState::BindPlayerDriver() {
    CarState* player = GetPlayerCarState();
    if (player == playerDriverCar) {
        return;
    }
    CarAIDriver* driver = GetPlayerDriver();
    if (playerDriverCar && IsInUse(playerDriverCar->GetSlot()) && aiDrivers[playerDriverCar->GetSlot()] == driver) {
        SetAIDriver(playerDriverCar, nullptr);
    }
    playerDriverCar = player;
    if (player && IsInUse(player->GetSlot()) && !aiDrivers[player->GetSlot()]) {
        SetAIDriver(player, driver);
    }
}

void GServiceCarState::SetAIDriverBySlot(int32_t slot, CarAIDriver* driver) {
    QV_GUARD_INDEX(g_gameLibrary, slot, kCarStateCount, );
    if (driver) {
        cars[slot].SetCollisionCallback(&CarPoliceCollision, &cars[slot]);
    } else {
        cars[slot].RemoveCollisionCallback(&CarPoliceCollision);
    }
    aiDrivers[slot] = driver;
}

void GServiceCarState::UpdateCars(float dt) {
    for (int32_t i = 0; i < kCarStateCount; ++i) {
        if (inUse[i]) {
            cars[i].Update(dt);
        }
    }
}

// This and the next two work on tables of kCarStateCount pointers in which null marks a free
// entry. A null object ends the loop at once and gives false, so it never matches a free entry.
bool GServiceCarState::TableContains(void* const* table, const void* object) {
    for (int32_t i = 0; object && i < kCarStateCount; ++i) {
        if (table[i] == object) {
            return true;
        }
    }
    return false;
}
bool GServiceCarState::TableRemove(void** table, const void* object) {
    for (int32_t i = 0; object && i < kCarStateCount; ++i) {
        if (table[i] == object) {
            table[i] = nullptr;
            return true;
        }
    }
    return false;
}
// Takes the first free entry without looking for duplicates; false means a null object or a full
// table.
bool GServiceCarState::TableAdd(void** table, void* object) {
    for (int32_t i = 0; object && i < kCarStateCount; ++i) {
        if (!table[i]) {
            table[i] = object;
            return true;
        }
    }
    return false;
}

// ---- the physics seam ----

qvPhysCarRecord* GServiceCarState::PlayerCarState() {
    CarState* car = GetPlayerCarState();
    return car ? &car->phys : nullptr;
}

// The null test in the loop condition matters: a live car without a vehicle holds a null
// physVehicle and would otherwise match a null argument.
CarState* GServiceCarState::FindCarByPhysVehicle(const qvPhysVehicle* vehicle) {
    for (int32_t i = 0; vehicle && i < kCarStateCount; ++i) {
        if (inUse[i] && cars[i].phys.physVehicle == vehicle) {
            return &cars[i];
        }
    }
    return nullptr;
}

qvPhysCarRecord* GServiceCarState::FindByPhysVehicle(const qvPhysVehicle* vehicle) {
    CarState* car = FindCarByPhysVehicle(vehicle);
    return car ? &car->phys : nullptr;
}

// False leaves the texts untouched. True means that the car was found, but each text is null if
// its database row is missing.
bool GServiceCarState::CarRowTexts(const qvPhysVehicle* vehicle, const char* texts[3]) {
    const CarState* car = FindCarByPhysVehicle(vehicle);
    if (!car) {
        return false;
    }
    const uint8_t* row = GetDatabaseService().FindVehicle(car->phys.databaseCarId);
    texts[0] = row ? CarRowRef<char>(row, CarRow::kBrandText) : nullptr;
    texts[1] = row ? CarRowRef<char>(row, CarRow::kModelText) : nullptr;
    texts[2] = row ? CarRowRef<char>(row, CarRow::kClass) : nullptr;
    return true;
}

bool GServiceCarState::CreateTestCar(int32_t carId) {
    CarState* old = GetPlayerCarState();
    // Read before the release resets the record, so the new car takes over the same slot; with no
    // player car, -1 picks the first free one.
    const int32_t slot = old ? old->GetSlot() : -1;
    if (old) {
        ReleaseCarState(old, false);
    }
    return CreateCar(carId, 0, 0, 0, false, 0, false, nullptr, kCarCreatePlayer, slot, true) != nullptr;
}

// Stores two vehicles for a slot in parallel tables, the first index choosing the table. Nulls
// clear the pair.
void GServiceCarState::SetSlotVehicles(int32_t slot, qvPhysVehicle* first, qvPhysVehicle* second) {
    QV_GUARD_INDEX(g_gameLibrary, slot, kCarStateCount, );
    slotVehicles[0][slot] = first;
    slotVehicles[1][slot] = second;
}

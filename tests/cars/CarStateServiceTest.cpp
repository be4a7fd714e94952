// The car-state service: slots and creation kinds, default vehicles, the release order, deferred
// releases, the frame under "PhysicsLock" (with the flags it copies from a vehicle not live yet) and the
// HUD's map switch.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CarsTestSupport.h"
#include "cars/CarAiLink.h"
#include "cars/CarUpdateHooks.h"

namespace {

using namespace cars_test;

// Load flags for tests that need only the state record. With banks, physics and sound left out, no
// bank file has to be written to the data folder before the car is created.
constexpr uint32_t kBare = kCarLoadNoBanks | kCarLoadNoPhysics | kCarLoadNoSound;

// Both pointers sit at namespace scope so that capture-less hook lambdas and local listener
// classes can reach the running test. SetUp points them at the fixture's members and TearDown
// clears them.
std::vector<std::string>* g_events = nullptr;
GServicePhysics* g_physics = nullptr;

// True only when the calling thread itself owns the lock. A lock held by another thread counts as
// not held, so a noted event tells whose lock it ran under.
bool LockHeld() { return g_physics && g_physics->lock.IsLocked() && g_physics->lock.GetOwner() == qvSysCurrentThreadId(); }
// Records an event with the lock state at that moment: "camera" becomes "camera+lock" when this
// thread holds PhysicsLock. Without a running test the event is dropped.
void Note(const std::string& what) {
    if (g_events) {
        g_events->push_back(what + (LockHeld() ? "+lock" : ""));
    }
}

class CarStateService : public CarWorld {
protected:
    void SetUp() override {
        CarWorld::SetUp();
        g_events = &events;
        g_physics = physics.get();
    }
    void TearDown() override {
        // Cleared before the base TearDown, which ends the services while the test's hooks are
        // still installed and then destroys the physics service. A hook called from there records
        // nothing and LockHeld does not follow a dead pointer.
        g_events = nullptr;
        g_physics = nullptr;
        CarWorld::TearDown();
    }
    // Creates a car without banks, physics or sound. Slot -1 leaves the choice to the service,
    // while any other value asks for that very slot.
    CarState* Bare(int32_t kind = kCarCreateParked, int32_t slot = -1, int32_t id = kSampleCar) {
        return service->CreateCar(id, -1, -1, 0, false, kBare, false, nullptr, kind, slot, true);
    }
    std::vector<std::string> events;
};

TEST_F(CarStateService, ThirtyTwoCarsFillThePoolAndA33rdIsRefused) {
    for (int32_t i = 0; i < kCarStateCount; ++i) {
        CarState* car = Bare();
        ASSERT_NE(car, nullptr) << i;
        // With an empty pool and no slot asked for, slots are handed out in order from 0, so the
        // loop index is also the expected slot.
        EXPECT_EQ(car->GetSlot(), i);
    }
    EXPECT_EQ(Bare(), nullptr);
    EXPECT_EQ(service->pool.GetCount(), kCarStateCount);  // the refused car's bank set went back
}

TEST_F(CarStateService, AGivenSlotInUseIsRefusedAndTheLiveCarStaysWhole) {
    CarState* live = Bare(kCarCreatePlayer, 5);
    ASSERT_NE(live, nullptr);
    // Counted before the refused creation, to show that the refusal leaves no extra bank set taken
    // from the pool.
    const int32_t sets = service->pool.GetCount();
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_EQ(Bare(kCarCreateParked, 5), nullptr);
    EXPECT_TRUE(log.channel.Contains("slot 5 is in use"));
    EXPECT_EQ(live->driveMode, kCarDriveHuman);
    EXPECT_EQ(live->carId, kSampleCar);
    // Still one reference: the refused creation neither shared the live car's set nor dropped it.
    EXPECT_EQ(live->bankSet->referenceCount, 1);
    EXPECT_EQ(service->pool.GetCount(), sets);
}

TEST_F(CarStateService, CreationKindsSetDriveModeLocalityAndShowRoom) {
    // Kind 42 lies outside the run from 0 to 6 and expects the same result as kinds 3 and 5. Kind
    // 2 differs from kind 1 only in locality: a human drives it, but not on this machine.
    struct Case {
        int32_t kind;
        int32_t driveMode;
        int32_t local;
        uint8_t showRoom;
        uint8_t network;
    } cases[] = {
        {0, kCarDriveNone, 1, 0, 1},      {1, kCarDriveHuman, 1, 0, 1},       {2, kCarDriveHuman, 0, 0, 1},
        {3, kCarDriveAiOpponent, 1, 0, 1}, {4, kCarDriveAiTraffic, 1, 0, 1},  {5, kCarDriveAiOpponent, 1, 0, 1},
        {6, kCarDriveNone, 1, 1, 1},      {42, kCarDriveAiOpponent, 1, 0, 1},
    };
    for (const Case& c : cases) {
        CarState* car = service->CreateCar(kSampleCar, 2, -1, 0, false, kBare | kCarLoadNoNetwork, false, nullptr,
                                           c.kind, -1, true);
        ASSERT_NE(car, nullptr) << c.kind;
        EXPECT_EQ(car->driveMode, c.driveMode) << c.kind;
        EXPECT_EQ(car->local, c.local) << c.kind;
        EXPECT_EQ(car->showRoom, c.showRoom) << c.kind;
        // Needs both a human drive mode and the local flag, so kind 2, human with local 0, must
        // answer false.
        EXPECT_EQ(car->IsLocalHuman(), c.kind == 1) << c.kind;
        // All the cars are asked for with kCarLoadNoNetwork, yet kind 2 still gets a set marked
        // for the network. For the other kinds the flag holds.
        EXPECT_EQ(car->bankSet->network, c.kind == 2 ? 1 : 0) << c.kind;
        EXPECT_EQ(car->colourChoice, 2);
        // Released at once, since the first flag, which defers, is false. This call also gives the
        // bank set back, which is why the pool is empty after the loop.
        service->ReleaseCarStateEx(car, false, false);
    }
    EXPECT_EQ(service->pool.GetCount(), 0);
}

TEST_F(CarStateService, MissingAndDisabledVehiclesBecomeTheDefaultsWithTheirPhysicsRows) {
    // The id and the mass come from different rows. The fixture puts 2222 on the
    // kCarDefaultVehiclePhysics row, not on the kCarDefaultVehicle row, so a car that reports
    // kCarDefaultVehicle with mass 2222 shows that its physics was read from the separate row.
    struct Case {
        int32_t id;
        int32_t expected;
        float mass;
    } cases[] = {
        {4242, kCarDefaultVehicle, kRow223Mass},  // no record
        {kDisabledBike, kCarDefaultBike, kRow1502Mass},
        {kDisabledCar, kCarDefaultVehicle, kRow223Mass},
    };
    for (const Case& c : cases) {
        CarState* car = service->CreateCar(c.id, -1, -1, 0, false, kCarLoadNoBanks | kCarLoadNoSound, false, nullptr,
                                           kCarCreateParked, -1, true);
        ASSERT_NE(car, nullptr) << c.id;
        EXPECT_EQ(car->carId, c.expected) << c.id;
        ASSERT_NE(car->GetPhysVehicle(), nullptr) << c.id;
        EXPECT_FLOAT_EQ(car->GetPhysVehicle()->drivetrain.mass, c.mass) << c.id;
        // The lookup leads back to the physics block inside the car state itself, so the pointer
        // must match the member's address and not just its contents.
        EXPECT_EQ(service->FindByPhysVehicle(car->GetPhysVehicle()), &car->phys);
        EXPECT_EQ(service->slotVehicles[0][car->GetSlot()], car->GetPhysVehicle());
        service->ReleaseCarStateEx(car, false, false);
        // Slot 0 can be named directly because each pass starts with no car alive and so takes the
        // first slot. The release must clear the entry, or it would keep pointing at a vehicle
        // already given back.
        EXPECT_EQ(service->slotVehicles[0][0], nullptr);
    }
}

TEST_F(CarStateService, ReleaseGoesDriverAiPhysicsModelSoundPlayerThenResets) {
    CarHooks hooks;
    hooks.removeDriverAvatar = [](CarState&, bool) { Note("driver"); };
    hooks.removeAiVehicle = [](CarAiLink*, const char* reason, bool release) {
        Note(std::string("ai:") + reason + (release ? " (released)" : ""));
    };
    // The car's own address serves as a non-null sound handle, so that the release has an instance
    // to destroy and the "sound" event appears.
    hooks.createSoundInstance = [](CarState& car) -> void* { return &car; };
    hooks.destroySoundInstance = [](void*) { Note("sound"); };
    hooks.notifyPlayerCarRemoved = [](void*, CarState&) { Note("player"); };
    // Supplies the id and name that the removal log line checked below must quote.
    hooks.describePlayer = [](void*, int32_t* id, const char** name) {
        *id = 3;
        *name = "Remy";
        return true;
    };
    SetCarHooks(hooks);
    WriteSampleCarBanks();
    // Load flags 0 ask for everything, so the sample banks have to be on disk before this call.
    CarState* car = service->CreateCar(kSampleCar, -1, -1, 0, false, 0, false, nullptr, kCarCreateParked, -1, true);
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->GetPhysVehicle(), nullptr);
    ASSERT_NE(car->displayModel, nullptr);
    EXPECT_STREQ(car->bodyBankName, "forge_falcon");
    // Only the address of this variable matters: it stands in for the avatar and the player, and
    // the hooks never read through it.
    int token = 0;
    CarAiLink ai;
    car->driverAvatar = &token;
    car->aiVehicle = &ai;
    car->p2pPlayer = &token;
    // The set and the vehicle are remembered here because the release clears the car's own links
    // to them.
    CarResources* set = car->bankSet;
    qvPhysVehicle* vehicle = car->GetPhysVehicle();
    ScopedLogCapture log(g_gameLibrary);
    service->ReleaseCarState(car, false);
    // No entry ends in "+lock", so these hooks run without PhysicsLock, and "(released)" is absent
    // because the AI hook gets a false release flag. Physics and model removal have no hook here
    // and are checked by their state instead.
    const std::vector<std::string> expected = {"driver", "ai:CarState uninstanciation", "sound", "player"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(vehicle->slotIndex, -1);  // the physics vehicle went back
    EXPECT_EQ(display->carCount, 0);
    EXPECT_TRUE(log.channel.Contains("CP2PPlayer(3,Remy)::NotifyRemoveCarState()"));
    EXPECT_FALSE(service->IsInUse(0));
    EXPECT_EQ(car->carId, -1);
    EXPECT_EQ(car->bankSet, nullptr);
    EXPECT_EQ(set->referenceCount, 0);
    EXPECT_EQ(set->ready, 1);  // the bank set is its owner's to release
    // ReleaseCarState dropped the car's reference but left the set loaded. Only this call frees
    // the body bank slot counted next.
    service->ReleaseResources(set);
    EXPECT_EQ(display->CountUsedBankSlots(kBankSlotBody), 0);
}

// The pools give their slots' car states to one car after another: the new car must not start on the
// road where the last one was seen, nor with its speed.
TEST_F(CarStateService, ACarMadeInAReleasedSlotStandsNowhere) {
    // A fixed slot, so that the second creation is certain to meet the record dirtied here.
    CarState* last = Bare(kCarCreateParked, 17);
    ASSERT_NE(last, nullptr);
    last->localisation.flags = kCarLocalisationOnRoad | kCarLocalisationDirectionBit;
    last->localisation.road = 3;
    last->localisation.along[0] = 0.4f;
    last->localisation.along[1] = 0.5f;
    last->localisation.lateral[0] = -0.6f;
    last->localisation.lateral[1] = -0.2f;
    last->localisation.alongSpeed = 14.0f;
    last->localisation.lateralSpeed = 0.1f;
    last->roadOffset[0] = 14.0f;
    last->junctionOffset[0] = 6.0f;
    last->phys.motionLinearVelocity = {0.0f, 0.0f, 14.0f, 0.0f};
    last->phys.motionAngularVelocity = {0.0f, 0.3f, 0.0f, 0.0f};
    last->phys.motionSpeed = 50.4f;
    // Saved first because the release nulls the car's link, and this form of release leaves the
    // set for the caller to give back.
    CarResources* set = last->bankSet;
    service->ReleaseCarState(last, false);
    service->ReleaseResources(set);

    CarState* next = Bare(kCarCreateParked, 17);
    ASSERT_EQ(next, last);  // the same record
    const CarLocalisation& l = next->localisation;
    EXPECT_EQ(l.flags, 0u);
    EXPECT_EQ(l.road, 0);
    EXPECT_EQ(l.along[0], 0.0f);
    EXPECT_EQ(l.along[1], 0.0f);
    EXPECT_EQ(l.lateral[0], 0.0f);
    EXPECT_EQ(l.lateral[1], 0.0f);
    EXPECT_EQ(l.alongSpeed, 0.0f);
    EXPECT_EQ(l.lateralSpeed, 0.0f);
    EXPECT_EQ(next->roadOffset[0], 0.0f);
    EXPECT_EQ(next->junctionOffset[0], 0.0f);
    const qvMathVec* v = next->GetVelocity();
    // A sum of squares checks the three components at once: terms of opposite sign cannot cancel
    // out as they could in a plain sum.
    EXPECT_EQ(v->x * v->x + v->y * v->y + v->z * v->z, 0.0f);
    const qvMathVec& w = next->phys.motionAngularVelocity;
    EXPECT_EQ(w.x * w.x + w.y * w.y + w.z * w.z, 0.0f);
    EXPECT_EQ(next->phys.motionSpeed, 0.0f);
}

TEST_F(CarStateService, TwoDeferredReleasesInOneFrameReleaseOnce) {
    CarHooks hooks;
    hooks.createSoundInstance = [](CarState& car) -> void* { return &car; };
    hooks.destroySoundInstance = [](void*) { Note("sound"); };
    SetCarHooks(hooks);
    // Sound is left enabled on purpose: its destroy hook is what counts how many times the car is
    // really released.
    CarState* car = service->CreateCar(kSampleCar, -1, -1, 0, false, kCarLoadNoBanks | kCarLoadNoPhysics, false,
                                       nullptr, kCarCreateParked, -1, true);
    ASSERT_NE(car, nullptr);
    // The first flag only queues the release. The same car is queued twice, and the second request
    // must not destroy the sound or return the bank set again.
    service->ReleaseCarStateEx(car, true, false);
    service->ReleaseCarStateEx(car, true, false);
    EXPECT_TRUE(service->IsInUse(car->GetSlot()));  // until the next frame
    service->Update(0.016f, 0.0f);
    // The car pointer can still be read after the release, because the record belongs to the
    // service and a reset keeps its slot number.
    EXPECT_FALSE(service->IsInUse(car->GetSlot()));
    EXPECT_EQ(events, std::vector<std::string>{"sound"});
    EXPECT_EQ(service->pool.GetCount(), 0);
    EXPECT_EQ(service->ringCount, 0);
}

TEST_F(CarStateService, TheFrameHoldsPhysicsLockFromReadBackToContactsOnly) {
    CarHooks hooks;
    hooks.worldManagerFlags = [](bool& follow, bool& may) {
        follow = false;
        may = true;
        return true;
    };
    hooks.cameraPosition = [](qvMathVec& p) {
        p = qvMathVec{};
        return true;
    };
    hooks.setStreamingPosition = [](const qvMathVec&) { Note("stream"); };
    hooks.updateCamera = [](float) { Note("camera"); };
    hooks.updateListener = [] { Note("listener"); };
    hooks.updateVehicleSound = [] { Note("sound"); };
    SetCarHooks(hooks);
    struct Controller : CarController {
        void Drive(CarState&, float, int32_t) override { Note("controller"); }
    } controller;
    struct Listener : CarListener {
        void OnUpdate(CarState&, float, int32_t) override { Note("carlistener"); }
    } listener;
    struct Driver : CarAIDriver {
        void Drive(CarState&, float) override { Note("aidriver"); }
    } driver;
    CarState* car = Bare(kCarCreatePlayer);
    ASSERT_NE(car, nullptr);
    service->SetController(car->GetSlot(), &controller, 0);
    // The same listener is added for this car and for all cars, so one frame must call it twice.
    service->AddListener(car, &listener, 0);
    service->AddGlobalListener(&listener, 0);
    service->SetAIDriver(car, &driver);
    // Creating a player car installs the police collision callback by itself, with the car as its
    // context.
    EXPECT_TRUE(car->HasCollisionCallback(&CarPoliceCollision, car));
    const int32_t index = physics->requestIndex;
    service->Update(0.016f, 0.0f);
    // The suffixes mark the locked stretch: streaming runs before it, the controller, camera,
    // listener and sound run inside it, and the car listeners and AI driver run after it is let
    // go.
    const std::vector<std::string> expected = {"stream",        "controller+lock", "camera+lock", "listener+lock",
                                               "sound+lock",    "carlistener",     "carlistener", "aidriver"};
    EXPECT_EQ(events, expected);
    // The index is 0 or 1, so 1 - index names the other buffer. A second flip in the same frame
    // would bring back the old index and fail here.
    EXPECT_EQ(physics->requestIndex, 1 - index);  // the request buffers flipped once
    EXPECT_EQ(car->drivenThisFrame, 1);
    EXPECT_FALSE(LockHeld());
}

// A vehicle still queued for the physics thread is not live: the frame copies its in-world and keyframed
// flags under the lock all the same, and what runs after the lock reads that copy (here the shadow
// notices), not the vehicle, which the physics thread may move in or out of the world meanwhile.
TEST_F(CarStateService, AVehicleNotLiveYetGivesTheFrameACopyOfItsFlags) {
    // Static locals can be used by the hook lambda and the local class without a capture.
    static int32_t notices;
    static qvPhysVehicle* vehicle;
    CarHooks hooks;
    hooks.notifyShadow = [](CarState&) { ++notices; };
    SetCarHooks(hooks);
    struct PhysicsThread : CarListener {  // runs after the lock is let go
        // Flips the vehicle's flag in the middle of the frame, so a change made by the physics
        // thread is imitated at a fixed point without a second thread.
        void OnUpdate(CarState&, float, int32_t) override { vehicle->inPhysicsWorld = !vehicle->inPhysicsWorld; }
    } physicsThread;
    // The last argument is false here, where Bare passes true: the vehicle stays queued instead of
    // being installed at once, which the IsLive check below relies on.
    CarState* car = service->CreateCar(kSampleCar, -1, -1, 0, false, kCarLoadNoBanks | kCarLoadNoSound, false, nullptr,
                                       kCarCreateParked, -1, false);
    ASSERT_NE(car, nullptr);
    vehicle = car->GetPhysVehicle();
    ASSERT_NE(vehicle, nullptr);
    ASSERT_FALSE(vehicle->IsLive()) << "installed at once";
    service->AddListener(car, &physicsThread, 0);
    struct Case {
        uint8_t inWorld;
        uint8_t keyframed;
    } cases[] = {{1, 0}, {0, 1}, {1, 1}, {0, 0}};
    for (const Case& c : cases) {
        vehicle->inPhysicsWorld = c.inWorld;
        vehicle->isKeyframed = c.keyframed;
        // The car's copy starts as the opposite of the vehicle, so a frame that copied nothing
        // would fail. For {1, 0} the car begins with 0 and 1 and must end with 1 and 0, while the
        // listener has turned the vehicle's own in-world flag to 0 and one shadow notice has been
        // counted.
        car->phys.inWorld = !c.inWorld;
        car->phys.keyframed = !c.keyframed;
        notices = 0;
        service->Update(0.016f, 0.0f);
        EXPECT_EQ(car->phys.inWorld, c.inWorld) << int{c.inWorld} << int{c.keyframed};
        EXPECT_EQ(car->phys.keyframed, c.keyframed) << int{c.inWorld} << int{c.keyframed};
        EXPECT_NE(vehicle->inPhysicsWorld, c.inWorld) << "the vehicle changed after the lock";
        EXPECT_EQ(notices, c.inWorld) << "the shadow notice follows the frame's copy";
        EXPECT_FALSE(vehicle->IsLive());
    }
    service->ReleaseCarStateEx(car, false, false);
    // The static outlives the test, so it must not keep the address of a released vehicle.
    vehicle = nullptr;
}

// Each frame the police watch the player's car (its block takes the frame's clock); other cars are
// left to the drivers that drive them.
TEST_F(CarStateService, TheFrameRunsThePoliceWatchOfThePlayersCarOnly) {
    CarUpdateHooks hooks;
    hooks.gameModeKind = [](int32_t* participants) {
        *participants = 0;
        return 1;  // free ride
    };
    SetCarUpdateHooks(hooks);
    CarState* other = Bare();
    CarState* player = Bare(kCarCreatePlayer);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(player, nullptr);
    // The player's car is found by how it was created, not by slot order: it was made second.
    ASSERT_EQ(service->GetPlayerCarState(), player);
    service->Update(0.016f, 7.0f);
    EXPECT_FLOAT_EQ(player->infringement.clockReference, 7.0f);
    EXPECT_FLOAT_EQ(other->infringement.clockReference, 0.0f);
    // The fixture resets CarHooks but not these hooks, so the test must put the defaults back
    // itself or the next test would run in free ride.
    SetCarUpdateHooks(CarUpdateHooks{});
}

TEST_F(CarStateService, TheMapSwitchIsWrittenOnlyWhenItChanges) {
    // Statics keep their values if the test is run again in the same process, so both are set
    // afresh below.
    static std::vector<int32_t> writes;
    static bool hudHasMovie;
    writes.clear();
    hudHasMovie = false;
    CarHooks hooks;
    hooks.setHudVariable = [](const char* path, int32_t value) {
        EXPECT_STREQ(path, "/:IsMapAvailable");
        writes.push_back(value);
        // The return value tells the service whether the HUD took the value. While it is false the
        // switch counts as not written.
        return hudHasMovie;
    };
    SetCarHooks(hooks);
    // In free ride: outside the police's modes the police block is reset each frame, map switch included.
    CarUpdateHooks modes;
    modes.gameModeKind = [](int32_t* participants) {
        *participants = 0;
        return 1;
    };
    SetCarUpdateHooks(modes);
    service->Update(0.016f, 0.0f);  // refused while the HUD has no movie: tried again next frame
    EXPECT_EQ(writes, (std::vector<int32_t>{1}));
    // Drops the refused attempt, so that the final list holds accepted writes only.
    writes.clear();
    hudHasMovie = true;
    service->Update(0.016f, 0.0f);
    service->Update(0.016f, 0.0f);
    CarState* car = Bare(kCarCreatePlayer);
    ASSERT_NE(car, nullptr);
    car->infringement.mapHidden = 1;
    service->Update(0.016f, 0.0f);
    service->Update(0.016f, 0.0f);
    car->infringement.mapHidden = 0;
    service->Update(0.016f, 0.0f);
    // Five frames ran since the list was cleared, but only three writes are expected: 1 at first,
    // 0 once mapHidden is raised, and 1 when it is down again. The value written is the inverse of
    // mapHidden.
    EXPECT_EQ(writes, (std::vector<int32_t>{1, 0, 1}));
    SetCarUpdateHooks(CarUpdateHooks{});
}

TEST_F(CarStateService, OpenTopModelsGetBothWindowsOpen) {
    // The sample car is the control: its windows must stay shut and its change flag must stay 0.
    for (int32_t id : {kOpenTopCar, kSampleCar}) {
        CarState* car = service->CreateCar(id, -1, -1, 0, false, kCarLoadNoBanks | kCarLoadNoPhysics, false, nullptr,
                                           kCarCreateParked, -1, true);
        ASSERT_NE(car, nullptr);
        // The cast is not checked at run time, so it relies on both ids being cars. The model
        // exists even though the bank load was skipped.
        auto* model = static_cast<CarDisplayModel*>(car->GetCarModel());
        ASSERT_NE(model, nullptr);
        car->ApplyModelSpecifics();
        EXPECT_FLOAT_EQ(model->windowOpening[0], id == kOpenTopCar ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(model->windowOpening[1], id == kOpenTopCar ? 1.0f : 0.0f);
        EXPECT_EQ(model->windowsChanged, id == kOpenTopCar ? 1 : 0);
        service->ReleaseCarStateEx(car, false, false);
    }
}

TEST_F(CarStateService, ATrafficCarGetsATrafficModelOnSharedBlocks) {
    // This car is created with its banks, so the body file must be in place first.
    WriteBody("Traffic/TR_Van");
    CarState* car = service->CreateCar(kSampleTraffic, -1, -1, 0, false, kCarLoadNoSound | kCarLoadNoPhysics, false,
                                       nullptr, kCarCreateTraffic, -1, true);
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->GetTrafficModel(), nullptr);
    EXPECT_EQ(car->driveMode, kCarDriveAiTraffic);
    EXPECT_EQ(car->GetTrafficModel()->sharedSlots, 1);
    EXPECT_EQ(display->trafficCount, 1);
    service->ReleaseCarStateEx(car, false, false);
    // The release must undo both counts: the model leaves the display list and its traffic bank
    // slot becomes free again.
    EXPECT_EQ(display->trafficCount, 0);
    EXPECT_EQ(display->CountUsedBankSlots(kBankSlotTraffic), 0);
}

}  // namespace

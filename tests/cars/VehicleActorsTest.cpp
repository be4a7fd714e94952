// The vehicle resources' scenaric actors as a bank makes them: parked-car positions with the show and
// hide distances, their modes and removal reasons; road barriers; traffic lights, their script commands
// and the light groups' cycle; lit actors. Also the actor's property answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CarsTestSupport.h"
#include "DisplayModelFixture.h"
#include "cars/CarAiLink.h"
#include "cars/CarHooks.h"
#include "cars/CarUpdateHooks.h"
#include "cars/GServiceBrandCar.h"
#include "cars/SCCarPosition.h"
#include "cars/SCLitActor.h"
#include "cars/SCRoadBarrier.h"
#include "cars/SCTrafficLight.h"
#include "cars/VehicleActors.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderScene.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/VehicleActorRecords.h"
#include "world/AiTrafficLights.h"
#include "world/CWorldPosTracker.h"

namespace {

using namespace cars_test;

// An id without a known vehicle behind it; a spot that names it is still parked by the traffic.
constexpr int32_t kUnknownVehicle = 4242;

// Wraps a type's record into an object for the bank writer. Only x can be chosen; the other
// coordinates keep the spec's defaults.
ScenaricObjectSpec Object(const char* name, uint32_t code, ByteBuffer record, float x = 0.0f) {
    ScenaricObjectSpec spec;
    spec.name = name;
    spec.typeCode = code;
    // The key is derived from the name, so objects of one bank need different names. The tests
    // find their objects by type code and name, not by this key.
    spec.key = std::hash<std::string>{}(name);
    spec.position[0] = x;
    spec.record = std::move(record);
    return spec;
}

// A vehicle of the stand-in traffic: gone once removed.
struct StandInVehicle : public CarAiLink {
    bool removed = false;
};

// The traffic's vehicles behind the car hooks: a pool of four, each added or removed noted.
struct TrafficStandIn {
    static CarAiLink* Add(const qvMathMatrix& m, int32_t type, void* owner) {
        if (!Get().open || Get().used >= 4) {
            return nullptr;
        }
        Get().places.push_back(m.row[3]);
        Get().types.push_back(type);
        Get().owners.push_back(owner);
        StandInVehicle& vehicle = Get().vehicles[Get().used++];
        vehicle.ownerKind = kAiOwnerParkedSpot;  // as the traffic records a parked spot's vehicle
        vehicle.owner = owner;
        return &vehicle;
    }
    // Let go through the queue, as the traffic does: the vehicle forgets its owner at once.
    static void Queue(CarAiLink* vehicle, const char* reason) {
        // The cast holds as long as each vehicle that reaches the queue came from Add.
        static_cast<StandInVehicle*>(vehicle)->removed = true;
        vehicle->ownerKind = kAiOwnerNone;
        vehicle->owner = nullptr;
        Get().reasons.emplace_back(reason);
    }
    // The hooks are static functions with no object of their own, so they reach their state here.
    // It outlives a single test, which is why SetUp assigns a new one.
    static TrafficStandIn& Get() {
        static TrafficStandIn s;
        return s;
    }
    StandInVehicle vehicles[4];
    int32_t used = 0;
    bool open = true;
    // The places, types and owners grow together, one entry for each accepted request; a refused
    // one leaves no trace.
    std::vector<qvMathVec> places;
    std::vector<int32_t> types;
    std::vector<void*> owners;
    std::vector<std::string> reasons;
};

class VehicleActors : public CarWorld {
protected:
    void SetUp() override {
        CarWorld::SetUp();
        ASSERT_TRUE(RegisterVehicleActors());
        TrafficStandIn::Get() = TrafficStandIn{};
        CarHooks hooks;
        hooks.addParkedVehicle = &TrafficStandIn::Add;
        hooks.queueAiRemoval = &TrafficStandIn::Queue;
        SetCarHooks(hooks);
        GetAiTrafficLights() = AiTrafficLights{};
        SetCarUpdateHooks(CarUpdateHooks{});
    }
    // The bank goes first, while the hooks are still set: releasing a spot that holds a vehicle
    // reports the removal through queueAiRemoval. Only then may the brand cars stop and the hooks
    // be cleared.
    void TearDown() override {
        bank.Unload();
        GetBrandCarService().Stop();
        SetCarHooks(CarHooks{});
        GetAiTrafficLights() = AiTrafficLights{};
        SetCarUpdateHooks(CarUpdateHooks{});
        CarWorld::TearDown();
    }
    // Only a failed build is recorded here. The load's result goes back to the caller, because one
    // test expects a refusal.
    bool Load(const ScenaricBankWriter& writer) {
        std::string error;
        EXPECT_TRUE(writer.Build(image, &error)) << error;
        return bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr);
    }
    template <typename T>
    T* Loaded(uint32_t code, const char* name) {
        // Null comes back both for an object that isn't there and for one of another class, so one
        // check by the caller covers both.
        return dynamic_cast<T*>(bank.FindObject(code, name));
    }
    // Makes a bank with a single spot. Calling it again rebuilds the same image, so a test that
    // needs several spots unloads the bank in between.
    SCCarPosition* Spot(int32_t vehicleId, uint32_t kind = kCarPositionRecordKind) {
        ScenaricBankWriter writer;
        writer.Add(Object("Spot", kSCTypeCarPosition, EncodeCarPosition(vehicleId, kind, writer.version)));
        EXPECT_TRUE(Load(writer));
        return Loaded<SCCarPosition>(kSCTypeCarPosition, "Spot");
    }
    // The player at that distance along x from a spot at the origin.
    static qvMathVec Away(float d) { return qvMathVec{d, 0.0f, 0.0f, 1.0f}; }

    // Declared before the bank, and so destroyed after it: the bytes stay in place for as long as
    // the bank that was loaded from them.
    ByteBuffer image;
    SCBank bank;
};

TEST_F(VehicleActors, AParkedCarComesBelow200GoesBeyond250AndStaysBetween) {
    SCCarPosition* spot = Spot(kSampleTraffic);
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->GetTypeName(), std::string("Actor"));
    EXPECT_EQ(spot->value, static_cast<uint32_t>(kSampleTraffic));
    ASSERT_EQ(spot->parkedMode, kCarParkedAi);
    const TrafficStandIn& traffic = TrafficStandIn::Get();

    spot->UpdateSpot(Away(200.0f));  // 40,000: not below
    EXPECT_EQ(spot->vehicle, nullptr);
    // 199.9 squared is 39,960.01, just below the 40,000 at which the car may come.
    spot->UpdateSpot(Away(199.9f));
    ASSERT_NE(spot->vehicle, nullptr);
    EXPECT_EQ(traffic.owners, std::vector<void*>{spot}) << "the spot asks as the vehicle's owner";
    EXPECT_EQ(traffic.types, std::vector<int32_t>{kAiNoVehicleType});
    for (float d : {0.0f, 199.0f, 225.0f, 250.0f}) {  // 62,500: not beyond
        spot->UpdateSpot(Away(d));
        EXPECT_NE(spot->vehicle, nullptr) << d;
    }
    // One request in all: within reach the spot keeps its vehicle and doesn't ask for another on
    // each update.
    EXPECT_EQ(traffic.used, 1);
    // Kept aside, because the spot drops its own pointer when it lets the vehicle go.
    StandInVehicle* spawned = static_cast<StandInVehicle*>(spot->vehicle);
    spot->UpdateSpot(Away(250.1f));
    EXPECT_EQ(spot->vehicle, nullptr);
    EXPECT_TRUE(spawned->removed);
    EXPECT_EQ(traffic.reasons, std::vector<std::string>{"parked vehicle too far"});
    // 225 squared is 50,625, between 40,000 and 62,500. A car that is there stays at this distance
    // and one that isn't doesn't come, so a player moving around one limit doesn't make it
    // flicker.
    spot->UpdateSpot(Away(225.0f));
    EXPECT_EQ(spot->vehicle, nullptr) << "between the two distances nothing comes back";
}

// The traffic places its cars in world units: a spot in the world asks for its car at its own place
// whatever the floating origin (far from the world's zero on the island), one placed relative to the
// origin at its place in the world.
TEST_F(VehicleActors, TheSpotAsksForItsCarAtItsPlaceInTheWorldWhateverTheOrigin) {
    SCCarPosition* spot = Spot(kSampleTraffic);
    ASSERT_NE(spot, nullptr);
    CWorldPosTracker& tracker = GetWorldPosTracker();
    // The destructor also runs when an ASSERT leaves the test early, so the tracker's shared
    // values are put back on every way out.
    struct Restore {  // the tracker as it was, whatever the checks do
        CWorldPosTracker& tracker;
        uint8_t enabled = tracker.enabled;
        qvMathVec origin = tracker.origin;
        ~Restore() {
            tracker.enabled = enabled;
            tracker.origin = origin;
        }
    } restore{tracker};
    const qvMathVec place{8269.0f, 31.5f, 9028.0f, 1.0f};
    // The first two cases store a world place, so the origin must not count. In the third it is
    // added: 7400 + 8269 gives 15669 and 8900 + 9028 gives 17928, while the height stays 31.5.
    const struct {
        qvMathVec origin;
        bool world;
        qvMathVec wanted;
    } cases[] = {
        {qvMathVec{}, true, place},
        {qvMathVec{7400.0f, 0.0f, 8900.0f, 0.0f}, true, place},
        {qvMathVec{7400.0f, 0.0f, 8900.0f, 0.0f}, false, qvMathVec{15669.0f, 31.5f, 17928.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << c.origin.x << ", " << c.origin.z << (c.world ? " world" : " local"));
        TrafficStandIn::Get() = TrafficStandIn{};
        spot->vehicle = nullptr;
        tracker.enabled = 1;
        tracker.origin = c.origin;
        // The call sets whether the matrix counts as a world place. The position is written
        // afterwards, so each case stores the same coordinates and differs only in how they are
        // read.
        spot->SetMatrix(spot->matrix, c.world);
        spot->matrix.row[3] = place;
        // The player is put on the spot's own stored position. The distance is zero, and the car
        // is asked for in each case.
        spot->UpdateSpot(spot->matrix.row[3]);
        ASSERT_EQ(TrafficStandIn::Get().places.size(), 1u);
        const qvMathVec& at = TrafficStandIn::Get().places[0];
        EXPECT_FLOAT_EQ(at.x, c.wanted.x);
        EXPECT_FLOAT_EQ(at.y, c.wanted.y);
        EXPECT_FLOAT_EQ(at.z, c.wanted.z);
    }
}

TEST_F(VehicleActors, WithoutAPlayerCarInThePhysicsWorldTheSpotWaits) {
    SCCarPosition* spot = Spot(kSampleTraffic);
    ASSERT_NE(spot, nullptr);
    // Unlike UpdateSpot, which is given the player's position, Update has to find the player's car
    // itself.
    spot->Update(nullptr, 0.1f, 0.1f);
    EXPECT_EQ(spot->vehicle, nullptr) << "no player car";
    // The car is created without banks, physics or sound, so it exists in the service but has no
    // vehicle in the physics world.
    const uint32_t bare = kCarLoadNoBanks | kCarLoadNoPhysics | kCarLoadNoSound;
    CarState* player = service->CreateCar(kSampleCar, -1, -1, 0, false, bare, false, nullptr, kCarCreatePlayer, -1, true);
    ASSERT_NE(player, nullptr);
    // The player stands exactly on the spot, so distance can't be the reason that no vehicle
    // comes.
    player->motion.matrices[1].row[3] = spot->matrix.row[3];
    spot->Update(nullptr, 0.1f, 0.2f);
    EXPECT_EQ(spot->vehicle, nullptr) << "a player car without a vehicle in the physics world";
    EXPECT_EQ(TrafficStandIn::Get().used, 0);
}

TEST_F(VehicleActors, ARefusingPoolLeavesTheSpotEmptyUntilItGivesAVehicle) {
    SCCarPosition* spot = Spot(kUnknownVehicle);
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(spot->parkedMode, kCarParkedAi) << "an unknown vehicle is parked by the traffic";
    TrafficStandIn::Get().open = false;
    // The closed pool answers null. The spot doesn't remember the refusal, so the same call asks
    // again once the pool is open.
    spot->UpdateSpot(Away(10.0f));
    EXPECT_EQ(spot->vehicle, nullptr);
    TrafficStandIn::Get().open = true;
    spot->UpdateSpot(Away(10.0f));
    EXPECT_NE(spot->vehicle, nullptr);
}

TEST_F(VehicleActors, AVehicleThatForgotItsOwnerGoesOnlyOnRestartOrRelease) {
    SCCarPosition* spot = Spot(kSampleTraffic);
    ASSERT_NE(spot, nullptr);
    spot->UpdateSpot(Away(0.0f));
    ASSERT_NE(spot->vehicle, nullptr);
    // Clears the owner behind the spot's back, so the vehicle no longer names the spot that asked
    // for it.
    spot->vehicle->owner = nullptr;
    // 1000 units is far beyond the limit of 250, yet the vehicle stays, because the spot lets go
    // by distance only what still belongs to it.
    spot->UpdateSpot(Away(1000.0f));
    EXPECT_NE(spot->vehicle, nullptr);
    // A restart lets the vehicle go whatever its owner says, and leaves the spot free to ask for a
    // new one.
    spot->Restart();
    EXPECT_EQ(spot->vehicle, nullptr);
    spot->UpdateSpot(Away(0.0f));
    ASSERT_NE(spot->vehicle, nullptr);
    StandInVehicle* spawned = static_cast<StandInVehicle*>(spot->vehicle);
    bank.Unload();  // releases the spot
    EXPECT_TRUE(spawned->removed);
    // One reason for each way out, in the order in which they happened; the far update in between
    // added none.
    EXPECT_EQ(TrafficStandIn::Get().reasons,
              (std::vector<std::string>{"parked vehicle ScCarPos ReStart", "parked vehicle ScCarPos Term"}));
}

TEST_F(VehicleActors, TheModeFollowsTheBrandAndOnlyCarPositionsSpawn) {
    struct Case {
        int32_t vehicle;
        uint32_t kind;
        int32_t mode;
    };
    // With kind 5 the vehicle decides: the sample car goes to the brand service, the traffic and
    // unknown vehicles to the traffic. Kinds 4 and 6 give no mode at all, whichever vehicle they
    // name.
    for (const Case& c : {Case{kSampleTraffic, 5, kCarParkedAi}, Case{kUnknownVehicle, 5, kCarParkedAi},
                          Case{kSampleCar, 5, kCarParkedBrand}, Case{kSampleCar, 4, kCarParkedNone},
                          Case{kSampleTraffic, 6, kCarParkedNone}}) {
        SCCarPosition* spot = Spot(c.vehicle, c.kind);
        ASSERT_NE(spot, nullptr);
        EXPECT_EQ(spot->parkedMode, c.mode) << c.vehicle << " kind " << c.kind;
        spot->UpdateSpot(Away(0.0f));
        if (c.kind != kCarPositionRecordKind) {
            EXPECT_EQ(spot->vehicle, nullptr);
            EXPECT_EQ(spot->brandCarShown, 0);
        }
        // The next round builds its bank into the same image, so this one has to go first.
        bank.Unload();
    }
    EXPECT_EQ(TrafficStandIn::Get().used, 2) << "only the two traffic car positions asked the pool";
}

TEST_F(VehicleActors, ABrandCarIsShownNearAndHiddenFarOrWhenTheBankGoes) {
    // The brand car loads its model from these banks, so they have to be written before the spot
    // asks for it.
    WriteSampleCarBanks();
    GServiceBrandCar& brand = GetBrandCarService();
    SCCarPosition* spot = Spot(kSampleCar);
    ASSERT_NE(spot, nullptr);
    ASSERT_EQ(spot->parkedMode, kCarParkedBrand);
    // The brand service files the car under the spot's address. As a number it can still be looked
    // up after the unload, when the spot no longer exists.
    const uintptr_t key = reinterpret_cast<uintptr_t>(spot);
    spot->UpdateSpot(Away(150.0f));
    EXPECT_EQ(spot->brandCarShown, 1);
    ASSERT_NE(brand.FindEntry(key), nullptr);
    // 240 lies between the two distances, so the car shown at 150 stays; 260 is beyond 250 and
    // hides it. The limits are the same as for the traffic's cars.
    spot->UpdateSpot(Away(240.0f));
    EXPECT_NE(brand.FindEntry(key), nullptr);
    spot->UpdateSpot(Away(260.0f));
    EXPECT_EQ(spot->brandCarShown, 0);
    EXPECT_EQ(brand.FindEntry(key), nullptr);

    spot->UpdateSpot(Away(10.0f));
    // The entry exists at once, but its files load in the background. After the wait, one Update
    // of the service takes the finished load over and brings the entry to the shown state.
    files.WaitPendingLoads();
    brand.Update(0.0f, 0.0f);
    ASSERT_EQ(brand.FindEntry(key)->state.load(), kBrandCarShown);
    // The bank goes while the car is fully shown, so releasing the spot must also free its entry
    // in the brand service.
    bank.Unload();
    EXPECT_EQ(brand.FindEntry(key), nullptr);
    EXPECT_EQ(brand.CountUsed(), 0);
    // A brand car never passes through the traffic's removal queue, so no reason may have been
    // noted.
    EXPECT_TRUE(TrafficStandIn::Get().reasons.empty());
}

TEST_F(VehicleActors, TheActorAnswersItsMatrixAndValueProperties) {
    SCCarPosition* spot = Spot(kSampleTraffic);
    ASSERT_NE(spot, nullptr);
    struct Case {
        int32_t kind;
        int32_t property;
        int32_t result;
    };
    // Each case is a kind, a property and the expected answer. The same property can differ by
    // kind: 14 answers 100002 for kind 1 and 0 for kind 3, while 9 answers 2 for the kinds 0, 1
    // and 3.
    for (const Case& c : {Case{0, 9, 2}, Case{1, 9, 2}, Case{3, 9, 2}, Case{1, 14, 100002}, Case{1, 12, 1},
                          Case{1, 2, 4}, Case{1, 3, 0}, Case{1, 7, 0}, Case{1, 15, 0}, Case{3, 14, 0},
                          Case{2, 0, 0}}) {
        int32_t value = 0;
        EXPECT_EQ(spot->QueryProperty(c.kind, c.property, &value), c.result) << c.kind << "/" << c.property;
    }
    uint8_t bytes[4] = {};
    // Property 1 reads the value as four bytes with the highest first, so the low 16 bits of the
    // vehicle id are in the last two.
    ASSERT_EQ(spot->QueryProperty(1, 1, bytes), 1);
    EXPECT_EQ(bytes[2], (kSampleTraffic >> 8) & 0xFF) << "big-endian";
    EXPECT_EQ(bytes[3], kSampleTraffic & 0xFF);
    const uint8_t set[4] = {0, 0, 1, 2};
    // Property 0 sets the value from bytes in the same order: 0, 0, 1, 2 gives 0x102. The
    // const_cast is needed because reading and setting share one pointer parameter.
    ASSERT_EQ(spot->QueryProperty(1, 0, const_cast<uint8_t*>(set)), 1);
    EXPECT_EQ(spot->value, 0x102u);
    SCValueField* field = nullptr;
    ASSERT_EQ(spot->QueryProperty(1, 13, &field), 1);
    // The answer is the address of the SCValueField part inside the spot, which need not be the
    // address of the spot itself.
    EXPECT_EQ(field, static_cast<SCValueField*>(spot));
}

TEST_F(VehicleActors, ATruncatedRecordRefusesTheBankWithALogLine) {
    ScenaricBankWriter writer;
    ByteBuffer record = EncodeCarPosition(kSampleCar, kCarPositionRecordKind, writer.version);
    record.resize(record.size() - 4);  // the kind word is missing
    writer.Add(Object("Spot", kSCTypeCarPosition, record));
    // The capture has to be in place before the load, or the line would be logged unseen.
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_FALSE(Load(writer));
    // The refused bank must not keep a half-read object.
    EXPECT_EQ(bank.GetObjectCount(), 0);
    EXPECT_TRUE(log.channel.Contains("SCCarPosition::Load"));
}

// ---- road barriers ----

bool g_groupTwoUnlocked = false;
// The hook lambdas capture nothing, so the values that a test changes under them have to be
// globals.
int32_t g_modeKind = 1;

TEST_F(VehicleActors, ABarrierStandsWhileItsGroupIsLockedAndDropsAHundredUnits) {
    CarUpdateHooks hooks;
    // Only group 2 can ever be unlocked here, so the barrier of group 3 always counts as locked.
    hooks.roadGroupUnlocked = [](int32_t group) { return group == 2 && g_groupTwoUnlocked; };
    hooks.gameModeKind = [](int32_t* participants) {
        *participants = 0;
        return g_modeKind;
    };
    SetCarUpdateHooks(hooks);
    // Globals keep their values from an earlier run, so the start state is set here and not left
    // to the initialisers.
    g_groupTwoUnlocked = false;
    g_modeKind = 1;
    ScenaricBankWriter writer;
    writer.Add(Object("Bar2", kSCTypeRoadBarrier, EncodeRoadBarrier(2, writer.version), 40.0f));
    writer.Add(Object("Bar3", kSCTypeRoadBarrier, EncodeRoadBarrier(3, writer.version), 80.0f));
    ASSERT_TRUE(Load(writer));
    SCRoadBarrier* barrier = Loaded<SCRoadBarrier>(kSCTypeRoadBarrier, "Bar2");
    SCRoadBarrier* other = Loaded<SCRoadBarrier>(kSCTypeRoadBarrier, "Bar3");
    ASSERT_NE(barrier, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(barrier->roadGroup, 2);
    // The home height, against which both the drop and the return are measured.
    const float y = barrier->GetPosition().y;

    barrier->Update(nullptr, 0.1f, 0.1f);
    EXPECT_EQ(barrier->shown, 1);
    EXPECT_FLOAT_EQ(barrier->GetPosition().y, y);
    g_groupTwoUnlocked = true;
    barrier->Update(nullptr, 0.1f, 0.2f);
    EXPECT_EQ(barrier->shown, 0);
    // Only the height changes: the barrier goes 100 units down and keeps its x of 40.
    EXPECT_FLOAT_EQ(barrier->GetPosition().y, y - 100.0f);
    EXPECT_FLOAT_EQ(barrier->GetPosition().x, 40.0f);
    barrier->Update(nullptr, 0.1f, 0.3f);
    EXPECT_FLOAT_EQ(barrier->GetPosition().y, y - 100.0f) << "it drops once";

    g_groupTwoUnlocked = false;
    barrier->Update(nullptr, 0.1f, 0.4f);
    EXPECT_EQ(barrier->shown, 1);
    EXPECT_FLOAT_EQ(barrier->GetPosition().y, y) << "back at its home";
    g_modeKind = kRoadBarrierAwayModeKind;
    // The group is locked again at this point, so the game mode alone sends the barrier away.
    barrier->Update(nullptr, 0.1f, 0.5f);
    EXPECT_EQ(barrier->shown, 0) << "always away in mode 5";

    // The mode that sends the other barrier away is still set, and group 3 stays standing even so.
    other->Update(nullptr, 0.1f, 0.5f);
    EXPECT_EQ(other->shown, 1) << "a group other than 1 and 2 never moves";
    EXPECT_FLOAT_EQ(other->GetPosition().x, 80.0f);
}

// ---- traffic lights ----

float g_lightClock = 0.0f;

// A plain test without the fixture, so nothing resets the shared lights for it: it sets them at
// the start and puts the defaults back at the end.
TEST(TrafficLightCycle, GroupsTakeTurnsWithAnAmberTail) {
    AiTrafficLights& lights = GetAiTrafficLights();
    lights = AiTrafficLights{1, 4, 9, 1.0f, nullptr, [] { return g_lightClock; }};
    // Each group's turn lasts 20 s, 15 s of green and then 5 s of amber, and it is red for the
    // rest of its cycle. Group 4 is the third of its cycle, so its turn runs from 40 to 60 s:
    // green at 45, amber at 58. Group 8 is the fourth of its cycle and has 60 to 80 s.
    struct Case {
        int32_t group;
        float seconds;
        int32_t state;
    };
    // Groups 0-1 cycle in 40 s; 2-4 in 60 s; 5-8 in 80 s.
    const Case cases[] = {
        {0, 0.0f, kTrafficLightGreen},   {0, 14.99f, kTrafficLightGreen}, {0, 15.0f, kTrafficLightAmber},
        {0, 19.99f, kTrafficLightAmber}, {0, 20.0f, kTrafficLightRed},    {1, 20.0f, kTrafficLightGreen},
        {1, 39.0f, kTrafficLightAmber},  {0, 40.0f, kTrafficLightGreen},  {2, 10.0f, kTrafficLightGreen},
        {3, 10.0f, kTrafficLightRed},    {4, 45.0f, kTrafficLightGreen},  {4, 58.0f, kTrafficLightAmber},
        {5, 0.0f, kTrafficLightGreen},   {8, 61.0f, kTrafficLightGreen},  {8, 79.0f, kTrafficLightAmber},
        {-1, 0.0f, kTrafficLightNone},   {9, 0.0f, kTrafficLightNone},
    };
    for (const Case& c : cases) {
        g_lightClock = c.seconds;
        // A negative time stands for none given, so the lights' own clock is used.
        float time = -1.0f;
        EXPECT_EQ(AiGetTrafficLightState(c.group, &time), c.state) << c.group << " at " << c.seconds;
        if (c.state != kTrafficLightNone) {
            EXPECT_FLOAT_EQ(time, c.seconds) << "the time used is written back";
        }
    }
    g_lightClock = 0.0f;
    lights.enabled = 0;
    // A null time is allowed; the caller then just doesn't learn which time was used.
    EXPECT_EQ(AiGetTrafficLightState(0, nullptr), kTrafficLightNone) << "lights switched off";
    lights.enabled = 1;
    lights.lightCount = 0;
    EXPECT_EQ(AiGetTrafficLightState(0, nullptr), kTrafficLightNone) << "no lights";

    // In a network session the network clock counts, unless the switch lets a given time win.
    lights.lightCount = 4;
    // Returning true says that a session is running, so these 25 s replace the given time of 1 s.
    // Group 0 is past its turn of 20 s by then, hence red and not green.
    lights.networkClock = [](float& seconds) {
        seconds = 25.0f;
        return true;
    };
    float time = 1.0f;
    EXPECT_EQ(AiGetTrafficLightState(0, &time), kTrafficLightRed);
    EXPECT_FLOAT_EQ(time, 25.0f);
    // At 0 the switch lets the given time win: at 1 s group 0 is green although the network clock
    // still says 25.
    lights.networkTimeSwitch = 0.0f;
    time = 1.0f;
    EXPECT_EQ(AiGetTrafficLightState(0, &time), kTrafficLightGreen);
    lights = AiTrafficLights{};
}

TEST_F(VehicleActors, ScriptCommandsSetTheLampsAndAnUnchangedStateTouchesNoNode) {
    ScenaricBankWriter writer;
    writer.Add(Object("Light", kSCTypeTrafficLight, EncodeTrafficLight(1, writer.version)));
    ASSERT_TRUE(Load(writer));
    SCTrafficLight* light = Loaded<SCTrafficLight>(kSCTypeTrafficLight, "Light");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetTypeName(), std::string("TraffLig"));
    EXPECT_EQ(light->lightId, 1);

    struct Case {
        const char* command;
        uint32_t state;
    };
    // The letters add up in any order: r and g give 5, o gives 2, all three give 7. Unknown
    // letters count for nothing, so "x" alone gives 0 and the q in "rgq" is ignored. The empty
    // "trfl:" follows "trfl:o" and the state is still 2 after it.
    for (const Case& c : {Case{"trfl:gr", 5}, Case{"trfl:x", 0}, Case{"trfl:o", 2}, Case{"trfl:", 2},
                          Case{"trfl:rgq", 5}, Case{"trfl:org", 7}}) {
        EXPECT_TRUE(light->HandleCommand(c.command, nullptr)) << c.command;
        EXPECT_EQ(light->scriptedState, c.state) << c.command;
    }
    EXPECT_TRUE(light->HandleCommand("pron", nullptr)) << "other commands reach the actor";
    // Too short for the light's own prefix and unknown to the actor as well, so nobody takes it.
    EXPECT_FALSE(light->HandleCommand("trf", nullptr));

    qvRenderInstanceNode red, orange, green;
    red.Init();
    orange.Init();
    green.Init();
    // Called before the lamps are set by hand, which stand in for the nodes that a drawn hierarchy
    // would give.
    light->Init(nullptr, nullptr);
    light->red = &red;
    light->orange = &orange;
    light->green = &green;
    // While this is set, Update takes the lamps from the last script command and not from the
    // group's cycle.
    light->scripted = 1;
    light->HandleCommand("trfl:gr", nullptr);
    light->Update(nullptr, 0.1f, 0.1f);
    EXPECT_EQ(red.flags & kTrafficLampHidden, 0u);
    EXPECT_EQ(orange.flags & kTrafficLampHidden, kTrafficLampHidden);
    EXPECT_EQ(green.flags & kTrafficLampHidden, 0u);
    // Unchanged: a node flag changed behind the light's back stays as it is.
    orange.flags = 0;
    // The state is still the one applied last, so Update leaves the nodes alone and doesn't put
    // the hidden flag back on the orange lamp.
    light->Update(nullptr, 0.1f, 0.2f);
    EXPECT_EQ(orange.flags, 0u);

    // Driven by its group's cycle: group 1 is red for the first 20 s.
    light->scripted = 0;
    g_lightClock = 5.0f;
    // Two groups share a cycle of 40 s, and the second one, group 1, has its turn from 20 to 40 s,
    // so at 5 s it is red.
    GetAiTrafficLights() = AiTrafficLights{1, 1, 2, 1.0f, nullptr, [] { return g_lightClock; }};
    light->Update(nullptr, 0.1f, 0.3f);
    EXPECT_EQ(light->lastApplied, kTrafficLightRed);
    EXPECT_EQ(red.flags & kTrafficLampHidden, 0u);
    EXPECT_EQ(green.flags & kTrafficLampHidden, kTrafficLampHidden);
    EXPECT_EQ(orange.flags & kTrafficLampHidden, kTrafficLampHidden);
    // With the default settings the light's group has no state. Update has to treat this as a
    // change and hide the lamps, not keep the last red.
    GetAiTrafficLights() = AiTrafficLights{};
    light->Update(nullptr, 0.1f, 0.4f);
    EXPECT_EQ(light->lastApplied, kTrafficLightNone);
    EXPECT_EQ(red.flags & kTrafficLampHidden, kTrafficLampHidden) << "no lights: every lamp off";
}

// A light's bank: the light "Light" of group 1 and the hierarchy of its name, a post with the lamps "R",
// "O" and "G" under it.
ByteBuffer TrafficLightModels() {
    ObjectBankWriter writer;
    HierarchyDesc hierarchy;
    // The hierarchy's key is the hash of the light's own name; the light finds its model by that
    // match.
    hierarchy.key = qvRenderHashName("Light");
    for (const char* name : {"LightPost", "R", "O", "G"}) {
        MeshDesc mesh;
        mesh.positions = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
        mesh.colours = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        ObjectDesc object;
        object.key = qvRenderHashName(name);
        object.radius = 1.0f;
        object.meshes.push_back(mesh);
        writer.AddTemplatedObject(object);
        // The last number is how many children an element has: 3 for the post, which is added
        // first, and 0 for each lamp. Whether the list is still empty is read before the element
        // is added, so only the post gets the 3.
        hierarchy.elements.push_back(HierarchyElementDesc{0, object.key, static_cast<uint16_t>(hierarchy.elements.empty() ? 3 : 0)});
    }
    writer.AddHierarchy(hierarchy);
    return writer.Build();
}

TEST_F(VehicleActors, ALightFindsItsLampsInTheHierarchyItsDisplayDrawsAndShowsItsGroupAtOnce) {
    NullRenderer renderer;
    renderer.Begin();
    qvRenderCamera camera;
    qvRenderViewportClear viewport;
    qvRenderScene scene;
    camera.SetProjection(kRenderCameraFov, 4.0f / 3.0f);
    ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "Lights", 0, true, nullptr));
    {
        // The inner block ends before the scene and the renderer do, so the actor manager and what
        // it holds are gone while the device still runs.
        ScenaricBankWriter writer;
        writer.AddObjectBank(ScenaricObjectBankSpec{0x2C000000000000FEull, TrafficLightModels()});
        writer.Add(Object("Light", kSCTypeTrafficLight, EncodeTrafficLight(1, writer.version)));
        ASSERT_TRUE(Load(writer));
        auto* templ = Loaded<SCTrafficLight>(kSCTypeTrafficLight, "Light");
        ASSERT_NE(templ, nullptr);
        MngActor lights;
        // The object in the bank serves as the template; the light under test is created from it
        // through the actor manager, and has a display of its own.
        auto* light = dynamic_cast<SCTrafficLight*>(lights.CreateObject(templ, nullptr));
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->red, nullptr) << "no hierarchy before the first draw";

        // Group 1 is red for the first 20 s of the cycle: drawn, the light shows it at once.
        g_lightClock = 5.0f;
        GetAiTrafficLights() = AiTrafficLights{1, 1, 2, 1.0f, nullptr, [] { return g_lightClock; }};
        // The first draw makes the hierarchy, finds the three lamps in it by name and applies the
        // group's state. No Update has run yet, so the draw alone has to do all this.
        EXPECT_TRUE(light->Draw(&scene));
        qvRenderInstanceNode* root = light->display.root;
        ASSERT_NE(root, nullptr);
        ASSERT_NE(light->red, nullptr);
        ASSERT_NE(light->orange, nullptr);
        ASSERT_NE(light->green, nullptr);
        EXPECT_NE(light->red, root);
        EXPECT_EQ(light->red->flags & kTrafficLampHidden, 0u);
        EXPECT_EQ(light->orange->flags & kTrafficLampHidden, kTrafficLampHidden);
        EXPECT_EQ(light->green->flags & kTrafficLampHidden, kTrafficLampHidden);
        // Only the lamps carry the hidden flag. On the root it would take the whole light away,
        // post included.
        EXPECT_EQ(root->flags & kTrafficLampHidden, 0u) << "the post stays";
        // Group 1's green from 20 s on.
        g_lightClock = 25.0f;
        // At 25 s the clock is inside group 1's turn from 20 to 40 s, so this update swaps red for
        // green.
        light->Update(nullptr, 0.1f, 0.1f);
        EXPECT_EQ(light->red->flags & kTrafficLampHidden, kTrafficLampHidden);
        EXPECT_EQ(light->green->flags & kTrafficLampHidden, 0u);

        // Released (the sector streamed out), the lamps go with the hierarchy.
        light->ReleasePhysics();
        EXPECT_EQ(light->display.root, nullptr);
        // The lamp pointers lead into the hierarchy, so they have to be cleared together with it;
        // the next Update then finds nothing to change.
        EXPECT_EQ(light->red, nullptr);
        light->Update(nullptr, 0.1f, 0.2f);  // touches no freed node
        // The created light goes before the bank that holds its template.
        lights.DestroyObject(light);
        bank.Unload();
    }
    // The clock and the lights are shared with the other tests, so both return to their start
    // values.
    GetAiTrafficLights() = AiTrafficLights{};
    g_lightClock = 0.0f;
    scene.Destroy();
    renderer.End();
}

// ---- lit actors ----

TEST_F(VehicleActors, ALitActorSharesOneValueAndReadsItsSecondByteFromVersion35) {
    struct Case {
        uint32_t version;
        bool second;
        uint8_t expected;
    };
    // The expected value is for the second byte. At version 34 the record has no such byte, and
    // the actor ends with 1 although false was passed; from 35 on it follows the record.
    for (const Case& c : {Case{34, false, 1}, Case{35, false, 0}, Case{35, true, 1}}) {
        ScenaricBankWriter writer;
        writer.version = c.version;
        writer.Add(Object("Lit", kSCTypeLitActor, EncodeLitActor(true, c.second, c.version)));
        ASSERT_TRUE(Load(writer)) << c.version;
        SCLitActor* lit = Loaded<SCLitActor>(kSCTypeLitActor, "Lit");
        ASSERT_NE(lit, nullptr);
        EXPECT_EQ(lit->GetTypeName(), std::string("Actor"));
        EXPECT_EQ(lit->bytes[0], 1);
        EXPECT_EQ(lit->bytes[1], c.expected) << c.version;
        ASSERT_EQ(lit->set, 1);
        EXPECT_FLOAT_EQ(lit->materialValue.x, 0.7f);
        EXPECT_FLOAT_EQ(lit->materialValue.y, 0.0f);
        EXPECT_FLOAT_EQ(lit->materialValue.z, 1.0f);
        EXPECT_FLOAT_EQ(lit->materialValue.w, 0.0f);
        // The parameters all point at the actor's one value, so a change to it reaches each of
        // them without a copy.
        for (int32_t i = 0; i < kLitActorParameterCount; ++i) {
            EXPECT_EQ(lit->parameters[i].type, 223u);
            EXPECT_EQ(lit->parameters[i].value, &lit->materialValue);
        }
        EXPECT_EQ(lit->parameters[0].key, 0x183157B81C6C7357ull);
        EXPECT_EQ(lit->parameters[5].key, 0xCAB12190A00D5C4Eull);
        // The next version's bank is built into the same image, so this one is unloaded first.
        bank.Unload();
    }
}

TEST(VehicleActorRecords, TheEncodersWriteTheRecordsAfterTheEntityFields) {
    for (uint32_t version : {17u, 33u, 35u}) {
        const ByteBuffer entity = EncodeEntityFields(version);
        // The entity fields come first and their length depends on the version. Cutting off that
        // many bytes leaves only the words that belong to the actor type.
        auto tail = [&](const ByteBuffer& record) { return ByteBuffer(record.begin() + entity.size(), record.end()); };
        // Each word is written with its lowest byte first: 0x01020304 becomes 4, 3, 2, 1, and the
        // kind 5 follows as 5, 0, 0, 0.
        EXPECT_EQ(tail(EncodeCarPosition(0x01020304, 5, version)), (ByteBuffer{4, 3, 2, 1, 5, 0, 0, 0}));
        EXPECT_EQ(tail(EncodeRoadBarrier(2, version)), (ByteBuffer{2, 0, 0, 0}));
        EXPECT_EQ(tail(EncodeTrafficLight(0x107, version)), (ByteBuffer{7, 1, 0, 0}));
        const ByteBuffer lit = tail(EncodeLitActor(true, true, version));
        // Each flag takes a whole word of four bytes. The second is written only from version 35
        // on, so 17 and 33 give four bytes and 35 gives eight, even though both flags are true
        // each time.
        EXPECT_EQ(lit, version >= 35 ? (ByteBuffer{1, 0, 0, 0, 1, 0, 0, 0}) : (ByteBuffer{1, 0, 0, 0})) << version;
    }
}

}  // namespace

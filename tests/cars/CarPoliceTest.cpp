// The police block: capping, control offences at stop signs, lights and yields, speeding and
// oncoming-lane rates, collisions and their reports, cop hits, the clock rebase, the contact pass and
// the debug page.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CarPoliceTestSupport.h"
#include "qvDebug/qvDebug.h"

namespace {

using cars_police_test::PoliceReports;
using cars_police_test::PoliceWorld;

class CarPolice : public PoliceWorld {};

// Each row sums its three values and compares the sum with the cap. The first is 4 + 10 + 15 = 29,
// 4 over, and the witnessed value alone covers that. The second is 30, so the witnessed 2 goes
// first and the remaining 3 turns the collision value from 10 into 7.
TEST_F(CarPolice, CappingTakesTheWitnessedValueFirstThenTheCollision) {
    // Cap = InfCollisionValue + InfAggressiveLimit = 25.
    const struct {
        float witnessed, collision, speed;
        float witnessedAfter, collisionAfter, level;
    } cases[] = {
        {4.0f, 10.0f, 15.0f, 0.0f, 10.0f, 25.0f},  // excess 4 taken from the witnessed value only
        {2.0f, 10.0f, 18.0f, 0.0f, 7.0f, 25.0f},   // 5 over: 2 witnessed, 3 collision
        {1.0f, 2.0f, 40.0f, 0.0f, 0.0f, 25.0f},    // the collision value never goes below 0
        {1.0f, 2.0f, 3.0f, 1.0f, 2.0f, 6.0f},      // under the cap: unchanged
    };
    for (const auto& c : cases) {
        CarInfringement block;
        block.values[kOffenceWitnessed] = c.witnessed;
        block.values[kOffenceCollision] = c.collision;
        block.values[kOffenceSpeedLimit] = c.speed;
        // GetLevel is not a plain getter: it writes the capped values back into the block. It has
        // to run before the two value checks below.
        const float level = block.GetLevel();
        EXPECT_FLOAT_EQ(block.values[kOffenceWitnessed], c.witnessedAfter);
        EXPECT_FLOAT_EQ(block.values[kOffenceCollision], c.collisionAfter);
        // With a speed value of 40 the sum is 43. Taking away the witnessed 1 and the collision 2
        // still leaves 40, so the returned level is limited to 25 while the speeding value is not
        // cut to fit.
        if (c.speed < 40.0f) {
            EXPECT_FLOAT_EQ(level, c.level);
        } else {
            EXPECT_FLOAT_EQ(level, 25.0f);  // the rest stays above the cap; the level is the cap
        }
    }
}

// Three cars meet the same stop sign: one stops and goes on in time, one stops but enters too
// late, one does not stop. Each has its own slot, so no value carries over from one to the next.
TEST_F(CarPolice, StoppingAtTheSignIsNoOffenceWaitingTooLongIs) {
    ASSERT_TRUE(Bind(cars_police_test::PoliceRoads(kCarControlStop)));
    CarState& car = Car(0);
    // Road 1 is 100 long, so U 0.98 is 2 units from the line, inside InfAllowedDistToStop (5). A
    // speed of 0.5 is under InfAllowedSpeedToStop (1). Together they make the frame count as a
    // stop, which sets controlHandled.
    OnRoad(car, 1, 0.98f, 0.5f);  // 2 units before the line, slow
    Frame(car, 1.0f);
    EXPECT_EQ(car.infringement.controlAhead, kCarControlStop);
    EXPECT_EQ(car.infringement.controlHandled, 1);
    InJunction(car, 2);
    Frame(car, 2.0f);
    EXPECT_FLOAT_EQ(car.infringement.values[kOffenceStop], 0.0f);

    // Stopped at 11, crawling on until 16, in the junction at 16: more than 3 s after the stop.
    CarState& waiting = Car(1);
    OnRoad(waiting, 1, 0.98f, 0.5f);
    Frame(waiting, 11.0f);
    // 2 m/s is above the stopping speed of 1, so this frame must not count as a fresh stop. The
    // wait then runs from 11 to 16, which is 5 s against the allowed 3. A stop stamped at 15 would
    // leave only 1 s and no offence.
    OnRoad(waiting, 1, 0.99f, 2.0f);
    Frame(waiting, 15.0f);
    InJunction(waiting, 2);
    Frame(waiting, 16.0f);
    EXPECT_FLOAT_EQ(waiting.infringement.values[kOffenceStop], 3.0f);
    // The offence is booked on road 1, the road with the sign, although the car's localisation
    // already names road 2.
    EXPECT_EQ(waiting.infringement.lastOffenceRoad, 1);

    // Not stopping at all: an offence on entering.
    CarState& fast = Car(2);
    // U 0.9 is 10 units before the line, and 12 m/s is far over the stopping speed, so neither
    // condition for a stop is met.
    OnRoad(fast, 1, 0.9f, 12.0f);
    Frame(fast, 20.0f);
    EXPECT_EQ(fast.infringement.controlHandled, 0);
    InJunction(fast, 2);
    Frame(fast, 20.5f);
    EXPECT_FLOAT_EQ(fast.infringement.values[kOffenceStop], 3.0f);
}

TEST_F(CarPolice, RedLightIsAnOffenceGreenIsNot) {
    ASSERT_TRUE(Bind(cars_police_test::PoliceRoads(3)));
    // The junction's lights are group 0 of a cycle of two: green for 15 s, amber for 5 s, then red.
    struct Case {
        int32_t light;
        float clock;
    };
    // Static because the clock lambda has no capture and can still read a local of static storage.
    static float s_clock = 0.0f;
    GetAiTrafficLights() = AiTrafficLights{1, 1, 2, 1.0f, nullptr, [] { return s_clock; }};
    // One cycle begins with 15 s of green and 5 s of amber. Clock 1 therefore falls in green, 16
    // in amber (15 to 20) and 25 in red.
    for (const Case& c : {Case{kTrafficLightRed, 25.0f}, Case{kTrafficLightGreen, 1.0f}, Case{kTrafficLightAmber, 16.0f}}) {
        s_clock = c.clock;
        const int32_t light = c.light;
        // Checks first that the chosen clock really gives the wanted light, so a change in the
        // cycle's timing fails here and not as a puzzling offence value.
        ASSERT_EQ(AiGetTrafficLightState(0, nullptr), light);
        // The light's value doubles as the car's slot, giving each light a car with an empty
        // block.
        CarState& car = Car(light);
        OnRoad(car, 1, 0.9f, 12.0f);
        Frame(car, 1.0f);
        InJunction(car, 2);
        Frame(car, 1.5f);
        EXPECT_FLOAT_EQ(car.infringement.values[kOffenceRedLight], light == kTrafficLightRed ? 4.0f : 0.0f) << light;
    }
}

TEST_F(CarPolice, YieldIsAnOffenceWhenACarIsAboutToReachTheJunction) {
    ASSERT_TRUE(Bind(cars_police_test::PoliceRoads(kCarControlYield)));
    CarState& other = Car(5);
    OnRoad(other, 3, 0.8f, 10.0f);  // road 3 ends at the junction: 20 units away at 10 m/s, 2 s
    CarState& car = Car(0);
    OnRoad(car, 1, 0.9f, 10.0f);
    Frame(car, 10.0f);
    InJunction(car, 2);
    Frame(car, 10.5f);
    // The other car is 2 s away, less than InfYieldObsTimeToJunc (4), so entering costs
    // InfYieldValue (2).
    EXPECT_FLOAT_EQ(car.infringement.values[kOffenceYield], 2.0f);

    // At U 0.2 there are 80 units left on road 3, and at 10 m/s that takes 8 s, beyond the 4 s
    // that are watched.
    OnRoad(other, 3, 0.2f, 10.0f);  // 8 s away
    CarState& second = Car(1);
    OnRoad(second, 1, 0.9f, 10.0f);
    Frame(second, 20.0f);
    InJunction(second, 2);
    Frame(second, 20.5f);
    EXPECT_FLOAT_EQ(second.infringement.values[kOffenceYield], 0.0f);
}

TEST_F(CarPolice, SpeedingGrowsWithSpeedAndTime) {
    ASSERT_TRUE(Bind(cars_police_test::PoliceRoads(0)));
    CarState& car = Car(0);
    OnRoad(car, 1, 0.3f, 30.0f);
    Frame(car, 1.0f, 0.5f);
    // Limit 20, tolerated 22: 2 / 22 x 30 x 0.5.
    EXPECT_NEAR(car.infringement.values[kOffenceSpeedLimit], 2.0f / 22.0f * 30.0f * 0.5f, 1e-5f);
    // 21 m/s is over the limit of 20 but under the tolerated 22, so the frame adds nothing. The
    // value is compared with the one before, because the block keeps what the first frame added.
    OnRoad(car, 1, 0.4f, 21.0f);
    const float before = car.infringement.values[kOffenceSpeedLimit];
    Frame(car, 1.5f, 0.5f);
    EXPECT_FLOAT_EQ(car.infringement.values[kOffenceSpeedLimit], before);
    // With detection switched off even 40 m/s adds nothing, and the value already gathered stays.
    GetCarPoliceSettings().modes.speedLimitDetection = false;
    OnRoad(car, 1, 0.5f, 40.0f);
    Frame(car, 2.0f, 0.5f);
    EXPECT_FLOAT_EQ(car.infringement.values[kOffenceSpeedLimit], before);
}

TEST_F(CarPolice, OncomingLanesWeighByHowFarTheCarIsIn) {
    ASSERT_TRUE(Bind(cars_police_test::PoliceRoads(0)));
    // Travelling along road 1 the oncoming lanes lie at V from -0.7 to 0. Rate 1 x 3 x 0.1.
    const struct {
        // v0 and v1 are the two lateral edges of the car. In the second row the car straddles V 0
        // with its middle at 0.1, outside the oncoming lanes, and weighs 0.33. In the third the
        // middle is at -0.1, inside them, and the weight is 0.66.
        float v0, v1, weight;
    } cases[] = {{0.1f, 0.3f, 0.0f}, {-0.1f, 0.3f, 0.33f}, {-0.3f, 0.1f, 0.66f}, {-0.5f, -0.1f, 1.0f}};
    int32_t slot = 0;
    for (const auto& c : cases) {
        CarState& car = Car(slot++);
        OnRoad(car, 1, 0.3f, 10.0f, c.v0, c.v1);
        Frame(car, 1.0f, 0.1f);
        // A full weight gives 0.3 in a frame of 0.1 s, so the rows expect 0, 0.099, 0.198 and 0.3.
        // The speed of 10 keeps speeding out of the picture.
        EXPECT_NEAR(car.infringement.values[kOffenceOncomingLane], c.weight * 0.3f, 1e-6f) << c.v0 << " " << c.v1;
    }
}

// Being fined and being reported are separate: kind 2 adds the collision value but sends no
// report. Kind 5 does both, but only when the mode has a participant.
TEST_F(CarPolice, CollisionReportsOnlyInTheirModeKinds) {
    const struct {
        int32_t kind, participants;
        bool fined;
        bool reported;
    } cases[] = {{1, 0, true, true},  {2, 0, true, false}, {9, 0, true, true},
                 {5, 0, false, false}, {5, 1, true, true}, {3, 0, false, false}};
    for (const auto& c : cases) {
        s_modeKind = c.kind;
        s_participants = c.participants;
        PoliceReports::Reset();
        CarInfringement block;
        CarState& car = Car(0);
        // 12 lies between InfLimit (10) and InfAggressiveLimit (20), so the event is the wanted
        // one and not the aggressive one.
        GetCarPoliceSettings().InfCollisionValue = 12.0f;  // one collision makes the car wanted
        block.OnCollision(&car, nullptr, 1, 5.0f);
        EXPECT_EQ(block.values[kOffenceCollision] > 0.0f, c.fined) << c.kind;
        EXPECT_EQ(PoliceReports::Get().count > 0, c.reported) << c.kind;
        if (c.reported) {
            EXPECT_EQ(PoliceReports::Get().lastEvent, kCopEventWanted);
            // The collision happens at 5 and PoliceSearchMinTime is 10, so the values are frozen
            // until 15. PoliceSearchMinTimeStep (5) shows up in frozenExtension but does not
            // lengthen this first freeze.
            EXPECT_FLOAT_EQ(block.frozenUntil, 5.0f + 0.0f + 10.0f);
            EXPECT_FLOAT_EQ(block.frozenExtension, 5.0f);
        }
    }
}

TEST_F(CarPolice, DetectionReportsWantedAndAggressiveInFreeRideOnly) {
    ASSERT_TRUE(Bind(cars_police_test::PoliceRoads(0)));
    GetCarPoliceSettings().InfSpeedLimitFactor = 200.0f;  // one frame of speeding passes both limits
    for (int32_t kind : {1, 9}) {
        s_modeKind = kind;
        PoliceReports::Reset();
        CarState& car = Car(kind);
        OnRoad(car, 1, 0.3f, 30.0f);
        Frame(car, 1.0f, 0.5f);
        EXPECT_TRUE(car.IsWanted());
        // In kind 1 a single frame crosses both limits and sends two reports, wanted and then
        // aggressive, so the last event is the aggressive one. In kind 9 the car becomes wanted in
        // silence and lastEvent keeps its reset value of -1.
        EXPECT_EQ(PoliceReports::Get().count, kind == 1 ? 2 : 0) << kind;
        EXPECT_EQ(PoliceReports::Get().lastEvent, kind == 1 ? kCopEventAggressive : -1);
    }
}

TEST_F(CarPolice, CopHitsStopAtThreeAndDecayEveryThirtySeconds) {
    CarState& car = Car(0);
    CarState& cop = Car(1);
    // The link marks the second car as a police car, which is what makes a collision with it count
    // as a cop hit.
    CarAiLink police;
    police.policeCar = 1;
    police.policeFlags = 1;
    cop.aiVehicle = &police;
    for (int32_t i = 0; i < 5; ++i) {
        car.infringement.OnCollision(&car, &cop, 1, 1.0f);
    }
    EXPECT_EQ(car.infringement.copHits, 3);
    // Clearing the collision value and the localisation flags leaves the car without a road and
    // with an empty collision value, so the frames below show just the decay of the hits.
    car.infringement.values[kOffenceCollision] = 0.0f;
    car.localisation.flags = 0;
    const struct {
        float t;
        int32_t hits;
    } frames[] = {{20.0f, 3}, {31.5f, 2}, {40.0f, 2}, {62.0f, 1}, {93.0f, 0}, {200.0f, 0}};
    // The hits were made at 1. At 20 only 19 s have passed, at 31.5 it is 30.5 s and one hit goes.
    // 40 is too soon after that, 62 and 93 each take one more, and at 200 the count stays at 0.
    for (const auto& f : frames) {
        Frame(car, f.t);
        EXPECT_EQ(car.infringement.copHits, f.hits) << f.t;
    }
    // The link is a local of this test, while the service that owns the car lives until TearDown.
    // The pointer is cleared before the link goes out of scope.
    cop.aiVehicle = nullptr;
}

TEST_F(CarPolice, ABackwardClockRebasesTheStoredTimes) {
    GetCarPoliceSettings().InfGracePeriod = 100.0f;  // the partner stays
    CarState& car = Car(0);
    CarInfringement& b = car.infringement;
    b.clockReference = 100.0f;
    b.offenceTime = 90.0f;
    b.frozenUntil = 120.0f;
    b.partners[0] = {7, 95.0f};
    car.localisation.flags = 0;
    CarLastFineTime() = kCarNeverFined;
    // The clock drops from the reference 100 to 40, so stored times move back by 60: 90 becomes
    // 30, 120 becomes 60 and 95 becomes 35. Without the shift the freeze would last 60 s longer
    // than meant.
    Frame(car, 40.0f);
    EXPECT_FLOAT_EQ(b.offenceTime, 30.0f);
    EXPECT_FLOAT_EQ(b.frozenUntil, 60.0f);
    EXPECT_FLOAT_EQ(b.partners[0].time, 35.0f);
    EXPECT_FLOAT_EQ(b.clockReference, 40.0f);
    // kCarNeverFined is a marker and not a time, so the rebase must leave it as it is. Shifted, it
    // would look like a real fine.
    EXPECT_EQ(CarLastFineTime(), kCarNeverFined);
    // A real fine time does move with the clock: from 60 to 20 is a shift of 40, which turns 50
    // into 10.
    CarLastFineTime() = 50.0f;
    b.clockReference = 60.0f;
    Frame(car, 20.0f);
    EXPECT_FLOAT_EQ(CarLastFineTime(), 10.0f);
}

TEST_F(CarPolice, RecordPartnerAndRecentHits) {
    CarInfringement block;
    EXPECT_FALSE(block.RecordPartner(3, 0, 10.0f));
    EXPECT_TRUE(block.RecordPartner(3, 0, 10.5f));   // within the repeat window
    EXPECT_FALSE(block.RecordPartner(3, 0, 12.0f));  // older: stamped again
    // The last stamp was at 12. After 1.5 s the hit still counts as recent and after 2.5 s it does
    // not, in line with InfGracePeriod (2). Partner 4 was not recorded, so the answer is false.
    EXPECT_TRUE(block.RecentlyHit(3, 13.5f));
    EXPECT_FALSE(block.RecentlyHit(3, 14.5f));
    EXPECT_FALSE(block.RecentlyHit(4, 12.0f));
}

TEST_F(CarPolice, TwoContactsWithOneObjectReportOnce) {
    CarState& car = Car(0);
    // Starting from empty hooks also drops the report hook that SetUp installed. This test does
    // not look at the reports, so nothing here misses it.
    CarHooks carHooks;
    static CarState* s_player = nullptr;
    s_player = &car;
    carHooks.playerCarState = [] { return s_player; };
    SetCarHooks(carHooks);
    static int32_t s_calls = 0;
    // Reset by hand because a static local keeps its value when the test is repeated in one
    // process.
    s_calls = 0;
    car.SetCollisionCallback([](int32_t type, CarState* other, uint32_t id, void*) {
        ++s_calls;
        EXPECT_EQ(type, 3);
        EXPECT_EQ(other, nullptr);
        EXPECT_EQ(id, 77u);
    }, nullptr);
    car.contactCount = 3;
    for (int32_t i = 0; i < 3; ++i) {
        car.contacts[i] = CarContact{};
        car.contacts[i].type = 3;
        car.contacts[i].other = i < 2 ? 77 : 0;  // the third has no object
        car.contacts[i].energy[0] = 1.0f;
    }
    CarSetGameClock(5.0f);
    car.ProcessContacts();
    // Of the three contacts, the second repeats object 77 and the third names no object, so the
    // callback runs once. The object is then remembered in the service's hitStatics.
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(service->hitStatics[0], 77u);
    // The hook outlives this body, so the static is emptied before the service and its cars are
    // destroyed.
    s_player = nullptr;
}

// The list of static objects hit belongs to one run of the game: in the next, an object at an address
// once hit (its identity) is reported again.
TEST_F(CarPolice, AStaticObjectHitInAnEarlierRunIsReportedInTheNext) {
    CarState& car = Car(0);
    CarHooks carHooks;
    static CarState* s_player = nullptr;
    s_player = &car;
    carHooks.playerCarState = [] { return s_player; };
    SetCarHooks(carHooks);
    static int32_t s_calls = 0;
    s_calls = 0;
    const CarCollisionFunction count = [](int32_t, CarState*, uint32_t, void*) { ++s_calls; };
    car.SetCollisionCallback(count, nullptr);
    auto hitTheObject = [&car](float now) {
        car.contactCount = 1;
        car.contacts[0] = CarContact{};
        car.contacts[0].type = 3;
        car.contacts[0].other = 77;
        car.contacts[0].energy[0] = 1.0f;
        CarSetGameClock(now);
        car.ProcessContacts();
    };
    hitTheObject(5.0f);
    hitTheObject(30.0f);  // long after: still known in this run
    EXPECT_EQ(s_calls, 1);
    // Term followed by Init stands for the start of a new run. The list of objects hit has to be
    // empty afterwards, or the next hit on 77 would be swallowed and the count would stay at 1.
    service->Term();
    ASSERT_TRUE(service->Init(nullptr));
    car.SetCollisionCallback(count, nullptr);  // the end of the run released the car
    hitTheObject(40.0f);
    EXPECT_EQ(s_calls, 2);
    s_player = nullptr;
}

// The frame's read-back hands the car its impacts as contact records: another car's by its slot, a
// static body's and an owned body's as static objects, anything else (the ground, roads) not at all.
TEST_F(CarPolice, TheReadBackTurnsImpactsIntoContactRecords) {
    CarState& car = Car(0);
    CarState& other = Car(5);
    auto ownVehicle = std::make_unique<qvPhysVehicle>();
    auto otherVehicle = std::make_unique<qvPhysVehicle>();
    car.phys.physVehicle = ownVehicle.get();
    other.phys.physVehicle = otherVehicle.get();
    auto unknownVehicle = std::make_unique<qvPhysVehicle>();  // no car of the service drives it
    // Only the addresses of these two matter: they serve as two distinct objects that can be hit.
    int32_t staticBody = 0, ownerObject = 0;
    car.localisation.road = 3;
    const struct {
        int32_t otherKind;
        void* object;
        bool kept;
        uint8_t type;
    } cases[] = {{1, otherVehicle.get(), true, 1},   {2, &staticBody, true, 3},  {3, &ownerObject, true, 3},
                 {0, &staticBody, false, 0},        {1, unknownVehicle.get(), false, 0},
                 {2, nullptr, false, 0},            {4, &staticBody, false, 0}};
    car.phys.impactCount = 0;
    // Each impact gets its own frame stamp, which comes back as the contact's identity. The
    // checking loop counts from 40 again to match records with rows, including the rows that are
    // dropped.
    uint32_t stamp = 40;
    for (const auto& c : cases) {
        qvPhysVehicle::Impact impact;
        impact.frameStamp = stamp++;
        impact.otherKind = c.otherKind;
        impact.otherObject = c.object;
        impact.normalSpeed = -4.0f;
        impact.impactEnergy = 1200.0f;
        impact.contactPoint = qvMathVec{0.5f, 0.2f, 2.0f, 1.0f};
        impact.localVelocity = qvMathVec{0.0f, 0.0f, 9.0f, 0.0f};
        std::memcpy(car.phys.impacts[car.phys.impactCount++], &impact, sizeof impact);
    }
    // A leftover count that is plainly wrong shows that the read-back sets the count anew and does
    // not add to it.
    car.contactCount = 99;
    car.CopyContactReadBack();
    int32_t n = 0;
    stamp = 40;
    for (const auto& c : cases) {
        const uint32_t identity = stamp++;
        if (!c.kept) {
            EXPECT_LT(car.FindContact(identity), 0) << "kind " << c.otherKind;
            continue;
        }
        // Kept contacts are packed without gaps, so n advances only for kept rows. The assert
        // stops the test before it reads a record that was not written.
        ASSERT_LT(n, car.contactCount);
        const CarContact& contact = car.contacts[n++];
        EXPECT_EQ(contact.identity, identity);
        EXPECT_EQ(contact.type, c.type) << "kind " << c.otherKind;
        EXPECT_NE(contact.other, 0u) << "kind " << c.otherKind;
        EXPECT_FLOAT_EQ(contact.energy[0], 1200.0f);
        // The impact's normal speed was -4: the contact stores its size without the sign.
        EXPECT_FLOAT_EQ(contact.impulse, 4.0f);
        EXPECT_FLOAT_EQ(contact.offset.z, 2.0f);
        EXPECT_FLOAT_EQ(contact.velocity.z, 9.0f);
        EXPECT_EQ(contact.localisation.road, 3);
    }
    EXPECT_EQ(car.contactCount, n);
    // Slot 5 becomes 6. The offset of 1 keeps slot 0 distinct from 0, which means no object.
    EXPECT_EQ(car.contacts[0].other, 6u) << "the other car's slot + 1";
    EXPECT_NE(car.contacts[1].other, car.contacts[2].other) << "two objects, two identities";
    car.phys.impactCount = 0;
    car.CopyContactReadBack();
    EXPECT_EQ(car.contactCount, 0) << "a frame without impacts leaves no contact";
    // Both vehicles are destroyed at the end of this body, before TearDown releases the service,
    // so the cars must let go of them here.
    car.phys.physVehicle = other.phys.physVehicle = nullptr;
}

// The player's car is driven by the player driver: it carries the police's collision function, so
// hitting static objects counts against it (each a quarter of InfCollisionValue, each object once),
// and its driver runs the police's detection each frame. The driver follows the player's car and
// leaves an AI at the wheel alone.
TEST_F(CarPolice, ThePlayerDriverMakesThePlayersSetHitsCountAgainstIt) {
    CarPoliceSettings& p = GetCarPoliceSettings();
    // A set costs a quarter of 12, which is 3. Two different sets make 6, exactly InfLimit, so the
    // test also shows that reaching the limit is enough to be wanted.
    p.InfLimit = 6.0f;
    p.InfCollisionValue = 12.0f;
    p.InfAggressiveLimit = 30.0f;
    CarState& car = Car(0);
    CarState& next = Car(1);
    static CarState* s_player = nullptr;
    s_player = &car;
    // Copies the installed hooks to keep the report hook from SetUp. With fresh hooks
    // PoliceReports would stay at zero and the report counts below would fail.
    CarHooks carHooks = GetCarHooks();
    carHooks.playerCarState = [] { return s_player; };
    SetCarHooks(carHooks);
    service->BindPlayerDriver();
    ASSERT_EQ(service->aiDrivers[0], service->GetPlayerDriver());
    EXPECT_TRUE(car.HasCollisionCallback(&CarPoliceCollision, &car));

    const uint32_t sets[] = {101, 101, 202};  // the same set twice, then another
    const float levels[] = {3.0f, 3.0f, 6.0f};
    const int32_t reports[] = {0, 0, 1};
    for (int32_t i = 0; i < 3; ++i) {
        car.contactCount = 1;
        car.contacts[0] = CarContact{};
        // Every contact has a new identity and comes 5 s after the last, past the repeat window.
        // The second hit on set 101 is therefore ignored because of the object itself, not because
        // the contact is old or the hit is recent.
        car.contacts[0].identity = static_cast<uint32_t>(i + 1);
        car.contacts[0].type = 3;
        car.contacts[0].other = sets[i];
        car.contacts[0].energy[0] = 5000.0f;
        CarSetGameClock(10.0f + static_cast<float>(i) * 5.0f);
        car.ProcessContacts();
        EXPECT_FLOAT_EQ(car.infringement.GetLevel(), levels[i]) << "hit " << i;
        EXPECT_EQ(PoliceReports::Get().count, reports[i]) << "hit " << i;
    }
    EXPECT_EQ(car.infringement.collidedSettings, 2);
    EXPECT_TRUE(car.IsWanted());
    EXPECT_EQ(PoliceReports::Get().lastEvent, kCopEventWanted);
    EXPECT_EQ(PoliceReports::Get().lastCar, &car);

    // The driver's frame is the police's detection: outside the police modes it clears the block.
    s_modeKind = 3;
    service->aiDrivers[0]->Drive(car, 0.1f);
    EXPECT_FLOAT_EQ(car.infringement.GetLevel(), 0.0f);
    s_modeKind = 1;

    struct AtTheWheel : CarAIDriver {
        void Drive(CarState&, float) override {}
    } ai;
    const struct {
        CarState* player;
        CarAIDriver* alreadyDriving;
        CarAIDriver* expected0;
        CarAIDriver* expected1;
    } steps[] = {{&next, nullptr, nullptr, service->GetPlayerDriver()},
                 {&car, &ai, &ai, nullptr},
                 {nullptr, nullptr, &ai, nullptr}};
    // First the player moves to the second car and the driver goes along. Then the player returns
    // to a car that an AI drives: the AI stays and the second car is freed. Last there is no
    // player, and the AI still keeps its slot.
    for (const auto& s : steps) {
        if (s.alreadyDriving) {
            service->SetAIDriver(s.player, s.alreadyDriving);
        }
        s_player = s.player;
        service->BindPlayerDriver();
        EXPECT_EQ(service->aiDrivers[0], s.expected0);
        EXPECT_EQ(service->aiDrivers[1], s.expected1);
        // The collision callback must come and go together with the driver, or a car the player
        // has left would go on gathering offences.
        EXPECT_EQ(next.HasCollisionCallback(&CarPoliceCollision, &next), s.expected1 != nullptr);
    }
    // A released car lets the player driver go with it.
    s_player = &next;
    service->BindPlayerDriver();
    ASSERT_EQ(service->aiDrivers[1], service->GetPlayerDriver());
    service->ReleaseCarState(&next, false);
    EXPECT_EQ(service->aiDrivers[1], nullptr);
    s_player = nullptr;
    service->BindPlayerDriver();
    // The AI driver is a local object, so the service must drop its pointer before the body ends.
    service->SetAIDriver(&car, nullptr);
}

std::vector<std::string> g_printed;

// Stands in for the text output and keeps each formatted line, so the page can be compared as
// strings. Lines longer than 255 characters would be cut.
int CaptureText(qvDebug&, int32_t*, int32_t*, uint32_t*, const char* format, va_list args) {
    char line[256];
    vsnprintf(line, sizeof line, format, args);
    g_printed.emplace_back(line);
    return 0;
}

TEST_F(CarPolice, ThePrintedPageAndItsCapping) {
    qvDebug& debug = qvDebugGetLibrary();
    // The debug library is shared by the whole process, so its callback and cursor are saved here
    // and put back at the end.
    const qvDebugTextFn savedCallback = debug.textCallback;
    const int32_t savedY = debug.cursorY;
    debug.textCallback = &CaptureText;
    g_printed.clear();
    CarState& car = Car(0);
    CarInfringement& b = car.infringement;
    b.values[kOffenceWitnessed] = 10.0f;
    b.values[kOffenceCollision] = 30.0f;
    b.collidedCars = 2;
    b.chasers = 1;
    b.frozenUntil = 3.5f;
    GetCarPoliceSettings().RecidiveTime = 100.0f;
    CarLastFineTime() = 1.0f;
    CarSetGameClock(2.0f);
    const int32_t y0 = debug.cursorY;
    car.PrintInfringements();
    // The frozen time is 3.5 - 2 = 1.50, and the fine factor time is 100 less the 1 s since the
    // fine. The single values are printed before the capping, as 10 and 30, while the total at the
    // end is already the capped 25.
    const std::vector<std::string> expected = {
        "",
        "Infringement Frozen Time\t\t\t\t: 1.50",
        "Nb Wanted Chaser\t\t\t\t\t\t: 0",
        "Nb Chaser\t\t\t\t\t\t\t: 1",
        "",
        "Infringement Limit\t\t\t\t\t: 10.00",
        "Infringement Witnessed Offence\t\t: 10.00",
        "Infringement Collision\t\t\t\t: 30.00",
        "Infringement Nb Collided\tCar\t\t\t: 2",
        "Infringement Nb Collided Settings\t: 0",
        "Infringement OnComing Lane\t\t\t: 0.00",
        "Infringement Red Light\t\t\t\t: 0.00",
        "Infringement Speed Limit\t\t\t\t: 0.00",
        "Infringement Stop\t\t\t\t\t: 0.00",
        "Infringement Yield\t\t\t\t\t: 0.00",
        "Fine Factor Time\t\t\t\t\t\t: 99",
        "Infringement Total\t\t\t: 25.00",
    };
    EXPECT_EQ(g_printed, expected);
    // The page moves the cursor by six line heights more than the 17 lines it prints.
    EXPECT_EQ(debug.cursorY - y0, (17 + 6) * debug.lineHeight);
    EXPECT_FLOAT_EQ(b.values[kOffenceWitnessed], 0.0f);  // the page capped the block
    // 10 + 30 is 15 over the cap of 25: the witnessed 10 goes first, then 5 of the collision
    // value.
    EXPECT_FLOAT_EQ(b.values[kOffenceCollision], 25.0f);
    debug.textCallback = savedCallback;
    debug.cursorY = savedY;
}

TEST_F(CarPolice, UnknownRoadSkipsDetection) {
    ASSERT_TRUE(Bind(cars_police_test::PoliceRoads(kCarControlStop)));
    CarState& car = Car(0);
    // The network has roads 1 to 3, so neither number is found. At 40 m/s a known road would give
    // a speeding value, so the 0 shows that detection was skipped.
    for (int32_t road : {0, 99}) {
        OnRoad(car, road, 0.5f, 40.0f);
        Frame(car, 1.0f, 0.5f);
        EXPECT_FLOAT_EQ(car.infringement.values[kOffenceSpeedLimit], 0.0f);
        EXPECT_EQ(car.infringement.roadPos.road, nullptr);
    }
}

TEST_F(CarPolice, OutsideThePoliceModesTheBlockIsReset) {
    CarState& car = Car(0);
    car.infringement.values[kOffenceStop] = 4.0f;
    s_modeKind = 3;
    Frame(car, 1.0f);
    EXPECT_FLOAT_EQ(car.infringement.values[kOffenceStop], 0.0f);
}

}  // namespace

namespace {

class CarPoliceLowering : public cars_police_test::PoliceWorld {};

TEST_F(CarPoliceLowering, ValuesComeDownAfterTheFrozenTimeEveryMinimumSearchTime) {
    CarPoliceSettings& p = GetCarPoliceSettings();
    p.WitnessedOffenceValue = 2.0f;
    p.InfLoweringFactor = 1.0f;
    CarState& car = Car(0);
    car.localisation.flags = 0;
    CarInfringement& b = car.infringement;
    b.values[kOffenceWitnessed] = 6.0f;
    b.values[kOffenceCollision] = 8.0f;
    b.frozenUntil = 4.0f;
    const struct {
        float t, witnessed, collision;
    } frames[] = {{3.0f, 6.0f, 8.0f}, {10.5f, 4.0f, 3.0f}, {15.0f, 4.0f, 3.0f}, {21.0f, 2.0f, 0.0f}};
    for (const auto& f : frames) {
        CarSetGameClock(f.t);
        car.UpdateInfringements(0.1f);
        EXPECT_FLOAT_EQ(b.values[kOffenceWitnessed], f.witnessed) << f.t;
        EXPECT_FLOAT_EQ(b.values[kOffenceCollision], f.collision) << f.t;
    }
    // At 40 a lowering would be due, but the suspension holds the value. loweringTime still moves
    // to 40, so the suspended time is not made up for later.
    b.loweringSuspended = 1;
    CarSetGameClock(40.0f);
    car.UpdateInfringements(0.1f);
    EXPECT_FLOAT_EQ(b.values[kOffenceWitnessed], 2.0f);
    EXPECT_FLOAT_EQ(b.loweringTime, 40.0f);
}

}  // namespace

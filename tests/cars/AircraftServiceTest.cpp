/*
 * Drives the aircraft service over small banks written in memory, with a fake cinematic behind its
 * hooks, and checks the key curve and the first-leg search by themselves. The fixture builds a
 * bank of path points, one path and one aircraft, adds it to the shared bank list and lets the
 * service build its paths from there. The tests then set an aircraft's place and speed by hand and
 * step it with UpdateAircraft. The hooks reach their fake through a global pointer, so it has to
 * be set while they are installed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cars/GServiceAircraft.h"
#include "qvMath/CRandom.h"
#include "scenaric/Entity.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/ScenaricRecords.h"

namespace {

TEST(ValueCurveTest, InterpolatesBetweenKeysAndHoldsBeyondThem) {
    ValueCurve curve;
    EXPECT_TRUE(curve.AddKey(0.6f, 30.0f));
    EXPECT_TRUE(curve.AddKey(0.2f, 10.0f));
    EXPECT_FALSE(curve.AddKey(0.2f, 99.0f)) << "a key whose t is present";
    EXPECT_FLOAT_EQ(curve.Evaluate(0.1f), 10.0f);
    // Keys are kept by t whatever the order they were added in: 0.4 lies halfway between 0.2 and
    // 0.6, so the value is halfway between 10 and 30.
    EXPECT_FLOAT_EQ(curve.Evaluate(0.4f), 20.0f);
    EXPECT_FLOAT_EQ(curve.Evaluate(0.9f), 30.0f);
    // Two keys are in, so the count starts at 2 and fills the rest, all above t = 0.7. The refused
    // key at 0 then shows in the last check: had it been stored, the value at 0 would be -5.
    for (int i = 2; i < kValueCurveMaxKeys; ++i) {
        EXPECT_TRUE(curve.AddKey(0.7f + 0.01f * static_cast<float>(i), 30.0f));
    }
    EXPECT_FALSE(curve.AddKey(0.0f, -5.0f)) << "an eleventh key";
    EXPECT_FLOAT_EQ(curve.Evaluate(0.0f), 10.0f);
}

TEST(AircraftCurveTest, TheFirstLegEndsAtTheFirstPlainPointAfterPointZero) {
    // Point 0 is itself of kind 0 but does not count; the next of that kind is at index 3.
    const uint32_t kinds[] = {0, 2, 1, 0, 3};
    EXPECT_EQ(AircraftFirstLegEnd(kinds, 5), 3);
    const uint32_t none[] = {0, 1, 2};
    EXPECT_EQ(AircraftFirstLegEnd(none, 3), 0) << "no kind-0 point after point 0: an empty first leg";
}

struct FakeCinematic {
    bool ready = true;
    bool playing = false;
    float time = 0.0f;
    float duration = 10.0f;
    int plays = 0;
    int attaches = 0;
    int pausedCalls = 0;
    bool paused = false;
};
FakeCinematic* g_cine = nullptr;

AircraftCinematicHooks FakeHooks() {
    AircraftCinematicHooks hooks;
    hooks.isReady = [] { return g_cine->ready; };
    hooks.isPlaying = [](Entity*) { return g_cine->playing; };
    hooks.time = [](Entity*) { return g_cine->time; };
    hooks.duration = [](Entity*) { return g_cine->duration; };
    hooks.attach = [](Entity*, const qvMathMatrix&, Entity*) { ++g_cine->attaches; };
    hooks.play = [](Entity*) {
        ++g_cine->plays;
        g_cine->playing = true;
    };
    hooks.setPaused = [](Entity*, bool paused) {
        ++g_cine->pausedCalls;
        g_cine->paused = paused;
    };
    return hooks;
}

ScenaricObjectSpec Object(const char* name, uint32_t code, uint64_t key, ByteBuffer record, float x = 0.0f,
                          float z = 0.0f) {
    ScenaricObjectSpec spec;
    spec.name = name;
    spec.typeCode = code;
    spec.key = key;
    spec.position[0] = x;
    spec.position[2] = z;
    spec.record = std::move(record);
    return spec;
}

class AircraftServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetSCBankList().Clear();
        // The generator is shared, so without a reset its draws would depend on the tests that ran
        // before.
        CRandom::Shared().Reset();
        g_cine = &cine;
        GServiceAircraft::SetCinematicHooks(FakeHooks());
    }
    void TearDown() override {
        // The service's aircraft hold entities that come from the bank, so the service goes first,
        // and the hooks are replaced before the pointer they use is cleared.
        service.Term();
        bank.Unload();
        GetSCBankList().Clear();
        GServiceAircraft::SetCinematicHooks(AircraftCinematicHooks{});
        g_cine = nullptr;
    }

    // A square loop of the given side with the given point kinds, one aircraft template of kind 0.
    void LoadWorld(float side, std::vector<uint32_t> kinds, float spacing) {
        const uint32_t v = kScenaricWriterVersion;
        // There are five corners, so kinds may hold at most five entries. A point's key is 0x10
        // plus its index, and the path refers to the points by those keys in the same order.
        const float corners[][2] = {{0, 0}, {side, 0}, {side, side}, {0, side}, {-side, side}};
        ScenaricBankWriter writer;
        AircraftPathSpec path;
        for (size_t i = 0; i < kinds.size(); ++i) {
            writer.Add(Object("Point", kSCTypeEntity, 0x10 + i, EncodeEntityFields(v), corners[i][0], corners[i][1]));
            path.points.push_back({0x10 + i, kinds[i]});
        }
        writer.Add(Object("Cine", kSCTypeEntity, 0x40, EncodeEntityFields(v)));
        // Equal minimum and maximum leave nothing to chance in spacing or speed.
        path.spacingMin = spacing;
        path.spacingMax = spacing;
        path.speedMin = 100.0f;
        path.speedMax = 100.0f;
        path.cinematic = 0x40;
        writer.Add(Object("Path", kSCTypeAircraftPath, 0x20, EncodeAircraftPath(path, v)));
        writer.Add(Object("Plane", kSCTypeAircraft, 0x30, EncodeAircraft(0, v)));
        ASSERT_TRUE(writer.Build(image));
        ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
        GetSCBankList().Add(&bank);
        service.BuildPaths(GetSCBankList());
        ASSERT_EQ(service.GetPathCount(), 1);
    }

    // Declared before the bank, so the bytes it was loaded from outlive it.
    ByteBuffer image;
    SCBank bank;
    GServiceAircraft service;
    FakeCinematic cine;
};

TEST_F(AircraftServiceTest, AnAircraftPastTheEndOfThePathWrapsToItsStart) {
    LoadWorld(250.0f, {0, 0, 0, 0}, 100.0f);
    AircraftPathRecord& path = service.GetPath(0);
    ASSERT_GT(path.aircraftCount, 0);
    EXPECT_EQ(path.aircraft[0].entity->GetTypeCode(), kSCTypeAircraft);
    // A round length makes the step easy to follow: 100 units in 1000 is 0.1, so 0.999 goes to
    // 1.099 and wraps to 0.099.
    path.curve.length = 1000.0f;
    Aircraft& aircraft = path.aircraft[0];
    aircraft.t = 0.999f;
    aircraft.speed = 100.0f;
    service.UpdateAircraft(path, aircraft, 1.0f, nullptr);
    EXPECT_NEAR(aircraft.t, 0.099f, 1e-4f);
}

TEST_F(AircraftServiceTest, AircraftBankIntoTurnsOnlyWithin3000UnitsOfTheListener) {
    LoadWorld(2500.0f, {0, 0, 0, 0}, 100.0f);
    AircraftPathRecord& path = service.GetPath(0);
    ASSERT_GT(path.aircraftCount, 0);
    Aircraft& aircraft = path.aircraft[0];
    const float corner = aircraft.curve.knots[2] - 0.01f;  // entering the turn at the third point
    qvMathVec position;
    qvMathVec tangent;
    aircraft.curve.Evaluate(corner, position, tangent);
    const qvMathVec far(position.x + 3001.0f, position.y, position.z, 1.0f);
    aircraft.t = corner;
    aircraft.state = 0;
    service.UpdateAircraft(path, aircraft, 1.0f, &far);
    EXPECT_EQ(aircraft.bank, 0.0f);
    // The first call moved the aircraft, so it is put back at the corner for the second, where the
    // listener is at its own position.
    aircraft.t = corner;
    service.UpdateAircraft(path, aircraft, 1.0f, &position);
    EXPECT_NE(aircraft.bank, 0.0f);
    EXPECT_LE(std::abs(aircraft.bank), kAircraftBankRate) << "at most 0.1 a second";
}

TEST_F(AircraftServiceTest, AtItsKindTwoPointAnAircraftIsHandedToTheCinematicAndJumpsToItsKindThreePoint) {
    LoadWorld(2500.0f, {0, 2, 0, 3}, 100.0f);
    AircraftPathRecord& path = service.GetPath(0);
    ASSERT_EQ(path.k, 2);
    Aircraft& aircraft = path.aircraft[0];
    ASSERT_EQ(aircraft.kind2, 1);
    ASSERT_EQ(aircraft.kind3, 3);
    aircraft.t = aircraft.curve.knots[1] - 1e-4f;
    aircraft.state = 1;
    for (int i = 0; i < 5 && cine.plays == 0; ++i) {
        service.UpdateAircraft(path, aircraft, 0.1f, nullptr);
    }
    EXPECT_EQ(cine.plays, 1);
    EXPECT_EQ(cine.attaches, 1);
    EXPECT_TRUE(aircraft.attached);
    EXPECT_TRUE(aircraft.handedOver);
    EXPECT_FLOAT_EQ(aircraft.t, aircraft.curve.knots[3]);
    const float held = aircraft.t;
    service.UpdateAircraft(path, aircraft, 1.0f, nullptr);
    EXPECT_EQ(aircraft.t, held) << "an attached aircraft stays where the cinematic holds it";
    EXPECT_TRUE(aircraft.OnEvent(kAircraftEventCinematicEnded));
    EXPECT_FALSE(aircraft.attached);
}

TEST_F(AircraftServiceTest, WithoutAKindThreePointTheHandedOverAircraftKeepsItsPlace) {
    LoadWorld(2500.0f, {0, 2, 0, 0}, 100.0f);
    AircraftPathRecord& path = service.GetPath(0);
    Aircraft& aircraft = path.aircraft[0];
    ASSERT_EQ(aircraft.kind3, -1);
    aircraft.t = aircraft.curve.knots[1];
    aircraft.state = 1;
    // With no speed, no speed curve and a time step of 0, a change of t could come from the
    // hand-over alone.
    aircraft.speed = 0.0f;
    path.speedCurve.Clear();
    service.UpdateAircraft(path, aircraft, 0.0f, nullptr);
    EXPECT_EQ(cine.plays, 1);
    EXPECT_FLOAT_EQ(aircraft.t, aircraft.curve.knots[1]);
}

TEST_F(AircraftServiceTest, AircraftCountedNearTheEndPauseTheCinematicPastThreeQuartersOfIt) {
    LoadWorld(2500.0f, {0, 2, 0, 0}, 100.0f);
    AircraftPathRecord& path = service.GetPath(0);
    Aircraft& aircraft = path.aircraft[0];
    cine.playing = true;
    cine.time = 8.0f;
    cine.duration = 100.0f;
    // 500 units before the end, or 5 s at a speed of 100.
    aircraft.t = 1.0f - 500.0f / aircraft.curve.length;
    aircraft.speed = 100.0f;
    service.UpdateAircraft(path, aircraft, 0.0f, nullptr);
    EXPECT_EQ(path.counter, 1);
    EXPECT_TRUE(aircraft.counted);
    service.UpdateAircraft(path, aircraft, 0.0f, nullptr);
    EXPECT_EQ(path.counter, 1) << "counted once";

    // Three quarters of 100 is 75, so 8 is too early and 80 is late enough.
    service.Update(0.0f, 0.0f);
    EXPECT_FALSE(cine.paused) << "not three quarters played yet";
    cine.time = 80.0f;
    service.Update(0.0f, 0.0f);
    EXPECT_TRUE(cine.paused);
    path.counter = 0;
    service.Update(0.0f, 0.0f);
    EXPECT_FALSE(cine.paused) << "resumed once no aircraft needs it";
}

}  // namespace

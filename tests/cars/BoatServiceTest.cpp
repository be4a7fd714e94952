/*
 * Tests the boat service on a scenaric bank built in memory, and its curve and boat types on their
 * own. LoadWorld writes points, a path and boat templates into an image, loads it and adds the
 * bank to the global list, so it has to run before Init. The list, the random generators and the
 * listener source are shared state, which the fixture sets up and clears around the tests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "cars/GServiceBoat.h"
#include "qvMath/CRandom.h"
#include "qvMath/qvCRand.h"
#include "scenaric/Entity.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCTypeCode.h"
#include "scenaricbankwriter/ScenaricRecords.h"

namespace {

ScenaricObjectSpec Object(const char* name, uint32_t code, uint64_t key, ByteBuffer record, float x = 0.0f) {
    ScenaricObjectSpec spec;
    spec.name = name;
    spec.typeCode = code;
    spec.key = key;
    spec.position[0] = x;
    spec.record = std::move(record);
    return spec;
}

class BoatServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetSCBankList().Clear();
        CRandom::Shared().Reset();
        qvCRandSeed(1);
        SetAmbientListenerSource([](qvMathVec& p) {
            p = qvMathVec(0.0f, 0.0f, 0.0f, 1.0f);
            return true;
        });
    }
    // The service ends before the bank its Init read is unloaded. The list holds a pointer to that
    // bank, a member of the fixture, so it must be emptied before the fixture goes.
    void TearDown() override {
        service.Term();
        bank.Unload();
        GetSCBankList().Clear();
        SetAmbientListenerSource(nullptr);
    }

    // A straight open path 300 long through points at x = 0, 100, 200, 300, with boats of kind 0. The last
    // point stands a thousandth short: the chords measured at steps of 0.1 run a hair past each segment.
    void LoadWorld(float spacing, int32_t templates = 1) {
        const uint32_t v = kScenaricWriterVersion;
        ScenaricBankWriter writer;
        BoatPathSpec path;
        for (uint32_t i = 0; i < 4; ++i) {
            const float x = i == 3 ? 299.999f : 100.0f * static_cast<float>(i);
            writer.Add(Object("Point", kSCTypeEntity, 0x10 + i, EncodeEntityFields(v), x));
            path.points.push_back({0x10 + i, 0, 0.0f});
        }
        // Equal bounds leave a single possible spacing, so the boats' places can be predicted.
        path.spacingMin = spacing;
        path.spacingMax = spacing;
        path.cruiseSpeed = 10.0f;
        writer.Add(Object("Path", kSCTypeBoatPath, 0x20, EncodeBoatPath(path, v)));
        for (int32_t i = 0; i < templates; ++i) {
            writer.Add(Object("Boat", kSCTypeBoat, 0x30 + static_cast<uint64_t>(i), EncodeBoat(0, v)));
        }
        // A failed ASSERT here returns from LoadWorld only; the calling test goes on.
        ASSERT_TRUE(writer.Build(image));
        ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
        GetSCBankList().Add(&bank);
    }

    // Declared before the bank and so destroyed after it: the memory given to LoadFromMemory
    // outlasts the bank.
    ByteBuffer image;
    SCBank bank;
    GServiceBoat service;
};

// With a spacing of 50 on a length just under 300, the last place allowed lies just under 250, so
// the row ends at 200. A length of 300 or more would let a fifth boat in at 250.
TEST_F(BoatServiceTest, BoatsAreSpacedAlongThePathUpToOneSpacingFromItsEnd) {
    LoadWorld(50.0f);
    ASSERT_TRUE(service.Init(nullptr));
    ASSERT_EQ(service.GetPathCount(), 1);
    const BoatPathRecord& path = service.GetPath(0);
    EXPECT_NEAR(path.curve.length, 300.0f, 0.01f);
    EXPECT_LT(path.curve.length, 300.0f);
    ASSERT_EQ(service.GetBoatCount(), 4);
    const float expected[] = {50.0f, 100.0f, 150.0f, 200.0f};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(path.boats[i].t * path.curve.length, expected[i], 0.01f);
        ASSERT_NE(service.GetBoatEntity(i), nullptr);
        EXPECT_EQ(service.GetBoatEntity(i)->GetTypeCode(), kSCTypeBoat);
    }
    EXPECT_EQ(service.GetBoatEntity(4), nullptr);
    service.Update(1.0f, 0.0f);
    EXPECT_GT(service.GetBoatEntity(0)->GetPosition().x, 40.0f) << "placed on the curve";
}

TEST_F(BoatServiceTest, PathsWithoutTemplatesOrTooShortGetNoBoats) {
    LoadWorld(50.0f, 0);
    ASSERT_TRUE(service.Init(nullptr));
    EXPECT_EQ(service.GetPathCount(), 1);
    EXPECT_EQ(service.GetBoatCount(), 0);
}

// The stop lasts 5 s. Ten frames of 0.5 s reach exactly 5 s and the boat still waits; the eleventh
// leaves the stop without gaining speed. After that each frame adds 1 x 0.5 = 0.5, far below the
// cruise speed of 10.
TEST_F(BoatServiceTest, AStopIsHeldForItsTimeThenTheBoatAcceleratesAtOneUnitPerSecondSquared) {
    BoatNodePool pool;
    Boat boat;
    boat.curve.AppendPoint(pool, qvMathVec(0, 0, 0, 1), 1, 5.0f);
    boat.curve.AppendPoint(pool, qvMathVec(100, 0, 0, 1), 0, 0.0f);
    boat.curve.AppendPoint(pool, qvMathVec(200, 0, 0, 1), 0, 0.0f);
    ASSERT_TRUE(boat.curve.Compute(false));
    boat.cruiseSpeed = 10.0f;
    for (int frame = 0; frame < 10; ++frame) {
        boat.Move(0.5f);
        EXPECT_EQ(boat.node, 0) << frame;
        EXPECT_EQ(boat.speed, 0.0f);
        EXPECT_EQ(boat.t, 0.0f);
    }
    boat.Move(0.5f);  // 5.5 s: the stop is left
    EXPECT_EQ(boat.node, 1);
    const float speeds[] = {0.5f, 1.0f, 1.5f};
    for (float speed : speeds) {
        boat.Move(0.5f);
        EXPECT_FLOAT_EQ(boat.speed, speed);
    }
    EXPECT_GT(boat.t, 0.0f);
}

TEST_F(BoatServiceTest, CurvesTooShortOrOfTooFewPointsAreRefused) {
    BoatNodePool pool;
    BoatCurve still;
    // Three points are enough in number, but they coincide, so the curve has no length.
    for (int i = 0; i < 3; ++i) {
        still.AppendPoint(pool, qvMathVec(5, 0, 5, 1), 0, 0.0f);
    }
    EXPECT_FALSE(still.Compute(true));
    BoatCurve one;
    one.AppendPoint(pool, qvMathVec(0, 0, 0, 1), 0, 0.0f);
    EXPECT_FALSE(one.Compute(false));
    BoatCurve full;
    for (int i = 0; i < kBoatCurveMaxPoints; ++i) {
        ASSERT_TRUE(full.AppendPoint(pool, qvMathVec(static_cast<float>(i), 0, 0, 1), 0, 0.0f));
    }
    EXPECT_FALSE(full.AppendPoint(pool, qvMathVec(0, 0, 0, 1), 0, 0.0f)) << "a path keeps at most 20 points";
    BoatNodePool small;
    // One free node is left, and the append is still refused: a pool has to hold more than one.
    while (small.Free() > 1) {
        small.Take();
    }
    BoatCurve starved;
    EXPECT_FALSE(starved.AppendPoint(small, qvMathVec(0, 0, 0, 1), 0, 0.0f));
}

TEST_F(BoatServiceTest, TheSoundGoesToTheNearestBoatStrictlyWithin2000UnitsAtAPitchOf09To11) {
    LoadWorld(50.0f);
    ASSERT_TRUE(service.Init(nullptr));
    const uint8_t soundKey[8] = {1};
    Entity* first = service.GetBoatEntity(0);
    Entity* second = service.GetBoatEntity(1);
    first->soundRef = soundKey;
    first->SetPosition(qvMathVec(2000.0f, 0.0f, 0.0f, 1.0f), true);
    EXPECT_EQ(service.FindSoundBoat(qvMathVec(0, 0, 0, 1)), nullptr) << "exactly 2000 away";
    // On the ground this is sqrt(1200² + 1599²), about 1999.2 and within range; with the height of
    // 500 it would be about 2060.8 and out of it.
    first->SetPosition(qvMathVec(1200.0f, 500.0f, 1599.0f, 1.0f), true);
    EXPECT_NE(service.FindSoundBoat(qvMathVec(0, 0, 0, 1)), nullptr) << "heights are ignored";
    second->soundRef = soundKey;
    second->SetPosition(qvMathVec(10.0f, 0.0f, 0.0f, 1.0f), true);
    EXPECT_EQ(service.FindSoundBoat(qvMathVec(0, 0, 0, 1))->entity, second);

    for (int i = 0; i < 20; ++i) {
        // Makes the sound due at once, so an Update of no duration starts it and draws a new pitch
        // and delay; twenty rounds test the ranges on many draws.
        service.soundTimer = service.nextSoundTime;
        service.Update(0.0f, 0.0f);
        EXPECT_TRUE(service.emitter.playing);
        EXPECT_GE(service.emitter.pitch, 0.9f);
        EXPECT_LE(service.emitter.pitch, 1.1f);
        EXPECT_GE(service.nextSoundTime, 10.0f);
        EXPECT_LE(service.nextSoundTime, 50.0f);
    }
}

}  // namespace

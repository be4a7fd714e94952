// The vehicle's motion and ground helpers: the wake factor, projecting and fitting onto the ground,
// the loaded-area test and the presented pose between replay keys.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "qvPhys/qvPhysTerrain.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"
#include "qvSys/qvSysMutex.h"

namespace {

qvMathMatrix Identity() {
    qvMathMatrix m;
    m.row[0].x = m.row[1].y = m.row[2].z = m.row[3].w = 1.0f;
    return m;
}

// Every source the helpers ask, reset around each test.
struct Motion : testing::Test {
    // Held by pointer so that a test can swap in a fresh vehicle with default tuning halfway
    // through.
    std::unique_ptr<qvPhysVehicle> leader = std::make_unique<qvPhysVehicle>();
    std::unique_ptr<qvPhysVehicle> follower = std::make_unique<qvPhysVehicle>();
    qvPhysWheel wheels[4];
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // The sources are static and serve all vehicles, so one left behind would answer for the next
    // test too.
    static void Reset() {
        qvPhysVehicle::SetOriginSource(nullptr);
        qvPhysVehicle::terrainHeightSource = nullptr;
        qvPhysVehicle::groundRaySource = nullptr;
        qvPhysVehicle::areaLoadedSource = nullptr;
    }
    // The third argument is where the follower is taken to be: negative z is behind the leader,
    // positive z ahead. A call inside the wake also adds a sample to the follower's log, so
    // calling it twice is not free of effects.
    float Factor(float x, float z) {
        return qvPhysVehicle::SlipstreamFactor(*leader, *follower, qvMathVec{x, 0.0f, z, 1.0f});
    }
    // A car of four wheels, or a motorbike of two, installed at the identity.
    qvPhysVehicle& Installed(int32_t wheelCount) {
        // This sets up the leader itself, not a copy, so a second call in one test reuses the same
        // vehicle and wheels and puts their rest heights back to -0.3.
        qvPhysVehicle& v = *leader;
        v.isInstalled = 1;
        v.slotIndex = 0;
        v.drivetrain.wheelCount = wheelCount;
        v.drivetrain.wheels = wheels;
        v.drivetrain.bodySize[1] = 1.2f;
        for (int i = 0; i < wheelCount; ++i) {
            // A car has wheels 0 and 1 in front and 2 and 3 behind, at x = 0.8 and -0.8 in turn. A
            // motorbike has both on the centre line, wheel 0 at z = 0.7 and wheel 1 at -0.7.
            const float x = wheelCount == 2 ? 0.0f : (i % 2 ? -0.8f : 0.8f);
            const float z = wheelCount == 2 ? (i == 0 ? 0.7f : -0.7f) : (i < 2 ? 1.3f : -1.3f);
            wheels[i].restHubPosition = qvMathVec{x, -0.3f, z, 1.0f};
            wheels[i].suspensionTravel = 0.1f;
        }
        return v;
    }
};

TEST_F(Motion, AFollowerInTheWakeGetsAFactorBetweenTheDensityRatioAndOne) {
    leader->speed = 50.0f;  // between the two wake speeds (20 and 100 m/s)
    // This is the lowest the factor can come to, the share of the density left in the full wake:
    // densities of 1.0 and 0.4, say, would give 0.6.
    const float g = (leader->tuning.aeroDensity - leader->tuning.aeroDensity2) / leader->tuning.aeroDensity;
    const float behind = Factor(0.0f, -3.0f);
    EXPECT_GT(behind, g);
    EXPECT_LT(behind, 1.0f);
    // Checked before the next calls to Factor, which log samples of their own.
    EXPECT_EQ(follower->slipstreamSampleCount, 1);
    EXPECT_FLOAT_EQ(follower->wakeLog[0].factor, behind);
    EXPECT_FLOAT_EQ(follower->wakeLog[0].lateral, 0.0f);
    EXPECT_LT(Factor(0.0f, -3.0f), Factor(0.0f, -20.0f));  // the wake weakens with the distance
    const struct {
        const char* name;
        float x, z;
    } outside[] = {{"ahead", 0.0f, 5.0f}, {"far behind", 0.0f, -500.0f}, {"beside", 30.0f, -3.0f}};
    // Outside the wake the factor is exactly 1, so the follower keeps its full drag.
    for (const auto& c : outside) {
        EXPECT_FLOAT_EQ(Factor(c.x, c.z), 1.0f) << c.name;
    }
}

TEST_F(Motion, ADegenerateWakeAnswersOneInsteadOfDividingByZero) {
    leader->speed = 50.0f;
    // With both limits equal the range between the two wake speeds is zero, and interpolating
    // across it would divide by zero.
    leader->tuning.aeroSpeedSquared[1] = leader->tuning.aeroSpeedSquared[0];
    EXPECT_FLOAT_EQ(Factor(0.0f, -3.0f), 1.0f);
    // A new leader brings back the default speed limits, so that the zero widths below are the
    // only cause left for the answer of 1.
    leader = std::make_unique<qvPhysVehicle>();
    leader->speed = 50.0f;
    leader->tuning.aeroWidth[0] = leader->tuning.aeroWidth[1] = leader->tuning.aeroWidth[2] = 0.0f;
    EXPECT_FLOAT_EQ(Factor(0.0f, -3.0f), 1.0f);
}

TEST_F(Motion, TheWakeLogKeepsTenSamplesAndDropsTheRest) {
    leader->speed = 50.0f;
    // The points run from z = -3 to -14. The first ten calls, down to -12, fill the log; the last
    // two find it full and leave the count at ten.
    for (int i = 0; i < 12; ++i) {
        Factor(0.0f, -3.0f - static_cast<float>(i));
    }
    EXPECT_EQ(follower->slipstreamSampleCount, qvPhysVehicle::kWakeLogSize);
    EXPECT_GT(follower->wakeLog[9].depth, follower->wakeLog[8].depth);  // the tenth is the tenth call's
}

TEST_F(Motion, ProjectOnGroundOverNothingAnswersThePointAndUp) {
    const qvMathVec p{3.0f, 4.0f, 5.0f, 1.0f};
    qvMathVec out, normal;
    // No source at all and a source that answers kTerrainNoGround count alike as no ground. The
    // outputs are still written, so a caller gets a usable point and an upward normal even on
    // false.
    EXPECT_FALSE(qvPhysVehicle::ProjectOnGround(p, out, normal, 1));
    EXPECT_EQ(out.x, 3.0f);
    EXPECT_EQ(out.y, 4.0f);
    EXPECT_EQ(out.z, 5.0f);
    EXPECT_EQ(normal.y, 1.0f);
    qvPhysVehicle::groundRaySource = [](const qvMathVec&, uint8_t, qvMathVec*) { return kTerrainNoGround; };
    EXPECT_FALSE(qvPhysVehicle::ProjectOnGround(p, out, normal, 0));
}

TEST_F(Motion, ProjectOnGroundPutsThePointOnTheHitPlane) {
    // A 45-degree slope through the origin: y = x.
    qvPhysVehicle::groundRaySource = [](const qvMathVec& at, uint8_t, qvMathVec* normal) {
        // The source may be asked for the height alone, with a null normal. The normal it gives
        // has length sqrt(2), and the length check at the end shows that ProjectOnGround
        // normalises it.
        if (normal) {
            *normal = qvMathVec{-1.0f, 1.0f, 0.0f, 0.0f};
        }
        return at.x;
    };
    qvMathVec out, normal;
    // The point is 4 - 2 = 2 above the slope measured straight down, but only 2 * 0.7071 = 1.414
    // along the normal. Moving it back by that much adds 1 to x and takes 1 from y, giving (3, 3,
    // 1).
    ASSERT_TRUE(qvPhysVehicle::ProjectOnGround(qvMathVec{2.0f, 4.0f, 1.0f, 1.0f}, out, normal, 0));
    EXPECT_NEAR(out.y, out.x, 1e-5f);
    EXPECT_NEAR(out.x, 3.0f, 1e-5f);  // moved along the normal by sqrt(2)
    EXPECT_NEAR(out.z, 1.0f, 1e-6f);
    EXPECT_NEAR(normal.x * normal.x + normal.y * normal.y, 1.0f, 1e-5f);
}

TEST_F(Motion, PlaneHeights) {
    // A plane with no y in its normal is vertical and has no height at a point; -1000 is returned
    // in place of a division by zero.
    EXPECT_FLOAT_EQ(qvPhysPlaneHeightAt(qvMathVec{1.0f, 0.0f, 0.0f, 0.0f}, 5.0f, qvMathVec{1, 2, 3, 1}), -1000.0f);
    // The height solves normal . p + d = 0 for y, so the point's own y of 7 plays no part: -(-2) /
    // 1 = 2.
    EXPECT_FLOAT_EQ(qvPhysPlaneHeightAt(qvMathVec{0.0f, 1.0f, 0.0f, 0.0f}, -2.0f, qvMathVec{1, 7, 3, 1}), 2.0f);
    // Here x counts as well: -(0.6 * 4) / 0.8 = -3.
    EXPECT_FLOAT_EQ(qvPhysPlaneHeightAt(qvMathVec{0.6f, 0.8f, 0.0f, 0.0f}, 0.0f, qvMathVec{4, 0, 0, 1}), -3.0f);
}

float FlatAt1(float, float, qvMathVec*) { return 1.0f; }
// Only the front wheels of a car standing at z = 0 get an answer, which leaves the fit with two
// points.
float FrontOnly(float, float z, qvMathVec*) { return z > 0.0f ? 1.0f : kTerrainNoGround; }
float NoGround(float, float, qvMathVec*) { return kTerrainNoGround; }

TEST_F(Motion, FitToTerrainTakesItsFrameFromTheWheelsThatFoundGround) {
    qvPhysVehicle& car = Installed(4);
    qvMathMatrix start = Identity();
    // The car starts well above the ground at height 1; the fitted height of 1.7 depends on the
    // ground and the car, not on this 5.
    start.row[3] = qvMathVec{0.0f, 5.0f, 0.0f, 1.0f};
    qvMathMatrix out;
    qvPhysVehicle::terrainHeightSource = &FlatAt1;
    ASSERT_EQ(qvPhysVehicle::FitToTerrain(&car, start, out, 1, 0, 1), 1);
    EXPECT_NEAR(out.row[1].y, 1.0f, 1e-5f);
    EXPECT_NEAR(out.row[2].z, 1.0f, 1e-5f);
    EXPECT_NEAR(out.row[0].x, 1.0f, 1e-5f);
    EXPECT_NEAR(out.row[3].y, 1.0f + 0.6f + 0.1f, 1e-5f);  // ground, half the body, the travel
    EXPECT_NEAR(out.row[3].x, 0.0f, 1e-5f);
    EXPECT_NEAR(out.row[3].z, 0.0f, 1e-5f);

    // Two results of a car lie across its front: no frame, the matrix stays.
    qvPhysVehicle::terrainHeightSource = &FrontOnly;
    // The result is still 1, because ground was found, although the pose is only a copy of the
    // start. A caller can't take 1 to mean that the car was moved onto the ground.
    EXPECT_EQ(qvPhysVehicle::FitToTerrain(&car, start, out, 1, 0, 1), 1);
    EXPECT_FLOAT_EQ(out.row[3].y, 5.0f);

    qvPhysVehicle::terrainHeightSource = &NoGround;
    // With no wheel over ground the result is 0, and so it is when fitting is switched off, when
    // the vehicle is not installed and when there is none.
    EXPECT_EQ(qvPhysVehicle::FitToTerrain(&car, start, out, 1, 0, 1), 0);
    EXPECT_EQ(qvPhysVehicle::FitToTerrain(&car, start, out, 0, 0, 1), 0);  // no fit: the copy only
    EXPECT_FLOAT_EQ(out.row[3].y, 5.0f);
    car.isInstalled = 0;
    EXPECT_EQ(qvPhysVehicle::FitToTerrain(&car, start, out, 1, 0, 1), 0);
    EXPECT_EQ(qvPhysVehicle::FitToTerrain(nullptr, start, out, 1, 0, 1), 0);
}

TEST_F(Motion, FitToTerrainOfAMotorbikeStandsBetweenItsWheels) {
    qvPhysVehicle& bike = Installed(2);
    qvMathMatrix start = Identity();
    start.row[3] = qvMathVec{10.0f, 3.0f, 20.0f, 1.0f};
    qvMathMatrix out;
    qvPhysVehicle::terrainHeightSource = &FlatAt1;
    // Two wheels are enough here, unlike for the car above, since they lie one behind the other
    // and give the direction of travel. Their middle lands back on x = 10 and z = 20.
    ASSERT_EQ(qvPhysVehicle::FitToTerrain(&bike, start, out, 1, 0, 1), 1);
    EXPECT_NEAR(out.row[1].y, 1.0f, 1e-5f);
    EXPECT_NEAR(out.row[2].z, 1.0f, 1e-5f);
    EXPECT_NEAR(out.row[3].x, 10.0f, 1e-5f);
    EXPECT_NEAR(out.row[3].z, 20.0f, 1e-5f);
    EXPECT_NEAR(out.row[3].y, 1.0f + 0.6f + 0.1f, 1e-5f);
}

TEST_F(Motion, FitToTerrainTakesTheHigherOfTheRayAndTheTerrainInPhysicsSpace) {
    qvPhysVehicle& car = Installed(4);
    // World positions are physics positions plus this origin, so the start at (100, 20, 0) becomes
    // (0, 10, 0) and the ray's height of 13 becomes 3.
    qvPhysVehicle::SetOriginSource([](qvMathVec& o) {
        o = qvMathVec{100.0f, 10.0f, 0.0f, 0.0f};
        return true;
    });
    qvPhysVehicle::terrainHeightSource = &FlatAt1;                                       // physics space
    qvPhysVehicle::groundRaySource = [](const qvMathVec&, uint8_t, qvMathVec*) { return 13.0f; };  // world
    qvMathMatrix world = Identity();
    world.row[3] = qvMathVec{100.0f, 20.0f, 0.0f, 1.0f};
    qvMathMatrix out;
    ASSERT_EQ(qvPhysVehicle::FitToTerrain(&car, world, out, 1, 1, 0), 1);
    EXPECT_NEAR(out.row[3].x, 0.0f, 1e-4f);
    // The terrain's 1 is already in physics space and is not shifted. The higher ground, 3, then
    // gets half the body and the travel on top: 3 + 0.6 + 0.1 = 3.7.
    EXPECT_NEAR(out.row[3].y, 3.0f + 0.7f, 1e-4f);  // the ray's 13 in physics space beats the terrain's 1
}

TEST_F(Motion, TheGroundIsLoadedOnlyWhereTheAreaSourceSaysSoAndAboveMinusThree) {
    qvPhysVehicle& v = *leader;
    v.chassisMatrix = Identity();
    // Without a source nothing counts as loaded, so a vehicle is not let onto ground that nobody
    // has vouched for.
    EXPECT_FALSE(v.IsGroundLoaded());  // no world service
    qvPhysVehicle::areaLoadedSource = [](const qvMathVec& at) { return at.x < 50.0f; };
    EXPECT_TRUE(v.IsGroundLoaded());
    // The area source would still say yes at x = 0; the height alone turns the answer to false.
    v.chassisMatrix.row[3].y = -3.5f;
    EXPECT_FALSE(v.IsGroundLoaded());
    v.chassisMatrix.row[3].y = 0.0f;
    qvPhysVehicle::SetOriginSource([](qvMathVec& o) {
        // The chassis stays at x = 0 in physics space, but with this origin its world position is
        // 60, beyond the source's limit of 50.
        o = qvMathVec{60.0f, 0.0f, 0.0f, 0.0f};
        return true;
    });
    EXPECT_FALSE(v.IsGroundLoaded());  // asked at the world position
}

TEST_F(Motion, LeanAnglesOfATurn) {
    qvPhysVehicle& v = *leader;
    v.tuning.gravityCoef = 1.0f;
    // This makes the first argument equal to gravity times the speed value, a ratio of 1, whose
    // angle is 0.785 or 45 degrees.
    const float c = 9.81f * 2.0f;  // speed value 2
    EXPECT_NEAR(v.ComputeLeanAngle(c, 2.0f), 1.57f - 0.7853982f, 1e-5f);  // 45 degrees
    EXPECT_NEAR(v.ComputeLeanAngle(-c, 2.0f), 0.7853982f - 1.57f, 1e-5f);
    // The limit 1.57 is a rounded quarter turn, so going straight leaves a lean of about 0.0008
    // rather than exactly 0.
    EXPECT_NEAR(v.ComputeLeanAngle(0.0f, 2.0f), 1.5707964f - 1.57f, 1e-5f);  // straight: upright
    // With no speed value the sign of the first argument alone picks the side.
    EXPECT_FLOAT_EQ(v.ComputeLeanAngle(1.0f, 0.0f), 1.57f);  // no speed value: the limit, no division
    EXPECT_FLOAT_EQ(v.ComputeLeanAngle(-1.0f, 0.0f), -1.57f);
}

TEST_F(Motion, TheReplayPoseFollowsTheCurveAndBlendsIntoTheLivePose) {
    qvPhysVehicle& v = *leader;
    v.chassisMatrix = Identity();
    v.chassisMatrix.row[3] = qvMathVec{0.0f, 0.0f, 50.0f, 1.0f};
    v.replayKeyOlder.matrix = Identity();
    v.replayKeyNewer.matrix = Identity();
    v.replayKeyNewer.matrix.row[3] = qvMathVec{0.0f, 0.0f, 10.0f, 1.0f};
    // The two control points lie at one and two thirds of the way from 0 to 10. Taken as the inner
    // points of a cubic curve they make it an even straight line: at 0.5 it gives 0.375 * 3.333 +
    // 0.375 * 6.667 + 0.125 * 10 = 5.
    v.replayKeyOlder.control = qvMathVec{0.0f, 0.0f, 10.0f / 3.0f, 1.0f};
    v.replayKeyNewer.control = qvMathVec{0.0f, 0.0f, 20.0f / 3.0f, 1.0f};
    v.replayPoseMode = 2;
    v.InterpolateReplayPose(0.5f, 0.0f);
    EXPECT_NEAR(v.lastPlacedMatrix.row[3].z, 5.0f, 1e-4f);
    // The second argument blends towards the live pose: at 0 the curve alone counts, at 1 the
    // chassis at z = 50.
    v.InterpolateReplayPose(0.5f, 1.0f);
    EXPECT_NEAR(v.lastPlacedMatrix.row[3].z, 50.0f, 1e-4f);
    v.replayPoseMode = 3;
    v.InterpolateReplayPose(0.5f, 0.0f);
    EXPECT_NEAR(v.lastPlacedMatrix.row[3].z, 50.0f, 1e-4f);  // the live position
    v.replayPoseMode = 1;
    // The pose is cleared first, because it still holds 50 from the mode before and the check
    // would pass even if mode 1 wrote nothing.
    v.lastPlacedMatrix = Identity();
    v.InterpolateReplayPose(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(v.lastPlacedMatrix.row[3].z, 50.0f);
}

// The wheel heights: set from the rest height, raised per axle, and a state put back to full extension.
struct WheelHeights : Motion {
    // One state per wheel, in the same order as the wheels of the base fixture; both have to agree
    // after each change of height.
    qvPhysWheelState states[4] = {};
    qvPhysVehicle& Car(int32_t wheelCount) {
        qvPhysVehicle& v = Installed(wheelCount);
        v.wheelStates = states;
        return v;
    }
    // The state is raw storage to its users; this reads the contact heights out of it through the
    // record laid over the same bytes.
    static const qvPhysWheelStateRecord& Record(const qvPhysWheelState& s) {
        return reinterpret_cast<const qvPhysWheelStateRecord&>(s);
    }
};

TEST_F(WheelHeights, EachWheelAndItsStateTakeTheRestHeightPlusItsValue) {
    qvPhysVehicle& car = Car(4);
    qvSysMutex lock("PhysicsLock");
    car.physicsLock = &lock;
    const float heights[4] = {0.05f, -0.02f, 0.0f, 0.1f};
    {
        // The same thread locks twice, so the mutex has to be recursive. That it is free after the
        // block shows that the inner call gave back its own hold.
        qvSysMutexLock held(lock);  // the caller may hold it already: the lock is taken again
        car.SetWheelHeightsLocked(heights);
    }
    EXPECT_FALSE(lock.IsLocked());
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(wheels[i].hubPosition.y, -0.3f + heights[i]) << i;
        EXPECT_FLOAT_EQ(Record(states[i]).contactHeight, -0.3f + heights[i]) << i;
    }
    // A null array leaves the heights as they are: wheel 3 stays at -0.3 + 0.1 = -0.2.
    car.SetWheelHeights(nullptr);  // nothing to set
    EXPECT_FLOAT_EQ(wheels[3].hubPosition.y, -0.2f);
    car.wheelStates = nullptr;  // without states only the wheels move
    // The values are added to the rest height, not to the current one, so setting the same heights
    // again gives -0.32 for wheel 1 and not -0.34.
    car.SetWheelHeights(heights);
    EXPECT_FLOAT_EQ(wheels[1].hubPosition.y, -0.32f);
}

TEST_F(WheelHeights, RaisingTheSuspensionMovesEachAxleByItsValueAndKeepsTheTotals) {
    struct Case {
        int32_t wheelCount;
        // The motorbike row fills only the first two entries; the check stops at the wheel count.
        float expected[4];  // each wheel's new rest height
    };
    const Case cases[] = {
        {4, {-0.2f, -0.2f, -0.25f, -0.25f}},  // wheels 0 and 1 front, 2 and 3 rear
        {2, {-0.2f, -0.25f, 0.0f, 0.0f}},     // a motorbike: wheel 0 front, wheel 1 rear
    };
    for (const Case& c : cases) {
        qvPhysVehicle& v = Car(c.wheelCount);
        // Both cases use the same vehicle, and the totals add up over calls, so the first case
        // would show in the second.
        v.suspensionRaise[0] = v.suspensionRaise[1] = 0.0f;
        v.RaiseSuspension(0.1f, 0.05f);
        // A raise of zero adds nothing: heights and totals stay at what the first call made of
        // them, -0.3 + 0.1 = -0.2 in front and -0.3 + 0.05 = -0.25 behind.
        v.RaiseSuspension(0.0f, 0.0f);
        for (int i = 0; i < c.wheelCount; ++i) {
            const qvPhysWheelStateRecord& state = Record(states[i]);
            EXPECT_FLOAT_EQ(wheels[i].restHubPosition.y, c.expected[i]) << c.wheelCount << " wheel " << i;
            EXPECT_FLOAT_EQ(state.contactHigh, c.expected[i]);
            EXPECT_FLOAT_EQ(state.contactHeight, c.expected[i]);
            EXPECT_FLOAT_EQ(state.contactLow, c.expected[i] - 0.1f);  // the travel below the top
        }
        EXPECT_FLOAT_EQ(v.suspensionRaise[0], 0.1f);
        EXPECT_FLOAT_EQ(v.suspensionRaise[1], 0.05f);
    }
}

TEST_F(WheelHeights, AResetStateHangsAtItsExtendedPosition) {
    qvPhysVehicle& car = Car(4);
    // The states start out zeroed; even a raise of zero writes their limits from the rest height
    // and the travel, so there is a lower limit for the reset to go to.
    car.RaiseSuspension(0.0f, 0.0f);  // limits -0.3 and -0.4, the wheel at its top
    ASSERT_FLOAT_EQ(Record(states[2]).contactHeight, -0.3f);
    qvPhysVehicle::ResetWheelHeight(states[2]);
    EXPECT_FLOAT_EQ(Record(states[2]).contactHeight, -0.4f);
    EXPECT_FLOAT_EQ(Record(states[2]).contactHigh, -0.3f);
    EXPECT_FLOAT_EQ(Record(states[1]).contactHeight, -0.3f);  // only that state
}

}  // namespace

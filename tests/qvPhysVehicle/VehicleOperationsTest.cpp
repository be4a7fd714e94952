// The vehicle's queries, mailbox and immediate operations on a vehicle built from fall-back boxes.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/qvPhysEngine.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

// Checks a vehicle's readers, its request mailbox and the operations that act at once, on a
// four-wheeled car with hand-set sizes. The fixture owns the wheels, gear table, engine and
// physics world, and the vehicle's drivetrain points at the first three. Tests that need a physics
// body call Install first, while the others work on the vehicle's fields alone. Requests store
// their values in the vehicle and ProcessRequests carries them to the body, so those tests make
// the request, run that step and then read the result.
constexpr float kWheelRadius = 0.3f;

// Only the diagonal and the offset are written, so this relies on a default-constructed matrix
// being zero. The offset sits in row 3, which means points are row vectors: p * M = x * row0 + y *
// row1 + z * row2 + row3, the form the pivot checks below spell out.
qvMathMatrix Translation(float x, float y, float z) {
    qvMathMatrix m;
    m.row[0].x = m.row[1].y = m.row[2].z = m.row[3].w = 1.0f;
    m.row[3].x = x;
    m.row[3].y = y;
    m.row[3].z = z;
    return m;
}

struct Operations : testing::Test {
    RbWorld* world = nullptr;
    qvPhysWheel wheels[4];
    // Indexed by gear: 0 is reverse, 1 is neutral with ratio 0, and 2 to 5 drive forward. The gear
    // numbers expected in the tests are indices into this table, so gear 3 means ratio 2.0.
    float ratios[6] = {-3.0f, 0.0f, 3.0f, 2.0f, 1.5f, 1.0f};
    qvPhysEngine engine;
    // Declared last so that it is destroyed first, while the wheels, ratios and engine its
    // drivetrain points at still exist.
    std::unique_ptr<qvPhysVehicle> vehicle = std::make_unique<qvPhysVehicle>();

    void SetUp() override {
        // The origin source is static and so shared by all vehicles in the process. It is cleared
        // here and again in TearDown, so an origin set by one test cannot shift the positions read
        // in the next.
        qvPhysVehicle::SetOriginSource(nullptr);
        world = RbWorld::Create(RbWorldDesc{});
        qvPhysDrivetrain& d = vehicle->drivetrain;
        // Any slot from 0 up will do; -1 marks a free vehicle, for which GetWorldMatrix writes
        // nothing.
        vehicle->slotIndex = 2;
        d.wheelCount = 4;
        d.wheels = wheels;
        d.mass = 1000.0f;
        d.bodySize[0] = 1.8f;
        d.bodySize[1] = 1.4f;
        d.bodySize[2] = 4.4f;
        d.gearRatios = ratios;
        d.gearCount = 6;
        d.finalDrive = 4.0f;
        d.engine = &engine;
        engine.maxSpeed = 600.0f;
        engine.idleSpeed = 100.0f;
        for (int i = 0; i < 4; ++i) {
            wheels[i].radius = kWheelRadius;
            wheels[i].width = 0.2f;
            // Even wheels sit at +x and odd ones at -x; wheels 0 and 1 are the front pair, 2 and 3
            // the rear. With the hub at -0.3 and a radius of 0.3, the tread reaches 0.6 below the
            // chassis origin.
            wheels[i].hubPosition = qvMathVec{i % 2 ? -0.8f : 0.8f, -0.3f, i < 2 ? 1.3f : -1.3f, 1.0f};
        }
    }
    // The bodies go before the world they were built in. This also runs after tests that never
    // called Install, so ReleaseBodies has to accept a vehicle without bodies.
    void TearDown() override {
        vehicle->ReleaseBodies(nullptr);
        RbWorld::Destroy(world);
        qvPhysVehicle::SetOriginSource(nullptr);
    }
    // The flag is set by hand because the tests, not BuildBodies, decide when the vehicle counts
    // as installed. A failed build returns before that line and leaves the flag at 0.
    void Install() {
        ASSERT_TRUE(vehicle->BuildBodies(nullptr, world, nullptr, nullptr, false));
        vehicle->isInstalled = 1;
    }
};

// Three separate reasons to write nothing: no vehicle, a free slot, and a vehicle not yet
// installed. Each case spoils one condition and keeps the others good, so a dropped check shows up
// under its own name.
TEST_F(Operations, WorldMatrixLeavesItsOutputForVehiclesWithoutBodies) {
    const qvMathMatrix sentinel = Translation(7.0f, 7.0f, 7.0f);
    const struct {
        const char* name;
        int32_t slot;
        uint8_t installed;
        bool null;
    } cases[] = {{"null", 2, 1, true}, {"free", -1, 1, false}, {"uninstalled", 2, 0, false}};
    for (const auto& c : cases) {
        vehicle->slotIndex = c.slot;
        vehicle->isInstalled = c.installed;
        qvMathMatrix out = sentinel;
        qvPhysVehicle::GetWorldMatrix(c.null ? nullptr : vehicle.get(), out);
        EXPECT_EQ(out.row[3].x, 7.0f) << c.name;
    }
}

// The origin is added when the pose is read, not when it is set: the transform is applied without
// an origin, and the same stored x of 3 later reads as 3 + 1000 = 1003. The z of -2 stays because
// the origin's z is 0.
TEST_F(Operations, WorldMatrixIsThePublishedPosePlusTheOrigin) {
    Install();
    vehicle->ApplyTransform(Translation(3.0f, 1.0f, -2.0f), 0);
    qvMathMatrix out;
    qvPhysVehicle::GetWorldMatrix(vehicle.get(), out);
    EXPECT_FLOAT_EQ(out.row[3].x, 3.0f);
    EXPECT_FLOAT_EQ(out.row[1].y, 1.0f);
    qvPhysVehicle::SetOriginSource([](qvMathVec& origin) {
        origin = qvMathVec{1000.0f, 0.0f, 0.0f, 0.0f};
        return true;
    });
    qvPhysVehicle::GetWorldMatrix(vehicle.get(), out);
    EXPECT_FLOAT_EQ(out.row[3].x, 1003.0f);
    EXPECT_FLOAT_EQ(out.row[3].z, -2.0f);
}

TEST_F(Operations, BelowGroundAndRoofHeight) {
    // The two depths bracket the limit: it lies somewhere between 1.5 and 2.5 below zero. The
    // chassis heights used are -2.5 + 0.6 = -1.9 and -1.5 + 0.6 = -0.9.
    const struct {
        float bottom;
        bool below;
    } depths[] = {{-2.5f, true}, {-1.5f, false}};
    for (const auto& c : depths) {
        // Wheel bottoms lie at the chassis height - 0.3 - radius.
        vehicle->chassisMatrix = Translation(0.0f, c.bottom + 0.3f + kWheelRadius, 0.0f);
        EXPECT_EQ(vehicle->IsBelowGround(), c.below) << c.bottom;
    }
    vehicle->chassisMatrix = Translation(10.0f, 2.0f, 0.0f);
    // Assigning chassisMatrix directly updates nothing else, so the inverse has to be brought into
    // step by hand before asking about a point in world space.
    vehicle->chassisMatrixInverse = qvPhysVehicleRigidInverse(vehicle->chassisMatrix);
    // The roof is half the body height above the chassis origin: 2.0 + 0.7 = 2.7. The second point
    // lies at z = 2.2, exactly half the body length of 4.4, and already counts as off the roof,
    // which is reported as -99999.99.
    EXPECT_FLOAT_EQ(vehicle->GetRoofHeightAt(qvMathVec{10.0f, 0.0f, 0.0f, 1.0f}, 0.5f, 0.5f, 1.0f), 1.4f - 0.7f + 2.0f);
    EXPECT_FLOAT_EQ(vehicle->GetRoofHeightAt(qvMathVec{10.0f, 0.0f, 2.2f, 1.0f}, 0.5f, 0.5f, 1.0f), -99999.99f);
}

// Engine speed follows from road speed / wheel radius * gear ratio * final drive. At 15 the wheels
// turn at 50, giving 50 * 3 * 4 = 600 in gear 2 and 50 * 2 * 4 = 400 in gear 3, the first below
// the limit of 450. At 1 even gear 2 gives just 40, under the idle speed of 100.
TEST_F(Operations, SetVelocityPicksTheGear) {
    Install();
    const struct {
        float speed;
        int32_t requested;
        int32_t gear;
        float engineSpeed;
    } cases[] = {
        {15.0f, -1, 3, 400.0f},  // gear 2 would run at 600, above 0.75 x 600
        {15.0f, 2, 2, 600.0f},   // the requested gear stops the search even over the limit
        {1.0f, -1, 1, 100.0f},   // below idle without a request: neutral, idling
    };
    for (const auto& c : cases) {
        // The third argument asks for a gear to be chosen and the fourth names one, with -1 for no
        // wish.
        vehicle->SetVelocity(qvMathVec{0.0f, 0.0f, c.speed, 0.0f}, nullptr, 1, c.requested);
        EXPECT_EQ(vehicle->drivetrain.gear, c.gear) << c.speed << " " << c.requested;
        EXPECT_NEAR(engine.speed, c.engineSpeed, 1e-3f) << c.speed << " " << c.requested;
        EXPECT_NEAR(wheels[0].spinSpeed, c.speed / kWheelRadius, 1e-4f);
    }
}

// A car handed back to its model under way after a keyframed stretch (which left the drivetrain as if
// standing: wheels still, neutral, half brake to engage first): a running engine goes on in the gear for
// the speed and the automatic drives forward; a stopped engine leaves the car in neutral.
TEST_F(Operations, ResumingUnderWayKeepsARunningEngineInTheGearForTheSpeed) {
    Install();
    const struct {
        const char* name;
        int32_t engineState;
        float speed;
        int32_t gear;
        int32_t engineAfter;
        int32_t directionAfter;
    } cases[] = {
        {"running at 15 m/s", kEngineRunning, 15.0f, 3, kEngineRunning, 4},
        {"off at 15 m/s", kEngineOff, 15.0f, 1, kEngineOff, 3},
        {"running, standing", kEngineRunning, 0.0f, 1, kEngineRunning, 3},
    };
    for (const auto& c : cases) {
        // Reset comes first because the assignments after it set up the case and must have the
        // last word.
        vehicle->drivetrain.Reset();
        engine.state = c.engineState;
        engine.speed = c.engineState == kEngineRunning ? 380.0f : 0.0f;
        engine.ignition = 1;
        vehicle->drivetrain.gear = 1;
        vehicle->driveDirectionState = 3;  // engaging first, as a car held keyframed ends up
        // Cleared in every round, so the spin checked at the end must come from this resume and
        // not from the round before.
        for (qvPhysWheel& w : wheels) {
            w.spinSpeed = 0.0f;
        }
        // The results are read after ProcessRequests, once the handover and the step that follows
        // it have both run. At 15 the wheels must turn at 15 / 0.3 = 50 whether or not the engine
        // runs.
        vehicle->ResumeUnderWay(Translation(0.0f, 1.0f, 0.0f), qvMathVec{0.0f, 0.0f, c.speed, 0.0f});
        vehicle->ProcessRequests();
        EXPECT_EQ(engine.state, c.engineAfter) << c.name;
        EXPECT_EQ(vehicle->drivetrain.gear, c.gear) << c.name;
        EXPECT_EQ(vehicle->driveDirectionState, c.directionAfter) << c.name;
        EXPECT_NEAR(wheels[2].spinSpeed, c.speed / kWheelRadius, 1e-4f) << c.name;
    }
}

// The later request replaces the matrix but cannot withdraw the reset: asked with 1 and then with
// 0, pendingReset stays 1 while the body ends at x = 2. Otherwise a plain move made before the
// step would swallow an earlier reset.
TEST_F(Operations, MailboxKeepsResetAndAppliesCollisionModes) {
    Install();
    vehicle->RequestTransform(Translation(1, 0, 0), 1);
    vehicle->RequestTransform(Translation(2, 0, 0), 0);
    EXPECT_EQ(vehicle->pendingReset, 1);
    vehicle->ProcessRequests();
    EXPECT_FLOAT_EQ(vehicle->bodyObject->GetPosition().x, 2.0f);
    EXPECT_EQ(vehicle->transformRequested, 0);

    vehicle->RequestCollisionMode(2, 3.0f);
    vehicle->ProcessRequests();
    // The low four bits of the filter word carry the mode as a single bit: mode 2 gives 1 << 2 =
    // 0x4 and mode 1 gives 1 << 1 = 0x2. The mask leaves the other bits out of the comparison.
    EXPECT_EQ(vehicle->bodyObject->GetFilterWord() & 0xFu, 0x4u);
    vehicle->RequestCollisionMode(1, 0.0f);
    vehicle->ProcessRequests();
    EXPECT_EQ(vehicle->bodyObject->GetFilterWord() & 0xFu, 0x2u);
    EXPECT_EQ(vehicle->collisionMode, 1);
}

// With isInstalled still 0 the three calls have no body to act on, so they must be remembered.
// Building with true as the last argument leaves the world empty, and the first ProcessRequests
// then places the body, adds it and makes it keyframed.
TEST_F(Operations, RequestsBeforeInstallApplyAtTheFirstStep) {
    vehicle->SetTransform(Translation(0, 5, 9), 1);
    vehicle->AddToWorld(1);
    vehicle->MakeKeyframed(0, 1);
    EXPECT_EQ(vehicle->worldRequest, kWorldRequestAdd);
    EXPECT_EQ(vehicle->keyframeRequest, kKeyframeRequestKeyframed);
    ASSERT_TRUE(vehicle->BuildBodies(nullptr, world, nullptr, nullptr, true));
    EXPECT_EQ(world->GetBodyCount(), 0);
    vehicle->isInstalled = 1;
    vehicle->ProcessRequests();
    EXPECT_FLOAT_EQ(vehicle->bodyObject->GetPosition().z, 9.0f);
    EXPECT_EQ(world->GetBodyCount(), 1);
    EXPECT_EQ(vehicle->isKeyframed, 1);
    EXPECT_EQ(vehicle->worldRequest, 0);
    EXPECT_EQ(vehicle->keyframeRequest, 0);
    // Both request fields were cleared by the first pass, so a second one must not add the body
    // again.
    vehicle->ProcessRequests();  // applied once
    EXPECT_EQ(world->GetBodyCount(), 1);
}

// Pausing takes the body out of the world and resuming puts it back, which the body count shows as
// 0 and then 1.
TEST_F(Operations, PauseResumeAndFarPlacement) {
    Install();
    vehicle->RequestPause(0);
    vehicle->ProcessRequests();
    EXPECT_EQ(vehicle->isPaused, 1);
    EXPECT_EQ(world->GetBodyCount(), 0);
    vehicle->RequestResume(0);
    vehicle->ProcessRequests();
    EXPECT_EQ(vehicle->isPaused, 0);
    EXPECT_EQ(world->GetBodyCount(), 1);
    // The two placements bracket the distance from which a position counts as too far: 7999 leaves
    // the warning timer at 0, 8001 sets it to 10.
    vehicle->ApplyTransform(Translation(7999.0f, 0, 0), 0);
    EXPECT_EQ(vehicle->physicsWarningTimer, 0.0f);
    vehicle->ApplyTransform(Translation(8001.0f, 0, 0), 0);
    EXPECT_EQ(vehicle->physicsWarningTimer, 10.0f);
}

// Valid levels run from 0 to drivingHelpCount - 1. With a count of 3, level 2 is the last one
// accepted; 3 and -1 are both stored as -1 and switch the help off.
TEST_F(Operations, DrivingHelpLevel) {
    vehicle->drivingHelpCount = 3;
    const struct {
        int32_t level;
        int32_t expected;
        uint8_t on;
    } cases[] = {{0, 0, 1}, {2, 2, 1}, {3, -1, 0}, {-1, -1, 0}};
    for (const auto& c : cases) {
        vehicle->SetDrivingHelpLevel(c.level);
        EXPECT_EQ(vehicle->drivingHelpLevel, c.expected) << c.level;
        EXPECT_EQ(vehicle->drivingHelpOn, c.on) << c.level;
    }
}

// Every matrix a reader sees is one that the writer published whole (all sixteen values equal).
TEST_F(Operations, ReadersNeverSeeATornPose) {
    // Publishing and reading the pose need the flag and the slot but no body, so the test skips
    // BuildBodies.
    vehicle->isInstalled = 1;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int k = 1; k <= 20000; ++k) {
            qvMathMatrix m;
            // The same number in all sixteen places makes a mixture of two publications visible.
            // Values up to 20000 are exact in a float, so the reader can compare with != and needs
            // no tolerance.
            for (auto& row : m.row) {
                row = qvMathVec{float(k), float(k), float(k), float(k)};
            }
            // The writer thread alone touches chassisMatrix; the reader goes through
            // GetWorldMatrix, which returns the published copy.
            vehicle->chassisMatrix = m;
            vehicle->PublishSnapshot();
        }
        done = true;
    });
    int torn = 0;
    int reads = 0;
    while (!done.load()) {
        qvMathMatrix out;
        qvPhysVehicle::GetWorldMatrix(vehicle.get(), out);
        const float first = out.row[0].x;
        for (const auto& row : out.row) {
            for (int c = 0; c < 4; ++c) {
                torn += row[c] != first ? 1 : 0;
            }
        }
        ++reads;
    }
    // The thread uses the vehicle and the local flag, so it must have ended before either goes
    // away; destroying a thread that is still joinable would end the program.
    writer.join();
    EXPECT_EQ(torn, 0);
    // Had the writer finished before the first read, zero torn matrices would prove nothing.
    EXPECT_GT(reads, 0);
}

}  // namespace

namespace {

// The offset lowers the base by half the body height, 10 - 0.7 = 9.3, and the lift is added on
// top, giving 9.55.
TEST_F(Operations, GroundOffsetDropsHalfTheBodyAndTurnsAboutTheWheel) {
    const qvMathMatrix base = Translation(4.0f, 10.0f, -3.0f);
    qvMathMatrix out;
    vehicle->ComputeGroundOffset(out, base);
    EXPECT_NEAR(out.row[3].x, 4.0f, 1e-5f);
    EXPECT_NEAR(out.row[3].y, 10.0f - 0.7f, 1e-5f);
    EXPECT_NEAR(out.row[3].z, -3.0f, 1e-5f);
    vehicle->groundOffsetLift = 0.25f;
    vehicle->ComputeGroundOffset(out, base);
    EXPECT_NEAR(out.row[3].y, 10.0f - 0.7f + 0.25f, 1e-5f);
    vehicle->groundOffsetLift = 0.0f;

    // Rolled, the pivot of the reference wheel (hub y + radius - 0.05 on the centre line) only drops.
    vehicle->bodyRollAngle = 0.3f;
    vehicle->ComputeGroundOffset(out, qvMathMatrix{Translation(0, 0, 0)});
    // Works out to -0.05. The pivot has x = z = 0, so only row 1 and the translation take part in
    // moving it, and it must end at -0.05 - 0.7 = -0.75.
    const float pivotY = -0.3f + kWheelRadius - 0.05f;
    const qvMathVec& x = out.row[0];
    const qvMathVec& y = out.row[1];
    const qvMathVec& t = out.row[3];
    EXPECT_NEAR(pivotY * y.x + t.x, 0.0f, 1e-5f);
    EXPECT_NEAR(pivotY * y.y + t.y, pivotY - 0.7f, 1e-5f);
    // The sine of 0.3 is about 0.296. The absolute value leaves the direction of the turn open.
    EXPECT_GT(std::fabs(x.y), 0.2f);  // and the body is turned
}

// The wheelie angle turns the body about the side axis through (0, hub y + 2 r - 0.13, hub z) of the
// wheel that stays down: the front one (wheel 0) for a pitch of 0 or more, else wheel 2 of four. That
// point only drops by half the body's height; the other end's point moves with the turn.
TEST_F(Operations, TheWheelieTurnsTheBodyAboutTheWheelThatStaysDown) {
    const struct {
        float pitch;
        int32_t down;
        int32_t up;
    } cases[] = {{0.4f, 0, 2}, {-0.4f, 2, 0}, {0.0f, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        vehicle->bodyPitchAngle = c.pitch;
        qvMathMatrix out;
        vehicle->ComputeGroundOffset(out, qvMathMatrix{Translation(0, 0, 0)});
        qvMathMatrix turn;
        qvMathMatrixSetRotationX(turn, c.pitch);
        for (int32_t row = 0; row < 3; ++row) {
            EXPECT_NEAR(out.row[row].y, turn.row[row].y, 1e-5f) << row;
            EXPECT_NEAR(out.row[row].z, turn.row[row].z, 1e-5f) << row;
        }
        // Gives how far the wheel's pivot lands from where a plain drop of 0.7 would put it, so
        // zero in all three axes means the pivot stayed. Its height is -0.3 + 0.6 - 0.13 = 0.17,
        // expected at -0.53.
        auto placed = [&](int32_t wheel) {
            const qvMathVec& hub = wheels[wheel].hubPosition;
            const float y = hub.y + 2.0f * kWheelRadius - 0.13f;
            return qvMathVec{y * out.row[1].x + hub.z * out.row[2].x + out.row[3].x,
                             y * out.row[1].y + hub.z * out.row[2].y + out.row[3].y - (y - 0.7f),
                             y * out.row[1].z + hub.z * out.row[2].z + out.row[3].z - hub.z, 0.0f};
        };
        const qvMathVec down = placed(c.down);
        EXPECT_NEAR(down.x, 0.0f, 1e-5f);
        EXPECT_NEAR(down.y, 0.0f, 1e-5f);
        EXPECT_NEAR(down.z, 0.0f, 1e-5f);
        const qvMathVec up = placed(c.up);
        // The two pivots are 2.6 apart, so a pitch of 0.4 moves the raised end by about 2.6 *
        // sin(0.4) = 1.0, well over 0.5. Without pitch it must not move.
        EXPECT_EQ(std::fabs(up.y) > 0.5f, c.pitch != 0.0f) << up.y;
    }
    vehicle->bodyPitchAngle = 0.0f;
}

// The pose a motorbike's display takes before its chassis matrix: the lean turns it about the forward
// axis (negated) through the point (0, hub y + r - 0.05, 0), the wheelie about the side axis through
// (0, hub y + 2 r - 0.13, hub z) of the wheel that stays down; an upright bike and any car keep the
// identity, so the body sits where the chassis matrix puts it.
TEST_F(Operations, TheLeanPoseTurnsABikeAboutItsPivotsAndLeavesACarAsItIs) {
    struct Case {
        uint8_t bike;
        float roll, pitch;
        int32_t down;  // the wheel whose pivot stays put
    };
    const Case cases[] = {{1, 0.0f, 0.0f, 0}, {0, 0.3f, 0.4f, 0}, {1, 0.3f, 0.0f, 0}, {1, -0.5f, 0.0f, 0},
                          {1, 0.0f, 0.4f, 0}, {1, 0.0f, -0.4f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.bike) << " " << c.roll << " " << c.pitch);
        // The wheel count stays at 4 even for the bike cases, which is why the rear pivot belongs
        // to wheel 2.
        vehicle->drivetrain.isBike = c.bike;
        vehicle->bodyRollAngle = c.roll;
        vehicle->bodyPitchAngle = c.pitch;
        qvMathMatrix pose;
        vehicle->ComputeLeanPose(pose);
        qvMathMatrix turn, pitch;
        qvMathMatrixSetRotationZ(turn, c.bike ? -c.roll : 0.0f);
        qvMathMatrixSetRotationX(pitch, c.bike ? c.pitch : 0.0f);
        // No bike case has both angles set, so one factor is the identity and the order of the
        // product is not put to the test.
        qvMathMatrixMultiply(turn, turn, pitch);
        for (int32_t row = 0; row < 3; ++row) {
            for (int32_t col = 0; col < 3; ++col) {
                EXPECT_NEAR((&pose.row[row].x)[col], (&turn.row[row].x)[col], 1e-5f) << row << col;
            }
        }
        const qvMathVec& hub = wheels[c.down].hubPosition;
        const qvMathVec pivot = c.pitch != 0.0f ? qvMathVec{0.0f, hub.y + 2.0f * kWheelRadius - 0.13f, hub.z, 1.0f}
                                                : qvMathVec{0.0f, hub.y + kWheelRadius - 0.05f, 0.0f, 1.0f};
        for (int32_t axis = 0; axis < 3; ++axis) {
            const float moved = pivot.y * (&pose.row[1].x)[axis] + pivot.z * (&pose.row[2].x)[axis] + (&pose.row[3].x)[axis];
            EXPECT_NEAR(moved, (&pivot.x)[axis], 1e-5f) << "the pivot stays, axis " << axis;
        }
    }
    vehicle->drivetrain.isBike = 0;
    vehicle->bodyRollAngle = vehicle->bodyPitchAngle = 0.0f;
}

}  // namespace

namespace {

// The speed is the larger of tread speed and sliding speed, both taken without sign, in km/h: 20 *
// 0.3 = 6 m/s beats 5 and gives 21.6, while 10 m/s gives 36. The drop is hub depth plus radius
// minus half the body height, 0.3 + 0.3 - 0.7 = -0.1. Indices outside 0 to 3 give 0 and -1.
TEST_F(Operations, WheelReaders) {
    wheels[1].spinSpeed = -20.0f;          // 6 m/s at the tread
    wheels[1].longitudinalSpeed = 5.0f;
    wheels[2].longitudinalSpeed = -10.0f;  // sliding faster than it spins
    const struct {
        int32_t wheel;
        float kmh;
        float drop;
    } cases[] = {{1, 21.6f, 0.3f + 0.3f - 0.7f}, {2, 36.0f, 0.3f + 0.3f - 0.7f}, {4, 0.0f, -1.0f}, {-1, 0.0f, -1.0f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(vehicle->GetWheelSpeedKmh(c.wheel), c.kmh, 1e-4f) << c.wheel;
        EXPECT_NEAR(vehicle->GetWheelDrop(c.wheel), c.drop, 1e-5f) << c.wheel;
    }
    EXPECT_TRUE(vehicle->AreAllWheelsFree());
    // One wheel in contact is enough to make the answer false.
    wheels[3].hasContact = 1;
    EXPECT_FALSE(vehicle->AreAllWheelsFree());
}

}  // namespace

namespace {

TEST_F(Operations, TeleportAndCombinedRequests) {
    Install();
    vehicle->Teleport(Translation(0, 0, 30), qvMathVec{0, 0, 15, 0}, nullptr, 0, 1, nullptr);
    EXPECT_FLOAT_EQ(vehicle->bodyObject->GetPosition().z, 30.0f);
    EXPECT_FLOAT_EQ(vehicle->bodyObject->GetLinearVelocity().z, 15.0f);
    EXPECT_EQ(vehicle->drivetrain.gear, 3);

    vehicle->previousLinearVelocity = qvMathVec{0, 0, 10, 0};
    // Scales the previous velocity, 10 * 0.5 = 5, and leaves the gear alone: no choice asked for
    // and no gear named.
    vehicle->RequestScaledVelocity(0.5f);
    EXPECT_FLOAT_EQ(vehicle->pendingLinearVelocity.z, 5.0f);
    EXPECT_EQ(vehicle->pendingPickGear, 0);
    EXPECT_EQ(vehicle->pendingGearHint, -1);
    // Sent before the scaled velocity was processed, this replaces it, so the body ends at 2 and
    // not at 5.
    vehicle->RequestTransformAndVelocity(Translation(0, 0, 50), qvMathVec{0, 0, 2, 0}, nullptr, 0);
    vehicle->ProcessRequests();
    EXPECT_FLOAT_EQ(vehicle->bodyObject->GetPosition().z, 50.0f);
    EXPECT_FLOAT_EQ(vehicle->bodyObject->GetLinearVelocity().z, 2.0f);
    EXPECT_EQ(vehicle->velocityRequested, 0);
}

}  // namespace

namespace {

TEST_F(Operations, ParkedControlsAndEntryByBody) {
    uint8_t record[kVehicleControlSize];
    // A filler that is neither 0 nor 1 shows which bytes ApplyParkedControls writes and which it
    // leaves.
    std::memset(record, 0x11, sizeof record);
    vehicle->drivetrain.gear = 4;
    vehicle->ApplyParkedControls(record);
    EXPECT_EQ(vehicle->drivetrain.gear, 1);
    EXPECT_EQ(vehicle->controls[kControlMode], 2);
    auto value = [&](int32_t offset) {
        float f;
        std::memcpy(&f, record + offset, sizeof f);
        return f;
    };
    EXPECT_EQ(value(kControlThrottle), 0.0f);
    EXPECT_EQ(value(kControlSteering), 0.0f);
    EXPECT_EQ(value(kControlHandbrake), 1.0f);
    EXPECT_EQ(value(kControlClutch), 1.0f);
    // Points one byte before the flags so that b[1] is the first of them. Bytes 3 to 7, 9, 10 and
    // 12 are cleared; 1, 2, 8, 11 and 13 must keep the filler.
    const uint8_t* b = record + kControlFlags - 1;
    for (int i = 1; i <= 13; ++i) {
        const bool cleared = i >= 3 && i != 8 && i != 11 && i != 13;
        EXPECT_EQ(b[i], cleared ? 0 : 0x11) << "b" << i;
    }

    Install();
    qvPhysVehicle other;
    qvPhysVehicle::BodyEntry table[16];
    table[2] = {7, &other};
    table[5] = {9, vehicle.get()};
    table[6] = {11, vehicle.get()};
    // Two entries lead to the same body and the first wins, index 5 with value 9. A count of 5
    // stops just before it, and a null body finds nothing although entry 2 belongs to a vehicle
    // for which no body was built.
    const qvPhysVehicle::BodyEntry* found = qvPhysVehicle::FindEntryByBody(table, 16, vehicle->bodyObject);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value, 9);
    EXPECT_EQ(qvPhysVehicle::FindEntryByBody(table, 5, vehicle->bodyObject), nullptr);
    EXPECT_EQ(qvPhysVehicle::FindEntryByBody(table, 16, nullptr), nullptr);
}

}  // namespace

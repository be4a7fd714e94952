// Placing a vehicle on the ground, teleports, the replay state record and scripted motion, on a car
// (and a motorbike) built from fall-back boxes over a fixed ground mesh.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "qvPhysVehicle/qvPhysEngine.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

// Checks where a vehicle ends up when it is set down, teleported, restored from a replay record or
// led along a scripted path. The fixture owns the wheels, wheel states, gear table, engine and
// world that the vehicle works with, and the ground is a mesh added per test. Install must come
// before anything that reads the body; MakeBike changes the sizes and so goes before Install.
// Landing is measured against one height, the chassis origin 0.9 above the ground, while tests
// without ground show what stays untouched.
constexpr float kRadius = 0.3f;
constexpr float kTravel = 0.2f;
constexpr float kHeight = 1.4f;
constexpr float kRestHeight = 0.5f * kHeight + kTravel;  // chassis above the ground, wheels at full extension

qvMathMatrix Translation(float x, float y, float z) {
    qvMathMatrix m;
    m.row[0].x = m.row[1].y = m.row[2].z = m.row[3].w = 1.0f;
    m.row[3] = qvMathVec{x, y, z, 1.0f};
    return m;
}

struct Placement : testing::Test {
    RbWorld* world = nullptr;
    qvPhysWheel wheels[4];
    qvPhysWheelState states[4] = {};
    float ratios[6] = {-3.0f, 0.0f, 3.0f, 2.0f, 1.5f, 1.0f};
    qvPhysEngine engine;
    std::unique_ptr<qvPhysVehicle> vehicle = std::make_unique<qvPhysVehicle>();

    void SetUp() override {
        qvPhysVehicle::SetOriginSource(nullptr);
        world = RbWorld::Create(RbWorldDesc{});
        qvPhysDrivetrain& d = vehicle->drivetrain;
        vehicle->slotIndex = 1;
        // The vehicle works on this array in place, so the replay and follow tests can fill and
        // read the wheel bytes directly.
        vehicle->wheelStates = states;
        d.wheelCount = 4;
        d.wheels = wheels;
        d.mass = 1000.0f;
        d.bodySize[0] = 1.8f;
        d.bodySize[1] = kHeight;
        d.bodySize[2] = 4.4f;
        d.gearRatios = ratios;
        d.gearCount = 6;
        d.finalDrive = 4.0f;
        d.engine = &engine;
        d.automaticShift = 1;
        engine.maxSpeed = 600.0f;
        engine.idleSpeed = 100.0f;
        for (int i = 0; i < 4; ++i) {
            wheels[i].radius = kRadius;
            wheels[i].width = 0.2f;
            wheels[i].suspensionTravel = kTravel;
            // The rest hub is at 0.3 - 0.7 = -0.4, which puts the tread at -0.7, level with the
            // underside of the body. Adding the travel of 0.2 gives the 0.9 of kRestHeight.
            wheels[i].restHubPosition = qvMathVec{i % 2 ? -0.8f : 0.8f, kRadius - 0.5f * kHeight, i < 2 ? 1.3f : -1.3f, 1.0f};
            wheels[i].hubPosition = wheels[i].restHubPosition;
        }
    }
    void TearDown() override {
        vehicle->ReleaseBodies(nullptr);
        RbWorld::Destroy(world);
        qvPhysVehicle::SetOriginSource(nullptr);
    }
    void Install() {
        ASSERT_TRUE(vehicle->BuildBodies(nullptr, world, nullptr, nullptr, false));
        vehicle->isInstalled = 1;
    }
    // Puts both wheels on the centre line, 0 in front and 1 behind. Call it before Install, since
    // the bodies are built from these values; wheels 2 and 3 then lie beyond the wheel count.
    void MakeBike() {
        qvPhysDrivetrain& d = vehicle->drivetrain;
        d.wheelCount = 2;
        d.isBike = 1;
        d.bodySize[0] = 0.6f;
        for (int i = 0; i < 2; ++i) {
            wheels[i].restHubPosition = qvMathVec{0.0f, kRadius - 0.5f * kHeight, i == 0 ? 0.7f : -0.7f, 1.0f};
            wheels[i].hubPosition = wheels[i].restHubPosition;
        }
    }
    // A fixed plane y = slope * z + height over +-extent in x and z (x from xMin).
    void AddGround(float height, float slope = 0.0f, float xMin = -50.0f) {
        const float e = 50.0f;
        // Height changes along z only. A slope of 0.2 runs from height - 10 at z = -50 to height +
        // 10 at z = 50.
        const RbVec3 v[4] = {{xMin, height - slope * e, -e}, {e, height - slope * e, -e}, {e, height + slope * e, e},
                             {xMin, height + slope * e, e}};
        // The corner order makes (b - a) x (c - a) point up for both triangles, so the two halves
        // face the same way.
        const RbMeshTriangle t[2] = {{0, 2, 1, 0}, {0, 3, 2, 0}};
        RbShape* mesh = RbShape::CreateMesh(v, 4, t, 2);
        RbBodyDesc desc;
        desc.shape = mesh;
        desc.motionType = kRbMotionFixed;
        RbBody* ground = RbBody::Create(desc);
        // Drops the creator's reference once the body has the shape; the same is done for the body
        // once the world has it, so the fixture keeps no pointer to release later.
        mesh->RemoveReference();
        world->AddBody(ground, true);
        ground->RemoveReference();
    }
};

TEST_F(Placement, FitToGroundTakesTheFrameOfTheGroundUnderTheWheels) {
    Install();
    struct Case {
        const char* name;
        float slope;
        float xMin;      // where the ground begins: 0 leaves the left wheels (x < 0) over nothing
        bool any;        // some wheel found ground
        bool fitted;     // the matrix changed
    };
    const Case cases[] = {
        {"flat", 0.0f, -50.0f, true, true},
        {"slope", 0.2f, -50.0f, true, true},
        {"half over an edge", 0.0f, 0.0f, true, false},
    };
    for (const Case& c : cases) {
        RbWorld::Destroy(world);
        vehicle->ReleaseBodies(nullptr);
        // A new world for each case, so the ground of the one before cannot be found by the
        // wheels.
        world = RbWorld::Create(RbWorldDesc{});
        vehicle->slotIndex = 1;
        Install();
        AddGround(0.0f, c.slope, c.xMin);
        qvMathMatrix m = Translation(0.0f, 3.0f, 0.0f);
        // The result says whether some wheel found ground, not whether the matrix changed: with
        // only the right wheels over ground it is true and the matrix stays as it was.
        EXPECT_EQ(vehicle->FitToGround(m, 1), c.any) << c.name;
        if (!c.fitted) {
            EXPECT_FLOAT_EQ(m.row[3].y, 3.0f) << c.name;
            continue;
        }
        // The up axis is the ground's normal and the chassis sits kRestHeight above it.
        const float n = std::sqrt(1.0f + c.slope * c.slope);
        // The plane y = s * z has the normal (0, 1, -s) / n and the forward direction (0, s, 1) /
        // n. For s = 0.2, n is about 1.0198, so the up axis is near (0, 0.981, -0.196).
        EXPECT_NEAR(m.row[1].y, 1.0f / n, 1e-4f) << c.name;
        EXPECT_NEAR(m.row[1].z, -c.slope / n, 1e-4f) << c.name;
        EXPECT_NEAR(m.row[2].y, c.slope / n, 1e-4f) << c.name;
        EXPECT_NEAR(m.row[0].x, 1.0f, 1e-4f) << c.name;
        EXPECT_NEAR(m.row[3].x, 0.0f, 1e-4f) << c.name;
        // Distance from the plane along its normal.
        EXPECT_NEAR((m.row[3].y - c.slope * m.row[3].z) / n, kRestHeight, 1e-3f) << c.name;
        EXPECT_NEAR(m.row[3].w, 1.0f, 0.0f) << c.name;
    }
}

// Without ground the result is false and both height and up axis keep their values, so a caller
// can go on using the matrix it passed in.
TEST_F(Placement, NoGroundLeavesTheMatrix) {
    Install();
    qvMathMatrix m = Translation(1.0f, 3.0f, 2.0f);
    EXPECT_FALSE(vehicle->FitToGround(m, 1));
    EXPECT_FLOAT_EQ(m.row[3].y, 3.0f);
    EXPECT_FLOAT_EQ(m.row[1].y, 1.0f);
}

// Two wheels on one line give the direction along the bike: at z = 0.7 and -0.7 the ground differs
// by 0.14 in height over 1.4 in length, which is the slope of 0.1.
TEST_F(Placement, AMotorbikeFitsAlongItsTwoWheels) {
    MakeBike();
    Install();
    AddGround(1.0f, 0.1f);
    qvMathMatrix m = Translation(0.0f, 4.0f, 0.0f);
    ASSERT_TRUE(vehicle->FitToGround(m, 1));
    const float n = std::sqrt(1.01f);
    EXPECT_NEAR(m.row[2].y, 0.1f / n, 1e-4f);  // forward runs up the slope
    EXPECT_NEAR(m.row[1].y, 1.0f / n, 1e-4f);
    EXPECT_NEAR((m.row[3].y - 1.0f - 0.1f * m.row[3].z) / n, kRestHeight, 1e-3f);
}

TEST_F(Placement, APendingResetWithoutTransformLandsWhereTheCarIs) {
    Install();
    AddGround(2.0f);
    // No reset is asked for here, so the car stays in the air at y = 6 and the later landing must
    // come from the pending reset.
    vehicle->ApplyTransform(Translation(4.0f, 6.0f, -3.0f), 0);
    vehicle->SetKeyframed(0);  // leaving keyframed motion asks for a reset in place
    ASSERT_EQ(vehicle->pendingReset, 1);
    vehicle->ProcessRequests();
    EXPECT_EQ(vehicle->pendingReset, 0);
    // Lands at 2.0 + 0.9 = 2.9 under its own x. The pose read through GetWorldMatrix must show the
    // same height, so landing has to publish as well as move the body.
    EXPECT_NEAR(vehicle->bodyObject->GetPosition().y, 2.0f + kRestHeight, 1e-3f);
    EXPECT_NEAR(vehicle->bodyObject->GetPosition().x, 4.0f, 1e-4f);
    qvMathMatrix out;
    qvPhysVehicle::GetWorldMatrix(vehicle.get(), out);
    EXPECT_NEAR(out.row[3].y, 2.0f + kRestHeight, 1e-3f);
}

TEST_F(Placement, TransformsWithResetLandAndWorldPlacesLoseTheOrigin) {
    Install();
    AddGround(0.0f);
    vehicle->RequestTransform(Translation(0.0f, 5.0f, 10.0f), 1);
    vehicle->ProcessRequests();
    EXPECT_NEAR(vehicle->chassisMatrix.row[3].y, kRestHeight, 1e-3f);

    // A full reset before install lands at the first step too.
    vehicle->isInstalled = 0;
    vehicle->SetTransform(Translation(0.0f, 4.0f, -10.0f), 1);
    vehicle->isInstalled = 1;
    vehicle->ProcessRequests();
    EXPECT_NEAR(vehicle->chassisMatrix.row[3].y, kRestHeight, 1e-3f);
    EXPECT_NEAR(vehicle->chassisMatrix.row[3].z, -10.0f, 1e-4f);

    qvPhysVehicle::SetOriginSource([](qvMathVec& origin) {
        origin = qvMathVec{100.0f, 0.0f, 0.0f, 0.0f};
        return true;
    });
    // The place is given in world space: the origin is taken off for the body, 103 - 100 = 3, and
    // added again by the reader, which returns 103.
    vehicle->ApplyTransform(Translation(103.0f, 1.0f, 0.0f), 0);
    EXPECT_NEAR(vehicle->bodyObject->GetPosition().x, 3.0f, 1e-4f);
    qvMathMatrix out;
    qvPhysVehicle::GetWorldMatrix(vehicle.get(), out);
    EXPECT_NEAR(out.row[3].x, 103.0f, 1e-4f);
    vehicle->ApplyTransform(Translation(7.0f, 1.0f, 0.0f), 0, 1, 1);  // already physics space
    EXPECT_NEAR(vehicle->bodyObject->GetPosition().x, 7.0f, 1e-4f);
}

TEST_F(Placement, TeleportForms) {
    Install();
    AddGround(0.0f);
    // Added to the height of each hub, one per wheel and all different, so a mixed-up wheel order
    // would show.
    const float offsets[4] = {0.05f, -0.05f, 0.1f, 0.0f};
    const qvMathVec v{0.0f, 0.0f, 15.0f, 0.0f};
    struct Case {
        const char* name;
        int form;  // 0 locked, 1 unlocked with offsets, 2 plain
        uint8_t ground;
        int32_t gear;  // 3 picked for 15 m/s, 1 when the gear is not chosen
        bool offsets;
    };
    const Case cases[] = {{"locked", 0, 1, 3, true}, {"unlocked", 1, 1, 3, true}, {"plain", 2, 0, 1, false}};
    for (const Case& c : cases) {
        // Gear and hubs are put back before each form; otherwise a gear picked or an offset left
        // by the previous form could pass for the result of this one.
        vehicle->drivetrain.gear = 1;
        for (auto& w : wheels) {
            w.hubPosition = w.restHubPosition;
        }
        const qvMathMatrix at = Translation(0.0f, 3.0f, 20.0f);
        if (c.form == 0) {
            vehicle->TeleportLocked(at, v, nullptr, c.ground, 1, offsets);
        } else if (c.form == 1) {
            vehicle->Teleport(at, v, nullptr, c.ground, 1, offsets);
        } else {
            // Left at its defaults, the call picks no gear and moves no hub, so the gear stays 1
            // even at a speed of 15.
            vehicle->Teleport(at, v, nullptr, c.ground);
        }
        EXPECT_NEAR(vehicle->bodyObject->GetPosition().y, c.ground ? kRestHeight : 3.0f, 1e-3f) << c.name;
        EXPECT_FLOAT_EQ(vehicle->bodyObject->GetLinearVelocity().z, 15.0f) << c.name;
        EXPECT_EQ(vehicle->drivetrain.gear, c.gear) << c.name;
        for (int i = 0; i < 4; ++i) {
            const float expected = wheels[i].restHubPosition.y + (c.offsets ? offsets[i] : 0.0f);
            EXPECT_FLOAT_EQ(wheels[i].hubPosition.y, expected) << c.name << " wheel " << i;
        }
    }
}

TEST_F(Placement, ReplayStateRoundTrip) {
    Install();
    // Four wheels, no axles: 476 + 53 x 4.
    ASSERT_EQ(vehicle->GetStateSize(), 476u + 53u * 4u);
    vehicle->ApplyTransform(Translation(5.0f, 2.0f, -7.0f), 0);
    vehicle->SetVelocity(qvMathVec{1.0f, 0.0f, 12.0f, 0.0f}, nullptr, 1, -1);
    const qvMathVec spin{0.0f, 0.5f, 0.0f, 0.0f};
    vehicle->bodyObject->SetAngularVelocity(RbVec3{spin.x, spin.y, spin.z});
    vehicle->accelWorld = qvMathVec{1.0f, 2.0f, 3.0f, 0.0f};
    vehicle->odometerKm = 42;
    for (int i = 0; i < 25; ++i) {
        // Values 1 to 25 differ from each other and from the zeros written later, so both a lost
        // and a shifted byte are noticed.
        states[2].bytes[i] = static_cast<uint8_t>(i + 1);
    }
    const int32_t gear = vehicle->drivetrain.gear;

    // Eight spare bytes follow the 476 + 212 = 688 of the record. The first of them must still be
    // 0xEE after saving.
    std::vector<uint8_t> record(vehicle->GetStateSize() + 8, 0xEE);
    uint8_t* end = vehicle->SaveReplayState(record.data(), record.size());
    ASSERT_EQ(end, record.data() + vehicle->GetStateSize());
    EXPECT_EQ(record[vehicle->GetStateSize()], 0xEE);
    // One byte too few gives null. The same buffer is loaded below, so the refused save must also
    // leave the good record in it whole.
    EXPECT_EQ(vehicle->SaveReplayState(record.data(), vehicle->GetStateSize() - 1), nullptr);

    // Somewhere else, then back.
    vehicle->ApplyTransform(Translation(-50.0f, 9.0f, 0.0f), 0);
    // Standing still also puts the gear back to neutral, so the gear compared at the end has to
    // come from the record.
    vehicle->SetVelocity(qvMathVec{}, nullptr, 1, -1);
    vehicle->bodyObject->SetAngularVelocity(RbVec3{});
    vehicle->accelWorld = qvMathVec{};
    vehicle->odometerKm = 0;
    std::memset(states[2].bytes, 0, 25);

    // A short record changes nothing.
    EXPECT_EQ(vehicle->LoadReplayState(record.data(), vehicle->GetStateSize() - 1), nullptr);
    EXPECT_FLOAT_EQ(vehicle->bodyObject->GetPosition().x, -50.0f);

    // Loading returns the same end as saving did, just past the bytes used, even though the buffer
    // is larger; a caller can read on from there.
    EXPECT_EQ(vehicle->LoadReplayState(record.data(), record.size()), end);
    EXPECT_FLOAT_EQ(vehicle->bodyObject->GetPosition().x, 5.0f);
    EXPECT_FLOAT_EQ(vehicle->bodyObject->GetPosition().z, -7.0f);
    EXPECT_FLOAT_EQ(vehicle->bodyObject->GetLinearVelocity().z, 12.0f);
    EXPECT_FLOAT_EQ(vehicle->bodyObject->GetAngularVelocity().y, 0.5f);
    EXPECT_FLOAT_EQ(vehicle->accelWorld.y, 2.0f);
    EXPECT_EQ(vehicle->odometerKm, 42);
    EXPECT_EQ(vehicle->drivetrain.gear, gear);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(states[2].bytes[i], i + 1) << i;
    }
}

TEST_F(Placement, FollowTargetDrivesTowardsTheTarget) {
    Install();
    engine.state = kEngineOff;
    qvMathMatrix target = Translation(0.0f, 1.0f, 0.0f);
    vehicle->FollowTarget(target, 1, 0.01f, nullptr, nullptr);
    EXPECT_FLOAT_EQ(vehicle->followSteering, 0.0f);
    EXPECT_EQ(engine.state, kEngineOff);  // still: the engine waits

    // 0.1 forward in 10 ms, turning towards the right axis.
    const float yaw = 0.01f;
    target.row[0] = qvMathVec{std::cos(yaw), 0.0f, -std::sin(yaw), 0.0f};
    target.row[2] = qvMathVec{std::sin(yaw), 0.0f, std::cos(yaw), 0.0f};
    target.row[3].z = 0.1f;
    // The velocity comes from the distance covered in the step: 0.1 / 0.01 = 10. The moving target
    // also starts the engine, which the still one left off.
    vehicle->FollowTarget(target, 0, 0.01f, nullptr, nullptr);
    EXPECT_NEAR(vehicle->followVelocity.z, 10.0f, 1e-3f);
    EXPECT_NEAR(vehicle->bodyObject->GetLinearVelocity().z, 10.0f, 1e-3f);
    EXPECT_NEAR(vehicle->bodyObject->GetPosition().z, 0.1f, 1e-5f);
    EXPECT_GT(vehicle->followSteering, 0.0f);
    // The steering angle moves towards its goal by at most 2.0 * 0.01 = 0.02 in this step, and the
    // small margin allows for rounding.
    EXPECT_LE(vehicle->followSteering, 2.0f * 0.01f + 1e-6f);  // at most 2.0 a second
    EXPECT_EQ(engine.state, kEngineRunning);
    EXPECT_EQ(vehicle->driveDirection, 1);

    // Backwards along the target's forward axis, with wheel matrices for the wheel states.
    qvMathMatrix wheelsA[4], wheelsB[4];
    // Set A differs in x and set B in y, so the copy read back tells which set and which wheel it
    // came from.
    for (int i = 0; i < 4; ++i) {
        wheelsA[i] = Translation(float(i), 0.0f, 0.0f);
        wheelsB[i] = Translation(0.0f, float(i), 0.0f);
    }
    // Going from z = 0.1 back to 0 while still facing forward makes the motion oppose the forward
    // axis, hence a drive direction of -1.
    target.row[3].z = 0.0f;
    vehicle->FollowTarget(target, 0, 0.01f, wheelsA, wheelsB);
    EXPECT_EQ(vehicle->driveDirection, -1);
    EXPECT_EQ(vehicle->keyframedRequested, 1);
    qvMathMatrix copied;
    // Each wheel state holds the two matrices one after the other, so the one from set B starts a
    // whole matrix further on. For wheel 3 its y is 3, where set A would give 0.
    std::memcpy(&copied, states[3].bytes + qvPhysVehicle::kWheelStateMatrixOffset + sizeof(qvMathMatrix), sizeof copied);
    EXPECT_FLOAT_EQ(copied.row[3].y, 3.0f);
}

}  // namespace

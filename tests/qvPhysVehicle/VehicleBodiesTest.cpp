#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "physpackwriter/PhysPackWriter.h"
#include "physpackwriter/VehiclePackageWriter.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysPackage.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

constexpr float kRimMass = 10.0f;
constexpr float kVehicleMass = 1200.0f;
constexpr float kBodyY = 1.0f;

PhysBytes VehiclePackage(bool withBody, bool withHitch, uint32_t hitchType = 0) {
    VehiclePackageSpec spec;
    spec.withBody = withBody;
    spec.withHitch = withHitch;
    spec.hitchType = hitchType;
    return WriteVehiclePackage(spec);
}

struct Bodies : testing::Test {
    RbWorld* world = nullptr;
    qvPhysWheel wheels[4];
    std::unique_ptr<qvPhysVehicle> vehicle = std::make_unique<qvPhysVehicle>();
    qvPhysPackage package;
    PhysBytes image;

    void SetUp() override {
        world = RbWorld::Create(RbWorldDesc{});
        vehicle->slotIndex = 0;
        vehicle->drivetrain.wheelCount = 4;
        vehicle->drivetrain.wheels = wheels;
        vehicle->drivetrain.mass = kVehicleMass;
        vehicle->drivetrain.bodySize[0] = 1.8f;
        vehicle->drivetrain.bodySize[1] = 1.4f;
        vehicle->drivetrain.bodySize[2] = 4.4f;
        vehicle->centreOfMassOffset = qvMathVec{0.0f, 0.2f, 0.1f, 0.0f};
        for (int i = 0; i < 4; ++i) {
            wheels[i].width = 0.24f;
            wheels[i].hubPosition = qvMathVec{i % 2 ? -0.8f : 0.8f, -0.3f, i < 2 ? 1.3f : -1.3f, 1.0f};
        }
    }
    void TearDown() override {
        vehicle->ReleaseBodies(nullptr);
        qvPhysPackageUnload(package);
        RbWorld::Destroy(world);
    }
    void Load(const PhysBytes& bytes) {
        image = bytes;
        qvPhysImageReader reader{image.data(), image.size(), 0};
        ASSERT_EQ(qvPhysPackageLoad(reader, package, world, false, nullptr), kPhysLoadOk);
    }
};

TEST_F(Bodies, ChassisFromThePackageBody) {
    Load(VehiclePackage(true, true));
    ASSERT_TRUE(vehicle->BuildBodies(&package, world, nullptr, nullptr, false));
    RbBody* chassis = vehicle->bodyObject;
    ASSERT_NE(chassis, nullptr);
    EXPECT_FLOAT_EQ(chassis->GetMass(), kVehicleMass - 4 * kRimMass);
    const RbBodyDesc desc = chassis->GetDesc();
    EXPECT_FLOAT_EQ(desc.centreOfMass.y, -0.2f);
    EXPECT_FLOAT_EQ(desc.centreOfMass.z, -0.1f);
    EXPECT_FLOAT_EQ(chassis->GetPosition().y, kBodyY);
    EXPECT_EQ(chassis->GetFilterWord(), 0x20182u);
    EXPECT_EQ(chassis->GetProperty(kPhysPropertyOwnerKind), 9u);
    EXPECT_EQ(chassis->GetProperty(kPhysPropertyVehicle), reinterpret_cast<uintptr_t>(vehicle.get()));

    RbShape* shape = chassis->GetShape();
    ASSERT_EQ(shape->GetKind(), kRbShapeList);
    ASSERT_EQ(shape->GetChildCount(), 6);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(shape->GetChildWord(i), 0x20000u | 15u | (static_cast<uint32_t>(i) << 7)) << i;
        RbShape* placed = shape->GetChild(i);
        ASSERT_EQ(placed->GetKind(), kRbShapeTransform);
        EXPECT_FLOAT_EQ(placed->GetChild(0)->GetRadius(), 0.12f);
        EXPECT_FLOAT_EQ(placed->GetChildTransform().m[3][1], -0.7f);
    }
    // Body children keep bit 4, take the vehicle's instance, layer 3 and group 1.
    EXPECT_EQ(shape->GetChildWord(4), 0x10u | (3u << 7) | 0x20003u);
    EXPECT_EQ(shape->GetChildWord(5), 0x10u | (3u << 7) | 0x20003u);
    EXPECT_EQ(vehicle->shapeCount, 6);

    // Rims on layer 5, their mean in body coordinates, the last one's radius.
    EXPECT_FLOAT_EQ(vehicle->rimCentre.x, 0.0f);
    EXPECT_FLOAT_EQ(vehicle->rimCentre.y, 0.35f - kBodyY);
    EXPECT_FLOAT_EQ(vehicle->rimCentre.z, 0.0f);
    EXPECT_FLOAT_EQ(vehicle->rimRadius, 0.33f);
    EXPECT_FLOAT_EQ(vehicle->hitchPoint.z, -2.4f);
    EXPECT_FLOAT_EQ(vehicle->hitchPoint.w, 1.0f);
    int rims = 0;
    for (qvPhysEntry& e : package.entries) {
        if (e.kind != kPhysEntryBody || e.object == nullptr) {
            continue;
        }
        auto* b = static_cast<RbBody*>(e.object);
        float linear = 0, angular = 0;
        b->GetMaxSpeeds(linear, angular);
        EXPECT_FLOAT_EQ(linear, 138.8889f);
        EXPECT_FLOAT_EQ(angular, 12.56637f);
        if (b->GetFilterWord() == 0x20005u) {
            ++rims;
            EXPECT_NE(b->GetWorld(), nullptr);
        }
    }
    EXPECT_EQ(rims, 4);
    float linear = 0, angular = 0;
    chassis->GetMaxSpeeds(linear, angular);
    EXPECT_FLOAT_EQ(linear, 138.8889f);
    EXPECT_FLOAT_EQ(angular, 12.56637f);

    ASSERT_NE(vehicle->vehiclePhantom, nullptr);
    EXPECT_EQ(vehicle->vehiclePhantom->GetFilterWord(), 0x20184u);
    RbVec3 lo, hi;
    vehicle->vehiclePhantom->GetAabb(lo, hi);
    EXPECT_FLOAT_EQ(lo.y, kBodyY - 5.0f);
    EXPECT_FLOAT_EQ(hi.x, 5.0f);
    EXPECT_EQ(vehicle->vehiclePhantom->GetWorld(), world);
    EXPECT_EQ(chassis->GetWorld(), world);
    EXPECT_EQ(vehicle->inPhysicsWorld, 1);
    EXPECT_EQ(world->GetBodyCount(), 5);  // the chassis and four rims

    vehicle->ReleaseBodies(nullptr);
    EXPECT_EQ(world->GetBodyCount(), 0);
    EXPECT_EQ(vehicle->bodyObject, nullptr);
    EXPECT_EQ(vehicle->slotIndex, -1);
}

TEST_F(Bodies, FilterWordOfTheSlot) {
    const struct {
        int32_t slot;
        uint32_t word;
    } cases[] = {{0, 0x20182u}, {31, 0x21102u}};
    for (const auto& c : cases) {
        vehicle->slotIndex = c.slot;
        vehicle->drivetrain.wheels = wheels;
        ASSERT_TRUE(vehicle->BuildBodies(nullptr, world, nullptr, nullptr, true));
        EXPECT_EQ(vehicle->collisionFilterInfo, c.word) << c.slot;
        EXPECT_EQ(vehicle->bodyObject->GetFilterWord(), c.word);
        vehicle->ReleaseBodies(nullptr);
    }
}

TEST_F(Bodies, HitchOfAnotherKindAndNoRims) {
    Load(VehiclePackage(true, true, 1));
    vehicle->drivetrain.wheelCount = 0;
    ASSERT_TRUE(vehicle->BuildBodies(&package, world, nullptr, nullptr, false));
    EXPECT_FLOAT_EQ(vehicle->hitchPoint.z, 0.0f);
    EXPECT_FLOAT_EQ(vehicle->hitchPoint.w, 0.0f);
}

TEST_F(Bodies, FallbackBoxesWithoutPackage) {
    ASSERT_TRUE(vehicle->BuildBodies(nullptr, world, nullptr, nullptr, false));
    RbShape* shape = vehicle->bodyObject->GetShape();
    ASSERT_EQ(shape->GetChildCount(), 8);
    EXPECT_EQ(shape->GetChildWord(4), 0x20183u);  // layer 3
    EXPECT_EQ(shape->GetChildWord(7), 0x20182u);  // the last box takes the vehicle's word
    EXPECT_FLOAT_EQ(vehicle->bodyObject->GetMass(), kVehicleMass);
    const RbVec3 firstHalf = shape->GetChild(4)->GetChild(0)->GetHalfExtents();
    EXPECT_FLOAT_EQ(firstHalf.x, 0.85f);
    EXPECT_FLOAT_EQ(firstHalf.y, 0.55f);
    EXPECT_FLOAT_EQ(firstHalf.z, 1.65f);
    EXPECT_EQ(world->GetBodyCount(), 1);
}

// Without "BODY" the car would have no chassis: it is built from the fall-back boxes.
TEST_F(Bodies, PackageWithoutBodyFallsBackToBoxes) {
    Load(VehiclePackage(false, false));
    ASSERT_TRUE(vehicle->BuildBodies(&package, world, nullptr, nullptr, false));
    ASSERT_NE(vehicle->bodyObject, nullptr);
    EXPECT_EQ(vehicle->modelPackage, nullptr);
    EXPECT_EQ(vehicle->shapeCount, 4 + 4);  // four wheel spheres, four boxes
    EXPECT_FLOAT_EQ(vehicle->bodyObject->GetMass(), kVehicleMass);
    EXPECT_NE(vehicle->vehiclePhantom, nullptr);
    EXPECT_EQ(world->GetBodyCount(), 1);
    vehicle->ReleaseBodies(nullptr);
    EXPECT_EQ(world->GetBodyCount(), 0);
}

TEST_F(Bodies, DoNotAddLeavesTheWorldEmpty) {
    Load(VehiclePackage(true, false));
    ASSERT_TRUE(vehicle->BuildBodies(&package, world, nullptr, nullptr, true));
    EXPECT_EQ(world->GetBodyCount(), 0);
    EXPECT_EQ(vehicle->vehiclePhantom->GetWorld(), nullptr);
    EXPECT_EQ(vehicle->inPhysicsWorld, 0);
}

}  // namespace

namespace {

TEST_F(Bodies, SetupFromModelMeasuresTheBodyAndPlacesTheHubs) {
    Load(VehiclePackage(true, false));
    vehicle->drivetrain.wheelbase = 2.6f;
    vehicle->drivetrain.centreToFrontAxle = 1.3f;
    vehicle->frontWeightShare = 0.6f;
    vehicle->cgHeightRatio = 0.5f;
    vehicle->tuning.cgHeightCoef = 1.0f;
    vehicle->tuning.massCoef = 1.5f;
    for (qvPhysWheel& w : wheels) {
        w.radius = 0.3f;
        w.width = 0.2f;
        w.minLoad = 50.0f;
    }
    qvPhysEngine engine;
    vehicle->drivetrain.engine = &engine;
    vehicle->SetupFromModel(&package, 0, 0, 0);
    EXPECT_NEAR(vehicle->drivetrain.mass, kVehicleMass * 1.5f, 1e-2f);
    const float* size = vehicle->drivetrain.bodySize;
    EXPECT_NEAR(size[0], 1.9f, 1e-5f);
    EXPECT_NEAR(size[1], 1.3f, 1e-5f);
    EXPECT_NEAR(size[2], 4.1f, 1e-5f);
    EXPECT_NEAR(vehicle->centreOfMassOffset.y, 0.25f * 1.3f, 1e-5f);
    EXPECT_NEAR(vehicle->centreOfMassOffset.z, -0.1f * 4.1f, 1e-5f);
    const struct {
        int wheel;
        float x, z;
    } hubs[] = {{0, 0.85f, 1.3f}, {1, -0.85f, 1.3f}, {2, 0.85f, -1.3f}, {3, -0.85f, -1.3f}};
    for (const auto& h : hubs) {
        EXPECT_NEAR(wheels[h.wheel].hubPosition.x, h.x, 1e-5f) << h.wheel;
        EXPECT_NEAR(wheels[h.wheel].hubPosition.y, 0.3f - 0.65f, 1e-5f) << h.wheel;
        EXPECT_NEAR(wheels[h.wheel].hubPosition.z, h.z, 1e-5f) << h.wheel;
        // Each wheel carries at most twice its even share of the weight, of the mass before the class
        // coefficient.
        EXPECT_NEAR(wheels[h.wheel].maxLoad, kVehicleMass * 19.62f / 4.0f, 1e-2f) << h.wheel;
        EXPECT_EQ(wheels[h.wheel].minLoad, 0.0f) << h.wheel;
        // A 5 kg wheel turning as 2.5 x radius squared, at a camber of 2.5 degrees with factor 0.1.
        EXPECT_EQ(wheels[h.wheel].mass, 5.0f) << h.wheel;
        EXPECT_NEAR(wheels[h.wheel].inertia, 2.5f * 0.3f * 0.3f, 1e-6f) << h.wheel;
        EXPECT_FLOAT_EQ(wheels[h.wheel].camber, 0.04363323f) << h.wheel;
        EXPECT_FLOAT_EQ(wheels[h.wheel].camberFactor, 0.1f) << h.wheel;
    }
    // The engine idles at 1000 rpm with its governor's slope and time constant.
    EXPECT_FLOAT_EQ(engine.idleSpeed, 104.71976f);
    EXPECT_FLOAT_EQ(engine.idleSlope, -0.10471976f);
    EXPECT_FLOAT_EQ(engine.idleTimeConstant, 0.01f);
    EXPECT_EQ(vehicle->chassisMatrix.row[0].x, 1.0f);
    // The air meets the body's front (height x width) and its top (length x width).
    EXPECT_NEAR(vehicle->drivetrain.frontalArea, 1.3f * 1.9f, 1e-5f);
    EXPECT_NEAR(vehicle->drivetrain.topArea, 4.1f * 1.9f, 1e-5f);

    // Without a package the size stays.
    vehicle->drivetrain.bodySize[0] = 2.5f;
    vehicle->SetupFromModel(nullptr, 0, 0, 0);
    EXPECT_EQ(vehicle->drivetrain.bodySize[0], 2.5f);
    // A motorbike's centre sits half the body's height down, whatever the ratio.
    vehicle->drivetrain.isBike = 1;
    vehicle->tuning.massCoef = 1.0f;
    vehicle->SetupFromModel(&package, 0, 0, 0);
    EXPECT_NEAR(vehicle->centreOfMassOffset.y, 0.5f * 1.3f, 1e-5f);
    EXPECT_NEAR(vehicle->centreOfMassOffset.z, -0.1f * 4.1f, 1e-5f);
    vehicle->drivetrain.engine = nullptr;
}

// A motorbike's wheel keeps at least its grip times its spring's push at 5 cm of compression and, as
// a car's, carries at most twice its even share of the weight; between the two its load follows the
// suspension. (Taken as both limits, the floor pinned the sample bike's loads at a tenth of its weight
// and the bike could not pass walking pace.)
TEST_F(Bodies, AMotorbikesWheelLoadFollowsItsSuspensionAboveAFloorFromItsGripAndSpring) {
    qvPhysDrivetrain& d = vehicle->drivetrain;
    d.wheelCount = 2;
    d.isBike = 1;
    d.mass = 200.0f;
    d.axleFriction[0] = 1.2f;
    d.axleFriction[1] = 1.5f;
    vehicle->overturnCapacity = 1.25f;
    vehicle->gripCoef = 1000.0f;
    vehicle->accelCapacity = 0.8f;
    vehicle->brakeCapacity = 1.0f;
    vehicle->tuning.massCoef = 1.0f;
    const float springs[2] = {16000.0f, 15000.0f};
    for (int i = 0; i < 2; ++i) {
        wheels[i].axle = i;
        wheels[i].radius = 0.3f;
        wheels[i].springRate = springs[i];
    }
    vehicle->SetupFromModel(nullptr, 0, 0, 0);
    const float grips[2] = {1.2f * 1.25f * 0.8f, 1.5f / 1.25f * 0.8f};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        qvPhysWheel& w = wheels[i];
        const float floor = grips[i] * 0.05f * springs[i];
        EXPECT_NEAR(w.surfaceGrip, grips[i], 1e-5f);
        EXPECT_NEAR(w.minLoad, floor, 1e-2f);
        EXPECT_NEAR(w.maxLoad, 200.0f * 19.62f / 2.0f, 1e-2f);
        const struct {
            float suspension;
            float load;
        } cases[] = {{0.0f, floor}, {floor * 0.5f, floor}, {1000.0f, 1000.0f}, {1500.0f, 1500.0f}, {5000.0f, 1962.0f}};
        for (const auto& c : cases) {
            w.suspensionForce = c.suspension;
            w.antiRollForce = 0.0f;
            w.UpdateLoad();
            EXPECT_NEAR(w.load, c.load, 1e-2f) << c.suspension;
        }
    }
    // A car's wheels keep no floor.
    d.wheelCount = 4;
    d.isBike = 0;
    vehicle->SetupFromModel(nullptr, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(wheels[i].minLoad, 0.0f) << i;
    }
}

// Each wheel's copied tyre takes its first four values (slip limits, where the lateral loss starts,
// the loss) from its axle's tuning; the rest of the tyre stays as the bank gave it.
TEST_F(Bodies, EachTyreTakesItsSlipLimitsFromItsAxlesTuning) {
    const float front[4] = {4.0f, 6.0f, 0.4f, 0.2f};
    const float rear[4] = {3.0f, 7.0f, 0.6f, 0.3f};
    HandlingAxle* axles[2] = {&vehicle->tuning.front, &vehicle->tuning.rear};
    const float* values[2] = {front, rear};
    for (int a = 0; a < 2; ++a) {
        axles[a]->maxSlipRatio = values[a][0];
        axles[a]->maxSlipAngle = values[a][1];
        axles[a]->slipRatioStartLooseLateral = values[a][2];
        axles[a]->maxLateralLoss = values[a][3];
    }
    for (int i = 0; i < 4; ++i) {
        wheels[i].axle = i < 2 ? 0 : 1;
        wheels[i].radius = 0.3f;
        wheels[i].tyre.b[0] = 1.65f;
    }
    vehicle->SetupFromModel(nullptr, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const float* want = values[i < 2 ? 0 : 1];
        EXPECT_EQ(wheels[i].tyre.maxSlipRatio, want[0]);
        EXPECT_EQ(wheels[i].tyre.maxSlipAngle, want[1]);
        EXPECT_EQ(wheels[i].tyre.slipRatioStartLooseLateral, want[2]);
        EXPECT_EQ(wheels[i].tyre.maxLateralLoss, want[3]);
        EXPECT_EQ(wheels[i].tyre.b[0], 1.65f);
    }
}

// A tyre whose shifts make it push with neither slip nor camber: on a car it keeps them (the mirrored
// sides cancel the lateral pull), on a motorbike those six coefficients are cleared and the tyre
// pushes only when it slips; its other coefficients stay.
TEST_F(Bodies, AMotorbikesTyresPushOnlyWhenTheySlip) {
    const float b[11] = {1.65f, 0.0f, 1250.0f, 0.0f, 229.0f, 0.0f, 0.0f, 0.0f, -10.0f, 0.4f, 0.3f};
    const float a[15] = {1.799f, 0.0f, 1250.0f, 4140.0f, 6.026f, 0.01f, -0.3589f, 1.0f, 0.2f,
                         0.05f, 0.1f, 0.3f, 0.4f, 20.0f, 15.0f};
    const struct {
        const char* kind;
        int32_t wheelCount;
        uint8_t bike;
        bool pushesWithoutSlip;
    } cases[] = {{"car", 4, 0, true}, {"motorbike", 2, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        vehicle->drivetrain.wheelCount = c.wheelCount;
        vehicle->drivetrain.isBike = c.bike;
        for (int i = 0; i < 4; ++i) {
            wheels[i].axle = c.wheelCount == 2 ? i : i / 2;
            wheels[i].radius = 0.3f;
            std::memcpy(wheels[i].tyre.b, b, sizeof b);
            std::memcpy(wheels[i].tyre.a, a, sizeof a);
        }
        vehicle->SetupFromModel(nullptr, 0, 0, 0);
        for (int i = 0; i < c.wheelCount; ++i) {
            SCOPED_TRACE(i);
            const qvPhysTyre& t = wheels[i].tyre;
            const float longitudinal = t.GetLongitudinalForce(2.0f, 0.0f);
            const float lateral = t.GetLateralForce(0.0f, 0.0f, 2.0f);
            EXPECT_EQ(std::fabs(longitudinal) > 1.0f, c.pushesWithoutSlip) << longitudinal;
            EXPECT_EQ(std::fabs(lateral) > 1.0f, c.pushesWithoutSlip) << lateral;
            // Slipping, both push.
            EXPECT_GT(std::fabs(t.GetLongitudinalForce(2.0f, 0.1f)), 1000.0f);
            EXPECT_GT(std::fabs(t.GetLateralForce(4.0f, 0.0f, 2.0f)), 1000.0f);
            for (int k : {0, 2, 4, 8}) {
                EXPECT_EQ(t.b[k], b[k]) << k;
            }
            for (int k : {0, 2, 3, 5, 8, 11, 12}) {
                EXPECT_EQ(t.a[k], a[k]) << k;
            }
        }
    }
}

TEST_F(Bodies, PlayerHelpLevelFromTheElectronicNames) {
    VehicleTuning& t = vehicle->tuning;
    std::strcpy(t.electronicParamNames[0], "Off");
    std::strcpy(t.electronicParamNames[1], "Medium");
    std::strcpy(t.electronicParamNames[2], "Full");
    const struct {
        const char* chosen;
        int32_t level;
    } cases[] = {{"medium", 1}, {"FULL", 2}, {"Racing", 9}};
    for (const auto& c : cases) {
        std::strcpy(t.electronicParams, c.chosen);
        vehicle->SetupFromModel(nullptr, 0, 0, 0);
        EXPECT_EQ(vehicle->drivingHelpCount, 3);
        EXPECT_EQ(vehicle->drivingHelpLevel, c.level) << c.chosen;
    }
}

// The driver's codes come from who drives: the player, a network peer, or the AI, whose first code
// depends on whether the car was sized from its row and whose variant is the slot mod 4.
TEST_F(Bodies, DrivingCodesFollowWhoDrives) {
    const struct {
        uint8_t ai, second, rowSized;
        int32_t slot, first, secondCode, variant;
    } cases[] = {
        {0, 1, 0, 3, 1, 10, 0}, {0, 1, 1, 3, 1, 10, 0}, {0, 0, 1, 0, 10, 4, 0},
        {1, 0, 1, 6, 1, 4, 2},  {1, 1, 1, 9, 1, 4, 1},  {1, 0, 0, 7, 5, 4, 3},
        {1, 1, 0, 31, 5, 4, 3},
    };
    for (const auto& c : cases) {
        vehicle->slotIndex = c.slot;
        vehicle->wheelSizeFromRow = c.rowSized;
        vehicle->SetupFromModel(nullptr, c.ai, c.second, 0);
        EXPECT_EQ(vehicle->drivingCodes[0], c.first) << int(c.ai) << int(c.second) << int(c.rowSized);
        EXPECT_EQ(vehicle->drivingCodes[1], c.secondCode) << int(c.ai) << int(c.second) << int(c.rowSized);
        EXPECT_EQ(vehicle->drivingVariant, c.variant) << c.slot;
        EXPECT_EQ(vehicle->slotCopies[0], c.slot % 32);
        EXPECT_EQ(vehicle->slotCopies[1], c.slot % 32);
    }
}

// A set-up leaves every wheel state without ground: what an earlier install left (a plane, a contact,
// a slip level, a material) is gone, and the contact range runs from the rest height less the axle's
// suspension offset down by the travel.
TEST_F(Bodies, SetupLeavesTheWheelStatesWithoutGround) {
    qvPhysWheelState states[4] = {};
    vehicle->wheelStates = states;
    vehicle->drivetrain.wheelbase = 2.6f;
    vehicle->drivetrain.centreToFrontAxle = 1.3f;
    vehicle->frontWeightShare = 0.5f;
    vehicle->suspensionOffset[0] = 0.02f;
    vehicle->suspensionOffset[1] = 0.05f;
    for (int i = 0; i < 4; ++i) {
        wheels[i].radius = 0.3f;
        wheels[i].suspensionTravel = 0.2f;
        wheels[i].springRate = 30000.0f;
        wheels[i].axle = i >> 1;
        auto* state = new (states[i].bytes) qvPhysWheelStateRecord;
        state->tag = qvPhysWheelStateRecord::kRoadContactTag;
        state->planeNormal = qvMathVec{0.6f, 0.8f, 0.0f, 0.0f};
        state->hasPlane = 1;
        state->contactKind = 3;
        state->contactIndex = 2;
        state->groundMaterial = 12;
        state->wheelSlipLevel = 0.7f;
        state->heightAboveGroundPrevious = 0.4f;
    }
    vehicle->SetupFromModel(nullptr, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        const auto& state = *reinterpret_cast<const qvPhysWheelStateRecord*>(states[i].bytes);
        EXPECT_EQ(state.planeNormal.x, 0.0f) << i;
        EXPECT_EQ(state.planeNormal.y, 1.0f) << i;
        EXPECT_EQ(state.hasPlane, 0) << i;
        EXPECT_EQ(state.contactKind, 0) << i;
        EXPECT_EQ(state.contactIndex, -1) << i;
        EXPECT_EQ(state.groundMaterial, 47) << i;
        EXPECT_EQ(state.wheelSlipLevel, 0.0f) << i;
        EXPECT_EQ(state.heightAboveGroundPrevious, -9999.0f) << i;
        const float rest = 0.3f - 0.5f * 1.4f - (i < 2 ? 0.02f : 0.05f);
        EXPECT_NEAR(state.contactHigh, rest, 1e-5f) << i;
        EXPECT_NEAR(state.contactLow, rest - 0.2f, 1e-5f) << i;
        EXPECT_NEAR(wheels[i].extensionLimit, wheels[i].restLength - 0.2f, 1e-5f) << i;
    }
    vehicle->wheelStates = nullptr;
}

// The steering lock: a quarter turn (1.57) less the first wheel's peak lateral slip angle at a load of
// mass x 0.005, with that angle's sign, and its half.
TEST_F(Bodies, SteeringLockFromTheFirstTyresPeakAtItsLoad) {
    const struct {
        float sign, massCoef, degrees;
    } cases[] = {{1.0f, 1.0f, 6.0f}, {-1.0f, 1.0f, 6.0f}, {1.0f, 2.0f, 12.0f}};
    for (const auto& c : cases) {
        vehicle->drivetrain.mass = kVehicleMass;
        vehicle->tuning.massCoef = c.massCoef;  // the lock is taken at the mass the bodies get
        for (qvPhysWheel& w : wheels) {
            w.tyre.peakTableCount = 16;
            w.tyre.peakTableLoadRange = 16.0f;  // one table step per newton
            for (int k = 0; k < 16; ++k) {
                w.tyre.peakSlipAngle[k] = c.sign * static_cast<float>(k);
            }
        }
        wheels[1].tyre.peakSlipAngle[6] = wheels[1].tyre.peakSlipAngle[12] = 15.0f;  // only the first wheel counts
        vehicle->SetupFromModel(nullptr, 0, 0, 0);
        const float a = c.degrees / 57.2957764f;  // 1200 kg x 0.005 = 6 N: 6 degrees
        EXPECT_NEAR(vehicle->maxSteeringAngle, c.sign * (1.57f - a), 1e-4f);
        EXPECT_NEAR(vehicle->halfSteeringAngle, c.sign * 0.5f * (1.57f - a), 1e-4f);
    }
}

}  // namespace

namespace {

// The special zone: a zone object (owner kind 12 with its flag) among what the phantoms of the model's
// physics overlap, while the vehicle is installed and in the world. Anything short of that leaves the
// vehicle out of the zone, including a zone it was in before.
TEST_F(Bodies, TheSpecialZoneIsAFlaggedZoneObjectTheModelsPhantomsOverlap) {
    Load(VehiclePackage(true, false));
    ASSERT_TRUE(vehicle->BuildBodies(&package, world, nullptr, nullptr, false));
    RbPhantom* phantom = RbPhantom::CreateAabb(RbVec3{-2.0f, 0.0f, -3.0f}, RbVec3{2.0f, 2.0f, 3.0f}, 0);
    ASSERT_NE(phantom, nullptr);
    ASSERT_TRUE(world->AddPhantom(phantom));
    qvPhysEntry entry;
    entry.kind = kPhysEntryPhantom;
    entry.object = phantom;
    package.entries.push_back(entry);

    RbShape* box = RbShape::CreateBox(RbVec3{1.0f, 1.0f, 1.0f}, 0.0f);
    RbBodyDesc desc;
    desc.shape = box;
    desc.motionType = kRbMotionFixed;
    RbBody* zone = RbBody::Create(desc);
    box->RemoveReference();
    ASSERT_NE(zone, nullptr);

    const struct {
        const char* what;
        uint64_t kind, flag;
        float x;  // where the zone object stands
        uint8_t installed, inWorld;
        bool withPackage;
        uint8_t expected;
    } cases[] = {
        {"a flagged zone object", 12, 1, 0.0f, 1, 1, true, 1},
        {"a zone object without its flag", 12, 0, 0.0f, 1, 1, true, 0},
        {"a flagged object of another kind", 7, 1, 0.0f, 1, 1, true, 0},
        {"a flagged zone object away from the phantoms", 12, 1, 50.0f, 1, 1, true, 0},
        {"a vehicle not installed", 12, 1, 0.0f, 0, 1, true, 0},
        {"a vehicle out of the world", 12, 1, 0.0f, 1, 0, true, 0},
        {"a vehicle without its model's physics", 12, 1, 0.0f, 1, 1, false, 0},
    };
    for (const auto& c : cases) {
        world->RemoveBody(zone);
        zone->SetPosition(RbVec3{c.x, 1.0f, 0.0f});
        zone->SetProperty(kPhysPropertyOwnerKind, c.kind);
        zone->SetProperty(kPhysPropertyZoneFlag, c.flag);
        ASSERT_TRUE(world->AddBody(zone, false));
        world->Step(0.01f);
        vehicle->isInstalled = c.installed;
        vehicle->inPhysicsWorld = c.inWorld;
        qvPhysPackage* model = vehicle->modelPackage;
        if (!c.withPackage) {
            vehicle->modelPackage = nullptr;
        }
        vehicle->inSpecialZone = c.expected ? 0 : 1;  // what the last step found does not stay
        vehicle->UpdateSpecialZone();
        vehicle->modelPackage = model;
        EXPECT_EQ(vehicle->inSpecialZone, c.expected) << c.what;
    }

    world->RemoveBody(zone);
    zone->RemoveReference();
    package.entries.pop_back();
    world->RemovePhantom(phantom);
    phantom->RemoveReference();
}

}  // namespace

namespace {

// The set-up's differential defaults: every axle gets its own small inertia at full torque, the bias
// ratios 2, 5 and 3 and the side coupling of 10 N.m per rad/s of the front and rear axles; the one
// the drive goes through couples its sides (viscous); a rear drive sends nothing to the centre's front
// side. The axles the drive does not use keep their kind.
TEST_F(Bodies, TheDifferentialThatTakesTheDriveIsViscous) {
    const struct {
        const char* drive;
        uint8_t front, rear, all;
        int32_t types[3];
        float centreSplit;
    } cases[] = {
        {"front", 1, 0, 0, {kAxleViscous, kAxleOpen, kAxleOpen}, 0.4f},
        {"rear", 0, 1, 0, {kAxleOpen, kAxleViscous, kAxleOpen}, 0.0f},
        {"all", 1, 1, 1, {kAxleOpen, kAxleOpen, kAxleViscous}, 0.4f},
    };
    for (const auto& c : cases) {
        qvPhysAxle axles[3];
        for (qvPhysAxle& a : axles) {
            a.type = kAxleOpen;
            a.split = 0.5f;
        }
        axles[kAxleCentre].split = 0.4f;
        vehicle->drivetrain.axles = axles;
        vehicle->drivetrain.axleCount = 3;
        vehicle->drivetrain.frontDriven = c.front;
        vehicle->drivetrain.rearDriven = c.rear;
        vehicle->drivetrain.allWheelDrive = c.all;
        vehicle->SetupFromModel(nullptr, 0, 0, 0);
        const float bias[3] = {2.0f, 5.0f, 3.0f};
        const float lock[3] = {10.0f, 10.0f, 0.0f};
        for (int32_t a = 0; a < 3; ++a) {
            EXPECT_EQ(axles[a].type, c.types[a]) << c.drive << " axle " << a;
            EXPECT_FLOAT_EQ(axles[a].maxBiasRatio, bias[a]) << c.drive << " axle " << a;
            EXPECT_FLOAT_EQ(axles[a].lockCoefficient, lock[a]) << c.drive << " axle " << a;
            EXPECT_FLOAT_EQ(axles[a].inertia, 0.01f) << c.drive << " axle " << a;
            EXPECT_FLOAT_EQ(axles[a].torqueScale, 1.0f) << c.drive << " axle " << a;
        }
        EXPECT_FLOAT_EQ(axles[kAxleCentre].split, c.centreSplit) << c.drive;
        EXPECT_FLOAT_EQ(axles[kAxleFront].split, 0.5f) << c.drive;
    }
    vehicle->drivetrain.axles = nullptr;
    vehicle->drivetrain.axleCount = 0;
}

}  // namespace

/*
 * Checks that a move of the world origin carries the physics world along, and that a service
 * registers itself as the primary origin listener. The fixture tests work on the process-wide
 * service: SetUp creates a world and saves the vehicle array and listener table, and TearDown puts
 * them back before it destroys the world. The last test runs a separate service through
 * ServiceFixture and saves the table itself.
 */
#include <gtest/gtest.h>

#include "frame/CWorldOriginListener.h"
#include "physics/GServicePhysics.h"
#include "qvPhys/qvPhysFactory.h"

#include "PhysicsTestSupport.h"

namespace {

class PhysicsOriginShiftTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service().CreateWorld());
        savedVehicles = service().vehicles;
        savedCount = service().vehicleCount;
        savedTable = GetWorldOriginListeners();
        for (float& f : service().broadPhaseShift) {
            f = 0.0f;
        }
    }
    void TearDown() override {
        // Tests may lend the service a local array that is gone by now, so its own array and count
        // go back before the world is destroyed.
        service().vehicles = savedVehicles;
        service().vehicleCount = savedCount;
        GetWorldOriginListeners() = savedTable;
        service().DestroyWorld();
        for (float& f : service().broadPhaseShift) {
            f = 0.0f;
        }
    }
    static GServicePhysics& service() { return GetPhysicsService(); }
    RbBody* Box(const qvMathVec& at, bool inWorld) {
        return PhysicsCreateBoxBody(service().WorldAccess(), 7, at, qvMathVec{1.0f, 1.0f, 1.0f, 0.0f}, 10.0f, 0,
                                    0.8f, 0.0f, inWorld, 0.05f);
    }
    qvPhysVehicle* savedVehicles = nullptr;
    int32_t savedCount = 0;
    CWorldOriginListenerTable savedTable;
};

// Positions lose the shift: with (2000, 0, 50) the world body goes from x 3000 to 1000 and z 100
// to 50, and the parked chassis from z -40 to -90.
TEST_F(PhysicsOriginShiftTest, WorldBodiesAndParkedVehicleMoveAgainstTheOrigin) {
    RbBody* inWorld = Box(qvMathVec{3000.0f, 5.0f, 100.0f, 1.0f}, true);
    RbBody* parkedChassis = Box(qvMathVec{2500.0f, 2.0f, -40.0f, 1.0f}, false);
    ASSERT_NE(inWorld, nullptr);
    ASSERT_NE(parkedChassis, nullptr);
    qvPhysVehicle vehicles[2];
    vehicles[0].slotIndex = 0;
    vehicles[0].isInstalled = 1;
    vehicles[0].inPhysicsWorld = 0;  // parked: its bodies are out of the world
    vehicles[0].chassisObject = parkedChassis;
    vehicles[0].chassisMatrix.row[3] = qvMathVec{2500.0f, 2.0f, -40.0f, 1.0f};
    vehicles[1].slotIndex = -1;  // a free slot stays as it is
    vehicles[1].chassisMatrix.row[3] = qvMathVec{7.0f, 0.0f, 7.0f, 1.0f};
    service().vehicles = vehicles;
    service().vehicleCount = 2;

    qvMathVec shift{2000.0f, 0.0f, 50.0f, 0.0f};
    qvMathVec oldOrigin{};
    qvMathVec newOrigin{};
    // The origin itself moves the other way, by adding the shift: 0 + 2000 gives 2000. The shift
    // passed in must come back unchanged.
    EXPECT_TRUE(service().OnOriginShift(&shift, &oldOrigin, &newOrigin));
    EXPECT_FLOAT_EQ(shift.x, 2000.0f);
    EXPECT_FLOAT_EQ(newOrigin.x, 2000.0f);
    EXPECT_FLOAT_EQ(newOrigin.z, 50.0f);

    const RbVec3 a = inWorld->GetPosition();
    EXPECT_FLOAT_EQ(a.x, 1000.0f);
    EXPECT_FLOAT_EQ(a.y, 5.0f);
    EXPECT_FLOAT_EQ(a.z, 50.0f);
    const RbVec3 b = parkedChassis->GetPosition();
    EXPECT_FLOAT_EQ(b.x, 500.0f);
    EXPECT_FLOAT_EQ(b.z, -90.0f);
    EXPECT_FLOAT_EQ(vehicles[0].chassisMatrix.row[3].x, 500.0f);
    // The test never sets lastPlacedMatrix, so 500 shows that it follows the moved chassis matrix.
    EXPECT_FLOAT_EQ(vehicles[0].lastPlacedMatrix.row[3].x, 500.0f);
    EXPECT_FLOAT_EQ(vehicles[0].chassisMatrixInverse.row[3].x, -500.0f);
    EXPECT_FLOAT_EQ(vehicles[1].chassisMatrix.row[3].x, 7.0f);

    // A body created outside the world is still held by the test, so the test drops that
    // reference, after the vehicle has let go of its pointer.
    vehicles[0].chassisObject = nullptr;
    parkedChassis->RemoveReference();  // the world releases the other
}

// The recorded shift keeps the sign of the origin's move. If the second shift were added despite
// the active tracker, the values would be 1200 and 880.
TEST_F(PhysicsOriginShiftTest, BroadPhaseFollowsOnlyWithoutTheTracker) {
    GetWorldOriginListeners().trackerActive = false;
    service().ShiftWorldOrigin(qvMathVec{300.0f, 0.0f, -20.0f, 0.0f});
    EXPECT_FLOAT_EQ(service().broadPhaseShift[0], 300.0f);
    EXPECT_FLOAT_EQ(service().broadPhaseShift[2], -20.0f);
    GetWorldOriginListeners().trackerActive = true;
    service().ShiftWorldOrigin(qvMathVec{900.0f, 0.0f, 900.0f, 0.0f});
    EXPECT_FLOAT_EQ(service().broadPhaseShift[0], 300.0f);
    EXPECT_FLOAT_EQ(service().broadPhaseShift[2], -20.0f);
}

TEST_F(PhysicsOriginShiftTest, ThePhysicsServiceIsThePrimaryListener) {
    EXPECT_EQ(GetWorldOriginListeners().primary == nullptr ||
                  GetWorldOriginListeners().primary == static_cast<CWorldOriginPrimaryListener*>(&service()),
              true);
    // Construction takes the primary place whether it was empty or held by the shared service, and
    // destruction empties it. TearDown restores the table for later tests.
    GServicePhysics* own = new GServicePhysics();
    EXPECT_EQ(GetWorldOriginListeners().primary, static_cast<CWorldOriginPrimaryListener*>(own));
    delete own;
    EXPECT_EQ(GetWorldOriginListeners().primary, nullptr);
}

// The origin tracker drops its primary listener at its Term; the service lives on into the next game of
// the process, whose Init publishes it again (without it the origin would move and the world stay).
TEST(PhysicsOriginListenerTest, InitMakesTheServiceThePrimaryListenerAgainWhenTheTrackerDroppedIt) {
    const CWorldOriginListenerTable saved = GetWorldOriginListeners();
    struct OtherPrimary : CWorldOriginPrimaryListener {
        bool OnOriginShift(qvMathVec*, qvMathVec*, qvMathVec*) override { return true; }
    };
    struct Case {
        bool otherInPlace;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.otherInPlace);
        // The order matters: other is constructed after the fixture's service and so takes the
        // primary place from it.
        physics_test::ServiceFixture f;
        OtherPrimary other;  // now the primary listener
        if (!c.otherInPlace) {
            GetWorldOriginListeners().primary = nullptr;  // as the tracker's Term leaves it
        }
        ASSERT_TRUE(f.Init());
        // Init fills the place only when it is empty, so the service is expected just in the first
        // case.
        CWorldOriginPrimaryListener* const expected =
            c.otherInPlace ? static_cast<CWorldOriginPrimaryListener*>(&other) : f.service.get();
        EXPECT_EQ(GetWorldOriginListeners().primary, expected) << "a primary listener in place is kept";
        // Both listeners are destroyed at the end of this turn, so the table must not keep a
        // pointer to either.
        GetWorldOriginListeners().primary = nullptr;
    }
    GetWorldOriginListeners() = saved;
}

}  // namespace

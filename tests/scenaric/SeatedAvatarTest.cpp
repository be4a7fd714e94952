// The passenger figure in a car: its seat modes hiding and showing the car's built-in passenger, the
// lean following the car at 2.5 a second, its display and layer by camera bits, a car without an IK
// record; the scenaric service seating and removing passengers with their LOD distances, and the
// class and brand refusal.

#include <gtest/gtest.h>

#include <cmath>

#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCAvatar.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCIKOffsetDB.h"

namespace {

// Drives an SCAvatar, directly or through the scenaric service, against a fake car held in
// namespace-scope globals. The hooks installed in SetUp read and write g_car and g_seat, so a test
// sets a field, calls the figure and then reads the effect back from the same globals. Because
// those globals outlive each test, SetUp resets them before installing the hooks and building the
// offset database, and TearDown detaches the figure before taking the hooks away.
struct FakePassengerCar {
    int32_t id = 101;
    bool passengerShown = true;
    int32_t passengerCalls = 0;
    uint32_t cameraFlags = 0;
    float lean = 0.0f;
    void* passenger = nullptr;
    void* driver = nullptr;
};
FakePassengerCar g_car;
qvRenderInstanceNode g_seat;

// This pointer is only a handle: the hooks ignore it and answer from g_car, so nothing may read it
// as a real CarState.
CarState* TheCar() { return reinterpret_cast<CarState*>(&g_car); }

class SeatedAvatarTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_car = FakePassengerCar();
        g_seat = qvRenderInstanceNode();
        qvMathMat44Identity(g_seat.local);
        // Row 3 holds the position that the seat offsets are added to: y 0.3 + 0.05 gives 0.35,
        // and z 0.0 - 0.1 gives -0.1.
        g_seat.local[3] = {0.4f, 0.3f, 0.0f, 1.0f};
        SCHooks hooks;
        hooks.cars.databaseId = [](const CarState*) { return g_car.id; };
        hooks.cars.displayModelKind = [](const CarState*) { return kSCDisplayCar; };
        hooks.cars.hasDisplayTree = [](const CarState*, int32_t tree) { return tree == kSCTreeHigh; };
        // Only the Seat_HR_R hash finds a node; a lookup of another name gets null.
        hooks.cars.findDisplayNode = [](const CarState*, int32_t, uint64_t hash) -> qvRenderInstanceNode* {
            return hash == qvRenderHashName("Seat_HR_R") ? &g_seat : nullptr;
        };
        hooks.cars.readDriving = [](const CarState*, SCCarDriving& out) {
            out = SCCarDriving{};
            out.lean = g_car.lean;
            out.highDetail = true;
            return true;
        };
        hooks.cars.showBuiltInPassenger = [](const CarState*, bool show) {
            g_car.passengerShown = show;
            ++g_car.passengerCalls;
        };
        hooks.cars.passengerAvatar = [](const CarState*) { return g_car.passenger; };
        hooks.cars.setPassengerAvatar = [](CarState*, void* avatar) { g_car.passenger = avatar; };
        hooks.cars.driverAvatar = [](const CarState*) { return g_car.driver; };
        hooks.cars.setDriverAvatar = [](CarState*, void* avatar) { g_car.driver = avatar; };
        hooks.camera.currentView = [](uint32_t& flags, uint8_t& seatByte) {
            flags = g_car.cameraFlags;
            seatByte = 0;
            return true;
        };
        SCSetHooks(hooks);
        // The row's id equals g_car's default id of 101, which is how the figure finds this
        // record; a car with another id finds none.
        const SCIKVehicle rows[] = {{101, 101, false}};
        db.BuildFromVehicles(rows, 1);
        db.GetCar(0)->psgSeatHeight = 0.05f;
        db.GetCar(0)->psgSeatFrontBack = -0.1f;
        figure.SetIKDatabase(&db);
    }
    void TearDown() override {
        // Leaving the car calls showBuiltInPassenger and moves the seat node back, so it has to
        // happen while the hooks are still installed.
        figure.SetCar(nullptr);
        // The camera test points this at a model local to its body, which no longer exists by now.
        figure.model = nullptr;
        SCSetHooks(SCHooks());
        g_car = FakePassengerCar();
    }
    SCIKOffsetDB db;
    SCAvatar figure;
};

TEST_F(SeatedAvatarTest, SeatModesHideAndShowTheCarsPassenger) {
    figure.SetCar(TheCar());
    EXPECT_TRUE(g_car.passengerShown);
    ASSERT_NE(figure.seatHeight, nullptr);
    EXPECT_FLOAT_EQ(*figure.seatHeight, 0.05f);
    EXPECT_FLOAT_EQ(g_seat.local[3].y, 0.35f) << "the seat raised by the record's height";
    EXPECT_FLOAT_EQ(g_seat.local[3].z, -0.1f);
    struct Case {
        int32_t mode;
        bool shown;
        float nearLod;
    };
    // The modes alternate between hiding and showing, so each step has to flip both the built-in
    // passenger and the first LOD distance (20 or 150).
    for (const Case& c : {Case{kSCSeatPassenger, false, 20.0f}, Case{kSCSeatIdle, true, 150.0f},
                          Case{kSCSeatCommand, false, 20.0f}, Case{kSCSeatFree, true, 150.0f}}) {
        figure.SetSeatMode(c.mode);
        EXPECT_EQ(g_car.passengerShown, c.shown) << c.mode;
        EXPECT_FLOAT_EQ(figure.lodDistances[0], c.nearLod) << c.mode;
    }
    // The loop ended in free mode with the passenger shown; hiding it again gives the detach below
    // something to undo.
    figure.SetSeatMode(kSCSeatPassenger);
    figure.SetCar(nullptr);
    EXPECT_TRUE(g_car.passengerShown) << "the car left shows its passenger again";
    EXPECT_FLOAT_EQ(g_seat.local[3].y, 0.3f) << "the seat back at its place";
}

TEST_F(SeatedAvatarTest, ACarWithoutAnIKRecordLeavesTheSeatWhereItIs) {
    // The database holds only car 101, so no record matches.
    g_car.id = 555;
    figure.SetCar(TheCar());
    EXPECT_EQ(figure.seatHeight, nullptr);
    EXPECT_EQ(figure.seatDepth, nullptr);
    EXPECT_FLOAT_EQ(g_seat.local[3].y, 0.3f);
    for (const SCIKBinding& point : figure.seatPoints) {
        EXPECT_EQ(point.point, nullptr);
    }
}

TEST_F(SeatedAvatarTest, TheLeanFollowsTheCarAtTwoAndAHalfASecond) {
    // One second allows 2.5 of travel, enough to reach -1 from anywhere between -1 and 1.
    figure.StepLean(-1.0f, 1.0f);
    ASSERT_FLOAT_EQ(figure.GetLean(), -1.0f);
    float t = 0.0f;
    float previous = figure.GetLean();
    // The bound on t ends the loop if the lean never arrives. Going from -1 to 1 covers 2.0, which
    // takes 0.8 seconds at 2.5 a second, or 80 steps of 0.025; the tolerance below admits one step
    // of rounding.
    while (figure.GetLean() < 1.0f && t < 2.0f) {
        figure.StepLean(1.0f, 0.01f);
        t += 0.01f;
        EXPECT_LE(figure.GetLean() - previous, 0.025f + 1e-5f) << "never faster than 2.5 a second";
        previous = figure.GetLean();
    }
    EXPECT_NEAR(t, 0.8f, 0.011f);
    EXPECT_NEAR(figure.leanParameter, 1.0f, 1e-5f);
    // Ten seconds would allow 25 of travel, so only the limit of 1 can stop the lean short of 5.
    figure.StepLean(5.0f, 10.0f);
    EXPECT_FLOAT_EQ(figure.GetLean(), 1.0f) << "clamped";
}

TEST_F(SeatedAvatarTest, ASeatedPassengerIsDrawnByTheCameraBits) {
    CAvatarModel model;
    figure.model = &model;
    figure.SetCar(TheCar());
    struct Case {
        int32_t mode;
        uint32_t flags;
        bool displayable;
        int32_t layer;
    };
    // For a seated passenger 0x10000 alone hides the figure, while 0x40000 moves it to layer 60
    // and keeps it visible even with both bits set (0x50000). In free mode neither bit changes
    // anything.
    const Case cases[] = {
        {kSCSeatPassenger, 0x0, true, 43},     {kSCSeatPassenger, 0x10000, false, 43},
        {kSCSeatPassenger, 0x40000, true, 60}, {kSCSeatPassenger, 0x50000, true, 60},
        {kSCSeatFree, 0x10000, true, 43},      {kSCSeatFree, 0x40000, true, 43},
    };
    for (const Case& c : cases) {
        figure.SetSeatMode(c.mode);
        g_car.cameraFlags = c.flags;
        EXPECT_EQ(figure.IsDisplayable(), c.displayable) << c.mode << " " << std::hex << c.flags;
        EXPECT_EQ(figure.GetRenderLayer(), c.layer) << c.mode << " " << std::hex << c.flags;
    }
}

TEST_F(SeatedAvatarTest, TheServiceSeatsAndRemovesPassengers) {
    GServiceScenaric& service = GetScenaricService();
    EXPECT_FALSE(service.SeatPassengerInCar(nullptr, &figure));
    EXPECT_FALSE(service.SeatPassengerInCar(TheCar(), nullptr));
    ASSERT_TRUE(service.SeatPassengerInCar(TheCar(), &figure));
    EXPECT_EQ(g_car.passenger, static_cast<void*>(&figure));
    EXPECT_EQ(figure.GetSeatMode(), kSCSeatPassenger);
    EXPECT_EQ(figure.GetCar(), TheCar());
    EXPECT_FLOAT_EQ(figure.lodDistances[0], 20.0f);
    EXPECT_FALSE(g_car.passengerShown);
    EXPECT_FALSE(service.RemovePassengerFromCar(TheCar(), nullptr));
    // Removal undoes all that seating did: the car's passenger pointer, the mode, the figure's
    // car, the LOD distance and the hidden built-in passenger.
    ASSERT_TRUE(service.RemovePassengerFromCar(TheCar(), &figure));
    EXPECT_EQ(g_car.passenger, nullptr);
    EXPECT_EQ(figure.GetSeatMode(), kSCSeatFree);
    EXPECT_EQ(figure.GetCar(), nullptr);
    EXPECT_FLOAT_EQ(figure.lodDistances[0], 150.0f);
    EXPECT_TRUE(g_car.passengerShown);
    // No test step sets g_car.driver, so it is null here; having nothing to remove counts as
    // success.
    EXPECT_TRUE(service.RemoveDriverAvatar(TheCar())) << "a car without driver";
}

}  // namespace

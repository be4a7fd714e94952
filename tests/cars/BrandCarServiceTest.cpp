// "Service : Brand Car": one car a key, the parked install with its brake on, the refusals of Show,
// making room by removing the farthest cars, and removal of entries at every stage.

#include <gtest/gtest.h>

#include <cstring>

#include "CarsTestSupport.h"
#include "cars/GServiceBrandCar.h"
#include "frame/GApplication.h"

namespace {

using namespace cars_test;

constexpr uint32_t kBare = kCarLoadNoBanks | kCarLoadNoPhysics | kCarLoadNoSound;

qvMathMatrix At(float x, float y, float z) {
    qvMathMatrix m = CarIdentityMatrix();
    m.row[3] = qvMathVec{x, y, z, 1.0f};
    return m;
}

float ControlFloat(const uint8_t* record, int32_t offset) {
    float value = 0.0f;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

class BrandCarService : public CarWorld {
protected:
    void SetUp() override {
        CarWorld::SetUp();
        WriteSampleCarBanks();
    }
    void TearDown() override {
        brand.Stop();
        CarWorld::TearDown();
    }
    // Loads what the entries asked for and lets the service install the loaded ones.
    void Settle() {
        files.WaitPendingLoads();
        brand.Update(0.0f, 0.0f);
    }
    // An entry held by a key at a place, as a started entry whose banks never came.
    void Hold(int32_t index, uintptr_t key, float x) {
        brand.entries[index].key = key;
        brand.entries[index].transform = At(x, 0.0f, 0.0f);
        brand.entries[index].state = kBrandCarLoading;
    }
    GServiceBrandCar brand;
};

TEST_F(BrandCarService, TheSameKeyTwiceLeavesOneCar) {
    brand.Show(7, kSampleCar, At(1.0f, 0.0f, 2.0f));
    brand.Show(7, kSampleCar, At(5.0f, 0.0f, 6.0f));
    EXPECT_EQ(brand.CountUsed(), 1);
    Settle();
    EXPECT_EQ(brand.CountUsed(), 1);
    int32_t cars = 0;
    for (int32_t i = 0; i < kCarStateCount; ++i) {
        cars += service->IsInUse(i) ? 1 : 0;
    }
    EXPECT_EQ(cars, 1);
}

TEST_F(BrandCarService, TheInstallMakesAParkedCarHeldByItsBrake) {
    brand.Show(7, kSampleCar, At(30.0f, 1.0f, -40.0f));
    BrandCarEntry& entry = brand.entries[0];
    ASSERT_EQ(entry.state.load(), kBrandCarLoading);
    Settle();
    ASSERT_EQ(entry.state.load(), kBrandCarShown);
    ASSERT_NE(entry.carState, nullptr);
    const CarState& car = *entry.carState;
    EXPECT_EQ(car.driveMode, kCarDriveNone);
    EXPECT_EQ(car.local, 1);
    EXPECT_EQ(car.showRoom, 0);
    EXPECT_EQ(car.carId, kSampleCar);
    EXPECT_EQ(car.bankSet, entry.bankSet);
    EXPECT_NE(car.displayModel, nullptr);
    qvPhysVehicle* vehicle = car.phys.physVehicle;
    ASSERT_NE(vehicle, nullptr);
    EXPECT_EQ(vehicle->primaryController, &entry.input);
    EXPECT_EQ(vehicle->primaryControllerTag, 0);
    EXPECT_EQ(entry.input.phase, 1) << "the brake is polled on the main thread";

    // Whatever the frame time, the input steers nowhere, gives no throttle and brakes fully.
    for (float dt : {0.0f, 0.016f, 1.0f}) {
        VehicleControls form;
        std::memset(form.bytes, 0xAB, sizeof form.bytes);
        entry.input.Control(form, *vehicle, dt, 0);
        uint8_t record[kVehicleControlSize] = {};
        qvPhysVehicle::UnpackControls(form.bytes, record);
        EXPECT_FLOAT_EQ(ControlFloat(record, kControlBrake), 1.0f) << dt;
        EXPECT_FLOAT_EQ(ControlFloat(record, kControlThrottle), 0.0f) << dt;
        EXPECT_FLOAT_EQ(ControlFloat(record, kControlSteering), 0.0f) << dt;
    }

    brand.Hide(7);
    EXPECT_EQ(entry.state.load(), kBrandCarFree);
    EXPECT_EQ(entry.key.load(), 0u);
    EXPECT_FALSE(service->IsInUse(car.GetSlot()));
    EXPECT_EQ(service->pool.GetCount(), 0) << "the bank set went back to the pool";
}

TEST_F(BrandCarService, ShowIsRefusedWithoutABodySlotWhileSuspendedOrForABadVehicle) {
    brand.suspended = 1;
    brand.Show(1, kSampleCar, At(0, 0, 0));
    EXPECT_EQ(brand.CountUsed(), 0) << "suspended";
    brand.suspended = 0;

    brand.Show(2, kDisabledCar, At(0, 0, 0));
    brand.Show(3, 4242, At(0, 0, 0));
    EXPECT_EQ(brand.CountUsed(), 0) << "a disabled or missing vehicle";

    for (GServiceCarDisplay::BankSlot& slot : display->slots) {
        if (slot.kind == kBrandCarBodySlotKind) {
            slot.free = 0;
        }
    }
    ASSERT_EQ(display->CountFreeBankSlots(kBrandCarBodySlotKind), 0);
    brand.Show(4, kSampleCar, At(0, 0, 0));
    EXPECT_EQ(brand.CountUsed(), 0) << "no free body slot";
    for (GServiceCarDisplay::BankSlot& slot : display->slots) {
        slot.free = 1;
    }
    brand.Show(4, kSampleCar, At(0, 0, 0));
    EXPECT_EQ(brand.CountUsed(), 1);
}

TEST_F(BrandCarService, EnsureFreePlacesRemovesTheFarthestCarsBeyondTen) {
    CarState* player = service->CreateCar(kSampleCar, -1, -1, 0, false, kBare, false, nullptr, kCarCreatePlayer, -1, true);
    ASSERT_NE(player, nullptr);
    player->motion.matrices[1].row[3] = qvMathVec{100.0f, 0.0f, 0.0f, 1.0f};
    // Nine cars: one free place is there already.
    for (int32_t i = 0; i < 9; ++i) {
        Hold(i, 100 + i, 100.0f + 10.0f * static_cast<float>(i));
    }
    brand.EnsureFreePlaces(1);
    EXPECT_EQ(brand.CountUsed(), 9);
    // A tenth, farthest from the player on the other side: it goes.
    Hold(9, 200, -300.0f);
    brand.EnsureFreePlaces(1);
    EXPECT_EQ(brand.CountUsed(), 9);
    EXPECT_EQ(brand.FindEntry(200), nullptr);
    // Two places more: the two farthest of the nine (x 180, then 170) go.
    brand.EnsureFreePlaces(3);
    EXPECT_EQ(brand.CountUsed(), 7);
    EXPECT_EQ(brand.FindEntry(108), nullptr);
    EXPECT_EQ(brand.FindEntry(107), nullptr);
    EXPECT_NE(brand.FindEntry(106), nullptr);
}

TEST_F(BrandCarService, WithoutAPlayerCarTheFirstHeldEntryIsTheFarthest) {
    Hold(3, 30, 5.0f);
    Hold(5, 50, 500.0f);
    brand.RemoveFarthest();
    EXPECT_EQ(brand.FindEntry(30), nullptr);
    EXPECT_NE(brand.FindEntry(50), nullptr);
    brand.RemoveFarthest();
    brand.RemoveFarthest();  // nothing left: nothing happens
    EXPECT_EQ(brand.CountUsed(), 0);
}

TEST_F(BrandCarService, StopRemovesLoadingAndShownCarsAndGivesTheirBanksBack) {
    brand.Show(1, kSampleCar, At(0, 0, 0));
    Settle();
    ASSERT_EQ(brand.entries[0].state.load(), kBrandCarShown);
    brand.Show(2, kSampleCar, At(50, 0, 0));  // still loading
    ASSERT_EQ(brand.CountUsed(), 2);
    brand.Stop();
    EXPECT_EQ(brand.CountUsed(), 0);
    EXPECT_EQ(service->pool.GetCount(), 0);
    for (const BrandCarEntry& entry : brand.entries) {
        EXPECT_EQ(entry.state.load(), kBrandCarFree);
        EXPECT_EQ(entry.bankSet, nullptr);
    }
}

// A worker to post to: jobs wait in its queue until a frame dispatches them.
class JobApplication : public GApplication {
public:
    JobApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
    void Frame() {
        DispatchJob();
        while (!IsWorkerIdle()) {
        }
    }
};

TEST_F(BrandCarService, HidingACarWhoseInstallIsQueuedRunsTheInstallFirst) {
    JobApplication app;
    brand.Show(7, kSampleCar, At(0, 0, 0));
    BrandCarEntry& entry = brand.entries[0];
    for (int32_t i = 0; i < 20 && !entry.bankSet->PollLoaded(); ++i) {
        files.WaitPendingLoads();
        app.Frame();  // the banks' installs
    }
    ASSERT_TRUE(entry.bankSet->PollLoaded());
    brand.Update(0.0f, 0.0f);
    ASSERT_EQ(entry.state.load(), kBrandCarInstallPosted);
    ASSERT_TRUE(entry.job.queued) << "the install waits in the queue";
    brand.Hide(7);
    // A job left queued would install into the entry after it was freed, or into its next car.
    EXPECT_FALSE(entry.job.queued);
    EXPECT_EQ(entry.state.load(), kBrandCarFree);
    EXPECT_EQ(entry.carState, nullptr);
    for (int32_t i = 0; i < kCarStateCount; ++i) {
        EXPECT_FALSE(service->IsInUse(i)) << i;
    }
    EXPECT_EQ(service->pool.GetCount(), 0);
}

}  // namespace

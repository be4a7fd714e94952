// Car bank sets: default vehicles, rims, readiness, failures that give every handle back, the pool.

#include <gtest/gtest.h>

#include "CarsTestSupport.h"

namespace {

using namespace cars_test;

class CarBankSet : public CarWorld {
protected:
    int32_t Used() const {
        return display->CountUsedBankSlots(kBankSlotBody) + display->CountUsedBankSlots(kBankSlotRim) +
               display->CountUsedBankSlots(kBankSlotInterior) + display->CountUsedBankSlots(kBankSlotTraffic);
    }
    CarResources set;
};

TEST_F(CarBankSet, VehiclesWithoutRecordsBecomeTheDefaultCarOrBike) {
    struct Case {
        int32_t id;
        int32_t expected;
    } cases[] = {{1750, kCarDefaultBike}, {2000, kCarDefaultVehicle}, {1499, kCarDefaultVehicle}, {kSampleCar, kSampleCar}};
    for (const Case& c : cases) {
        CarResources s;
        ASSERT_TRUE(s.Load(c.id, 3, 2, 0, false, kCarLoadNoBanks, false));
        EXPECT_EQ(s.carId, c.expected) << c.id;
        EXPECT_EQ(s.defaulted, c.id == c.expected ? 0 : 1) << c.id;
        EXPECT_EQ(s.colourChoice, c.id == c.expected ? 3 : -1) << c.id;
        EXPECT_EQ(s.rimChoice, c.id == c.expected ? 2 : -1) << c.id;
        EXPECT_EQ(s.ready, 1);  // no banks: ready at once
        EXPECT_EQ(s.IsBike(), c.expected == kCarDefaultBike);
    }
}

TEST_F(CarBankSet, ASynchronousLoadIsReadyAtOnceAndEqualRimsLoadOneFile) {
    WriteSampleCarBanks();
    ASSERT_TRUE(set.Load(kSampleCar, -1, 1, 0, false, 0, true));  // rim 1 of the car: one bank front and rear
    EXPECT_EQ(set.ready, 1);
    EXPECT_EQ(set.loading, 0);
    EXPECT_EQ(set.defaulted, 0);
    for (int32_t s = 0; s < kCarBankSlotCount; ++s) {
        ASSERT_NE(set.slots[s].handle, nullptr) << s;
        EXPECT_EQ(set.slots[s].handle->GetState(), kVehicleBankLoaded) << s;
    }
    EXPECT_STREQ(set.slots[kCarBankInterior].handle->GetResourceName(), "forge_falcon_I");
    EXPECT_STREQ(set.slots[kCarBankFrontRim].handle->GetResourceName(), "rim/Sport/Mesh_FR");
    // The rear bank is a copy in its own buffer (the next test shows it is not a second read).
    EXPECT_EQ(set.slots[kCarBankRearRim].handle->data, set.slots[kCarBankRearRim].buffer);
    EXPECT_EQ(Used(), 4);
    set.Release();
    EXPECT_EQ(Used(), 0);
    EXPECT_EQ(set.ready, 0);
}

// Equal front and rear rims ask for the front bank alone: the rear handle counts as loaded at once, gets
// nothing of its own while the file is on its way, and then holds a copy of the front's image in its own
// buffer, installed from there.
TEST_F(CarBankSet, EqualRimsReadTheFrontBankOnceAndCopyItIntoTheRearSlot) {
    WriteSampleCarBanks();
    for (bool async : {false, true}) {
        CarResources s;
        ASSERT_TRUE(s.Load(kSampleCar, -1, 1, 0, async, 0, false)) << async;
        const CarBankSlot& front = s.slots[kCarBankFrontRim];
        const CarBankSlot& rear = s.slots[kCarBankRearRim];
        ASSERT_NE(front.handle, nullptr);
        ASSERT_NE(rear.handle, nullptr);
        EXPECT_EQ(rear.handle->GetState(), kVehicleBankLoaded) << async;
        if (async) {
            EXPECT_EQ(front.handle->GetState(), kVehicleBankLoading);
            EXPECT_EQ(rear.handle->data, nullptr) << "the rear bank is read on its own";
            EXPECT_EQ(s.PollLoaded(), 0);
            files.WaitPendingLoads();
            EXPECT_EQ(s.PollLoaded(), 1);
        }
        ASSERT_NE(front.handle->data, nullptr) << async;
        EXPECT_EQ(front.handle->data, front.buffer);
        EXPECT_EQ(rear.handle->data, rear.buffer) << async;
        EXPECT_EQ(rear.handle->size, front.handle->size) << async;
        EXPECT_TRUE(rear.handle->IsOpen()) << async;
        EXPECT_STREQ(rear.handle->GetResourceName(), "rim/Sport/Mesh_FR");
        ASSERT_EQ(rear.handle->textureCount, 1) << async;
        EXPECT_GE(rear.handle->textureEntries[0], rear.buffer);
        EXPECT_LT(rear.handle->textureEntries[0], rear.buffer + rear.handle->size);
        EXPECT_EQ(front.handle->mirrorTarget, nullptr) << "the front forgets the rear once it is copied";
        s.Release();
    }
    EXPECT_EQ(Used(), 0);
}

TEST_F(CarBankSet, AnAsynchronousLoadIsReadyAtTheFirstPollAfterEveryHandleLoaded) {
    WriteSampleCarBanks();
    ASSERT_TRUE(set.Load(kSampleCar, -1, -1, 0, true, 0, false));  // the default rim: front and rear banks
    EXPECT_EQ(set.rimChoice, 0);
    EXPECT_EQ(set.ready, 0);
    EXPECT_EQ(set.PollLoaded(), 0);
    files.WaitPendingLoads();
    EXPECT_EQ(set.ready, 0);
    EXPECT_EQ(set.PollLoaded(), 1);
    EXPECT_STREQ(set.slots[kCarBankRearRim].handle->GetResourceName(), "rim/Sport/Star_R");
    set.referenceCount = 1;
    set.Release();  // a car still uses it
    EXPECT_EQ(Used(), 3);
    set.referenceCount = 0;
    set.Release();
    EXPECT_EQ(Used(), 0);
}

TEST_F(CarBankSet, MissingBanksFallBackToTheDefaults) {
    WriteBody("Default");
    WritePart("rim/Default/Default_F_01");
    ASSERT_TRUE(set.Load(kSampleCar, -1, -1, 0, false, 0, false));
    EXPECT_EQ(set.defaulted, 1);
    EXPECT_STREQ(set.slots[kCarBankBody].handle->GetResourceName(), "Default");
    EXPECT_STREQ(set.slots[kCarBankFrontRim].handle->GetResourceName(), "rim\\Default\\Default_F_01");
    EXPECT_STREQ(set.slots[kCarBankRearRim].handle->GetResourceName(), "rim\\Default\\Default_F_01");
    set.Release();
}

TEST_F(CarBankSet, AFailedLoadGivesBackEveryBorrowedHandle) {
    WriteSampleCarBanks();
    // Only the first rim borrow or the second can fail: take all rim slots but zero or one.
    for (int32_t left : {0, 1}) {
        std::vector<CarBankSlot> taken;
        CarBankSlot s;
        while (display->CountFreeBankSlots(kBankSlotRim) > left && display->BorrowBankSlot(kBankSlotRim, &s)) {
            taken.push_back(s);
        }
        const int32_t before = Used();
        CarResources failing;
        EXPECT_FALSE(failing.Load(kSampleCar, -1, -1, 0, false, 0, true)) << left;
        EXPECT_EQ(Used(), before) << left;
        EXPECT_EQ(failing.ready, 0);
        EXPECT_EQ(failing.loading, 0);
        for (const CarBankSlot& t : taken) {
            display->ReturnBankSlot(t);
        }
    }
    // A refused load (a bank too large for its slot) fails the set instead of leaving it waiting.
    WriteBank("forge_falcon", ByteBuffer(kVehicleBankBodyCapacity, 0));
    EXPECT_FALSE(set.Load(kSampleCar, -1, -1, 0, true, 0, false));
    EXPECT_EQ(Used(), 0);
}

TEST_F(CarBankSet, ThePoolHandsOutFromTheTopOfItsStackAndKeepsTheActiveOrder) {
    CarResourcesPool& pool = service->pool;
    CarResources* a = pool.Acquire();
    CarResources* b = pool.Acquire();
    CarResources* c = pool.Acquire();
    EXPECT_EQ(a, &pool.sets[31]);
    EXPECT_EQ(b, &pool.sets[30]);
    pool.Release(b);
    EXPECT_EQ(pool.GetCount(), 2);
    EXPECT_EQ(pool.active[0], a);
    EXPECT_EQ(pool.active[1], c);
    pool.Release(b);  // not active: ignored
    CarResources stranger;
    pool.Release(&stranger);
    EXPECT_EQ(pool.GetCount(), 2);
    EXPECT_EQ(pool.Acquire(), b);  // pushed back on top
    pool.Release(a);
    pool.Release(b);
    pool.Release(c);
    for (int32_t i = 0; i < kCarResourcesCount; ++i) {
        EXPECT_NE(pool.Acquire(), nullptr);
    }
    EXPECT_EQ(pool.Acquire(), nullptr);
}

TEST_F(CarBankSet, ATrafficVehicleLoadsOneBankIntoATrafficSlotOrABodySlotWithAnInterior) {
    WriteBody("Traffic/TR_Van");
    for (bool interior : {false, true}) {
        CarResources traffic;
        ASSERT_TRUE(traffic.Load(kSampleTraffic, -1, -1, 0, false, 0, interior));
        ASSERT_NE(traffic.slots[kCarBankBody].handle, nullptr);
        EXPECT_STREQ(traffic.slots[kCarBankBody].handle->GetResourceName(), "Traffic/TR_Van");
        EXPECT_EQ(traffic.slots[kCarBankInterior].handle, nullptr);
        EXPECT_EQ(traffic.slots[kCarBankFrontRim].handle, nullptr);
        EXPECT_EQ(display->CountUsedBankSlots(interior ? kBankSlotBody : kBankSlotTraffic), 1);
        traffic.Release();
        EXPECT_EQ(Used(), 0);
    }
    // A traffic bank that is missing is refused and its handle given back.
    CarResources missing;
    std::filesystem::remove(DataRoot() + "Vehicules/Traffic/TR_Van.bnk");
    EXPECT_FALSE(missing.Load(kSampleTraffic, -1, -1, 0, false, 0, false));
    EXPECT_EQ(Used(), 0);
    EXPECT_EQ(missing.slots[kCarBankBody].handle, nullptr);
}

TEST_F(CarBankSet, RimsWithoutBanksGiveTheirHandlesBackSoTheSetGetsReady) {
    WriteSampleCarBanks();
    ASSERT_TRUE(set.Load(kSampleCar, -1, 2, 0, true, 0, false));  // rim 3 names no banks
    EXPECT_EQ(set.slots[kCarBankFrontRim].handle, nullptr);
    EXPECT_EQ(set.slots[kCarBankRearRim].handle, nullptr);
    EXPECT_EQ(display->CountUsedBankSlots(kBankSlotRim), 0);
    files.WaitPendingLoads();
    EXPECT_EQ(set.PollLoaded(), 1);
    set.Release();
}

TEST_F(CarBankSet, ASetAbandonedWhileLoadingGivesItsHandlesBack) {
    WriteSampleCarBanks();
    ASSERT_TRUE(set.Load(kSampleCar, -1, -1, 0, true, 0, true));
    EXPECT_EQ(set.loading, 1);
    EXPECT_EQ(Used(), 4);
    set.Release();  // each handle waits for its file before it lets go
    EXPECT_EQ(Used(), 0);
    EXPECT_EQ(set.loading, 0);
    for (const CarBankSlot& s : set.slots) {
        EXPECT_EQ(s.handle, nullptr);
    }
}

// A set its owner forgot (one dropped while it loaded) holds bank slots in memory that ends with the
// game: the car states' end gives it back while that memory and the renderer still live.
TEST_F(CarBankSet, TheCarStatesEndGivesBackASetItsOwnerForgot) {
    WriteSampleCarBanks();
    ScopedLogCapture log(g_gameLibrary);
    ASSERT_NE(service->LoadCarResources(kSampleCar, -1, -1, 0, true, 0, 1), nullptr);
    EXPECT_EQ(Used(), 4);
    service->Term();
    EXPECT_EQ(Used(), 0);
    EXPECT_EQ(service->pool.GetCount(), 0);
    EXPECT_TRUE(log.channel.Contains("were still held at the end"));
    ASSERT_TRUE(service->Init(nullptr));
}

}  // namespace

// The vehicle bank handle over banks made by the writer: names and defaults, states, installs, the
// deciphered physics data, mirrors, refusals and release.

#include <gtest/gtest.h>

#include <cstring>

#include "CarsTestSupport.h"
#include "qvSys/qvSysBytes.h"

namespace {

using namespace cars_test;

class VehicleBank : public CarWorld {
protected:
    // A body handle and its buffer from the display service.
    CarBankSlot Borrow(int32_t kind = kBankSlotBody) {
        CarBankSlot slot;
        EXPECT_TRUE(display->BorrowBankSlot(kind, &slot));
        return slot;
    }
};

// The writer's own refusal: a body given models names each of its four objects.
TEST(VehicleBodyBankWriter, ModelsOtherThanTheFourBodyObjectsAreRefusedWithTheReason) {
    for (const size_t count : {size_t{1}, size_t{3}, size_t{5}}) {
        VehicleBankSpec spec;
        spec.models.resize(count);
        std::string error;
        EXPECT_TRUE(BuildMinimalBodyBank(spec, &error).empty()) << count;
        EXPECT_EQ(error, "a body has 4 models") << count;
    }
}

TEST_F(VehicleBank, ResolveNameKeepsAnExistingBankAndDefaultsAMissingOne) {
    WriteBody("forge_falcon");
    struct Case {
        const char* name;
        uint32_t kind;
        bool bike;
        bool front;
        bool exists;
        const char* expected;
    } cases[] = {
        {"forge_falcon", kVehicleBankBodyCapacity, false, true, true, "forge_falcon"},
        {"nope", kVehicleBankBodyCapacity, true, true, false, "Default_Bike"},
        {"nope", kVehicleBankBodyCapacity, false, true, false, "Default"},
        {"nope", kVehicleBankInteriorCapacity, true, true, false, "Default_Bike_I"},
        {"nope", kVehicleBankRimCapacity, true, false, false, "rim\\Vantor\\Strale_R_01"},
        {"nope", kVehicleBankRimCapacity, true, true, false, "rim\\Vantor\\Strale_F_01"},
        {"nope", kVehicleBankRimCapacity, false, false, false, "rim\\Default\\Default_F_01"},
        {"nope", kVehicleBankTrafficCapacity, true, true, false, "Traffic\\SUV1"},
        {"nope", 1234, false, true, false, "nope"},
    };
    for (const Case& c : cases) {
        DisplayVehicleResource handle;
        char name[kVehicleBankPathSize];
        std::snprintf(name, sizeof name, "%s", c.name);
        EXPECT_EQ(handle.ResolveName(name, c.kind, c.bike, c.front), c.exists) << c.expected;
        EXPECT_STREQ(name, c.expected);
        EXPECT_EQ(handle.defaulted, c.exists ? 0 : 1);
    }
}

TEST_F(VehicleBank, ASynchronousLoadInstallsAtOnceAndReleaseGivesEverythingBack) {
    VehicleBankSpec spec;
    spec.textureCount = 70;
    WriteBody("forge_falcon", spec);
    CarBankSlot slot = Borrow();
    DisplayVehicleResource& h = *slot.handle;
    ASSERT_TRUE(h.Load("forge_falcon", false, slot.buffer, kVehicleBankBodyCapacity));
    EXPECT_EQ(h.GetState(), kVehicleBankLoaded);
    EXPECT_STREQ(h.GetResourceName(), "forge_falcon");
    EXPECT_EQ(h.textureCount, kVehicleBankTextureMax);  // 70 in the bank, 64 installed
    uint32_t size = 0;
    EXPECT_NE(h.FindFirst(9, 2, &size), nullptr);  // the material image
    EXPECT_NE(h.FindFirst(9, 0, &size), nullptr);  // the object image
    EXPECT_NE(h.GetCollision(), nullptr);
    ASSERT_NE(h.GetPhysicsData(), nullptr);
    EXPECT_EQ(qvSysReadLE32(h.GetPhysicsData()), 4u);  // deciphered: the count of the default curve
    float first;
    std::memcpy(&first, h.GetPhysicsData() + 4, 4);
    EXPECT_FLOAT_EQ(first, 104.7f);
    h.Release();
    EXPECT_EQ(h.GetState(), kVehicleBankIdle);
    EXPECT_STREQ(h.GetResourceName(), "NoCar");
    EXPECT_EQ(h.textureCount, 0);
    EXPECT_EQ(h.texAnimCount, 0);
    EXPECT_EQ(h.GetCollision(), nullptr);
    EXPECT_FALSE(h.IsOpen());
    h.Release();  // twice is harmless
    EXPECT_EQ(h.GetState(), kVehicleBankIdle);
}

TEST_F(VehicleBank, AnAsynchronousLoadIsLoadingUntilTheFileArrives) {
    WriteBody("forge_falcon");
    CarBankSlot slot = Borrow();
    DisplayVehicleResource& h = *slot.handle;
    ASSERT_TRUE(h.Load("forge_falcon", true, slot.buffer, kVehicleBankBodyCapacity));
    EXPECT_EQ(h.GetState(), kVehicleBankLoading);
    files.WaitPendingLoads();
    EXPECT_EQ(h.GetState(), kVehicleBankLoaded);  // without a worker the install runs at once
    EXPECT_NE(h.GetPhysicsData(), nullptr);
    h.Release();
    EXPECT_EQ(h.GetState(), kVehicleBankIdle);
}

TEST_F(VehicleBank, MissingRefusedAndOversizedBanksLeaveTheHandleIdle) {
    CarBankSlot slot = Borrow(kBankSlotRim);
    DisplayVehicleResource& h = *slot.handle;
    EXPECT_FALSE(h.Load("absent", false, slot.buffer, kVehicleBankRimCapacity));
    EXPECT_EQ(h.GetState(), kVehicleBankIdle);
    EXPECT_STREQ(h.GetResourceName(), "NoCar");

    // The file service needs 2,049 bytes of slack in a caller's buffer: a file one byte short of that is
    // refused before it is read; one more byte of room lets it be read (it is then no bank).
    for (const auto& [extra, refused] : {std::pair{-2048, true}, std::pair{-2050, false}}) {
        WriteBank("big", ByteBuffer(kVehicleBankRimCapacity + extra, 0));
        ScopedLogCapture log(g_gameLibrary);
        EXPECT_FALSE(h.Load("big", false, slot.buffer, kVehicleBankRimCapacity));
        EXPECT_EQ(log.channel.Contains("cannot take"), refused) << extra;
        EXPECT_EQ(h.GetState(), kVehicleBankIdle) << extra;
        EXPECT_STREQ(h.GetResourceName(), "NoCar");
    }

    std::string long_name(40, 'x');
    WriteBody(long_name);
    CarBankSlot body = Borrow();
    EXPECT_TRUE(body.handle->Load(long_name.c_str(), false, body.buffer, kVehicleBankBodyCapacity));
    EXPECT_STREQ(body.handle->GetResourceName(), "NoName");
}

TEST_F(VehicleBank, AMirrorTargetGetsACopyWithoutLoadingAndAnOversizedCopyIsRefused) {
    WritePart("rim/Sport/Mesh_FR");
    CarBankSlot front = Borrow(kBankSlotRim);
    CarBankSlot rear = Borrow(kBankSlotRim);
    rear.handle->state = kVehicleBankLoaded;
    front.handle->SetMirror(rear.handle, rear.buffer, kVehicleBankRimCapacity);
    ASSERT_TRUE(front.handle->Load("rim/Sport/Mesh_FR", false, front.buffer, kVehicleBankRimCapacity));
    EXPECT_EQ(rear.handle->GetState(), kVehicleBankLoaded);
    EXPECT_TRUE(rear.handle->IsOpen());
    EXPECT_EQ(rear.handle->data, rear.buffer);
    EXPECT_STREQ(rear.handle->GetResourceName(), "rim/Sport/Mesh_FR");
    EXPECT_EQ(front.handle->mirrorTarget, nullptr);
    rear.handle->Release();  // the owner's buffer is not freed (ASan would tell)
    EXPECT_EQ(rear.handle->GetState(), kVehicleBankIdle);

    ScopedLogCapture log(g_gameLibrary);
    rear.handle->state = kVehicleBankLoaded;
    front.handle->SetMirror(rear.handle, rear.buffer, 64);
    ASSERT_TRUE(front.handle->Load("rim/Sport/Mesh_FR", false, front.buffer, kVehicleBankRimCapacity));
    EXPECT_EQ(rear.handle->GetState(), kVehicleBankIdle);
    EXPECT_FALSE(rear.handle->IsOpen());
    EXPECT_TRUE(log.channel.Contains("does not fit the mirror"));
}

}  // namespace

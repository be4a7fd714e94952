// The player's car made from generated banks on the physics test ground: created through the car-state
// service, driven for a few seconds by a scripted pedal controller through the service's frames, read
// back, and released with every handle, slot and vehicle given back.

#include <gtest/gtest.h>

#include <cstring>

#include "CarsTestSupport.h"

namespace {

using namespace cars_test;

// The script: full throttle from the first frame.
class ScriptedPedals : public VehicleController {
public:
    ScriptedPedals() { phase = 1; }
    void Control(VehicleControls& form, qvPhysVehicle&, float, int32_t) override {
        uint8_t record[kVehicleControlSize] = {};
        std::memcpy(record + kControlThrottle, &throttle, 4);
        record[kControlIgnition] = 1;  // the throttle switch held starts the engine
        qvPhysVehicle::PackControls(form.bytes, record);
        ++calls;
    }
    float throttle = 1.0f;
    int32_t calls = 0;
};

using PlayerCar = CarWorld;

TEST_F(PlayerCar, IsCreatedFromItsBanksDrivenAndReleased) {
    WriteSampleCarBanks();
    ASSERT_NE(physics->CreateTestGround(0.0f), nullptr);
    CarCreateRequest request;
    request.transform = CarIdentityMatrix();
    request.transform.row[3].y = 1.0f;
    request.hasTransform = 1;
    request.option2 = 1;  // full placement
    request.value = 2;
    CarState* car = service->CreateCar(kSampleCar, 0, -1, 0, false, kCarLoadNoSound, true, &request, kCarCreatePlayer,
                                       -1, true);
    ASSERT_NE(car, nullptr);
    qvPhysVehicle* vehicle = car->GetPhysVehicle();
    ASSERT_NE(vehicle, nullptr);
    EXPECT_EQ(vehicle->primaryController, &physics->playerInputSource);  // the player's controller
    EXPECT_EQ(service->GetPlayerCarState(), car);
    EXPECT_EQ(service->PlayerCarState(), &car->phys);
    ASSERT_NE(car->displayModel, nullptr);
    EXPECT_EQ(car->displayModel->installed, 1);
    EXPECT_EQ(car->displayModel->banks[0].objectsLoaded, 1);   // the body's objects and materials are in
    EXPECT_EQ(car->displayModel->banks[0].resourceLoaded, 1);  // the renderer, from the bank's own memory
    EXPECT_EQ(car->displayModel->banks[0].objectImage, car->bankSet->slots[kCarBankBody].handle->FindFirst(9, 0, nullptr));
    EXPECT_STREQ(car->bodyBankName, "forge_falcon");
    EXPECT_EQ(car->bankSet->slots[kCarBankBody].handle->GetState(), kVehicleBankLoaded);
    EXPECT_GT(vehicle->drivetrain.engine ? 1 : 0, 0);

    ScriptedPedals pedals;
    vehicle->primaryController = &pedals;
    vehicle->drivetrain.SetAutomatic(true);
    physics->paused = 0;
    const float startZ = vehicle->chassisMatrix.row[3].z;
    for (int32_t frame = 0; frame < 300; ++frame) {
        service->Update(0.01f, 0.0f);  // the pedals fill the controls under the lock
        physics->Step(0.01f, 0.0f);
        display->Update(0.01f, 0.0f);
    }
    EXPECT_EQ(pedals.calls, 300);
    service->Update(0.01f, 0.0f);  // read back the last step
    EXPECT_GT(car->motion.matrices[1].row[3].z, startZ + 5.0f);
    EXPECT_GT(car->motion.speed, 2.0f);
    EXPECT_NEAR(car->motion.speed * 3.6f, car->phys.motionSpeed, 0.01f);
    // The read-back knew the car's display model and its kind.
    EXPECT_EQ(car->phys.hasDisplayModel, 1);
    EXPECT_EQ(car->phys.displayModelKind, car->displayModel->kind);

    vehicle->primaryController = &physics->playerInputSource;
    service->ReleaseCarStateEx(car, true, false);
    service->Update(0.01f, 0.0f);
    EXPECT_FALSE(service->IsInUse(0));
    EXPECT_EQ(vehicle->slotIndex, -1);
    EXPECT_EQ(service->pool.GetCount(), 0);
    EXPECT_EQ(display->carCount, 0);
    for (int32_t kind : {kBankSlotBody, kBankSlotRim, kBankSlotInterior, kBankSlotTraffic}) {
        EXPECT_EQ(display->CountUsedBankSlots(kind), 0) << kind;
    }
    EXPECT_EQ(service->GetPlayerCarState(), nullptr);
}

TEST_F(PlayerCar, AGameEndingWithTheCarLiveEndsTheDisplayThenTheCars) {
    WriteSampleCarBanks();
    ASSERT_NE(physics->CreateTestGround(0.0f), nullptr);
    CarState* car = service->CreateCar(kSampleCar, 0, -1, 0, false, kCarLoadNoSound, true, nullptr, kCarCreatePlayer,
                                       -1, true);
    ASSERT_NE(car, nullptr);
    qvPhysVehicle* vehicle = car->GetPhysVehicle();
    ASSERT_NE(vehicle, nullptr);
    ASSERT_NE(car->bankSet->slots[kCarBankBody].handle->GetCollision(), nullptr);
    // The services end in reverse table order: the car display before the car states.
    display->Term();
    service->Term();
    EXPECT_EQ(vehicle->slotIndex, -1);
    for (const StaticObjectSlot& slot : physics->staticObjects) {
        EXPECT_EQ(slot.dataKey, 0u) << "the body's collision package went with its bank";
    }
}

}  // namespace

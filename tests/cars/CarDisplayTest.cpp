// The car display service: its bank slots and their lending, shared render blocks, models, lighting
// and level of detail.

#include <gtest/gtest.h>

#include <algorithm>

#include "CarsTestSupport.h"
#include "frame/EnvMap.h"
#include "qvRender/qvRenderInstance.h"
#include "world/GSWeather.h"

namespace {

using namespace cars_test;

using CarDisplay = CarWorld;

// The order of the slots is a contract: the borrowing and lending tests below rely on fixed slot
// numbers.
TEST_F(CarDisplay, BankSlotsFollowTheTableOrder) {
    // By kind number: six bodies (1) at 0 to 5, twelve rims (2) at 6 to 17, eight traffic slots
    // (0) at 18 to 25, four more bodies at 26 to 29, eight more rims at 30 to 37, and one interior
    // (3) at 38. That gives the totals of 10, 20, 8 and 1 below.
    const int32_t expected[] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0,
                                0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3};
    for (int32_t i = 0; i < kBankSlotCount; ++i) {
        EXPECT_EQ(display->slots[i].kind, expected[i]) << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(display->slots[i].data) % 16, 0u) << i;
        if (i > 0) {
            // At or after the previous slot's end, not exactly at it, since aligning to 16 bytes
            // may leave a gap. With the check on slot 38 below, this shows that the slots do not
            // overlap and end inside the memory.
            EXPECT_GE(display->slots[i].data, display->slots[i - 1].data + display->slots[i - 1].capacity);
        }
    }
    EXPECT_LE(display->slots[38].data + display->slots[38].capacity, bankMemory.data() + bankMemory.size());
    EXPECT_EQ(display->CountFreeBankSlots(kBankSlotBody), 10);
    EXPECT_EQ(display->CountFreeBankSlots(kBankSlotRim), 20);
    EXPECT_EQ(display->CountFreeBankSlots(kBankSlotTraffic), 8);
    EXPECT_EQ(display->CountFreeBankSlots(kBankSlotInterior), 1);
}

// Each borrowed buffer reads the fill in every byte; memory no slot has handed out yet is left as it
// was (its pages untouched), and a buffer borrowed again keeps what its last user wrote.
TEST_F(CarDisplay, BorrowedBankBuffersReadTheFillAndTheRestStaysUntouched) {
    // The fixture has already started the display, so it is ended, the memory zeroed and the
    // display started again. The zeros then tell untouched memory from filled memory, and the next
    // check shows that Init itself writes nothing there.
    display->Term();
    std::fill(bankMemory.begin(), bankMemory.end(), uint8_t{0});
    ASSERT_TRUE(display->Init(nullptr));
    EXPECT_TRUE(std::all_of(bankMemory.begin(), bankMemory.end(), [](uint8_t b) { return b == 0; }));

    const auto reads = [](const CarBankSlot& s, uint32_t capacity, uint8_t value) {
        return std::all_of(s.buffer, s.buffer + capacity, [value](uint8_t b) { return b == value; });
    };
    const struct {
        int32_t kind;
        uint32_t capacity;
        int32_t index;  // the slot the first borrowing of the kind gets
    } cases[] = {
        {kBankSlotBody, kVehicleBankBodyCapacity, 0},
        {kBankSlotRim, kVehicleBankRimCapacity, 6},
        {kBankSlotTraffic, kVehicleBankTrafficCapacity, 18},
        {kBankSlotInterior, kVehicleBankInteriorCapacity, 38},
    };
    for (const auto& c : cases) {
        CarBankSlot s;
        ASSERT_TRUE(display->BorrowBankSlot(c.kind, &s)) << c.kind;
        // Borrowing picks the lowest free slot of the kind: 0, 6, 18 and 38 are where the kinds
        // first appear in the table.
        ASSERT_EQ(s.buffer, display->slots[c.index].data) << c.kind;
        EXPECT_TRUE(reads(s, c.capacity, kBankFill)) << c.kind;
        // Overwrites one byte of the fill. If the second borrowing filled the buffer again, this
        // byte would be lost and the check on again would fail.
        s.buffer[0] = 0x5A;  // the user's data
        display->ReturnBankSlot(s);
        CarBankSlot again;
        ASSERT_TRUE(display->BorrowBankSlot(c.kind, &again)) << c.kind;
        ASSERT_EQ(again.buffer, s.buffer) << c.kind;
        EXPECT_EQ(again.buffer[0], 0x5A) << c.kind;
        // The next slot (of the kind, but the last) has not been handed out: still as it was.
        if (c.index + 1 < kBankSlotCount) {
            // The guard is needed for the interior case: its slot 38 is the last, and index 39
            // would be past the end.
            EXPECT_EQ(display->slots[c.index + 1].data[0], 0) << c.kind;
        }
        display->ReturnBankSlot(again);
    }
}

// Every scratch buffer of both blocks reads the fill when it is first acquired.
TEST_F(CarDisplay, AcquiredScratchBuffersReadTheFill) {
    const auto filled = [](const uint8_t* p) {
        return std::all_of(p, p + kSharedImageSize, [](uint8_t b) { return b == kSharedFill; });
    };
    // Nothing is given back in the loop, so each pass gets a new buffer from both blocks, and the
    // request after it finds the first block empty.
    for (int32_t i = 0; i < kSharedImageCount; ++i) {
        const uint8_t* a = display->AcquireScratchA();
        const uint8_t* b = display->AcquireScratchB();
        ASSERT_NE(a, nullptr) << i;
        ASSERT_NE(b, nullptr) << i;
        EXPECT_TRUE(filled(a)) << i;
        EXPECT_TRUE(filled(b)) << i;
    }
    EXPECT_EQ(display->AcquireScratchA(), nullptr);
}

// Lending hands out slots 0 to 25 as one piece of memory: six bodies, twelve rims and the eight
// traffic slots. Bodies 26 to 29 stay outside it.
TEST_F(CarDisplay, WhileLentOnlyTheFourOtherBodySlotsCanBeBorrowed) {
    WriteBody("forge_falcon");
    CarBankSlot early;
    ASSERT_TRUE(display->BorrowBankSlot(kBankSlotBody, &early));
    // Loads a bank first so that the check after the return sees a real change of state, not a
    // handle that was idle all along.
    ASSERT_TRUE(early.handle->Load("forge_falcon", false, early.buffer, kVehicleBankBodyCapacity));
    display->ReturnBankSlot(early);
    EXPECT_EQ(early.handle->GetState(), kVehicleBankIdle);  // a returned handle is reset

    size_t size = 0;
    display->LendBankSlots(&size);
    EXPECT_EQ(size, static_cast<size_t>(display->slots[26].data - display->slots[0].data));
    // At least the sum of the 26 capacities; alignment gaps between the slots can make it larger.
    EXPECT_GE(size, 6u * kVehicleBankBodyCapacity + 12u * kVehicleBankRimCapacity + 8u * kVehicleBankTrafficCapacity);
    CarBankSlot s;
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(display->BorrowBankSlot(kBankSlotBody, &s)) << i;
        // Slots 0 to 5 are free but lent, so the search has to skip them and begin at 26.
        EXPECT_EQ(s.handle, &display->handles[26 + i]);
    }
    EXPECT_FALSE(display->BorrowBankSlot(kBankSlotBody, &s));
    // All eight traffic slots lie in the lent range, so not even one can be borrowed.
    EXPECT_FALSE(display->BorrowBankSlot(kBankSlotTraffic, &s));
    display->ReclaimBankSlots();
    EXPECT_TRUE(display->BorrowBankSlot(kBankSlotBody, &s));
    // The four bodies borrowed above are still out. Slot 0 is the lowest free one again as soon as
    // the memory is reclaimed.
    EXPECT_EQ(s.handle, &display->handles[0]);
}

TEST_F(CarDisplay, SharedBlocksRunOutAtTheSeventeenthTrafficModelAndComeBackFilled) {
    WriteBody("Traffic/SUV1");
    CarBankSlot slot;
    // One loaded bank serves all seventeen models. What runs out is the shared block that each
    // model needs for its own copy of the objects.
    ASSERT_TRUE(display->BorrowBankSlot(kBankSlotTraffic, &slot));
    ASSERT_TRUE(slot.handle->Load("Traffic/SUV1", false, slot.buffer, kVehicleBankTrafficCapacity));
    // Models are released through their owner, so each one needs a car state of its own.
    CarState owners[17];
    for (CarState& owner : owners) {
        owner.driveMode = kCarDriveAiTraffic;  // AI traffic binds its banks into shared blocks
    }
    std::vector<VehicleDisplayModel*> models;
    for (int32_t i = 0; i < 16; ++i) {
        VehicleDisplayModel* m = display->CreateTrafficModel(&slot, &owners[i]);
        ASSERT_NE(m, nullptr);
        EXPECT_NE(m->banks[0].objectImage, nullptr) << i;
        models.push_back(m);
    }
    // With no block left the model is still created, but with nothing bound: callers get a valid
    // pointer and have to look at installed, not at null.
    VehicleDisplayModel* last = display->CreateTrafficModel(&slot, &owners[16]);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->banks[0].objectImage, nullptr);
    EXPECT_FALSE(last->banks[0].objectsLoaded);
    EXPECT_FALSE(last->installed);
    EXPECT_EQ(static_cast<TrafficDisplayModel*>(last)->materialArena, nullptr) << "nothing to clone: no buffer taken";
    // Taken before the release, because the model is not to be read afterwards.
    uint8_t* block = models[0]->banks[0].objectImage;
    display->ReleaseModel(&owners[0]);
    EXPECT_TRUE(std::all_of(block, block + kSharedImageSize, [](uint8_t b) { return b == kSharedFill; }));
    // Seventeen were created and one released; the model without a block counts as well.
    EXPECT_EQ(display->trafficCount, 16);
    // Traffic images and AcquireScratchB draw on the same blocks. The first call gets the one just
    // freed, and the second finds the other fifteen still held by models.
    EXPECT_NE(display->AcquireScratchB(), nullptr);  // the freed block
    EXPECT_EQ(display->AcquireScratchB(), nullptr);
    // The first owner's model is already gone. Releasing it again must not lower the count, which
    // has to end at exactly 0.
    for (CarState& owner : owners) {
        display->ReleaseModel(&owner);
    }
    EXPECT_EQ(display->trafficCount, 0);
}

// A boundary case: the memory is exactly kSharedImageSize long, and Give has to fill it up to the
// last byte.
TEST_F(CarDisplay, AnImageOfExactlyOneBlockFits) {
    SharedImageBlocks blocks;
    std::vector<uint8_t> memory(kSharedImageSize, 0);
    // Just block 0 is given memory and marked free, so the first Take returns 0 and the second
    // returns -1 for none left.
    blocks.memory[0] = memory.data();
    blocks.free[0] = 1;
    EXPECT_EQ(blocks.Take(), 0);
    EXPECT_EQ(blocks.Take(), -1);
    // Give is passed the address, not the index, and has to find the block from it; the last Take
    // shows that block 0 is free again.
    blocks.Give(memory.data());
    EXPECT_EQ(memory[kSharedImageSize - 1], kSharedFill);
    EXPECT_EQ(blocks.Take(), 0);
}

TEST_F(CarDisplay, ReleasingThePlayersModelClearsThePlayerModel) {
    CarState car;
    CarBankSlot none;
    VehicleDisplayModel* model = display->CreateCarModel(&none, &none, &none, &none, &car);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->installed, 0);  // no body bank: the model binds nothing
    car.displayModel = model;
    EnvMap maps;
    // The manager is a global pointer to a local object, so it is set back to null before the test
    // ends.
    SetEnvMapManager(&maps);
    display->SetPlayerModel(model);
    // Becoming the player's model does two things: it turns on the dynamic reflection and
    // registers the model as a sink of the environment maps. The release has to undo the
    // registration.
    EXPECT_EQ(static_cast<DetailedDisplayModel*>(model)->dynamicReflection, 1);
    EXPECT_TRUE(maps.HasSink(static_cast<DetailedDisplayModel*>(model)));
    display->ReleaseModel(&car);
    EXPECT_EQ(display->GetPlayerModel(), nullptr);
    EXPECT_EQ(display->carCount, 0);
    EXPECT_FALSE(maps.HasSink(static_cast<DetailedDisplayModel*>(model))) << "released: no more events";
    SetEnvMapManager(nullptr);
}

// Brightness comes from the wheels' light, is limited by "LUM MAX" and multiplies the weather's
// colours. With wheels at 0.9 and a limit of 0.6, an ambient red of 0.5 would come out as 0.3.
TEST_F(CarDisplay, WheelLightingScalesTheWeatherByTheClampedBrightness) {
    CarState car;
    CarDisplayModel model;
    car.displayModel = &model;
    car.wheelCount = 4;
    const WeatherConfig& blend = GetWeatherService().GetLightingBlend();
    struct Case {
        float wheelRed;
        float lumMax;
        float expected;  // brightness
        bool scaled;
    } cases[] = {
        {0.5f, 1.0f, 0.5f, true},     // a grey of 0.5 under a global factor of 100
        {0.9f, 0.6f, 0.6f, true},     // clamped to "LUM MAX"
        {0.001f, 1.0f, 1.0f, false},  // no wheel lit: the weather's colours unscaled
    };
    for (const Case& c : cases) {
        // Back to the defaults in each round, so that lumMax is the one tuning value that differs
        // between the cases.
        ResetCarDisplayTuning();
        GetCarDisplayTuning().lumMax = c.lumMax;
        for (CarWheelState& w : car.wheels) {
            w = CarWheelState{};
            w.light = qvMathVec{c.wheelRed, 0.0f, 0.0f, 1.0f};
        }
        CarLighting out, second;
        display->ComputeCarLighting(out, &second, car);
        EXPECT_FLOAT_EQ(out.colours[0].x, blend.sunAmbientColor.x * c.expected) << c.wheelRed;
        EXPECT_FLOAT_EQ(out.colours[2].y, blend.sunDiffuseColor.y * c.expected) << c.wheelRed;
        // The fourth component is not scaled: it stays 1 in the main lighting whatever the
        // brightness, and 0.5 in the second.
        EXPECT_FLOAT_EQ(out.colours[1].w, 1.0f);
        EXPECT_FLOAT_EQ(second.colours[0].w, 0.5f);
        // The second light's direction never points upward.
        EXPECT_LE(second.direction.y, 0.0f);
        if (c.scaled) {
            EXPECT_FLOAT_EQ(model.lum, c.expected);
            // With the default reflection factor of 0 the result is the default global environment
            // value of 0.7, whatever the wheels measured.
            EXPECT_FLOAT_EQ(model.measuredEnv, 0.7f);  // reflection factor 0
        }
    }
}

TEST_F(CarDisplay, SampledWheelsTakeTheGroundColourAndWhiteWithout) {
    // Static, so that the hook below can read it without a capture and the test can switch the
    // ground off and on between samples.
    static bool ground = true;
    CarHooks hooks;
    hooks.getGroundColour = [](const qvMathVec&, uint32_t flags, qvMathVec& out) {
        // Flag 1 asks for the second colour, here a green one; other requests get an even grey.
        // The two values tell which query filled light and which filled light2.
        out = flags == 1 ? qvMathVec{0.2f, 0.5f, 0.1f, 1.0f} : qvMathVec{0.3f, 0.3f, 0.3f, 1.0f};
        return ground;
    };
    SetCarHooks(hooks);
    CarState car;
    CarDisplayModel model;
    qvRenderInstanceNode node;
    model.nodes[4].node = model.nodes[5].node = &node;  // the two front wheels' nodes
    car.displayModel = &model;
    car.wheelCount = 2;
    // Lets wheel 0 take the second colour too. Its green of 0.5 is above 1.1 times its red of 0.2,
    // which is 0.22, so the state becomes 2. Wheel 1 has just the grey, where 0.3 is not above
    // 0.33, and stays at 0.
    car.wheels[0].secondChoice = 1;
    car.SampleWheelLighting();
    EXPECT_FLOAT_EQ(car.wheels[0].light.x, 0.3f);
    EXPECT_FLOAT_EQ(car.wheels[0].light2.y, 0.5f);
    EXPECT_EQ(car.wheels[0].lightState, 2);  // green above 1.1 times red
    EXPECT_EQ(car.wheels[1].lightState, 0);
    EXPECT_FLOAT_EQ(car.wheels[2].light.x, 0.0f);  // not in use
    ground = false;
    car.SampleWheelLighting();
    // The hook still writes a colour when it returns false. White here shows that the return value
    // decides and the written colour is dropped.
    EXPECT_FLOAT_EQ(car.wheels[1].light.x, 1.0f);
    ground = true;
    // The ground is on again, so the white that follows can come from nothing but the override.
    car.lightingOverride = 1;
    car.SampleWheelLighting();
    EXPECT_FLOAT_EQ(car.wheels[0].light.x, 1.0f);
}

// A wheel takes the ground colour only if the model has the node for it. Bikes use nodes 4 and 6,
// so a bike with node 5 alone lights neither wheel, while node 5 is the second wheel of a car.
TEST_F(CarDisplay, AMotorbikesWheelsAreItsNodesFourAndSix) {
    CarHooks hooks;
    hooks.getGroundColour = [](const qvMathVec&, uint32_t, qvMathVec& out) {
        out = qvMathVec{0.25f, 0.25f, 0.25f, 1.0f};
        return true;
    };
    SetCarHooks(hooks);
    struct Case {
        int32_t kind;
        int32_t node;  // the one node the model has
        bool first, second;
    } cases[] = {
        {kVehicleModelBike, 4, true, false}, {kVehicleModelBike, 6, false, true}, {kVehicleModelBike, 5, false, false},
        {kVehicleModelCar, 5, false, true},  {kVehicleModelTraffic, 4, true, false},
    };
    for (const Case& c : cases) {
        CarState car;
        VehicleDisplayModel model(c.kind);
        qvRenderInstanceNode node;
        model.nodes[c.node].node = &node;
        car.displayModel = &model;
        car.wheelCount = 2;
        car.SampleWheelLighting();
        // An exact comparison is fine here, since 0.25 has an exact binary form and is handed
        // through unscaled.
        EXPECT_EQ(car.wheels[0].light.x == 0.25f, c.first) << c.kind << " " << c.node;
        EXPECT_EQ(car.wheels[1].light.x == 0.25f, c.second) << c.kind << " " << c.node;
    }
}

// A distance equal to a limit belongs to the nearer level: 251 gives level 0 but 250 gives 1, and
// 21.5 gives 1 but 21 gives 2. Down to 0 the result stays at 4, the last of the five.
TEST_F(CarDisplay, LevelOfDetailIsStrictlyBeyondEachDistance) {
    struct Case {
        float distance;
        int32_t level;
    } cases[] = {{251.0f, 0}, {250.0f, 1}, {21.5f, 1}, {21.0f, 2}, {20.5f, 2}, {15.0f, 3}, {5.0f, 4}, {0.0f, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(VehicleDisplayModel::LodForDistance(c.distance, kCarLodTable, 5), c.level) << c.distance;
    }
    CarState car;
    car.motion.matrices[1].row[3] = qvMathVec{0.0f, 0.0f, 125.0f, 1.0f};
    CarDisplayModel model;
    model.owner = &car;
    GetCarDisplayTuning().lodFactor = 2.0f;  // "LOD FACTOR" scales the distance
    // 125 metres times 2.0 is exactly 250 and still level 1; times 2.1 it is 262.5, beyond the
    // limit, and so level 0.
    EXPECT_EQ(model.ComputeLod(kCarLodTable, 5, qvMathVec{0, 0, 0, 1}, 1.0f), 1);
    GetCarDisplayTuning().lodFactor = 2.1f;
    EXPECT_EQ(model.ComputeLod(kCarLodTable, 5, qvMathVec{0, 0, 0, 1}, 1.0f), 0);
}

TEST_F(CarDisplay, TheFrameCopiesTheWeathersCarFactors) {
    // Set to a value the update has to overwrite. An edit of a weather-driven value lasts until
    // the next Update, while lodFactor keeps what was set.
    GetCarDisplayTuning().globalEnv = 0.0f;
    GetCarDisplayTuning().lodFactor = 3.0f;
    display->Update(0.016f, 0.0f);
    const WeatherConfig& blend = GetWeatherService().GetLightingBlend();
    EXPECT_FLOAT_EQ(GetCarDisplayTuning().globalEnv, blend.carGlobalEnv);
    EXPECT_FLOAT_EQ(GetCarDisplayTuning().lumMax, blend.carLumMax);
    EXPECT_FLOAT_EQ(GetCarDisplayTuning().lodFactor, 3.0f);  // not a weather value
    display->InitMaterialConstants();
    EXPECT_TRUE(display->materialConstantsDirty);
}

}  // namespace

// The vehicle sound service: its pool of 32 instances, the mute mask over the cars' categories, the
// pause of a frozen car, and the car-model banks loaded through the file service: shared by the cars
// of one model, freed once unused, a failed or oversized load given up and tried again later.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../data/TestDataFolder.h"
#include "audio/GSVehicleSound.h"
#include "bankwriter/BankWriter.h"
#include "data/GSFile.h"
#include "soundwriter/VehicleSoundBankWriter.h"

namespace {

// A car as the service sees it through its car link.
struct FakeCar {
    int32_t key = 1;
    bool traffic = false;
    uint32_t categories = kVsCategoryNotTraffic;
    int32_t physics = kVsAudible;
    const char* bank = "Default";
};

const char kCarText[] = R"(
sample Engine engine 100 0.1
channel 0 0 car 1 0 0 1.0 5 300 Engine
)";

class VehicleSoundService : public ::testing::Test {
protected:
    static std::string& Root() { return TestDataFolder::Root(); }

    void SetUp() override {
        ASSERT_TRUE(folder.Start({"Sound/Vehicules"}));
        VehicleSoundCarLink& link = service.carLink;
        link.describe = [](void* car, VehicleSoundCarInfo& info) {
            const FakeCar& c = *static_cast<FakeCar*>(car);
            info = VehicleSoundCarInfo{};
            info.key = c.key;
            info.traffic = c.traffic;
            info.fullCar = !c.traffic;
            snprintf(info.bankName, sizeof info.bankName, "%s", c.bank);
            return true;
        };
        link.categories = [](void* car) { return static_cast<FakeCar*>(car)->categories; };
        link.physicsState = [](void* car) { return static_cast<FakeCar*>(car)->physics; };
        ASSERT_TRUE(service.Init(nullptr));
    }
    void TearDown() override {
        service.Term();
        service.carLink = VehicleSoundCarLink{};
        service.muteMask = 0;
        folder.Stop();
    }
    void WriteBank(const std::string& name, size_t padTo = 0) {
        std::vector<uint8_t> bank;
        std::string error;
        ASSERT_TRUE(BuildVehicleSoundBank(kCarText, false, bank, &error)) << error;
        if (bank.size() < padTo) {
            BankWriter writer;
            std::vector<uint8_t> pad(padTo, 0);
            writer.Add("CarVSTConfig.xmb", bank.data(), bank.size());
            writer.Add("Padding", pad.data(), pad.size());
            ASSERT_TRUE(writer.Build(bank, &error)) << error;
        }
        ASSERT_TRUE(WriteFileBytes(Root() + "Sound/Vehicules/" + name + "_audio.bnk", bank));
    }
    // One service update, then the loads it started are delivered.
    void Update(float dt = 0.1f) {
        service.Update(dt, 0.0f);
        files.WaitPendingLoads();
    }
    int32_t BanksUsed(VehicleSoundBank* pool) {
        int32_t n = 0;
        for (int32_t i = 0; i < kVsCarBankCount; ++i) {
            n += pool[i].used ? 1 : 0;
        }
        return n;
    }

    GSFile& files = GetFileService();
    GSVehicleSound service;
    TestDataFolder folder;
};

TEST_F(VehicleSoundService, TheThirtyThirdCarGetsNoInstance) {
    std::vector<FakeCar> cars(kVsInstancePoolSize + 1);
    std::vector<VehicleSoundInstance*> made;
    for (FakeCar& car : cars) {
        made.push_back(service.CreateInstance(&car));
    }
    for (int32_t i = 0; i < kVsInstancePoolSize; ++i) {
        EXPECT_NE(made[i], nullptr) << i;
    }
    EXPECT_EQ(made.back(), nullptr);
    EXPECT_EQ(service.GetInstanceCount(), kVsInstancePoolSize);
    service.DestroyInstance(made[5]);
    EXPECT_EQ(service.CreateInstance(&cars.back()), service.GetInstance(5)) << "the freed slot is taken again";
}

// Mask 30 holds every category but the player's: only the player's car is heard.
TEST_F(VehicleSoundService, TheMuteMaskSilencesWhatItHoldsWhole) {
    service.muteMask = 30;
    FakeCar player{1, false, kVsCategoryPlayer | kVsCategoryNotTraffic};
    FakeCar traffic{2, true, kVsCategoryTraffic};
    FakeCar other{3, false, kVsCategoryNotTraffic};
    VehicleSoundInstance* heard = service.CreateInstance(&player);
    VehicleSoundInstance* quiet = service.CreateInstance(&traffic);
    VehicleSoundInstance* alsoQuiet = service.CreateInstance(&other);
    ASSERT_TRUE(heard && quiet && alsoQuiet);
    EXPECT_FALSE(heard->model.paused);
    EXPECT_TRUE(quiet->model.paused) << "a traffic car made under the mask starts paused";
    EXPECT_TRUE(alsoQuiet->model.paused);
    service.UpdateInstances();
    EXPECT_FALSE(heard->model.paused);
    EXPECT_TRUE(quiet->model.paused);
    service.muteMask = 0;
    service.UpdateInstances();
    EXPECT_FALSE(quiet->model.paused) << "back once the mask lets it through";
}

TEST_F(VehicleSoundService, AFrozenCarPausesAndComesBack) {
    FakeCar car;
    VehicleSoundInstance* instance = service.CreateInstance(&car);
    ASSERT_NE(instance, nullptr);
    car.physics = kVsFrozen;
    service.UpdateInstances();
    EXPECT_TRUE(instance->model.paused);
    car.physics = kVsNoPhysics;
    service.UpdateInstances();
    EXPECT_TRUE(instance->model.paused) << "a car without physics vehicle is left as it is";
    car.physics = kVsAudible;
    service.UpdateInstances();
    EXPECT_FALSE(instance->model.paused);
}

TEST_F(VehicleSoundService, TwoCarsOfOneModelShareABankFreedAfterBoth) {
    WriteBank("Default");
    FakeCar a;
    FakeCar b;
    VehicleSoundInstance* first = service.CreateInstance(&a);
    VehicleSoundInstance* second = service.CreateInstance(&b);
    Update();
    ASSERT_NE(first->bank, nullptr);
    EXPECT_EQ(first->bank, second->bank);
    EXPECT_EQ(first->bank->references, 2);
    EXPECT_TRUE(first->bank->loaded);
    EXPECT_EQ(BanksUsed(service.GetCarBanks()), 1);
    service.UpdateInstances();
    EXPECT_TRUE(first->configured);
    EXPECT_TRUE(first->model.channels[0].enabled);
    std::string page;
    service.DescribeBanks([](const char* text, void* user) { *static_cast<std::string*>(user) += std::string(text) + "|"; },
                          &page);
    EXPECT_EQ(page, "Brand models|Manufacturer  Model  Version  Instance  Bank name  Bank status|"
                    "      2  Default  Loaded|Traffic models|Manufacturer  Model  Version  Instance  Bank name  Bank status|");
    service.DestroyInstance(first);
    Update();
    EXPECT_EQ(BanksUsed(service.GetCarBanks()), 1) << "the second car still holds it";
    service.DestroyInstance(second);
    EXPECT_EQ(BanksUsed(service.GetCarBanks()), 1) << "freed by the next update";
    Update();
    EXPECT_EQ(BanksUsed(service.GetCarBanks()), 0);
}

// With every car bank slot taken by another model, a ninth model's car stays unbound and asks again each
// update; once a car goes and its bank is freed, the waiting car takes the slot. Eight failed loads give
// their slots up at the next update, so they do not silence the cars that come after.
TEST_F(VehicleSoundService, AFullBankPoolMakesTheInstanceWait) {
    std::vector<std::string> names;
    std::vector<FakeCar> cars(kVsCarBankCount + 1);
    for (int32_t i = 0; i <= kVsCarBankCount; ++i) {
        names.push_back("Model" + std::to_string(i));
        WriteBank(names[i]);
    }
    for (int32_t i = 0; i <= kVsCarBankCount; ++i) {
        cars[i] = FakeCar{i + 1, false, kVsCategoryNotTraffic, kVsAudible, names[i].c_str()};
    }
    std::vector<VehicleSoundInstance*> made;
    for (FakeCar& car : cars) {
        made.push_back(service.CreateInstance(&car));
        ASSERT_NE(made.back(), nullptr);
    }
    Update();
    for (int32_t i = 0; i < kVsCarBankCount; ++i) {
        ASSERT_NE(made[i]->bank, nullptr) << i;
    }
    EXPECT_EQ(made.back()->bank, nullptr) << "no free slot: it waits";
    Update();
    EXPECT_EQ(made.back()->bank, nullptr) << "still waiting";
    service.DestroyInstance(made[3]);
    Update();  // frees the unused bank
    Update();  // the waiting car takes the slot
    ASSERT_NE(made.back()->bank, nullptr);
    EXPECT_STREQ(made.back()->bank->name, names.back().c_str());
    EXPECT_TRUE(made.back()->bank->loaded);
    for (int32_t i = 0; i <= kVsCarBankCount; ++i) {
        if (i != 3) {
            service.DestroyInstance(made[i]);
        }
    }
    Update();
    EXPECT_EQ(BanksUsed(service.GetCarBanks()), 0);

    std::vector<FakeCar> lost(kVsCarBankCount);
    std::vector<std::string> missing;
    for (int32_t i = 0; i < kVsCarBankCount; ++i) {
        missing.push_back("Missing" + std::to_string(i));
    }
    for (int32_t i = 0; i < kVsCarBankCount; ++i) {
        lost[i] = FakeCar{100 + i, false, kVsCategoryNotTraffic, kVsAudible, missing[i].c_str()};
        ASSERT_NE(service.CreateInstance(&lost[i]), nullptr);
    }
    FakeCar later{50, false, kVsCategoryNotTraffic, kVsAudible, names[0].c_str()};
    VehicleSoundInstance* heard = service.CreateInstance(&later);
    ASSERT_NE(heard, nullptr);
    Update();
    ASSERT_NE(heard->bank, nullptr) << "a car after eight failed loads is heard";
    EXPECT_TRUE(heard->bank->loaded);
    Update(10.0f);  // the eight models are asked for again: their loads fail again and free the slots
    EXPECT_EQ(BanksUsed(service.GetCarBanks()), 1);
}

// A bank that cannot load (missing, or larger than its pool's buffer) frees its slot at the next update
// and its model is tried again no sooner than 10 s later.
TEST_F(VehicleSoundService, AFailedLoadIsGivenUpAndTriedAgainLater) {
    WriteBank("Huge", kVsTrafficBankBytes + 1024);
    FakeCar missing{1, false, kVsCategoryNotTraffic, kVsAudible, "Nowhere"};
    FakeCar huge{2, true, kVsCategoryTraffic, kVsAudible, "Huge"};
    VehicleSoundInstance* lost = service.CreateInstance(&missing);
    VehicleSoundInstance* big = service.CreateInstance(&huge);
    Update();
    EXPECT_EQ(lost->bank, nullptr);
    EXPECT_EQ(big->bank, nullptr) << "the file is larger than a traffic bank's 384 KiB";
    EXPECT_EQ(BanksUsed(service.GetCarBanks()), 0) << "the slot is free for other models";
    EXPECT_EQ(BanksUsed(service.GetTrafficBanks()), 0);
    WriteBank("Nowhere");
    Update(5.0f);
    EXPECT_EQ(lost->bank, nullptr) << "not asked for again within 10 s";
    Update(5.0f);  // 10 s on: the load starts again
    ASSERT_NE(lost->bank, nullptr) << "tried again and loaded";
    EXPECT_TRUE(lost->bank->loaded);
    EXPECT_EQ(big->bank, nullptr) << "still too large";
    service.DestroyInstance(lost);
    WriteBank("Nowhere", kVsCarBankBytes + 1024);
    FakeCar again{1, false, kVsCategoryNotTraffic, kVsAudible, "Nowhere"};
    lost = service.CreateInstance(&again);
    Update(0.1f);  // the loaded bank is taken again: it is still in the pool
    ASSERT_NE(lost->bank, nullptr);
    service.DestroyInstance(lost);
    Update(0.1f);
    Update(0.1f);
    EXPECT_EQ(BanksUsed(service.GetCarBanks()), 0) << "freed, and the larger file is refused";
    lost = service.CreateInstance(&again);
    Update(0.1f);
    EXPECT_EQ(lost->bank, nullptr);

    // A file that loads but is no bank: the car is bound while it loads, then let go and the slot freed.
    ASSERT_TRUE(WriteFileBytes(Root() + "Sound/Vehicules/Broken_audio.bnk", std::vector<uint8_t>(4096, 0x5A)));
    FakeCar broken{7, false, kVsCategoryNotTraffic, kVsAudible, "Broken"};
    VehicleSoundInstance* unheard = service.CreateInstance(&broken);
    Update(0.1f);
    Update(0.1f);
    EXPECT_EQ(unheard->bank, nullptr) << "let go once its load failed";
    EXPECT_EQ(BanksUsed(service.GetCarBanks()), 0);
    service.UpdateInstances();
    EXPECT_FALSE(unheard->configured);
}

}  // namespace

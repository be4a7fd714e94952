// The vehicle sound service: its pool of 32 instances, the mute mask over the cars' categories, the
// pause of a frozen car, and the car-model banks loaded through the file service: shared by the cars
// of one model, freed once unused, a failed or oversized load given up and tried again later.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
    static std::string& Root() {
        static std::string root;
        return root;
    }
    static const char* ProvideRoot() { return Root().c_str(); }

    void SetUp() override {
        const char* home = getenv("XDG_DATA_HOME");
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        base = std::string(home && home[0] ? home : "testhome") + "/data/" + info->test_suite_name() + "." + info->name();
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base + "/Data/Sound/Vehicules");
        Root() = base + "/Data/";
        GSFileHooks hooks;
        hooks.dataRoot = &ProvideRoot;
        GSFile::SetHooks(hooks);
        ASSERT_TRUE(files.Init(nullptr));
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
        files.WaitPendingLoads();
        files.Term();
        GSFile::SetHooks(GSFileHooks{});
        std::filesystem::remove_all(base);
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
    std::string base;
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

// A bank that cannot load (missing, or larger than its pool's buffer) frees its slot and is tried again
// no sooner than 10 s later; eight of them do not silence the cars that come after.
TEST_F(VehicleSoundService, AFailedLoadIsGivenUpAndTriedAgainLater) {
    WriteBank("Huge", kVsTrafficBankBytes + 1024);
    FakeCar missing{1, false, kVsCategoryNotTraffic, kVsAudible, "Nowhere"};
    FakeCar huge{2, true, kVsCategoryTraffic, kVsAudible, "Huge"};
    VehicleSoundInstance* lost = service.CreateInstance(&missing);
    VehicleSoundInstance* big = service.CreateInstance(&huge);
    Update();
    EXPECT_EQ(lost->bank, nullptr);
    EXPECT_EQ(big->bank, nullptr) << "the file is larger than a traffic bank's 384 KiB";
    Update(5.0f);
    EXPECT_EQ(BanksUsed(service.GetCarBanks()), 1) << "held for the retry delay";
    EXPECT_EQ(BanksUsed(service.GetTrafficBanks()), 1);
    Update(5.0f);  // 10 s on: both slots free, the loads start again
    Update(0.1f);
    EXPECT_EQ(lost->bank, nullptr);
    WriteBank("Nowhere");
    Update(10.0f);
    Update(0.1f);
    ASSERT_NE(lost->bank, nullptr) << "tried again and loaded";
    EXPECT_TRUE(lost->bank->loaded);
}

}  // namespace

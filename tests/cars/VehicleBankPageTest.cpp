// The vehicle banks page of the debug menu over the car-state service's pool of bank sets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../render/DebugTextRecorder.h"
#include "CarsTestSupport.h"
#include "cars/VehicleBankPage.h"
#include "qvDebug/qvDebug.h"

namespace {

using namespace cars_test;

// Runs the page against a real pool of car sets and checks the text it draws. The library's text
// callback appends to a recorder shared by the whole process, so it is emptied before the page is
// drawn and the lines come back as plain strings. Tests fill the pool first, print, then release
// each set and hand it back.
class VehicleBankPage : public CarWorld {
protected:
    void SetUp() override {
        CarWorld::SetUp();
        DebugTextLines().clear();
        library.textCallback = &RecordDebugText;
    }
    std::vector<std::string> Print() {
        DebugTextLines().clear();
        VehicleBankPagePrint(handle, service->pool);
        std::vector<std::string> texts;
        for (const DebugTextLine& line : DebugTextLines()) {
            texts.push_back(line.text);
        }
        return texts;
    }
    static bool Has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

    qvDebug library;
    // The handle is a pointer to a pointer to the menu, so this word must be declared before it
    // and live as long.
    qvDebugMenu* menuWord = &library.menu;
    qvDebugHandle handle = &menuWord;
};

TEST_F(VehicleBankPage, ListsBrandAndTrafficSetsWithTheirBanks) {
    WriteSampleCarBanks();
    WriteBody("Traffic/TR_Van");
    CarResourcesPool& pool = service->pool;
    CarResources* car = pool.Acquire();
    CarResources* traffic = pool.Acquire();
    ASSERT_TRUE(car->Load(kSampleCar, -1, 1, 0, false, 0, false));
    ASSERT_TRUE(traffic->Load(kSampleTraffic, -1, -1, 0, false, 0, false));
    car->referenceCount = 2;
    const std::vector<std::string> lines = Print();
    // Column headings, brand heading, one car, traffic heading, one traffic set; the indexing
    // below relies on this count.
    ASSERT_EQ(lines.size(), 5u);
    for (const char* heading : {"Manufacturer", "Model", "Version", "Instance", "Bank name", "Bank status"}) {
        EXPECT_TRUE(Has(lines[0], heading)) << heading;
    }
    EXPECT_EQ(lines[1], "Brand models");
    EXPECT_TRUE(Has(lines[2], "forge_falcon")) << lines[2];
    // The reference count set above; the spaces keep a 2 inside a longer number or name from
    // matching.
    EXPECT_TRUE(Has(lines[2], " 2 ")) << lines[2];
    EXPECT_TRUE(Has(lines[2], "Loaded")) << lines[2];
    const GDatabaseCarSummary* summary = GetDatabaseService().FindRecord(kSampleCar);
    // Null must stop the test here, since Has builds a std::string from the pointer.
    ASSERT_NE(summary, nullptr);
    ASSERT_NE(summary->brandName, nullptr);
    EXPECT_TRUE(Has(lines[2], summary->brandName)) << lines[2];
    const char* model = GetDatabaseService().GetModelText(GetDatabaseService().FindVehicle(kSampleCar));
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(Has(lines[2], model)) << lines[2];
    EXPECT_EQ(lines[3], "Traffic models");
    EXPECT_TRUE(Has(lines[4], "Traffic/TR_Van")) << lines[4];
    car->referenceCount = 0;
    car->Release();
    traffic->Release();
    pool.Release(car);
    pool.Release(traffic);
}

TEST_F(VehicleBankPage, ASetStillLoadingIsNotLoaded) {
    WriteSampleCarBanks();
    CarResources* car = service->pool.Acquire();
    ASSERT_TRUE(car->Load(kSampleCar, -1, -1, 0, true, 0, false));
    const std::vector<std::string> lines = Print();
    // The traffic heading is printed even with no traffic set, hence four lines.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(Has(lines[2], "Not loaded")) << lines[2];
    files.WaitPendingLoads();
    car->PollLoaded();
    // The search is case-sensitive, so "Not loaded" would not satisfy this.
    EXPECT_TRUE(Has(Print()[2], "Loaded"));
    EXPECT_FALSE(Has(Print()[2], "Not loaded"));
    car->Release();
    service->pool.Release(car);
}

}  // namespace

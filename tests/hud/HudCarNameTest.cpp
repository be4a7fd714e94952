// The name of the player's car: each new car of the database is named once and sends one "CARSELECT"
// statistic; the same car again, a car the database does not know, a car shown with another model
// than its own and no car change nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../data/DataTestSupport.h"
#include "cars/CarState.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "hud/Hud.h"
#include "online/CSysMessageMgr.h"

namespace {

struct CarSelectStat {
    std::string section;
    std::string event;
    uint16_t status;
    uint32_t count;
};
std::vector<CarSelectStat> g_carSelectStats;

void RecordCarSelectStat(const char* section, const char* event, uint16_t status, uint32_t count) {
    g_carSelectStats.push_back({section ? section : "", event ? event : "", status, count});
}

class HudCarNameTest : public FileServiceTest {
protected:
    void SetUp() override {
        FileServiceTest::SetUp();
        DatabaseWriter writer;
        std::string error;
        ASSERT_TRUE(LoadDatabaseSources(std::string(MRV_SAMPLE_SOURCES) + "/database", writer, nullptr, &error))
            << error;
        std::filesystem::create_directories(DataRoot() + "DataBase");
        ASSERT_TRUE(writer.WriteFolder(DataRoot() + "DataBase", &error)) << error;
        ASSERT_TRUE(GetDatabaseService().Init(nullptr));
        g_carSelectStats.clear();
        CSysMessageMgr::observer = &RecordCarSelectStat;
    }
    void TearDown() override {
        CSysMessageMgr::observer = nullptr;
        g_carSelectStats.clear();
        GetDatabaseService().Term();
        FileServiceTest::TearDown();
    }
};

TEST_F(HudCarNameTest, EachNewCarIsNamedOnceWithOneStatistic) {
    int32_t substitute = 0;  // stands for a model shown in place of the car's own
    CarState falcon, strada, again, unknown, overridden;
    falcon.carId = 101;
    strada.carId = 201;
    again.carId = 201;
    unknown.carId = 4242;
    overridden.carId = 103;
    overridden.overrideModel = &substitute;
    ASSERT_NE(GetDatabaseService().FindVehicle(103), nullptr) << "the overridden car must be one the database knows";

    struct Case {
        const CarState* car;
        const char* name;       // the statistic's text; null when none is sent
        const CarState* shown;  // the HUD's current car afterwards
    };
    const Case cases[] = {
        {&falcon, "Forge Falcon", &falcon},
        {&strada, "Vega Strada", &strada},
        {&again, nullptr, &strada},
        {&unknown, nullptr, &strada},
        {&overridden, nullptr, &strada},
        {nullptr, nullptr, &strada},
    };
    Hud hud;
    for (const Case& c : cases) {
        const int32_t id = c.car ? c.car->carId : -1;
        g_carSelectStats.clear();
        hud.ShowCarName(c.car);
        if (c.name) {
            ASSERT_EQ(g_carSelectStats.size(), 1u) << id;
            EXPECT_EQ(g_carSelectStats[0].section, "CARSELECT") << id;
            EXPECT_EQ(g_carSelectStats[0].event, c.name) << id;
            EXPECT_EQ(g_carSelectStats[0].status, 200) << id;
            EXPECT_EQ(g_carSelectStats[0].count, 1u) << id;
        } else {
            EXPECT_TRUE(g_carSelectStats.empty()) << id;
        }
        EXPECT_EQ(hud.currentCar, c.shown) << id;
    }
}

}  // namespace

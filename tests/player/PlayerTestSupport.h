#pragma once
// The sample database under a data folder of the test's own, loaded into the database service for
// the garage and new-game tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../data/DataTestSupport.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "qvRender/qvRenderHash.h"

namespace player_test {

inline const std::filesystem::path kSampleDatabase =
    std::filesystem::path(MRV_SAMPLE_SOURCES) / "database";

class SampleDatabaseTest : public FileServiceTest {
protected:
    void SetUp() override {
        FileServiceTest::SetUp();
        DatabaseWriter writer;
        std::string error;
        ASSERT_TRUE(LoadDatabaseSources(SourceFolder(), writer, nullptr, &error)) << error;
        std::filesystem::create_directories(DataRoot() + "DataBase");
        ASSERT_TRUE(writer.WriteFolder(DataRoot() + "DataBase", &error)) << error;
        ASSERT_TRUE(GetDatabaseService().Init(nullptr));
        ASSERT_TRUE(GetDatabaseService().IsLoaded());
    }
    void TearDown() override {
        GetDatabaseService().Term();
        FileServiceTest::TearDown();
    }
    static uint64_t HouseKey(const char* name) { return qvRenderHashName(name); }
    // The database sources the test loads.
    virtual std::string SourceFolder() { return kSampleDatabase.string(); }
};

// The sample houses and their places.
constexpr const char* kBeachHouse = "Beach house";  // 2 places
constexpr const char* kHillVilla = "Hill villa";    // 4 places
constexpr const char* kStartHouse = "EPH_L3A_F";    // 4 places

}  // namespace player_test

#include "player/GServicePlayerData.h"
#include "player/MngAchievements.h"

namespace player_test {

// An achievement of the manager reached by any report of the garage events: it tells whether such
// a report was made. The list is enabled and the running mode is one that evaluates; the hooks are
// the caller's, with the running mode added.
class AchievementProbe {
public:
    AchievementProbe(MngAchievements& manager, GPlayerDataHooks hooks) {
        hooks.currentMode = [] { return kModeFreeRide; };
        GServicePlayerData::SetHooks(hooks);
        std::unique_ptr<CAchievement> a = CreateAchievement(60036935);  // "never": reached with nothing required
        a->owner = &manager;
        a->required = 0;
        probe = a.get();
        manager.achievements.push_back(std::move(a));
        manager.enabled = true;
        manager.loaded = true;
    }
    // Whether a report reached the probe since the last call.
    bool Reported() {
        const bool reported = !probe->pending;
        probe->pending = true;
        return reported;
    }

private:
    CAchievement* probe = nullptr;
};

}  // namespace player_test

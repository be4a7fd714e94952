#pragma once
// The sample island built once per test program from sample/island, in a folder of its own that the
// tests only read (the drive adds the database beside it), and its parsed sources.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bankwriter/BankWriter.h"
#include "WorldTestSupport.h"
#include "islandbuilder/IslandBuilder.h"
#include "physics/GServicePhysics.h"
#include "qvRender/qvRenderHash.h"
#include "world/CSpot.h"
#include "world/GServiceWorld.h"
#include "world/Heightmap.h"
#include "world/StreamedTerrain.h"

#ifndef MRV_ISLAND_SOURCES
#error "MRV_ISLAND_SOURCES names the island's source folder"
#endif

namespace island_test {

inline std::string TestHome() {
    const char* home = getenv("XDG_DATA_HOME");
    return std::string(home && home[0] ? home : "testhome");
}

// The island built once per run of the program, in a folder of its own (the tests only read it), removed
// when the program ends.
struct IslandFolder {
    std::string root;
    ~IslandFolder() {
        std::error_code ignored;
        if (!root.empty()) {
            std::filesystem::remove_all(std::filesystem::path(root).parent_path().parent_path(), ignored);
        }
    }
};

inline const std::string& IslandRoot() {
    static IslandFolder built;
    std::string& root = built.root;
    if (root.empty()) {
        // In the run's scratch folder: a test may point the per-user folder at one of its own for a while.
        const std::string folder =
            std::filesystem::temp_directory_path().string() + "/island-" + std::to_string(getpid()) + "/Data/";
        std::filesystem::remove_all(folder);
        std::string error;
        std::vector<IslandFile> files;
        if (BuildIsland(MRV_ISLAND_SOURCES, folder, &files, &error)) {
            root = folder;
        } else {
            ADD_FAILURE() << error;
        }
    }
    return root;
}

inline const IslandSources& Sources() {
    static IslandSources sources;
    static bool read = false;
    if (!read) {
        std::string error;
        read = ReadIslandSources(MRV_ISLAND_SOURCES, sources, &error);
        EXPECT_TRUE(read) << error;
    }
    return sources;
}

// The id the island gives a spot: the summed hashcode of its database name for a house, else the id
// of its own name.
inline uint64_t SpotIdOfSource(const IslandSources::SpotSource& s) {
    return s.keyName.empty() ? CSpot::MakeId(s.name.c_str())
                             : qvRenderHashSum(s.keyName.data(), static_cast<int32_t>(s.keyName.size()));
}

}  // namespace island_test

// The world service on the island: the real terrain of every piece and the physics ground of the sectors.
class IslandWorldTest : public WorldStreamingTest {
protected:
    void SetUp() override {
        WorldStreamingTest::SetUp();
        ASSERT_FALSE(island_test::IslandRoot().empty());
        DataRoot() = island_test::IslandRoot();
        snprintf(settings.levelName, sizeof settings.levelName, "%s", island_test::Sources().level.c_str());
        figures = WorldMachineFigures{64, 256};  // a small machine: the half-size common bank
        GServiceWorld::failWorldAllocation = false;
        render = std::make_unique<NullRenderLibrary>();
        ASSERT_TRUE(render->ready);
        qvRenderGetLibrary().config.nameHash = true;  // the game's name keys, as the island is written
        SetWorldHeightmapFactory(&MakeStreamedTerrain);
        ResetGround();
    }
    void TearDown() override {
        service.Term();
        service.acceptPositions = 1;
        service.defaultStartPosition = qvMathVec{0, 0, 0, 1};
        WorldStreamingTest::TearDown();
        qvRenderGetLibrary().config.nameHash = false;
        render.reset();
        ResetGround();
    }
    static void ResetGround() {
        GetHeightmapTerrain().Clear();
        GetPhysicsService().terrainWorld = nullptr;
        GetPhysicsService().heightfieldQueue.counts[0] = 0;
        GetPhysicsService().heightfieldQueue.counts[1] = 0;
    }
    void StartService(const qvMathVec& start) {
        service.defaultStartPosition = start;
        app = std::make_unique<WorldJobApplication>();
        ASSERT_TRUE(service.Init(app.get()));
        service.EnsureStreamingStarted();
        GetFileService().WaitPendingLoads();
    }
    GServiceWorld& service = GetWorldService();
    std::unique_ptr<NullRenderLibrary> render;
};


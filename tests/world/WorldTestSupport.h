#pragma once
// Fixtures of the streamed world's tests: a terrain that installs from a (4, 0) entry holding its
// ground height and colour, a generated level in a data folder of its own, and an application whose
// worker runs the install jobs one frame at a time.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "../data/DataTestSupport.h"
#include "data/GSBankFile.h"
#include "frame/GApplication.h"
#include "frame/GSConfigSettings.h"
#include "gfx/GfxDeviceNull.h"
#include "heightmapbank/HeightmapBankWriter.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "nullrender/NullRenderLibrary.h"
#include "world/CWorldPosTracker.h"
#include "world/World.h"
#include "world/WorldHeightmap.h"
#include "world/WorldLevel.h"
#include "worldbankwriter/WorldBankWriter.h"

// Ground of a test terrain: height, then red, green and blue.
class TestHeightmap : public WorldHeightmap {
public:
    void SetSource(const char*, float, float, float ox, float oz, float c, int32_t) override {
        originX = ox;
        originZ = oz;
        cell = c;
    }
    bool Install(GSBankFile& bank, const qvMathVec&, float ox, float oz, float c) override {
        uint32_t size = 0;
        const uint8_t* d = bank.FindFirst(4, 0, &size);
        if (d == nullptr || size < 16) {
            return false;
        }
        std::memcpy(ground, d, sizeof ground);
        originX = ox;
        originZ = oz;
        cell = c;
        std::memset(tiles, 1, sizeof tiles);
        installed = true;
        return true;
    }
    void Uninstall() override { installed = false; }
    bool IsInstalled() const override { return installed; }
    float GetHeight(const qvMathVec&) const override { return ground[0]; }
    qvMathVec SampleColour(uint32_t, const qvMathVec&) const override {
        return qvMathVec{ground[1], ground[2], ground[3], 1.0f};
    }
    void Rebase(const qvMathVec& o) override { rebasedTo = o; }
    qvMathVec GetCorner(int32_t i) const override {
        const float side = cell * 256.0f;
        return qvMathVec{originX + ((i & 1) ? side : 0.0f), 0.0f, originZ + ((i & 2) ? side : 0.0f), 1.0f};
    }
    WorldTileGrid TileLevels() override { return WorldTileGrid{tiles, 18, 16, 16}; }
    float GetLodFactor(int32_t i) const override { return i == 0 || i == 1 ? lodFactors[i] : 0.0f; }
    void SetLodFactor(int32_t i, float factor) override {
        if (i == 0 || i == 1) {
            lodFactors[i] = factor;
        }
    }

    bool installed = false;
    float ground[4] = {};
    float originX = 0.0f, originZ = 0.0f, cell = 3.0f;
    qvMathVec rebasedTo{};
    uint8_t tiles[18 * 18] = {};
    float lodFactors[2] = {0.00005f, 0.00005f};
};

inline std::unique_ptr<WorldHeightmap> MakeTestHeightmap(uint32_t) { return std::make_unique<TestHeightmap>(); }

// The ground of each piece: height 1 + x / 768 for sectors, 0 elsewhere; colour (1, 0.5, 0).
inline std::vector<WorldBankEntry> TestHeightmapEntries(uint32_t kind, float x, float) {
    const float ground[4] = {kind == 1 ? 1.0f + x / 768.0f : 0.0f, 1.0f, 0.5f, 0.0f};
    ByteBuffer data(16);
    std::memcpy(data.data(), ground, 16);
    return {{4, 0, "Terrain.hmp", data}};
}

// Real terrain of each piece, written by the heightmap bank writer: sectors flat at 1 + x / 768, areas and
// the world flat at 0 on coarser grids. A sector's ground mesh of 16 x 16 tiles of 16 cells would not fit
// its arena: its tiles hold 12 cells of 3, so its ground covers the first kTerrainGroundReach units of
// each side.
constexpr float kTerrainGroundReach = 576.0f;
inline std::vector<WorldBankEntry> TerrainHeightmapEntries(uint32_t kind, float x, float) {
    HeightmapBankDesc desc;
    if (kind == 1) {
        desc.level = 1.0f + x / 768.0f;
        desc.cellsPerTile = 12;
    } else {
        desc.placement = kind == 2 ? "AREA HEIGHTMAP" : "WORLD HEIGHTMAP";
        desc.cellSize = kind == 2 ? 24.0f : 264.0f;
        desc.cellsPerTile = 4;
    }
    std::vector<HeightmapEntry> entries;
    std::string error;
    EXPECT_TRUE(HeightmapBankEntries(desc, "Terrain\\", entries, &error)) << error;
    std::vector<WorldBankEntry> out;
    for (HeightmapEntry& e : entries) {
        out.push_back({kHeightmapBankKind, e.type, e.name, std::move(e.data)});
    }
    return out;
}

class WorldJobApplication : public GApplication {
public:
    WorldJobApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
    // One frame's worth of worker: the next queued job, waited for.
    void Frame() {
        DispatchJob();
        while (!IsWorkerIdle()) {
        }
    }
};

class WorldStreamingTest : public FileServiceTest {
protected:
    void SetUp() override {
        FileServiceTest::SetUp();
        settings = GSConfigSettings{};
        SetWorldConfigSettings(&settings);
        figures = WorldMachineFigures{1024, 4096};
        SetWorldMachineFigures(&figures);
        SetWorldHeightmapFactory(&MakeTestHeightmap);
        savedListeners = GetWorldOriginListeners();
        GetWorldOriginListeners() = CWorldOriginListenerTable{};
        GetWorldPosTracker().Init(nullptr);
        World::interiorSceneLoaded = nullptr;
        interiorLoaded() = false;
    }
    void TearDown() override {
        world.reset();
        app.reset();
        GetWorldPosTracker().Term();
        GetWorldPosTracker().enabled = 0;
        GetWorldOriginListeners() = savedListeners;
        SetWorldHeightmapFactory(nullptr);
        SetWorldMachineFigures(nullptr);
        SetWorldConfigSettings(nullptr);
        World::interiorSceneLoaded = nullptr;
        FileServiceTest::TearDown();
    }
    static bool& interiorLoaded() {
        static bool flag = false;
        return flag;
    }
    void WriteLevel(GeneratedLevelSpec spec) {
        spec.dataRoot = DataRoot();
        if (spec.heightmapEntries == nullptr) {
            spec.heightmapEntries = &TestHeightmapEntries;
        }
        std::string error;
        ASSERT_TRUE(WriteGeneratedLevel(spec, &error)) << error;
    }
    void MakeWorld() {
        app = std::make_unique<WorldJobApplication>();
        world = std::make_unique<World>(9, 11, 8, 8);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            files.Update(0.0f, 0.0f);
            app->Frame();
        }
    }

    // Every pending read delivered and every queued install run.
    void Settle() {
        files.WaitPendingLoads();
        while (app->jobCount > 0) {
            app->Frame();
        }
    }

    GSConfigSettings settings;
    WorldMachineFigures figures;
    CWorldOriginListenerTable savedListeners;
    std::unique_ptr<WorldJobApplication> app;
    std::unique_ptr<World> world;
};

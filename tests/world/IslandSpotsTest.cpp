// The sample island's spots in the running world: the level's spot table answers them by name, and
// driving towards the shop streams its bank on the worker with its logo.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "IslandTestSupport.h"
#include "islandbuilder/IslandBuilder.h"
#include "world/CSpot.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/MngMapScreens.h"
#include "world/MngSpots.h"
#include "world/Spot.h"
#include "world/World.h"
#include "world/WorldLevel.h"

namespace {

using IslandSpotsTest = IslandWorldTest;

const IslandSources::SpotSource* SourceOf(const char* name) {
    for (const IslandSources::SpotSource& s : island_test::Sources().spots) {
        if (s.name == name) {
            return &s;
        }
    }
    return nullptr;
}

const Spot* LoadedSpot(World& world, const char* name) {
    for (const std::unique_ptr<Spot>& s : world.spots->slots) {
        if (s->key != nullptr && CSpotDataRecord(s->key).Id() == CSpot::MakeId(name)) {
            return s.get();
        }
    }
    return nullptr;
}

TEST_F(IslandSpotsTest, DrivingTowardsTheShopStreamsItsBankAndLogo) {
    const IslandSources::SpotSource* shop = SourceOf("SHOP_1");
    ASSERT_NE(shop, nullptr);
    // Along the loop's west side, northwards from 1.2 km south of the shop.
    const float west = island_test::Sources().roads[0].corners[1].x;
    qvMathVec car{west + 5.25f, 0.0f, shop->z - 1200.0f, 1.0f};
    StartService(car);
    World* world = service.GetWorld();
    ASSERT_NE(world, nullptr);
    // A house is known by the hashcode of its database name, the other spots by their names.
    for (const IslandSources::SpotSource& s : island_test::Sources().spots) {
        const CSpot* spot = CSpotTable::Find(island_test::SpotIdOfSource(s));
        ASSERT_NE(spot, nullptr) << s.name;
        EXPECT_EQ(spot->type, s.type);
        EXPECT_STREQ(spot->bankName, s.name.c_str());
    }
    const IslandSources::SpotSource* house = SourceOf("HOUSE_1");
    ASSERT_NE(house, nullptr);
    EXPECT_EQ(house->keyName, "EPH_L3A_F");
    service.SetSpotStreamingFlags();  // as the open-world mode does when it starts
    service.FollowStreamingPosition(&car);
    const Spot* loaded = nullptr;
    for (int32_t frame = 0; frame < 80 && loaded == nullptr; ++frame) {
        car.z = std::min(shop->z, car.z + 24.0f);
        GetWorldPosTracker().Update(0.0f, 0.0f);
        service.Update(0.02f, 0.02f * static_cast<float>(frame));
        files.WaitPendingLoads();
        app->Frame();
        const Spot* s = LoadedSpot(*world, "SHOP_1");
        if (s != nullptr && s->state.load() == kSpotReady) {
            loaded = s;
        }
    }
    ASSERT_NE(loaded, nullptr) << "the shop's bank never streamed in";
    EXPECT_EQ(loaded->logoCount, shop->logos);
    ASSERT_NE(loaded->owner, nullptr);
    EXPECT_TRUE(loaded->owner->IsInstalled());
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    EXPECT_FLOAT_EQ(loaded->logos[0]->matrix[3].x, loaded->owner->sectorOrigin.x - origin.x);
    EXPECT_EQ(LoadedSpot(*world, "RACE_01"), nullptr) << "challenges never stream";
    service.FollowStreamingPosition(nullptr);

    // The shop's entry on the map stands on the highest ground of the square around it.
    MngSpots screen;
    ASSERT_NE(world->level->heightmap->GetTerrainMap(), nullptr) << "the world terrain the heights come from";
    screen.BuildEntries();
    const IslandTerrain terrain(island_test::Sources());
    bool sawShop = false;
    for (const SpotScreenEntry& e : screen.entries) {
        if (e.spot != nullptr && e.spot->id == CSpot::MakeId("SHOP_1")) {
            sawShop = true;
            EXPECT_GE(e.position.y, terrain.Height(shop->x, shop->z) - 0.5f);
            EXPECT_LT(e.position.y, 1000.0f);
            EXPECT_EQ(e.cell[0], 1);
            EXPECT_EQ(e.cell[1], 1);
        }
    }
    EXPECT_TRUE(sawShop);
    // The shop's picture for the spots screen, named by its bank and cell.
    MngMapScreens screens;
    ASSERT_TRUE(screens.Init());
    const CSpot* spot = CSpotTable::FindByName("SHOP_1");
    ASSERT_NE(spot, nullptr);
    char name[64];
    MngSpots::FormatSpotPictureName(*spot, name, sizeof name);
    EXPECT_STREQ(name, "SHOP_1_1123");  // area (1, 1), sector (2, 3)
    ASSERT_TRUE(screen.RequestSpotPicture(*spot, screens));
    files.WaitPendingLoads();
    app->Frame();
    EXPECT_EQ(screens.state.load(), kMapScreenInstalled);
    EXPECT_NE(screens.GetImage(), nullptr);
    EXPECT_EQ(screen.pictureFailed, 0);
    // A spot without a picture shows the placeholder.
    static std::string bound;
    SpotScreenHooks hooks;
    hooks.bindPicture = [](const char* picture) { bound = picture; };
    SetSpotScreenHooks(hooks);
    CSpot unknown = *spot;
    std::snprintf(unknown.bankName, sizeof unknown.bankName, "NOPIC");
    EXPECT_FALSE(screen.RequestSpotPicture(unknown, screens));
    EXPECT_EQ(screen.pictureFailed, 1);
    EXPECT_EQ(bound, "undf");
    EXPECT_EQ(screens.state.load(), kMapScreenNone);
    SetSpotScreenHooks(SpotScreenHooks{});
    screens.Term();
}

}  // namespace

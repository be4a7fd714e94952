// Sectors, areas and their rings streaming over a generated level: loads on the file loader,
// installs on the worker, the ring's moves, the world's first refreshes and the world service.

#include "WorldTestSupport.h"

#include <cstring>
#include <set>

#include "../support/TestLog.h"
#include "audio/GSAmbiance.h"
#include "frame/GGameLibrary.h"
#include "islandbuilder/IslandBuilder.h"
#include "physics/GServicePhysics.h"
#include "physics/SectorPhysicsEntries.h"
#include "physpackwriter/PhysPackWriter.h"
#include "scenaric/MngActor.h"
#include "qvMath/qvMathMatrix.h"
#include "world/Area.h"
#include "world/GServiceWorld.h"
#include "world/MngWorld.h"
#include "world/Sector.h"
#include "world/StreamedTerrain.h"

namespace {

// Area (0, 0) and (1, 0); the sectors of columns 0 to 3 of rows 0 to 2 of area (0, 0).
GeneratedLevelSpec SmallLevel() {
    GeneratedLevelSpec spec;
    spec.areas = {{0, 0}, {1, 0}, {0, 1}};
    for (int32_t z = 0; z < 3; ++z) {
        for (int32_t x = 0; x < 4; ++x) {
            spec.sectors.push_back({0, 0, x, z});
        }
    }
    return spec;
}

qvMathVec CentreOf(const World& world, int32_t sx, int32_t sz) {
    const qvMathVec o = world.GetSectorOrigin(WorldCell{0, 0}, WorldCell{sx, sz});
    return qvMathVec{o.x + 384.0f, 0.0f, o.z + 384.0f, 1.0f};
}

TEST_F(WorldStreamingTest, MissingBankGivesNoSectorAtOnceAndInstallPostsThreeStepsOnce) {
    WriteLevel(SmallLevel());
    MakeWorld();
    Sector& sector = *world->slots[0].unit;
    sector.Load("Sector-5-5-0-0", "Area-5\\Area-5-5\\Sector-5-5-0-0", 0, 0, 0, 0, 3.0f, 0, world->level.get());
    EXPECT_EQ(sector.state.load(), kSectorNoBank);
    EXPECT_EQ(app->jobCount, 0);

    sector.Load("Sector-0-0-1-0", "Area-0\\Area-0-0\\Sector-0-0-1-0", 0, 0, 768.0f, 0, 3.0f, 0, world->level.get());
    EXPECT_EQ(sector.state.load(), kSectorLoading);
    files.WaitPendingLoads();  // the bank arrives and opens: three postings of the install
    EXPECT_EQ(app->jobCount, 3);
    sector.RequestInstall();   // an install under way posts nothing
    EXPECT_EQ(app->jobCount, 3);
    Frames(2);
    EXPECT_EQ(sector.state.load(), kSectorLoading);  // one step a frame
    Frames(1);
    EXPECT_EQ(sector.state.load(), kSectorInstalled);
    EXPECT_FLOAT_EQ(sector.GetHeight(qvMathVec{800.0f, 0, 10.0f, 1}), 2.0f);
    EXPECT_EQ(sector.content.lists[0].entryCount, 0);  // no placement objects are installed
    sector.Unload();
    EXPECT_EQ(sector.state.load(), kSectorEmpty);
    EXPECT_FALSE(sector.IsOpen());

    // A bank that arrives but does not open empties its slot: the ring never waits on it.
    Write(DataRoot() + "Level/Level_0/Area-0/Area-0-0/Sector-0-0-5-0.bnk", ByteBuffer(4096, 0x5A));
    sector.Load("Sector-0-0-5-0", "Area-0\\Area-0-0\\Sector-0-0-5-0", 0, 0, 3840.0f, 0, 3.0f, 0, world->level.get());
    EXPECT_EQ(sector.state.load(), kSectorLoading);
    ScopedLogCapture log(g_gameLibrary);
    files.WaitPendingLoads();
    EXPECT_EQ(sector.state.load(), kSectorEmpty);
    EXPECT_EQ(app->jobCount, 0);
    EXPECT_TRUE(log.channel.Contains("does not open"));
}

TEST_F(WorldStreamingTest, RingBuildShiftJumpAndTheDelayedShift) {
    WriteLevel(SmallLevel());
    MakeWorld();
    world->streamSectors = 1;
    EXPECT_TRUE(world->UpdateRing(CentreOf(*world, 1, 1)));
    ASSERT_EQ(world->centre, &world->slots[6]);
    EXPECT_EQ(world->centre->sector, (WorldCell{1, 1}));
    EXPECT_EQ(world->loadsRequested, 7);
    Settle();
    // One sector east: three slots reload, four stay.
    EXPECT_TRUE(world->UpdateRing(CentreOf(*world, 2, 1)));
    EXPECT_EQ(world->loadsRequested, 10);
    EXPECT_EQ(world->centre->sector, (WorldCell{2, 1}));
    Settle();
    EXPECT_FALSE(world->UpdateRing(CentreOf(*world, 2, 1)));
    // A jump farther than a neighbour: reset and rebuilt on the same frame.
    EXPECT_TRUE(world->UpdateRing(CentreOf(*world, 6, 5)));
    EXPECT_EQ(world->loadsRequested, 17);
    EXPECT_EQ(world->centre->sector, (WorldCell{6, 5}));
    Settle();

    // With an interior scene loaded, a shift waits until the 31st frame outside the centre.
    World::interiorSceneLoaded = [] { return interiorLoaded(); };
    interiorLoaded() = true;
    EXPECT_FALSE(world->UpdateRing(CentreOf(*world, 6, 5)));  // rests in the centre: the counter is 0
    const int32_t before = world->loadsRequested;
    for (int frame = 1; frame <= 30; ++frame) {
        EXPECT_FALSE(world->UpdateRing(CentreOf(*world, 5, 5))) << frame;
    }
    EXPECT_EQ(world->loadsRequested, before);
    EXPECT_TRUE(world->UpdateRing(CentreOf(*world, 5, 5)));
    EXPECT_EQ(world->loadsRequested, before + 3);
}

TEST_F(WorldStreamingTest, FirstRefreshLoadsTheBanksTheSecondStartsTheRings) {
    WriteLevel(SmallLevel());
    MakeWorld();
    world->streamSectors = 1;
    const qvMathVec at = CentreOf(*world, 1, 1);
    ASSERT_TRUE(world->Refresh(at));
    EXPECT_TRUE(world->banksLoaded);
    EXPECT_FALSE(world->started);
    EXPECT_TRUE(world->level->commonBank.IsOpen());
    EXPECT_STREQ(world->level->commonBankName, "CommonWorld");
    EXPECT_EQ(world->level->common[0].bounds.Count(), 3u);
    EXPECT_EQ(world->level->GetSectorValue(WorldCell{1, 2}, WorldCell{3, 4}), 2 * 704 + 64 + 4 * 8 + 3 + 1);
    ASSERT_NE(world->level->GetDistricts(), nullptr);
    EXPECT_STREQ(MngDistrictTable::GetName(*world, world->level->GetDistricts(), &at), "Hills");
    EXPECT_EQ(world->ringValid, 0);
    ASSERT_TRUE(world->Refresh(at));
    EXPECT_TRUE(world->started);
    EXPECT_EQ(world->ringValid, 1);
    EXPECT_TRUE(world->areaRing->started);
    EXPECT_FALSE(world->Refresh(qvMathVec{-10.0f, 0, 5.0f, 1}));  // outside the grid: ignored
}

TEST_F(WorldStreamingTest, SectorValuesRefusedForAGridLargerThanTheirStrides) {
    WriteLevel(SmallLevel());
    app = std::make_unique<WorldJobApplication>();
    world = std::make_unique<World>(9, 12, 8, 8);
    ScopedLogCapture log(g_gameLibrary);
    world->LoadBanks();
    EXPECT_FALSE(world->level->sectorValuesUsable);
    EXPECT_TRUE(log.channel.Contains("does not fit the value table"));
    EXPECT_EQ(world->level->GetSectorValue(WorldCell{11, 0}, WorldCell{0, 0}), 0);
}

TEST_F(WorldStreamingTest, SeamsKeepHiddenTiles) {
    WriteLevel(SmallLevel());
    MakeWorld();
    world->streamSectors = 1;
    const qvMathVec at = CentreOf(*world, 1, 1);
    world->Refresh(at);
    world->Refresh(at);
    Settle();
    ASSERT_NE(world->areaRing->current, nullptr);
    ASSERT_TRUE(world->areaRing->current->IsInstalled());
    auto* terrain = static_cast<TestHeightmap*>(world->areaRing->current->heightmap.get());
    WorldTileGrid grid = terrain->TileLevels();
    *grid.At(0, 3) = 255;
    *grid.At(0, 4) = 254;
    world->MarkMissingNeighbour(kAreaWest);
    EXPECT_EQ(*grid.At(0, 3), 255);
    EXPECT_EQ(*grid.At(0, 4), 254);
    EXPECT_EQ(*grid.At(0, 5), 4);
    EXPECT_EQ(*grid.At(1, 5), 1);
}

TEST_F(WorldStreamingTest, AreaRingReplansWhenTheQuarterChanges) {
    WriteLevel(SmallLevel());
    MakeWorld();
    AreaRing& ring = *world->areaRing;
    EXPECT_TRUE(ring.Update(CentreOf(*world, 1, 1)));  // not started: starts in the north-west quarter
    EXPECT_EQ(ring.quarter, 5);
    Settle();
    ASSERT_TRUE(ring.current->IsInstalled());
    EXPECT_EQ(ring.FindSlot(WorldCell{1, 0}), nullptr);
    EXPECT_FALSE(ring.Update(CentreOf(*world, 2, 2)));  // the same quarter
    EXPECT_TRUE(ring.Update(CentreOf(*world, 5, 1)));   // north-east: the east area comes in
    EXPECT_EQ(ring.quarter, 4);
    ASSERT_NE(ring.FindSlot(WorldCell{1, 0}), nullptr);
    Settle();
    EXPECT_TRUE(ring.FindSlot(WorldCell{1, 0})->IsInstalled());
    EXPECT_EQ(ring.CollectBlocks(), 128);  // two areas of 8 x 8 blocks, none covered
    *static_cast<TestHeightmap*>(ring.current->heightmap.get())->TileLevels().At(0, 0) = 255;
    *static_cast<TestHeightmap*>(ring.current->heightmap.get())->TileLevels().At(1, 0) = 254;
    *static_cast<TestHeightmap*>(ring.current->heightmap.get())->TileLevels().At(0, 1) = 255;
    *static_cast<TestHeightmap*>(ring.current->heightmap.get())->TileLevels().At(1, 1) = 255;
    EXPECT_EQ(ring.CollectBlocks(), 127);  // the block over four hidden tiles is left out

    // Facing tiles of the current area and its east neighbour take the larger level where both are drawn.
    WorldTileGrid west = static_cast<TestHeightmap*>(ring.current->heightmap.get())->TileLevels();
    WorldTileGrid east = static_cast<TestHeightmap*>(ring.FindSlot(WorldCell{1, 0})->heightmap.get())->TileLevels();
    *west.At(15, 3) = 2;
    *east.At(0, 3) = 6;
    *west.At(15, 4) = 3;
    *east.At(0, 4) = 254;
    world->StitchAreaBorders();
    EXPECT_EQ(*west.At(15, 3), 6);
    EXPECT_EQ(*east.At(0, 3), 6);
    EXPECT_EQ(*west.At(15, 4), 3);
    EXPECT_EQ(*east.At(0, 4), 254);
    EXPECT_EQ(*west.At(16, 3), 2);  // the border column copied its inner neighbour before the faces agreed
}

class WorldServiceTest : public WorldStreamingTest {
protected:
    void SetUp() override {
        WorldStreamingTest::SetUp();
        GServiceWorld::failWorldAllocation = false;
    }
    void TearDown() override {
        service.Term();
        service.acceptPositions = 1;
        service.defaultStartPosition = qvMathVec{0, 0, 0, 1};
        GServiceWorld::failWorldAllocation = false;
        WorldStreamingTest::TearDown();
    }
    void StartService() {
        app = std::make_unique<WorldJobApplication>();
        ASSERT_TRUE(service.Init(app.get()));
        service.EnsureStreamingStarted();
        GetFileService().WaitPendingLoads();
    }
    GServiceWorld& service = GetWorldService();
};

TEST_F(WorldServiceTest, InitFailsWithoutAWorld) {
    WriteLevel(SmallLevel());
    app = std::make_unique<WorldJobApplication>();
    GServiceWorld::failWorldAllocation = true;
    ScopedLogCapture log(g_gameLibrary);
    EXPECT_FALSE(service.Init(app.get()));
    EXPECT_EQ(service.GetWorld(), nullptr);
    EXPECT_FALSE(service.IsAreaLoaded(qvMathVec{10, 0, 10, 1}, false, false));
}

TEST_F(WorldServiceTest, GroundQueriesWhileLoadingAndOnceInstalled) {
    WriteLevel(SmallLevel());
    StartService();
    const qvMathVec at{100.0f, 0.0f, 100.0f, 1.0f};
    float height = 7.0f;
    EXPECT_FALSE(service.GetGroundHeight(at, &height));  // its install has not run yet
    EXPECT_EQ(height, 0.0f);
    EXPECT_FALSE(service.IsAreaLoaded(at, false, false));
    Settle();
    EXPECT_TRUE(service.GetGroundHeight(at, &height));
    EXPECT_FLOAT_EQ(height, 1.0f);
    uint32_t rgba = 0;
    ASSERT_TRUE(service.GetGroundColourRGBA(at, &rgba));
    EXPECT_EQ(rgba & 0xFF, 255u);
    EXPECT_EQ((rgba >> 8) & 0xFF, 127u);
    EXPECT_EQ((rgba >> 16) & 0xFF, 0u);
    EXPECT_EQ(rgba >> 24, 255u);
    EXPECT_TRUE(service.IsAreaLoaded(at, true, false));
    // The sector south of row 0 is outside the grid, the one west of column 0 in an odd row has no
    // bank: both count as loaded.
    EXPECT_TRUE(service.IsAreaLoaded(at, true, true));
}

// Each sector's bank also holds a road mesh (kind 5 type 27): a flat square over the sector.
std::vector<WorldBankEntry> RoadMeshSectorEntries(uint32_t kind, float x, float z) {
    std::vector<WorldBankEntry> entries = TestHeightmapEntries(kind, x, z);
    if (kind == 1) {
        PhysPackWriter w;
        PhysSystemWriter::Body ground;
        ground.shape = w.System().AddMesh({0, 1, 0, 768, 1, 0, 768, 1, 768, 0, 1, 768}, {{0, 2, 1, 1}, {0, 3, 2, 1}});
        ground.motionType = kRbMotionFixed;
        w.AddBody("ROADS", ground);
        const PhysBytes bytes = w.Write();
        entries.push_back({kSectorContentKind, kSectorRoadMeshType, "Roads.phy", ByteBuffer(bytes.begin(), bytes.end())});
    }
    return entries;
}

// With a physics world, a sector counts as loaded only once the physics step has taken the collision
// its install posted; without one nothing would ever take it and it counts at once (above).
TEST_F(WorldServiceTest, ASectorCountsAsLoadedOnceThePhysicsStepHasTakenItsPieces) {
    GServicePhysics& physics = GetPhysicsService();
    for (PhysicsRequestQueue<PhysicsRequest>* queue : {&physics.heightfieldQueue, &physics.staticObjectQueue,
                                                       &physics.roadMeshQueue, &physics.roadSectorQueue}) {
        queue->counts[0] = queue->counts[1] = 0;  // what earlier worlds without physics left posted
    }
    ASSERT_TRUE(physics.CreateWorld());
    GeneratedLevelSpec spec = SmallLevel();
    spec.heightmapEntries = &RoadMeshSectorEntries;
    WriteLevel(spec);
    StartService();
    Settle();
    const qvMathVec at{100.0f, 0.0f, 100.0f, 1.0f};
    EXPECT_FALSE(service.IsAreaLoaded(at, false, false)) << "its road mesh still waits for the step";
    physics.FlipRequestBuffers();
    EXPECT_FALSE(service.IsAreaLoaded(at, false, false));
    physics.ProcessRequests();
    EXPECT_TRUE(service.IsAreaLoaded(at, false, false));
    int32_t roadMeshes = 0;
    for (const StaticObjectSlot& slot : physics.staticObjects) {
        roadMeshes += slot.dataKey != 0 && slot.ready && std::memcmp(slot.tag, "ROADMOPP", 8) == 0 ? 1 : 0;
    }
    EXPECT_GT(roadMeshes, 0) << "the road meshes were loaded";
    service.Term();
    physics.DestroyWorld();
}

// Each sector's bank also holds its ambiance zones: one square over the sector.
std::vector<WorldBankEntry> ZonedSectorEntries(uint32_t kind, float x, float z) {
    std::vector<WorldBankEntry> entries = TestHeightmapEntries(kind, x, z);
    if (kind == 1) {
        entries.push_back({kSectorAmbianceKind, kSectorAmbianceType, "Ambiance.esd",
                           IslandZoneBlock(x, z, 768.0f, kIslandCountryside)});
    }
    return entries;
}

TEST_F(WorldServiceTest, ASectorsAmbianceZonesComeWithItsInstallAndGoWhenItUnloads) {
    GSAmbiance& ambiance = GetAmbianceService();
    ambiance.Term();
    GeneratedLevelSpec spec = SmallLevel();
    spec.heightmapEntries = &ZonedSectorEntries;
    WriteLevel(spec);
    StartService();
    EXPECT_EQ(ambiance.GetZoneCount(), 0) << "no sector has installed yet";
    Settle();
    int32_t installed = 0;
    for (const WorldSectorSlot& slot : service.GetWorld()->slots) {
        installed += slot.unit && slot.unit->IsInstalled() ? 1 : 0;
    }
    ASSERT_GT(installed, 0);
    EXPECT_EQ(ambiance.GetZoneCount(), installed);
    service.Term();
    EXPECT_EQ(ambiance.GetZoneCount(), 0) << "the unloaded sectors left zones behind";
}

TEST_F(WorldServiceTest, OpenSeaCountsAsLoaded) {
    GeneratedLevelSpec spec = SmallLevel();
    spec.sectors.clear();
    WriteLevel(spec);
    StartService();
    const qvMathVec at{100.0f, 0.0f, 100.0f, 1.0f};
    EXPECT_TRUE(service.IsAreaLoaded(at, false, true));
    float height = 3.0f;
    EXPECT_FALSE(service.GetGroundHeight(at, &height));
}

TEST_F(WorldServiceTest, AcceptPositionsClearedMovesNothing) {
    WriteLevel(SmallLevel());
    StartService();
    service.SetStreamingPosition(qvMathVec{500.0f, 0.0f, 500.0f, 1.0f});
    service.acceptPositions = 0;
    service.SetStreamingPosition(qvMathVec{5000.0f, 0.0f, 500.0f, 1.0f});
    EXPECT_FLOAT_EQ(service.streamingPosition->x, 500.0f);
    EXPECT_FLOAT_EQ(CWorldPosTracker::GetOrigin().x, 0.0f);
    service.acceptPositions = 1;
    service.SetStreamingPosition(qvMathVec{5000.0f, 0.0f, 500.0f, 1.0f});
    EXPECT_FLOAT_EQ(CWorldPosTracker::GetOrigin().x, 5000.0f);
}

// Leaving a world mode: the player's car frame becomes the reference frame, unless a mode keeps it or
// there is no car with a physics vehicle.
TEST(MngWorldTest, LeaveTakesThePlayersCarFrameAsTheReferenceFrame) {
    struct Case {
        bool carPresent;
        uint8_t keep;
        bool taken;
    };
    static qvMathMatrix carFrame;
    static bool carPresent = false;
    qvMathMat44Identity(carFrame);
    carFrame.row[3] = qvMathVec{120.0f, 3.0f, -40.0f, 1.0f};
    SetWorldPlayerFrameSource([](qvMathMatrix* frame) {
        if (carPresent) {
            *frame = carFrame;
        }
        return carPresent;
    });
    GServiceWorld& service = GetWorldService();
    for (const Case& c : {Case{true, 0, true}, Case{true, 1, false}, Case{false, 0, false}}) {
        service.SetReferenceFrame(qvMathVec{7.0f, 0.0f, 9.0f, 1.0f});
        service.keepReferenceFrame = c.keep;
        carPresent = c.carPresent;
        {
            MngWorld manager;
            manager.Leave();
        }
        EXPECT_FLOAT_EQ(service.referenceFrame.row[3].x, c.taken ? 120.0f : 7.0f) << c.carPresent << int{c.keep};
        EXPECT_FLOAT_EQ(service.referenceFrame.row[3].z, c.taken ? -40.0f : 9.0f) << c.carPresent << int{c.keep};
    }
    service.keepReferenceFrame = 0;
    service.SetReferenceFrame(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f});
    SetWorldPlayerFrameSource(nullptr);
}

// Each sector owns an actor manager from the game's factory: initialised once its content is in,
// drawn with it, told to leave twice when a world mode ends, emptied when the sector unloads.
class CountingActors : public MngBase {
public:
    void Init() override { ++inits; }
    void Leave() override { ++leaves; }
    void Draw() override { ++draws; }
    void Exit() override { ++exits; }
    int32_t inits = 0, leaves = 0, draws = 0, exits = 0;
};

TEST_F(WorldServiceTest, SectorActorManagersFollowTheSectorsAndLeaveTwice) {
    SectorContent::SetActorManagerFactory([] { return std::unique_ptr<MngBase>(std::make_unique<CountingActors>()); });
    WriteLevel(SmallLevel());
    StartService();
    SectorContent::SetActorManagerFactory(nullptr);
    World& world = *service.GetWorld();
    Settle();
    auto actorsOf = [](const WorldSectorSlot& slot) { return static_cast<CountingActors*>(slot.unit->content.actors.get()); };
    int32_t installed = 0;
    for (const WorldSectorSlot& slot : world.slots) {
        ASSERT_NE(actorsOf(slot), nullptr);
        const bool in = slot.unit->IsInstalled();
        installed += in ? 1 : 0;
        EXPECT_EQ(actorsOf(slot)->inits, in ? 1 : 0) << slot.sector.x << " " << slot.sector.z;
        EXPECT_EQ(actorsOf(slot)->leaves, 0);
    }
    EXPECT_GT(installed, 0);

    world.DrawSlots(qvMathVec{100.0f, 0.0f, 100.0f, 1.0f});
    {
        MngWorld manager;
        manager.Leave();
    }
    for (const WorldSectorSlot& slot : world.slots) {
        EXPECT_EQ(actorsOf(slot)->leaves, 2) << slot.sector.x << " " << slot.sector.z;
        EXPECT_EQ(actorsOf(slot)->draws, slot.unit->IsInstalled() ? 1 : 0);
    }

    CountingActors* centre = actorsOf(*world.centre);
    const int32_t exitsBefore = centre->exits;
    world.centre->unit->Unload();
    EXPECT_EQ(centre->exits, exitsBefore + 1);
}

// The game's actor manager in that place: its own lifecycle operations change nothing it holds.
TEST(MngActorTest, IsAManagerWhoseEnterAndLeaveKeepItsInstances) {
    MngActor actors;
    MngBase& manager = actors;
    EXPECT_STREQ(manager.GetName(), "MngActor");
    manager.Init();
    manager.Enter();
    manager.Leave();
    manager.Leave();
    manager.Draw();  // no world scene: nothing to draw into
    EXPECT_EQ(actors.GetCount(), 0);
}

// A car drives east across the generated level: the rings follow, sectors and areas install on the
// worker, the origin shifts under them and every installed sector answers its height.
TEST_F(WorldServiceTest, StreamingAcrossTheLevel) {
    WriteLevel(SmallLevel());
    StartService();
    MngWorld manager;
    qvMathVec car{100.0f, 0.0f, 100.0f, 1.0f};
    service.FollowStreamingPosition(&car);
    int32_t installsSeen = 0;
    for (int frame = 0; frame < 120; ++frame) {
        car.x = 100.0f + 25.0f * static_cast<float>(frame);  // 3,075 units: four sectors and an origin shift
        GetWorldPosTracker().Update(0.0f, 0.0f);
        service.Update(0.02f, 0.02f * static_cast<float>(frame));
        service.Draw();
        files.WaitPendingLoads();  // the reads of this frame delivered: the run does not hang on the loader's pace
        app->Frame();
        float height = 0.0f;
        if (service.GetGroundHeight(car, &height)) {
            ++installsSeen;
            WorldCell a;
            WorldCell s;
            ASSERT_TRUE(service.GetWorld()->GetSectorCoords(car, &a, &s));
            EXPECT_FLOAT_EQ(height, 1.0f + service.GetWorld()->GetSectorOrigin(a, s).x / 768.0f) << frame;
        }
    }
    EXPECT_GT(installsSeen, 60);
    EXPECT_GE(CWorldPosTracker::GetOrigin().x, 2000.0f);  // the physics service may round the shift
    World& world = *service.GetWorld();
    EXPECT_EQ(world.centre->sector.x, 4);  // 3,075 / 768
    auto* terrain = static_cast<TestHeightmap*>(world.centre->unit->heightmap.get());
    EXPECT_FLOAT_EQ(terrain->rebasedTo.x, CWorldPosTracker::GetOrigin().x);
    EXPECT_TRUE(world.areaRing->current->IsInstalled());
    service.FollowStreamingPosition(nullptr);
}

// The game's terrain: every piece stands on a heightmap written by the heightmap bank writer; an
// installed sector's map is the physics service's ground of its slot, and its heightfield is asked for.
class TerrainStreamingTest : public WorldServiceTest {
protected:
    void SetUp() override {
        WorldServiceTest::SetUp();
        render = std::make_unique<NullRenderLibrary>();
        ASSERT_TRUE(render->ready);
        SetWorldHeightmapFactory(&MakeStreamedTerrain);
        ResetGround();
    }
    void TearDown() override {
        WorldServiceTest::TearDown();
        render.reset();
        ResetGround();
    }
    static void ResetGround() {
        GetHeightmapTerrain().Clear();
        GetPhysicsService().terrainWorld = nullptr;
        GetPhysicsService().heightfieldQueue.counts[0] = 0;
        GetPhysicsService().heightfieldQueue.counts[1] = 0;
    }
    // What the physics step would take this frame: the keys of the live heightfield requests.
    static void TakeHeightfieldRequests(std::set<uintptr_t>& into) {
        auto& queue = GetPhysicsService().heightfieldQueue;
        for (int32_t b = 0; b < 2; ++b) {
            for (int32_t i = 0; i < queue.counts[b]; ++i) {
                if (queue.buffers[b][i].active) {
                    into.insert(queue.buffers[b][i].key);
                }
            }
            queue.counts[b] = 0;
        }
    }
    static uintptr_t KeyOf(const Heightmap* map) {
        const qvPhysTerrainMap* ground = map;
        return reinterpret_cast<uintptr_t>(ground);
    }
    std::unique_ptr<NullRenderLibrary> render;
};

TEST_F(TerrainStreamingTest, SectorsStandOnTheirHeightmapsAcrossTheLevel) {
    GeneratedLevelSpec spec = SmallLevel();
    spec.heightmapEntries = &TerrainHeightmapEntries;
    WriteLevel(spec);
    StartService();
    ASSERT_NE(service.GetWorld(), nullptr);
    ASSERT_TRUE(service.GetWorld()->level->heightmap);
    EXPECT_TRUE(service.GetWorld()->level->heightmap->IsInstalled()) << "the world level's terrain";
    MngWorld manager;
    qvMathVec car{100.0f, 0.0f, 100.0f, 1.0f};
    service.FollowStreamingPosition(&car);
    std::set<uintptr_t> requested;
    int32_t heightsSeen = 0;
    int32_t sectorsChecked = 0;
    for (int frame = 0; frame < 120; ++frame) {
        car.x = 100.0f + 25.0f * static_cast<float>(frame);
        GetWorldPosTracker().Update(0.0f, 0.0f);
        service.Update(0.02f, 0.02f * static_cast<float>(frame));
        service.Draw();
        files.WaitPendingLoads();
        app->Frame();
        TakeHeightfieldRequests(requested);
        World& world = *service.GetWorld();
        for (int32_t i = 0; i < kSectorSlots; ++i) {
            Sector* unit = world.slots[i].unit;
            ASSERT_NE(unit, nullptr);
            ASSERT_TRUE(unit->heightmap);
            const Heightmap* map = unit->heightmap->GetTerrainMap();
            ASSERT_NE(map, nullptr);
            if (!unit->IsInstalled()) {
                EXPECT_EQ(GetHeightmapTerrain().GetSectorMap(i), nullptr) << "frame " << frame << " slot " << i;
                continue;
            }
            ++sectorsChecked;
            EXPECT_EQ(GetHeightmapTerrain().GetSectorMap(i), map) << "frame " << frame << " slot " << i;
            EXPECT_EQ(requested.count(KeyOf(map)), 1u) << "frame " << frame << " slot " << i;
            const qvMathVec corner = unit->heightmap->GetCorner(0);
            const qvMathVec inside{corner.x + 384.0f, 0.0f, corner.z + 200.0f, 1.0f};
            EXPECT_FLOAT_EQ(unit->GetHeight(inside), 1.0f + corner.x / 768.0f) << "frame " << frame << " slot " << i;
            EXPECT_FLOAT_EQ(GetPhysicsService().GetTerrainHeight(inside, nullptr), 1.0f + corner.x / 768.0f)
                << "frame " << frame << " slot " << i;
        }
        float height = 0.0f;
        WorldCell a;
        WorldCell s;
        ASSERT_TRUE(world.GetSectorCoords(car, &a, &s));
        const qvMathVec sectorOrigin = world.GetSectorOrigin(a, s);
        if (service.GetGroundHeight(car, &height) && car.x - sectorOrigin.x < kTerrainGroundReach) {
            ++heightsSeen;
            const float expected = 1.0f + sectorOrigin.x / 768.0f;
            EXPECT_FLOAT_EQ(height, expected) << frame;
            EXPECT_FLOAT_EQ(GetPhysicsService().GetTerrainHeight(car, nullptr), expected) << frame;
        }
    }
    EXPECT_GT(heightsSeen, 40);
    EXPECT_GT(sectorsChecked, 200);
    EXPECT_GE(CWorldPosTracker::GetOrigin().x, 2000.0f);
    World& world = *service.GetWorld();
    EXPECT_TRUE(world.areaRing->current->IsInstalled()) << "the area's terrain";
    // The installed sectors followed the origin shift.
    for (const WorldSectorSlot& slot : world.slots) {
        if (slot.unit->IsInstalled()) {
            EXPECT_FLOAT_EQ(slot.unit->heightmap->GetTerrainMap()->position.x, CWorldPosTracker::GetOrigin().x);
        }
    }
    service.FollowStreamingPosition(nullptr);
    service.Term();
    for (int32_t i = 0; i < kSectorSlots; ++i) {
        EXPECT_EQ(GetHeightmapTerrain().maps[i], nullptr) << "slot " << i << " keeps the ground of a gone sector";
    }
}

}  // namespace

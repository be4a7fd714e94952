#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "../render/DebugTextRecorder.h"
#include "PhysicsTestSupport.h"
#include "physics/PhysicsDebugRoads.h"
#include "physics/PhysicsTuningPages.h"
#include "physics/PhysicsVehicleOverlays.h"
#include "qvDebug/qvDebug.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysPackage.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderPrimitive.h"
#include "qvSys/qvSysBytes.h"
#include "rigidbody/RigidBody.h"

namespace {

using physics_test::ServiceFixture;

// Peers with a camera of the test's own.
class CameraPeers : public physics_test::RecordingPeers {
public:
    using RecordingPeers::RecordingPeers;
    bool GetCurrentCamera(PhysicsCameraView& view) override {
        if (!hasCamera) {
            return false;
        }
        view = camera;
        return true;
    }
    bool hasCamera = true;
    PhysicsCameraView camera;
};

class CarTextsPool : public PhysicsCarStatePool {
public:
    qvPhysCarRecord* FindByPhysVehicle(const qvPhysVehicle*) override { return &record; }
    bool CarRowTexts(const qvPhysVehicle*, const char* texts[3]) override {
        texts[0] = "Brand";
        texts[1] = nullptr;  // a text the database lacks
        texts[2] = "Coupe";
        return true;
    }
    qvPhysCarRecord record;
};

// An initialised physics service with the debug page's batches on the null device, a camera looking
// down the z axis from (0, 1, -10), and the debug text recorded.
class PhysicsDebugPageTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        fixture = std::make_unique<ServiceFixture>();
        peers = std::make_unique<CameraPeers>(*fixture->service);
        fixture->service->peers = peers.get();
        fixture->service->debugInfo = true;
        ASSERT_TRUE(fixture->Init());
        ASSERT_NE(fixture->service->debugBatch, nullptr);
        ASSERT_NE(fixture->service->debugBatch2D, nullptr);
        peers->camera.eye = {0.0f, 1.0f, -10.0f, 1.0f};
        peers->camera.target = {0.0f, 1.0f, -9.0f, 1.0f};
        qvDebug& text = qvDebugGetLibrary();
        savedText = text.textCallback;
        text.textCallback = &RecordDebugText;
        DebugTextLines().clear();
    }
    void TearDown() override {
        for (int32_t i = 0; i < kPhysicsVehicleCount; ++i) {
            fixture->service->vehicles[i].bodyObject = nullptr;
            fixture->service->vehicles[i].isInstalled = 0;
        }
        fixture->service->carStatePool = nullptr;
        fixture.reset();
        peers.reset();
        qvDebugGetLibrary().textCallback = savedText;
        DebugTextLines().clear();
        RenderNullTest::TearDown();
    }
    GServicePhysics& Service() { return *fixture->service; }
    // A fixed sphere in the world at (0, 1, z).
    RbBody* SphereAt(float z) {
        return PhysicsCreateSphereBody(Service().WorldAccess(), kPhysMotionFixed, {0.0f, 1.0f, z, 1.0f}, 1.0f, 0.0f, 0,
                                       0.5f, 0.0f, true);
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const DebugTextLine& line : DebugTextLines()) {
            out.push_back(line.text);
        }
        return out;
    }
    bool Printed(const std::string& text) const {
        const std::vector<std::string> lines = Lines();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    std::unique_ptr<ServiceFixture> fixture;
    std::unique_ptr<CameraPeers> peers;
    qvDebugTextFn savedText = nullptr;
};

TEST_F(PhysicsDebugPageTest, ReportNamesTheCarUnderTheLineOfSight) {
    struct Case {
        uint8_t ai, traffic, network;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0, 0, 0, {"Col is a Car", "Car driven from Player", "Car is Brand  Coupe"}},
        {1, 0, 0, {"Col is a Car", "Car driven by AI", "Car is Brand  Coupe"}},
        {0, 1, 1, {"Col is a Car", "Car is a traffic", "Car driven by network", "Car is Brand  Coupe"}},
    };
    CarTextsPool pool;
    Service().carStatePool = &pool;
    RbBody* body = SphereAt(5.0f);
    ASSERT_NE(body, nullptr);
    qvPhysVehicle& car = Service().vehicles[3];
    car.isInstalled = 1;
    car.bodyObject = body;
    for (const Case& c : cases) {
        DebugTextLines().clear();
        car.aiDriven = c.ai;
        car.wheelSizeFromRow = c.traffic;
        car.networkDriven = c.network;
        Service().ReportCollision(nullptr);
        std::vector<std::string> expected = c.lines;
        expected.push_back("T2      Position 0.00 -5.00 1.00");
        expected.push_back("World   Position 0.00 1.00 5.00");
        expected.push_back("Shifted Position 0.00 1.00 5.00");
        EXPECT_EQ(Lines(), expected);
    }
    car.aiDriven = car.wheelSizeFromRow = car.networkDriven = 0;
}

TEST_F(PhysicsDebugPageTest, ReportOfABodyNoOneOwnsAndOfNothing) {
    ASSERT_NE(SphereAt(5.0f), nullptr);
    Service().ReportCollision(Service().debugBatch);
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines()[0], "Unkown col");
    EXPECT_GT(Service().debugBatch->VerticesUsed(), 0);  // the body is highlighted
    // Looking the other way: no hit, nothing printed; without a camera neither.
    DebugTextLines().clear();
    peers->camera.target = {0.0f, 1.0f, -11.0f, 1.0f};
    Service().ReportCollision(nullptr);
    peers->hasCamera = false;
    Service().ReportCollision(nullptr);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(PhysicsDebugPageTest, DrawByFeatureBitsAndTheRayListEmptiedEveryFrame) {
    GServicePhysics& s = Service();
    s.debugPageOn = 1;
    struct Case {
        uint32_t flags;
        bool raysDrawn;
    };
    for (const Case& c : {Case{0x20, true}, Case{0x0, false}}) {
        s.featureFlags = c.flags;
        ASSERT_TRUE(s.AddDebugRay({0, 0, 0, 1}, {0, 5, 0, 1}));
        ASSERT_TRUE(s.AddDebugRay({1, 0, 0, 1}, {1, 5, 0, 1}));
        s.Draw();
        EXPECT_EQ(s.debugRayCount, 0) << c.flags;
        EXPECT_EQ(s.debugBatch->VerticesUsed(), c.raysDrawn ? 4 : 0) << c.flags;
    }
    // Bit 0x2 draws the installed cars (a body no one owns is not drawn); the report prints only while
    // its switch is on.
    ASSERT_NE(SphereAt(5.0f), nullptr);
    s.featureFlags = 0x2;
    s.Draw();
    EXPECT_EQ(s.debugBatch->VerticesUsed(), 0);
    RbBody* carBody = SphereAt(-5.0f);
    s.vehicles[0].isInstalled = 1;
    s.vehicles[0].bodyObject = carBody;
    s.Draw();
    EXPECT_GT(s.debugBatch->VerticesUsed(), 0);
    EXPECT_TRUE(Lines().empty());
    s.collisionReportOn = 1;
    s.Draw();
    EXPECT_TRUE(Printed("Col is a Car"));  // the car stands first on the line of sight
    EXPECT_FALSE(Printed("Unkown col"));
    // The page switch off: nothing drawn, the list emptied all the same.
    s.debugPageOn = 0;
    s.debugBatch->Clear();
    ASSERT_TRUE(s.AddDebugRay({0, 0, 0, 1}, {0, 5, 0, 1}));
    s.Draw();
    EXPECT_EQ(s.debugRayCount, 0);
    EXPECT_EQ(s.debugBatch->VerticesUsed(), 0);
}

// A flat mesh body at y = 0 of cells x cells square cells of `cell` units from (-cells * cell / 2, 0, z0),
// two triangles a cell, put into static slot 0 as its package's only body.
class WorldMesh {
public:
    WorldMesh(GServicePhysics& service, int32_t across, int32_t along, float cell, float z0) : slot(service.staticObjects[0]) {
        std::vector<RbVec3> points;
        std::vector<RbMeshTriangle> triangles;
        const float x0 = -0.5f * static_cast<float>(across) * cell;
        for (int32_t j = 0; j <= along; ++j) {
            for (int32_t i = 0; i <= across; ++i) {
                points.push_back({x0 + static_cast<float>(i) * cell, 0.0f, z0 + static_cast<float>(j) * cell});
            }
        }
        const auto at = [across](int32_t i, int32_t j) { return static_cast<uint32_t>(j * (across + 1) + i); };
        for (int32_t j = 0; j < along; ++j) {
            for (int32_t i = 0; i < across; ++i) {
                triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), 0});
                triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1), 0});
            }
        }
        count = static_cast<int32_t>(triangles.size());
        RbBodyDesc desc;
        desc.shape = RbShape::CreateMesh(points.data(), static_cast<int32_t>(points.size()), triangles.data(), count);
        desc.motionType = kRbMotionFixed;
        body = RbBody::Create(desc);
        desc.shape->RemoveReference();
        slot.package.loaded = 1;
        slot.package.entries.push_back(qvPhysEntry{0, 0, kPhysEntryBody, body, 0});
    }
    ~WorldMesh() {
        slot.package.entries.clear();
        slot.package.loaded = 0;
        body->RemoveReference();
    }
    WorldMesh(const WorldMesh&) = delete;
    WorldMesh& operator=(const WorldMesh&) = delete;

    StaticObjectSlot& slot;
    RbBody* body = nullptr;
    int32_t count = 0;
};

TEST_F(PhysicsDebugPageTest, WorldMeshesDrawAroundTheCameraInOneLineListAfterTheCars) {
    GServicePhysics& s = Service();
    RbBody* carBody = SphereAt(-5.0f);
    s.vehicles[0].isInstalled = 1;
    s.vehicles[0].bodyObject = carBody;
    s.debugPageOn = 1;
    s.featureFlags = 0x2;
    qvRenderBatch& batch = *s.debugBatch;
    const auto vertexCount = [&batch](int32_t sub) {
        return static_cast<int32_t>(qvSysReadLE32(batch.Record(sub), kPrimVertexCount));
    };
    const auto position = [&batch](int32_t sub, int32_t i) {
        float p[3];
        std::memcpy(p, batch.StreamData(sub, 0) + 12 * i, sizeof p);
        return qvMathVec{p[0], p[1], p[2], 1.0f};
    };
    const auto colour = [&batch](int32_t sub, int32_t i) {
        uint32_t c;
        std::memcpy(&c, batch.StreamData(sub, 2) + 4 * i, sizeof c);
        return c;
    };
    s.Draw();
    const int32_t carSubs = batch.SubBatchesUsed();
    const int32_t carVertices = batch.VerticesUsed();
    ASSERT_GT(carSubs, 0);

    // A road a kilometre long from the camera on: only the part within reach of the camera is drawn,
    // all of its edges in one line list (and the body's marker).
    {
        WorldMesh road(s, 2, 1000, 1.0f, 0.0f);
        s.Draw();
        ASSERT_EQ(batch.SubBatchesUsed(), carSubs + 2);
        const int32_t mesh = carSubs;
        EXPECT_EQ(qvSysReadLE32(batch.Record(mesh), kPrimType), static_cast<uint32_t>(kGfxLineList));
        const int32_t drawn = vertexCount(mesh) / 6;
        EXPECT_GT(drawn, 200);
        EXPECT_LT(drawn, road.count / 4);
        float farthest = 0.0f;
        for (int32_t i = 0; i < vertexCount(mesh); ++i) {
            farthest = std::max(farthest, position(mesh, i).z);
        }
        EXPECT_GT(farthest, 130.0f);
        EXPECT_LT(farthest, 150.0f);  // 150 units from the eye at z = -10, less the triangles' half size
        // The car is the first thing drawn.
        EXPECT_NEAR(position(0, 0).z, -5.0f, 1.0f);
    }
    // Ground of more triangles in reach than the batch holds: the world takes its share, and the report
    // still highlights the car on the line of sight after it.
    {
        WorldMesh ground(s, 80, 80, 0.25f, -15.0f);
        s.Draw();
        const int32_t world = batch.VerticesUsed() - carVertices;
        EXPECT_GT(world, 25000);
        EXPECT_LE(world, 30000 + 2);
        s.collisionReportOn = 1;
        s.Draw();
        EXPECT_TRUE(Printed("Col is a Car"));
        const int32_t highlight = batch.SubBatchesUsed() - 2;  // the car's shape, then its marker
        EXPECT_NEAR(position(highlight, 0).z, -5.0f, 1.0f);
        EXPECT_EQ(batch.VerticesUsed(), carVertices + world + vertexCount(highlight) + 2);
        EXPECT_EQ(colour(highlight, 0), 0xff7f7f00u);
        s.collisionReportOn = 0;
    }
    // The next frame draws the car in the world's grey again, not in the colour the report left.
    s.Draw();
    EXPECT_EQ(colour(0, 0), 0xff7f7f7fu);
}

TEST_F(PhysicsDebugPageTest, ShapeProbePrintsItsHits) {
    ASSERT_NE(SphereAt(10.0f), nullptr);  // 20 ahead of the eye
    Service().debugPageOn = 1;
    Service().featureFlags = 0x100;
    Service().Draw();
    const std::vector<std::string> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind(" nb obj ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" - fraction = "), std::string::npos);
}

TEST_F(PhysicsDebugPageTest, PlayerCarOverlayIntoPhys2DUnderBit0x200) {
    GServicePhysics& s = Service();
    s.debugPageOn = 1;
    qvPhysWheel wheels[4];
    for (int32_t i = 0; i < 4; ++i) {
        wheels[i].suspensionTravel = 0.2f;
    }
    qvPhysVehicle& car = s.vehicles[0];
    car.drivetrain.wheels = wheels;
    car.drivetrain.wheelCount = 4;
    car.isInstalled = 1;
    s.playerVehicle = &car;
    ResetVehicleOverlayState();
    struct Case {
        uint32_t flags;
        bool suspension;
        bool drawn;
        const char* firstLine;
    };
    const Case cases[] = {
        {0x0, false, false, nullptr},
        {0x200, false, true, " Time no Col= 0.0000"},
        {0x200, true, true, "Spring       0"},
    };
    for (const Case& c : cases) {
        DebugTextLines().clear();
        s.featureFlags = c.flags;
        GetPhysicsTuning().drawSuspensionMode = c.suspension;
        s.Draw();
        EXPECT_EQ(s.debugBatch2D->VerticesUsed() > 0, c.drawn) << c.flags;
        if (c.firstLine) {
            ASSERT_FALSE(Lines().empty());
            EXPECT_EQ(Lines()[0], c.firstLine);
        } else {
            EXPECT_TRUE(Lines().empty());
        }
    }
    // No player car: nothing drawn.
    s.featureFlags = 0x200;
    s.playerVehicle = nullptr;
    s.Draw();
    EXPECT_EQ(s.debugBatch2D->VerticesUsed(), 0);
    GetPhysicsTuning() = PhysicsTuningState{};
    ResetVehicleOverlayState();
    car.drivetrain.wheels = nullptr;
    car.drivetrain.wheelCount = 0;
}

TEST_F(PhysicsDebugPageTest, TheRoadsBitDrawsEachSectionsCentreLineAndCrossSections) {
    GServicePhysics& s = Service();
    RoadSection::Desc d;
    for (int i = 0; i < 4; ++i) {
        d.curve[i] = qvMathVec{0.0f, 0.0f, 10.0f * static_cast<float>(i), 1.0f};
    }
    d.width = 6.0f;
    d.lateral = {-3.0f, 0.0f, 3.0f};
    d.profile = {0.0f, 0.1f, 0.0f};
    RoadSection::Build(d);
    std::vector<uint8_t> bytes;
    for (uint16_t id : {21, 22}) {
        d.id = id;
        RoadSection::Write(d, false, 16, bytes);
    }
    ASSERT_EQ(s.LoadRoadSections(bytes.data(), bytes.size(), 16), 2);
    EXPECT_EQ(s.LoadRoadSections(bytes.data(), bytes.size(), 16), 2);  // the same records again
    ASSERT_EQ(s.roadSectionViews.size(), 2u);
    s.debugPageOn = 1;
    s.featureFlags = 0x4;
    s.Draw();
    // Per section: the centre line and five cross sections of three points.
    EXPECT_EQ(s.debugBatch->VerticesUsed(), 2 * (kRoadDebugCentreSteps + 1 + kRoadDebugCrossCount * 3));
    // Drawn alone: the first section's far end at its first lateral position, and its colour.
    s.debugBatch->Clear();
    const std::vector<RoadSection> one(s.roadSectionViews.begin(), s.roadSectionViews.begin() + 1);
    EXPECT_EQ(PhysicsDebugRoadSections(*s.debugBatch, one, s.roadPhantoms), 1);
    float p[3];
    std::memcpy(p, s.debugBatch->StreamData(kRoadDebugCrossCount, 0), sizeof p);  // the last cross section
    EXPECT_NEAR(p[0], -3.0f, 1e-4f);
    EXPECT_NEAR(p[2], 30.5f, 1e-4f);  // the end reaches half a unit past the join
    const int32_t slot = s.roadPhantoms.FindPhantomByKey(21);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(PhysicsDebugRoadColour(s.roadPhantoms.phantoms[static_cast<size_t>(slot)]), kRoadDebugInWorldColour);
    EXPECT_EQ(PhysicsDebugRoadColour(nullptr), kRoadDebugOutColour);
    // Without the bit nothing of the roads is drawn.
    s.featureFlags = 0;
    s.Draw();
    EXPECT_EQ(s.debugBatch->VerticesUsed(), 0);
    for (uint16_t id : {21, 22}) {
        s.roadPhantoms.RemoveSection(id, s.world);
    }
    s.roadSectionViews.clear();
}

// What the renderer's frame list would hold: the batches posted and not taken back.
std::vector<qvRenderBatch*>& FrameList() {
    static std::vector<qvRenderBatch*> list;
    return list;
}

TEST_F(PhysicsDebugPageTest, TermTakesThePostedBatchesBackBeforeFreeingThemAndInitMakesThemAgain) {
    GServicePhysics& s = Service();
    FrameList().clear();
    s.debugBatchPost = [](qvRenderBatch* batch) { FrameList().push_back(batch); };
    s.debugBatchWithdraw = [](qvRenderBatch* batch) { std::erase(FrameList(), batch); };
    s.debugPageOn = 1;
    s.Draw();
    s.Draw();  // no frame drew in between: each batch twice in the list
    qvRenderBatch* graph = s.TorqueGraphBatch();
    ASSERT_NE(graph, nullptr);
    EXPECT_STREQ(graph->Name(), "PhysTorque");
    EXPECT_EQ(s.TorqueGraphBatch(), graph);  // made once
    s.PostDebugBatch(graph);
    EXPECT_EQ(FrameList().size(), 5u);
    s.Term();
    fixture->initialised = false;
    EXPECT_TRUE(FrameList().empty());
    EXPECT_EQ(s.debugBatch, nullptr);
    EXPECT_EQ(s.debugBatch2D, nullptr);
    EXPECT_EQ(s.torqueGraphBatch, nullptr);
    // Started again, the page draws into new batches.
    ASSERT_TRUE(fixture->Init());
    ASSERT_NE(s.debugBatch, nullptr);
    ASSERT_TRUE(s.AddDebugRay({0, 0, 0, 1}, {0, 5, 0, 1}));
    s.featureFlags = 0x20;
    s.Draw();
    EXPECT_EQ(s.debugBatch->VerticesUsed(), 2);
    EXPECT_NE(s.TorqueGraphBatch(), nullptr);
    EXPECT_EQ(FrameList().size(), 2u);
    s.debugBatchPost = nullptr;
    s.debugBatchWithdraw = nullptr;
    FrameList().clear();
}

TEST_F(PhysicsDebugPageTest, TheMemoryPageIsAmongTheLibraryPagesAndKeepsItsFrame) {
    GServicePhysics& s = Service();
    const qvDebug& library = qvDebugGetLibrary();
    int32_t found = 0;
    for (int32_t i = 0; i < library.registries.pageCount; ++i) {
        found += library.registries.pages[i] == &g_physicsMemoryPage ? 1 : 0;
    }
    EXPECT_EQ(found, 1);
    const int32_t count = library.registries.pageCount;
    PhysicsMemoryPageRegister();  // once only
    EXPECT_EQ(library.registries.pageCount, count);
    s.Update(0.0f, 0.0f);
    s.Update(0.0f, 0.0f);
    EXPECT_EQ(s.frameStamp, 2u);
    s.ShowMemoryPage();
    EXPECT_EQ(s.memoryPageStamp, 2u);
    EXPECT_TRUE(Printed("Mecha Count Max/Used/Free   : 512 / 0 / 512"));
    // Each heap line: its size, what it has handed out and the rest, in kilobytes; then the counts of
    // its allocations in use and free; the mechanisms: their slots, those owned and the rest.
    const struct Heap {
        const char* figures;
        const char* counts;
        qvMemHeap& heap;
    } heaps[] = {
        {"Global Memory Max/Used/Free: %d / %d / %d Ko", "Nb Allocs in Global Mem Used/Free: %d / %d",
         qvMemGetGlobalHeap()},
        {"Physics Memory Max/Used/Free: %d / %d / %d Ko", "Nb Allocs in Phys Mem Used/Free  : %d / %d", s.globalHeap},
        {"Mecha Memory Max/Used/Free  : %d / %d / %d Ko", "Nb Allocs in Mecha Mem Used/Free : %d / %d", s.physicsHeap},
    };
    DebugTextLines().clear();
    s.ShowMemoryPage();
    ASSERT_EQ(Lines().size(), 7u);
    for (size_t h = 0; h < 3; ++h) {
        int max = -1, used = -1, free = -1, inUse = -1, freed = -1;
        ASSERT_EQ(sscanf(Lines()[h].c_str(), heaps[h].figures, &max, &used, &free), 3) << Lines()[h];
        ASSERT_EQ(sscanf(Lines()[3 + h].c_str(), heaps[h].counts, &inUse, &freed), 2) << Lines()[3 + h];
        EXPECT_EQ(max, static_cast<int>(heaps[h].heap.arenaSize / 1024)) << Lines()[h];
        EXPECT_LE(used, max) << Lines()[h];
        EXPECT_GE(used + free, max - 1) << "the rest is what the heap has not handed out: " << Lines()[h];
        EXPECT_LE(used + free, max) << Lines()[h];
        EXPECT_EQ(inUse, heaps[h].heap.usedCount) << Lines()[3 + h];
        EXPECT_EQ(freed, heaps[h].heap.freeCount) << Lines()[3 + h];
    }
    EXPECT_EQ(Lines()[6], "Mecha Count Max/Used/Free   : 512 / 0 / 512");
    // The library page runs the game's service.
    GServicePhysics& game = GetPhysicsService();
    const uint32_t saved[2] = {game.frameStamp, game.memoryPageStamp};
    game.frameStamp = 7;
    DebugTextLines().clear();
    g_physicsMemoryPage.draw(nullptr);
    EXPECT_EQ(game.memoryPageStamp, 7u);
    ASSERT_EQ(Lines().size(), 7u);
    EXPECT_EQ(Lines()[0].rfind("Global Memory Max/Used/Free: ", 0), 0u) << Lines()[0];
    game.frameStamp = saved[0];
    game.memoryPageStamp = saved[1];
}

TEST(PhysicsDebugPageInitTest, WithoutDebugInfoNoBatches) {
    ServiceFixture fixture;
    ASSERT_TRUE(fixture.Init());
    EXPECT_EQ(fixture.service->debugBatch, nullptr);
    EXPECT_EQ(fixture.service->debugGraph.curveCount, 0);
    fixture.service->debugPageOn = 1;
    ASSERT_TRUE(fixture.service->AddDebugRay({0, 0, 0, 1}, {1, 1, 1, 1}));
    fixture.service->Draw();
    EXPECT_EQ(fixture.service->debugRayCount, 0);
}

}  // namespace

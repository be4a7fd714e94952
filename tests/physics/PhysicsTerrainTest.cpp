// Terrain in the physics world over generated height maps: the heightfield shape's spheres and rays,
// terrain heights across sector slots and their holes, the ground height that mixes rays and terrain,
// heightfields from the request queue, linear casts, mesh triangles and closest points, and an origin shift.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "PhysicsTestSupport.h"
#include "frame/CWorldOriginListener.h"
#include "physics/GServicePhysics.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysTerrain.h"

namespace {

using physics_test::ServiceFixture;

// A generated height map: height(x, z) in its own units from the corner (f32 samples), hole blocks of
// 16 x 16 cells set with Hole().
class GeneratedMap : public qvPhysTerrainMap {
public:
    // Samples sit on the cell corners, so a map of n cells a side needs n + 1 samples a side. The
    // height function gets distances from the map's corner, not world coordinates: a map placed at
    // x 1536 still calls it with 0 for its first column.
    GeneratedMap(float x, float z, float cell, int32_t cells, const std::function<float(float, float)>& f) {
        const int32_t side = cells + 1;
        bytes.resize(static_cast<size_t>(side) * side * 4);
        for (int32_t row = 0; row < side; ++row) {
            for (int32_t col = 0; col < side; ++col) {
                const float h = f(static_cast<float>(col) * cell, static_cast<float>(row) * cell);
                // Heights are stored as raw float bytes, row by row, with the row following z and
                // the column following x. The copy avoids treating the byte buffer as a float
                // array.
                std::memcpy(&bytes[(static_cast<size_t>(row) * side + col) * 4], &h, 4);
            }
        }
        // The block table has a border of one block on every side, hence the 2: 64 cells make 4
        // blocks and a stride of 6.
        const int32_t stride = cells / kTerrainBlockCells + 2;
        blocks.assign(static_cast<size_t>(stride) * stride, 0);
        qvPhysTerrainGrid& g = terrainGrid;
        g.originX = x;
        g.originZ = z;
        g.cellSize = cell;
        g.invCellSize = 1.0f / cell;
        g.cellsX = g.cellsZ = cells;
        g.endX = x + cell * static_cast<float>(cells);
        g.endZ = z + cell * static_cast<float>(cells);
        // The grid points into this object's own vectors. The map must therefore outlive whatever
        // reads the grid, and neither vector may be resized after this.
        g.samples = bytes.data();
        g.blocks = blocks.data();
        g.blockStride = stride;
    }
    void Hole(int32_t blockX, int32_t blockZ) {
        // The 1 added to both indices steps over the border. In a map of 64 cells, Hole(1, 0)
        // writes entry 1 * 6 + 2 = 8.
        blocks[static_cast<size_t>(blockZ + 1) * terrainGrid.blockStride + blockX + 1] = 254;
    }

    std::vector<uint8_t> bytes;
    std::vector<uint8_t> blocks;
};

using GeneratedWorld = PhysicsTerrainWorld;

float Flat(float level) { return level; }

class PhysicsTerrainTest : public testing::Test {
protected:
    // The origin table is global, so its state is saved first. The tests then start with the
    // tracker off and a zero origin, where world and physics coordinates are the same.
    void SetUp() override {
        saved = GetWorldOriginListeners();
        GetWorldOriginListeners().trackerActive = false;
        GetWorldOriginListeners().origin = qvMathVec{};
        ASSERT_TRUE(fixture.Init());
        fixture.service->terrainWorld = &terrain;
    }
    // Puts back the two fields that the tests change and leaves the rest of the table as it is by
    // then.
    void TearDown() override {
        GetWorldOriginListeners().trackerActive = saved.trackerActive;
        GetWorldOriginListeners().origin = saved.origin;
    }
    GServicePhysics& service() { return *fixture.service; }
    // The key of a map is its address. The map must already be in a slot of the terrain, since a
    // key the terrain does not list is refused. The flip has to come between the request and the
    // processing. A failed ASSERT leaves only this helper, not the calling test, so callers look
    // the result up themselves where it matters.
    void AddThroughQueue(const qvPhysTerrainMap& map) {
        ASSERT_TRUE(service().RequestHeightfield(reinterpret_cast<uintptr_t>(&map)));
        service().FlipRequestBuffers();
        service().ProcessRequests();
    }
    // Adds a fixed horizontal square of 20 by 20 centred on x and z, with the kind stored as the
    // owner property that queries use to tell surfaces apart. The local references to shape and
    // body are dropped once their new holders have them, so the returned pointer is borrowed from
    // the world and callers must not release it.
    RbBody* MeshUnder(float x, float y, float z, int32_t kind) {
        const RbVec3 v[4] = {{x - 10, y, z - 10}, {x - 10, y, z + 10}, {x + 10, y, z - 10}, {x + 10, y, z + 10}};
        // Both triangles are wound the same way, so their normals point up.
        const RbMeshTriangle t[2] = {{0, 1, 2, 0}, {1, 3, 2, 0}};
        RbShape* shape = RbShape::CreateMesh(v, 4, t, 2);
        RbBodyDesc desc;
        desc.shape = shape;
        desc.motionType = kRbMotionFixed;
        desc.filterWord = kStaticGeometryWord;
        RbBody* body = RbBody::Create(desc);
        shape->RemoveReference();
        body->SetProperty(kPhysPropertyOwnerKind, static_cast<uint64_t>(kind));
        service().world->AddBody(body, false);
        body->RemoveReference();
        return body;
    }

    CWorldOriginListenerTable saved;
    ServiceFixture fixture;
    GeneratedWorld terrain;
};

TEST(TerrainShapeTest, SpheresTouchOnlyWithinHalfAUnitOfSinking) {
    GeneratedMap map(0, 0, 1.0f, 32, [](float, float) { return Flat(0.0f); });
    qvPhysTerrainShape shape;
    shape.Init(&map, qvMathVec{0, -1000, 0, 1}, qvMathVec{32, 6000, 32, 1}, 0);
    EXPECT_EQ(shape.GetType(), 18);
    EXPECT_EQ(shape.cellsX, 32);
    EXPECT_FLOAT_EQ(shape.cellSizeX, 1.0f);
    struct Case {
        const char* what;
        RbVec3 centre;
        float radius;
        float distance;  // radius + 1 for no contact
    };
    // The distance is the centre's height less the radius: 0.8 - 1 gives -0.2, a contact. 0.4 - 1
    // gives -0.6, deeper than half a unit, so the no-contact value of radius + 1 comes back. A
    // centre at -0.3 with radius 2 is sunk 2.3 and is refused in the same way.
    const Case cases[] = {
        {"outside the grid", {-5.0f, 0.5f, 5.0f}, 1.0f, 2.0f},
        {"sunk 0.2", {3.3f, 0.8f, 4.6f}, 1.0f, -0.2f},
        {"sunk 0.6", {3.3f, 0.4f, 4.6f}, 1.0f, 2.0f},
        {"above", {3.3f, 3.0f, 4.6f}, 1.0f, 2.0f},
        {"centre under the ground", {3.3f, -0.3f, 4.6f}, 2.0f, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RbHeightField::Sphere sphere{c.centre, c.radius};
        float plane[4] = {};
        shape.CollideSpheres(&sphere, 1, 0.0f, plane);
        EXPECT_NEAR(plane[3], c.distance, 1e-4);
        // The first three numbers of the plane are its normal, which points up even when there is
        // no contact.
        EXPECT_NEAR(plane[1], 1.0f, 1e-4);
    }
}

TEST(TerrainShapeTest, RaysWalkTheCellsAndSkipHoles) {
    // A slope rising 0.25 a unit along x, with one hole block.
    GeneratedMap map(0, 0, 1.0f, 64, [](float x, float) { return 0.25f * x; });
    map.Hole(1, 0);
    qvPhysTerrainShape shape;
    shape.Init(&map, qvMathVec{0, -1000, 0, 1}, qvMathVec{64, 6000, 64, 1}, 0);
    float fraction = -1.0f;
    RbVec3 normal;
    EXPECT_FALSE(shape.CastRay(RbVec3{5, 10, 5}, RbVec3{5, 10.0005f, 5}, fraction, normal)) << "0.0005 long";
    // The ray drops 20 units from height 12, and the slope at x 8 is 2 high, so it hits after 10
    // of the 20.
    ASSERT_TRUE(shape.CastRay(RbVec3{8, 12, 40}, RbVec3{8, -8, 40}, fraction, normal));
    EXPECT_NEAR(fraction, 0.5f, 1e-4) << "straight down onto height 2";
    // A rise of 0.25 a unit gives the normal (-0.25, 1, 0) before scaling, whose length is the
    // root of 1.0625. It leans away from the rising side.
    EXPECT_NEAR(normal.x, -0.25f / std::sqrt(1.0625f), 1e-4);
    // A flat ray at height 5 from x 0 meets the slope at x 20, crossing many cells.
    ASSERT_TRUE(shape.CastRay(RbVec3{0.5f, 5, 40.5f}, RbVec3{40.5f, 5, 40.5f}, fraction, normal));
    // The slope reaches height 5 at x 20, which is 19.5 of the 40 units along the ray, a fraction
    // of 0.4875.
    EXPECT_NEAR(0.5f + 40.0f * fraction, 20.0f, 1e-3);
    // Diagonal, entering from outside the grid.
    ASSERT_TRUE(shape.CastRay(RbVec3{-10, 5, -10}, RbVec3{50, 5, 50}, fraction, normal));
    // The fraction counts from the ray's own start outside the grid, not from where it enters: 30
    // of 60 units gives 0.5, which is x 20.
    EXPECT_NEAR(-10.0f + 60.0f * fraction, 20.0f, 1e-3);
    // Hole block (1, 0) covers x 16 to 32 and z 0 to 16, so this ray finds nothing although it
    // passes through the slope's height.
    EXPECT_FALSE(shape.CastRay(RbVec3{20, 10, 5}, RbVec3{20, -10, 5}, fraction, normal)) << "over the hole block";
    EXPECT_FALSE(shape.CastRay(RbVec3{70, 10, 5}, RbVec3{70, -10, 5}, fraction, normal)) << "outside the grid";
}

TEST_F(PhysicsTerrainTest, TerrainHeightFallsThroughHolesToTheNextSlot) {
    GeneratedMap holed(0, 0, 3.0f, 256, [](float, float) { return Flat(4.0f); });
    // A block is 16 cells of 3 units, 48 in all, so this hole covers x 96 to 144 and z 144 to 192.
    holed.Hole(2, 3);
    GeneratedMap below(0, 0, 3.0f, 256, [](float x, float z) { return 7.0f + 0.01f * x + 0.02f * z; });
    terrain.maps[1] = &holed;
    // Slots 2 and 3 stay empty, so the search also has to step over slots without a map.
    terrain.maps[4] = &below;
    qvMathVec normal{9, 9, 9, 9};
    // Both maps cover this point. Slot 1 wins with 4.0 although slot 4 is higher there at 7.3: the
    // slot order decides, not the height.
    EXPECT_FLOAT_EQ(service().GetTerrainHeight(qvMathVec{10, 0, 10, 1}, &normal), 4.0f) << "the first slot in order";
    EXPECT_NEAR(normal.y, 1.0f, 1e-6);
    // The point is (101, 149), five units inside the hole on both axes, where the lower map is 7 +
    // 1.01 + 2.98 = 10.99 high.
    const qvMathVec inHole{2 * 48 + 5, 0, 3 * 48 + 5, 1};
    EXPECT_NEAR(service().GetTerrainHeight(inHole, &normal), 7.0f + 0.01f * inHole.x + 0.02f * inHole.z, 1e-3);
    // The lower map rises along both x and z, so its normal leans to the negative side of both.
    // This shows that the normal comes from the same map as the height.
    EXPECT_LT(normal.x, 0.0f);
    EXPECT_LT(normal.z, 0.0f);

    // The nines are a marker: a miss must leave the caller's normal alone.
    normal = qvMathVec{9, 9, 9, 9};
    EXPECT_FLOAT_EQ(service().GetTerrainHeight(qvMathVec{-0.5f, 0, 10, 1}, &normal), kTerrainNoGround)
        << "west of the grid is outside, not cell 0";
    EXPECT_FLOAT_EQ(normal.x, 9.0f) << "untouched";
    service().terrainWorld = nullptr;
    EXPECT_FLOAT_EQ(service().GetTerrainHeight(qvMathVec{10, 0, 10, 1}, nullptr), kTerrainNoGround) << "no world";
}

TEST_F(PhysicsTerrainTest, GroundHeightTakesTheTerrainOnlyOnTheRightSide) {
    GeneratedMap ground(-100, -100, 3.0f, 256, [](float, float) { return Flat(0.0f); });
    // The map is only listed in the terrain and never added as a heightfield body, so rays cannot
    // meet it and its height comes from the terrain lookup alone.
    terrain.maps[0] = &ground;
    bool hit = true;
    qvMathVec normal;
    EXPECT_FLOAT_EQ(service().GetGroundHeight(qvMathVec{0, 10, 0, 1}, &normal, false, true, &hit), 0.0f)
        << "terrain 10 below";
    // The flag tells whether a ray met a body. It stays false here although a valid height came
    // back from the terrain.
    EXPECT_FALSE(hit);
    EXPECT_FLOAT_EQ(service().GetGroundHeight(qvMathVec{0, -2, 0, 1}, &normal, false, true, &hit), kTerrainNoGround)
        << "terrain 2 above is ignored";
    EXPECT_FALSE(hit);

    MeshUnder(0, 3, 0, 2);
    EXPECT_NEAR(service().GetGroundHeight(qvMathVec{0, 10, 0, 1}, &normal, false, true, &hit), 3.0f, 1e-4)
        << "a road mesh above the terrain";
    EXPECT_TRUE(hit);
    EXPECT_NEAR(service().CastVerticalRay(qvMathVec{0, 10, 0, 1}, nullptr, false), 3.0f, 1e-4);
    // The mesh is 1197 below this point, out of the ray's reach.
    EXPECT_FLOAT_EQ(service().CastVerticalRay(qvMathVec{0, 1200, 0, 1}, nullptr, false), kTerrainNoGround)
        << "1000 down at most";
    // The ray starts 1 above the given point, at 3.5, and so still finds a surface half a unit
    // over it.
    EXPECT_NEAR(service().CastVerticalRay(qvMathVec{0, 2.5f, 0, 1}, nullptr, false), 3.0f, 1e-4) << "1 up";
    EXPECT_NEAR(service().CastGroundRay(qvMathVec{0, -50, 0, 1}, nullptr, true, true), 3.0f, 1e-4) << "upwards";
    EXPECT_EQ(service().groundProbe->GetWorld(), nullptr) << "the ground probe leaves the world again";

    qvMathVec triangles[12];
    // The capacity and the result count triangles here, each taking three entries of the array, so
    // 12 entries hold the 4 allowed. RoadTriangleQuery counts vertices instead.
    EXPECT_EQ(service().GetMeshTrianglesInBox(qvMathVec{-1, 0, -1, 1}, qvMathVec{1, 5, 1, 1}, triangles, 4), 2);
    EXPECT_FLOAT_EQ(triangles[0].y, 3.0f);
    EXPECT_EQ(service().GetMeshTrianglesInBox(qvMathVec{-1, 0, -1, 1}, qvMathVec{1, 5, 1, 1}, triangles, 1), 1);
}

// The road receivers of the shadows read the road collision: the road sectors' surfaces (kind 1, on the
// wheels' layer that the probes never meet, held by the road-sector records) and the road meshes (kind
// 3), never the world objects (kind 2); whole triangles within the vertex capacity, in world coordinates
// while the origin has moved.
TEST_F(PhysicsTerrainTest, RoadTrianglesAreTheRoadSurfacesAndRoadMeshesInTheBox) {
    RbBody* surface = MeshUnder(0, 3, 0, 1);
    surface->SetFilterWord(kRoadSurfaceWord);
    // This square spans x 90 to 110. It sits in the same record as the first surface but outside
    // the box, so being held by a record must not be enough to be returned.
    RbBody* beyond = MeshUnder(100, 3, 0, 1);
    MeshUnder(0, 4, 0, 2);
    MeshUnder(0, 5, 0, 3);
    ASSERT_NE(service().roadSectors, nullptr);
    SectorCollisionRecord& record = service().roadSectors[0];
    record.key = 1;
    record.count = 2;
    record.items[0] = SectorCollisionItem{surface, surface->GetShape(), nullptr};
    record.items[1] = SectorCollisionItem{beyond, beyond->GetShape(), nullptr};
    // Empties the record on every way out of the test, a failed ASSERT included, before the
    // fixture is torn down. The pointers went in without taking a reference, so they must not stay
    // behind in the record.
    struct Forget {
        SectorCollisionRecord& record;
        ~Forget() {
            record.items[0] = SectorCollisionItem{};
            record.items[1] = SectorCollisionItem{};
            record.count = 0;
            record.key = 0;
        }
    } forget{record};
    qvMathVec vertices[12];
    const qvMathVec low{-1, 0, -1, 1};
    const qvMathVec high{1, 10, 1, 1};
    ASSERT_EQ(service().RoadTriangleQuery(vertices, 12, low, high), 12) << "two triangles each of kinds 1 and 3";
    for (const qvMathVec& v : vertices) {
        EXPECT_TRUE(v.y == 3.0f || v.y == 5.0f) << "a world object's triangle came back at " << v.y;
        EXPECT_FLOAT_EQ(v.w, 1.0f);
    }
    // Room for 5 vertices holds one whole triangle of 3, and room for 2 holds none.
    EXPECT_EQ(service().RoadTriangleQuery(vertices, 5, low, high), 3) << "whole triangles only";
    EXPECT_EQ(service().RoadTriangleQuery(vertices, 2, low, high), 0);
    EXPECT_EQ(service().RoadTriangleQuery(vertices, 12, qvMathVec{-1, 6, -1, 1}, high), 0) << "above the roads";

    GetWorldOriginListeners().trackerActive = true;
    qvMathVec shift{200, 0, 0, 0};
    qvMathVec oldOrigin{};
    qvMathVec newOrigin{};
    ASSERT_TRUE(service().OnOriginShift(&shift, &oldOrigin, &newOrigin));
    GetWorldOriginListeners().origin = newOrigin;
    // The box is the same as before the shift, because the query takes world coordinates as well
    // as returning them.
    ASSERT_EQ(service().RoadTriangleQuery(vertices, 12, low, high), 12) << "the roads stay where they were in the world";
    // The corners lie at x -10 and 10 in the world. Had the origin not been added back, they would
    // come out at -210 and -190.
    EXPECT_NEAR(std::fabs(vertices[0].x), 10.0f, 1e-4);
}

TEST_F(PhysicsTerrainTest, QueuedHeightfieldCarriesBodiesAndRays) {
    GeneratedMap slope(0, 0, 3.0f, 256, [](float x, float) { return 2.0f + 0.1f * x; });
    // The map has to be listed before its request is processed, or the request would be refused.
    terrain.maps[0] = &slope;
    AddThroughQueue(slope);
    HeightfieldPair* pair = service().FindHeightfield(reinterpret_cast<uintptr_t>(&slope));
    ASSERT_NE(pair, nullptr);
    ASSERT_NE(pair->body, nullptr);
    EXPECT_EQ(pair->body->GetWorld(), service().world);
    EXPECT_EQ(PhysicsGetOwnerKind(pair->body), kHeightfieldKind);
    EXPECT_EQ(pair->body->GetFilterWord(), kStaticGeometryWord);
    EXPECT_FLOAT_EQ(pair->body->GetFriction(), 0.5f);

    // Rays of the world see the terrain now.
    qvMathVec normal;
    // The result is a fraction of the 100 units cast. The slope at x 100 is 2 + 10 = 12 high, so
    // the hit lies at 0.38.
    const float f = service().LinearCast(qvMathVec{100, 50, 100, 1}, qvMathVec{100, -50, 100, 1}, 0, 0, &normal);
    EXPECT_NEAR(50.0f - 100.0f * f, 12.0f, 1e-3);
    EXPECT_GT(normal.y, 0.9f);
    EXPECT_FLOAT_EQ(service().LinearCast(qvMathVec{1, 2, 3, 1}, qvMathVec{1, 2, 3, 1}, 0, 0, nullptr), kTerrainNoGround)
        << "a cast of length 0";
    EXPECT_FLOAT_EQ(GServicePhysics::ProjectOnSegment(qvMathVec{1, 2, 3, 1}, qvMathVec{5, 5, 5, 1}, qvMathVec{1, 2, 3, 1}),
                    0.0f);

    // A ball dropped on it comes to rest on its surface.
    RbBody* ball = PhysicsCreateSphereBody(service().WorldAccess(), kPhysMotionDynamic, qvMathVec{300, 40, 300, 1}, 1.0f,
                                           10.0f, 0, 0.8f, 0.0f, true);
    ASSERT_NE(ball, nullptr);
    // Three seconds in steps of 0.01. The slope is 32 high at x 300, and the ball may roll, so the
    // check below uses the ground under its final x plus its radius of 1.
    for (int i = 0; i < 300; ++i) {
        service().world->Step(0.01f);
    }
    EXPECT_NEAR(ball->GetPosition().y, 2.0f + 0.1f * ball->GetPosition().x + 1.0f, 0.2f);

    // Closest points of a sphere moved from 80 down into the ground at 62: about the whole way.
    RbBody* probe = PhysicsCreateSphereBody(service().WorldAccess(), kPhysMotionKeyframed, qvMathVec{600, 80, 600, 1},
                                            0.5f, 1.0f, 0, 0.5f, 0.0f, false);
    qvPhysPointHit hits[4];
    // The count goes in as the room in hits and comes back as the number found, so it must be set
    // again before each call; the cast that finds nothing leaves it at 0.
    int32_t count = 4;
    const float fraction = service().CastShapeClosest(qvMathVec{600, 62.2f, 600, 1}, hits, &count, probe);
    EXPECT_GT(count, 0);
    // The ground is 62 high at x 600, so the sphere of radius 0.5 touches it near 62.5, after 17.5
    // of the 17.8 units: about 0.98.
    EXPECT_NEAR(fraction, 1.0f, 0.05f);
    EXPECT_EQ(probe->GetWorld(), nullptr);
    EXPECT_FLOAT_EQ(probe->GetPosition().y, 80.0f) << "the shape is put back";
    count = 4;
    EXPECT_FLOAT_EQ(service().CastShapeClosest(qvMathVec{600, 90, 600, 1}, hits, &count, probe), kTerrainNoGround);
    EXPECT_EQ(count, 0) << "nothing near";
    // The probe was created outside the world and the cast takes it out again, so the test
    // releases its own reference.
    probe->RemoveReference();
    count = 4;
    EXPECT_FLOAT_EQ(service().CastTemporaryShape(0, 0.5f, qvMathVec{600, 62.2f, 600, 1}, hits, &count, true),
                    kTerrainNoGround)
        << "a temporary shape at its own position: length 0";
    // Contact points are reported even though there is no fraction to return.
    EXPECT_GT(count, 0);

    // Cancelling works at once, without another round through the queue: the pair is gone and the
    // cast that hit at 0.38 finds nothing.
    service().CancelHeightfield(reinterpret_cast<uintptr_t>(&slope));
    EXPECT_EQ(service().FindHeightfield(reinterpret_cast<uintptr_t>(&slope)), nullptr);
    EXPECT_FLOAT_EQ(service().LinearCast(qvMathVec{100, 50, 100, 1}, qvMathVec{100, -50, 100, 1}, 0, 0, nullptr),
                    kTerrainNoGround);
}

TEST_F(PhysicsTerrainTest, HeightfieldsAreRefusedWhenAllPairsAreTaken) {
    std::vector<std::unique_ptr<GeneratedMap>> maps;
    for (int i = 0; i <= kHeightfieldCount; ++i) {
        // The maps lie side by side, 256 cells of 3 units being 768. Each is allocated on its own
        // because its address is its key and must not change while the vector grows.
        maps.push_back(std::make_unique<GeneratedMap>(768.0f * i, 0, 3.0f, 256, [](float, float) { return 0.0f; }));
    }
    for (int i = 0; i < kHeightfieldCount; ++i) {
        terrain.maps[i] = maps[i].get();
        EXPECT_TRUE(service().AddHeightfield(reinterpret_cast<uintptr_t>(maps[i].get())));
    }
    // The extra map takes over slot 0 so that the terrain does list it. The refusal can then only
    // come from the pairs, which the earlier maps still hold.
    terrain.maps[0] = maps[kHeightfieldCount].get();
    EXPECT_FALSE(service().AddHeightfield(reinterpret_cast<uintptr_t>(maps[kHeightfieldCount].get())))
        << "every pair in use";
    EXPECT_FALSE(service().AddHeightfield(0)) << "no map";
    int32_t notAMap = 0;
    EXPECT_FALSE(service().AddHeightfield(reinterpret_cast<uintptr_t>(&notAMap))) << "a key the terrain does not list";
    // Taking the heightfields out of the world keeps the pairs and their bodies, so the same
    // bodies can be added back.
    service().RemoveHeightfieldsFromWorld();
    EXPECT_EQ(service().heightfields[0].body->GetWorld(), nullptr);
    service().AddHeightfieldsToWorld();
    EXPECT_EQ(service().heightfields[0].body->GetWorld(), service().world);
}

TEST_F(PhysicsTerrainTest, OriginShiftKeepsWorldHeights) {
    GeneratedMap slope(1536, 768, 3.0f, 256, [](float x, float z) { return 5.0f + 0.05f * x + 0.02f * z; });
    terrain.maps[2] = &slope;
    AddThroughQueue(slope);
    // The point is 400 and 300 units from the map's corner, so the ground there is 5 + 20 + 6 = 31
    // high.
    const qvMathVec where{1536 + 400, 100, 768 + 300, 1};
    qvMathVec before{};
    const float height = service().GetTerrainHeight(where, &before);
    const float f0 = service().LinearCast(where, qvMathVec{where.x, -100, where.z, 1}, 0, 0, nullptr);
    ASSERT_NE(f0, kTerrainNoGround);
    // Body positions are in physics space, so unlike the heights and casts this one is expected to
    // change with the shift.
    const RbVec3 probeBefore = cameraProbeBody->GetPosition();

    // The tracker moves the origin: the physics service first, then the table's origin.
    GetWorldOriginListeners().trackerActive = true;
    qvMathVec shift{2200, 0, 900, 0};
    qvMathVec oldOrigin{};
    qvMathVec newOrigin{};
    ASSERT_TRUE(service().OnOriginShift(&shift, &oldOrigin, &newOrigin));
    GetWorldOriginListeners().origin = newOrigin;

    qvMathVec after{};
    // The lookup takes world coordinates, so the same point is asked again after the shift.
    EXPECT_FLOAT_EQ(service().GetTerrainHeight(where, &after), height);
    EXPECT_FLOAT_EQ(after.x, before.x);
    const float f1 = service().LinearCast(where, qvMathVec{where.x, -100, where.z, 1}, 0, 0, nullptr);
    EXPECT_NEAR(f1, f0, 1e-4) << "the heightfield moved with the world";
    // A body that stays put in the world moves by the negative of the origin's shift in physics
    // space.
    EXPECT_FLOAT_EQ(cameraProbeBody->GetPosition().x, probeBefore.x - 2200);
    EXPECT_FLOAT_EQ(cameraProbeBody->GetPosition().z, probeBefore.z - 900);
}

// The vehicles ask for terrain at physics-space points and compare the answer with physics-space
// heights: the same ground answers before and after the origin moves under it.
TEST_F(PhysicsTerrainTest, VehiclesReadTheTerrainInPhysicsSpaceAcrossAnOriginShift) {
    GeneratedMap slope(1536, 768, 3.0f, 256, [](float x, float z) { return 5.0f + 0.05f * x + 0.02f * z; });
    terrain.maps[2] = &slope;
    const qvMathVec where{1536 + 400, 100, 768 + 300, 1};
    qvMathVec worldNormal{};
    const float height = service().GetTerrainHeight(where, &worldNormal);
    ASSERT_NE(height, kTerrainNoGround);
    qvPhysVehicle vehicle;
    qvMathVec normal{};
    // The origin is still zero, so physics and world coordinates agree and the two lookups must
    // match.
    EXPECT_FLOAT_EQ(vehicle.TerrainHeightAt(where.x, where.z, &normal), height);

    GetWorldOriginListeners().trackerActive = true;
    qvMathVec shift{2200, 0, 900, 0};
    qvMathVec oldOrigin{};
    qvMathVec newOrigin{};
    ASSERT_TRUE(service().OnOriginShift(&shift, &oldOrigin, &newOrigin));
    GetWorldOriginListeners().origin = newOrigin;
    normal = qvMathVec{};
    // In physics space the same ground is now at x 1936 - 2200 = -264 and z 1068 - 900 = 168. The
    // vehicle's lookup has to add the origin back before it searches the maps.
    EXPECT_FLOAT_EQ(vehicle.TerrainHeightAt(where.x - 2200, where.z - 900, &normal), height);
    EXPECT_FLOAT_EQ(normal.y, worldNormal.y);
    EXPECT_LE(vehicle.TerrainHeightAt(where.x, where.z - 2000, nullptr), -99990.0f) << "off the map";

    // A vehicle's world matrix is its physics matrix with the origin added.
    qvMathVec origin{};
    ASSERT_NE(qvPhysVehicle::originSource, nullptr);
    // The vehicles read the origin through this function, which must report the value just stored
    // in the table.
    ASSERT_TRUE(qvPhysVehicle::originSource(origin));
    EXPECT_FLOAT_EQ(origin.x, newOrigin.x);
    EXPECT_FLOAT_EQ(origin.z, newOrigin.z);
}

}  // namespace

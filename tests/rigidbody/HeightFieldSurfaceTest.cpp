// Height fields that give their surface as triangles: a box comes to rest on them, rays of the world
// see them through their own ray cast (and the filter), and the triangles of a mesh or field meet a box.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "RbWorldTest.h"
#include "rigidbody/RigidBody.h"

namespace {

// A plane of two triangles a unit cell over [0, n) x [0, n) at height `level`.
class TiltedField : public RbHeightField {
public:
    // The surface rises by `slope` for each unit of x and is level along z; cells start at the
    // field's own origin.
    TiltedField(int n, float level, float slope) : cells(n), level(level), slope(slope) {}
    float HeightAt(float x) const { return level + slope * x; }
    // Only the translation of the transform is used, so the bounds suit bodies that are not
    // turned. The 100 either way in height leaves ample room: 40 cells at slope 0.5 climb just 20.
    void GetAabb(const RbMatrix& t, float tolerance, RbVec3& min, RbVec3& max) const override {
        min = RbVec3{t.m[3][0] - tolerance, t.m[3][1] - 100.0f, t.m[3][2] - tolerance};
        max = RbVec3{t.m[3][0] + cells + tolerance, t.m[3][1] + 100.0f, t.m[3][2] + cells + tolerance};
    }
    // Writes only the y component of each sphere's four plane values and leaves the other three as
    // the caller passed them. The spheres themselves are not looked at.
    void CollideSpheres(const Sphere*, int32_t count, float, float* planes) const override {
        for (int32_t i = 0; i < count; ++i) {
            planes[4 * i + 1] = 1.0f;
        }
    }
    bool HasTriangles() const override { return true; }
    void ProcessTriangles(const RbVec3& min, const RbVec3& max, TriangleVisitor visit, void* context) const override {
        for (int z = 0; z < cells; ++z) {
            for (int x = 0; x < cells; ++x) {
                // The comparisons are strict, so a cell that merely touches the box is still
                // visited. Height is not compared at all.
                if (x + 1 < min.x || x > max.x || z + 1 < min.z || z > max.z) {
                    continue;
                }
                const float fx = static_cast<float>(x);
                const float fz = static_cast<float>(z);
                const RbVec3 a{fx, HeightAt(fx), fz}, b{fx, HeightAt(fx), fz + 1}, c{fx + 1, HeightAt(fx + 1), fz},
                    d{fx + 1, HeightAt(fx + 1), fz + 1};
                // Both triangles share the edge from b to c and are wound so that (second - first)
                // x (third - first) points up.
                const RbVec3 first[3] = {a, b, c};
                const RbVec3 second[3] = {b, d, c};
                // Each cell owns an even key and the odd one after it, so keys never repeat: with
                // 40 cells a side, x 3 and z 2 give 166 and 167.
                visit(first, 2 * (z * cells + x), context);
                visit(second, 2 * (z * cells + x) + 1, context);
            }
        }
    }
    bool CastRay(const RbVec3& from, const RbVec3& to, float& fraction, RbVec3& normal) const override {
        // Counted before any test, so a ray that misses still shows that the field was asked.
        ++rays;
        // The plane y = level + slope x along the segment.
        const float f0 = from.y - HeightAt(from.x);
        const float f1 = to.y - HeightAt(to.x);
        // A hit needs a start on or above the surface and an end on or below it; rays coming up
        // from beneath are refused.
        if (f0 < 0.0f || f1 > 0.0f || from.x < 0 || from.x > cells) {
            return false;
        }
        // The height above the plane changes linearly along the segment, so the crossing divides
        // it in the ratio of the two end heights.
        fraction = f0 / (f0 - f1);
        const float length = std::sqrt(1.0f + slope * slope);
        // The upward normal of y = level + slope x is (-slope, 1, 0) scaled to unit length; slope
        // 0.5 gives about (-0.447, 0.894, 0).
        normal = RbVec3{-slope / length, 1.0f / length, 0.0f};
        return true;
    }

    int cells;
    float level;
    float slope;
    // Mutable because CastRay is const but has to count its calls.
    mutable int rays = 0;
};

// Refuses a single combination, ray word 9 against body word 5, and lets everything else through.
// FixedField gives its bodies word 5.
class RefuseWord : public RbCollisionFilter {
public:
    bool IsPairEnabled(uint32_t, uint32_t) const override { return true; }
    bool IsChildEnabled(uint32_t, uint32_t, uint32_t) const override { return true; }
    bool IsRayChildEnabled(uint32_t, uint32_t, uint32_t) const override { return true; }
    bool IsRayEnabled(uint32_t ray, uint32_t word) const override { return !(ray == 9 && word == 5); }
};

// The returned pointer is borrowed: the world holds the only reference, so it must not be used
// once the body has been removed or the world destroyed.
RbBody* FixedField(RbWorld* world, const RbHeightField* field, const RbVec3& at) {
    RbShape* shape = RbShape::CreateHeightField(field);
    RbBodyDesc desc;
    desc.shape = shape;
    desc.motionType = kRbMotionFixed;
    desc.position = at;
    desc.filterWord = 5;
    RbBody* body = RbBody::Create(desc);
    shape->RemoveReference();
    world->AddBody(body, true);
    body->RemoveReference();
    return body;
}

TEST(HeightFieldSurfaceTest, ABoxRestsOnTheTriangles) {
    RbWorld* world = RbWorld::Create(RbWorldDesc{});
    TiltedField field(40, 2.0f, 0.0f);
    // Moving the origin to -20 centres the 40 cells on the world's origin, so the box falls well
    // inside the field.
    FixedField(world, &field, RbVec3{-20, 0, -20});
    RbShape* box = RbShape::CreateBox(RbVec3{0.5f, 0.5f, 0.5f}, 0.02f);
    RbBodyDesc desc;
    desc.shape = box;
    desc.position = RbVec3{1.5f, 6.0f, -3.0f};
    RbBody* body = RbBody::Create(desc);
    box->RemoveReference();
    world->AddBody(body, true);
    for (int i = 0; i < 300; ++i) {
        world->Step(0.01f);
    }
    // The surface at 2.0, the half extent of 0.5 and the box's radius of 0.02 add up to 2.52.
    EXPECT_NEAR(body->GetPosition().y, 2.52f, 0.05f) << "resting on the surface, not on a patch under the box";
    body->RemoveReference();
    RbWorld::Destroy(world);
}

TEST(HeightFieldSurfaceTest, RaysSeeFieldsThroughTheirFrameAndTheFilter) {
    RbWorld* world = RbWorld::Create(RbWorldDesc{});
    TiltedField field(40, 1.0f, 0.5f);
    RbBody* body = FixedField(world, &field, RbVec3{100, 0, 200});
    RbRayHit hit;
    // World x 104 is x 4 for the field, where the surface is at 1 + 0.5 * 4 = 3. The ray starts 17
    // above it and ends 23 below, so the fraction is 17 / 40 = 0.425.
    ASSERT_TRUE(world->CastRay(RbVec3{104, 20, 210}, RbVec3{104, -20, 210}, 1, hit));
    EXPECT_NEAR(hit.position.y, 3.0f, 1e-4) << "x 4 in the field's frame";
    EXPECT_EQ(hit.object, body);
    EXPECT_GT(hit.normal.y, 0.8f);
    EXPECT_LT(hit.normal.x, 0.0f);
    EXPECT_FALSE(world->CastRay(RbVec3{90, 20, 210}, RbVec3{90, -20, 210}, 1, hit)) << "outside its cells";

    // A closer ordinary body wins over the field.
    RbBody* sphere = rb_test::MakeBody(RbShape::CreateSphere(1.0f), kRbMotionFixed, RbVec3{104, 10, 210});
    world->AddBody(sphere, false);
    // The sphere's top at 11 is met at fraction 9 / 40, before the field's 17 / 40.
    ASSERT_TRUE(world->CastRay(RbVec3{104, 20, 210}, RbVec3{104, -20, 210}, 1, hit));
    EXPECT_EQ(hit.object, sphere);
    EXPECT_NEAR(hit.position.y, 11.0f, 1e-3);
    world->RemoveBody(sphere);
    sphere->RemoveReference();

    RefuseWord* filter = new RefuseWord();
    world->SetCollisionFilter(filter);
    filter->RemoveReference();
    // The same ray hit with word 1 before, so only the word can make it miss now.
    EXPECT_FALSE(world->CastRay(RbVec3{104, 20, 210}, RbVec3{104, -20, 210}, 9, hit)) << "the filter refuses it";
    world->RemoveBody(body);
    const int before = field.rays;
    // Word 1 would pass the filter, so this miss comes from the body's removal.
    EXPECT_FALSE(world->CastRay(RbVec3{104, 20, 210}, RbVec3{104, -20, 210}, 1, hit));
    EXPECT_EQ(field.rays, before) << "a field out of the world is not asked";
    RbWorld::Destroy(world);
}

TEST(HeightFieldSurfaceTest, TrianglesMeetingABox) {
    // Two triangles apart: one over [0, 1], one over [8, 10] in x and z.
    const RbVec3 vertices[6] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {8, 0, 8}, {8, 0, 10}, {10, 0, 8}};
    const RbMeshTriangle triangles[2] = {{0, 1, 2, 3}, {3, 4, 5, 4}};
    RbShape* mesh = RbShape::CreateMesh(vertices, 6, triangles, 2);
    std::vector<int32_t> keys;
    // The lambda captures nothing and reaches the vector through the context pointer that
    // ProcessTriangles hands back.
    auto collect = [](const RbVec3*, int32_t key, void* context) {
        static_cast<std::vector<int32_t>*>(context)->push_back(key);
    };
    // The box spans 8 to 9 in x and z, clear of the first triangle, which ends at 1. The key is
    // the triangle's index in the mesh.
    mesh->ProcessTriangles(RbVec3{8, -1, 8}, RbVec3{9, 1, 9}, collect, &keys);
    EXPECT_EQ(keys, std::vector<int32_t>{1}) << "only the far triangle meets the box";
    keys.clear();
    mesh->ProcessTriangles(RbVec3{20, -1, 20}, RbVec3{30, 1, 30}, collect, &keys);
    EXPECT_TRUE(keys.empty());
    mesh->RemoveReference();

    TiltedField field(4, 0.0f, 0.0f);
    RbShape* shape = RbShape::CreateHeightField(&field);
    // The box lies inside cell (0, 0), whose two triangles are the only ones visited.
    shape->ProcessTriangles(RbVec3{0.2f, -1, 0.2f}, RbVec3{0.8f, 1, 0.8f}, collect, &keys);
    EXPECT_EQ(keys.size(), 2u) << "one cell";
    RbShape* sphere = RbShape::CreateSphere(1.0f);
    keys.clear();
    // The box encloses the whole sphere, so the empty result comes from the kind of shape and not
    // from distance.
    sphere->ProcessTriangles(RbVec3{-5, -5, -5}, RbVec3{5, 5, 5}, collect, &keys);
    EXPECT_TRUE(keys.empty()) << "no triangles of other shapes";
    sphere->RemoveReference();
    shape->RemoveReference();
}

}  // namespace

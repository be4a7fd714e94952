// Landing and bump feedback, the ground triangle under a contact and the Bezier projection.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysGroundTriangle.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

// One call to the impact sink as the tests check it: the strength and the two integers, without
// the body pointer.
struct Post {
    float strength;
    int32_t a, b;
};
// The sink is a plain function with no context argument, so Record reaches the fixture's vector
// through this pointer. It is set from SetUp to TearDown, and Record doesn't test it for null, so
// the sink must not be called outside that span.
std::vector<Post>* g_posts = nullptr;
void Record(RbBody*, float strength, int32_t a, int32_t b) { g_posts->push_back(Post{strength, a, b}); }

// Drives UpdateLandingFeedback by hand on a bare vehicle with no physics service. Each wheel
// starts in the air on material 1; a test puts chosen wheels down with Land or Bump, then steps
// and reads the posts or the vehicle's landing fields.
class LandingFeedback : public testing::Test {
protected:
    void SetUp() override {
        g_posts = &posts;
        qvPhysVehicle::impactSink = Record;
        GetDrivingGlobals().landingThreshold = 0.0f;
        // The arrays must be attached before the loop below, which writes through WheelState.
        v->wheelStates = states;
        v->drivetrain.wheelCount = 4;
        v->drivetrain.wheels = wheels;
        for (int32_t i = 0; i < 4; ++i) {
            qvPhysWheelStateRecord& s = *v->WheelState(i);
            s.heightAboveGround = 0.5f;  // in the air
            s.groundMaterial = 1;
        }
        v->UpdateLandingFeedback();  // starts a 10-step count
    }
    void TearDown() override {
        qvPhysVehicle::impactSink = nullptr;
        g_posts = nullptr;
    }
    // Steps until the next post (or the limit); the number of steps taken.
    int32_t StepsToPost(int32_t limit) {
        // Comparing with the size at entry lets a test call this again without clearing the
        // earlier posts.
        const size_t before = posts.size();
        for (int32_t i = 1; i <= limit; ++i) {
            v->UpdateLandingFeedback();
            if (posts.size() > before) {
                return i;
            }
        }
        return -1;
    }
    // A landing is a wheel at height zero with a falling rate; the drop peak then picks the
    // strength. The wheel stays down until the test raises heightAboveGround again.
    void Land(int32_t wheel, float dropPeak) {
        qvPhysWheelStateRecord& s = *v->WheelState(wheel);
        s.heightAboveGround = 0.0f;
        s.groundHeightRate = -5.0f;
        s.groundDropPeak = dropPeak;
    }
    // A bump differs from a landing by its rising rate and zero drop peak, so its strength comes
    // from the offset's sign and size and from the speed in m/s.
    void Bump(int32_t wheel, float offset, float speed) {
        qvPhysWheelStateRecord& s = *v->WheelState(wheel);
        s.contactHeight = offset;
        s.heightAboveGround = offset;
        s.groundHeightRate = 12.0f;
        s.groundDropPeak = 0.0f;
        wheels[wheel].longitudinalSpeed = speed;
    }
    std::vector<Post> posts;
    qvPhysWheel wheels[4];
    qvPhysWheelState states[4] = {};
    // Declared last so that it is destroyed first, while the wheel and state arrays it points to
    // still exist.
    std::unique_ptr<qvPhysVehicle> v = std::make_unique<qvPhysVehicle>();
};

// The peaks sit at or just past the steps of the scale: 0.3 still gives nothing and 0.31 gives
// 100, so the lowest limit itself is excluded.
TEST_F(LandingFeedback, StrengthByDropPeak) {
    struct Case {
        float peak;
        float strength;
    } cases[] = {{0.3f, 0.0f}, {0.31f, 100.0f}, {1.6f, 200.0f}, {2.6f, 300.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peak);
        posts.clear();
        // The latch, the cooldown and the count carry over from one update to the next. Without
        // this reset a case would inherit the latch set by the landing before it and detect
        // nothing.
        v->landingLatched = 0;
        v->landingCooldown = 0;
        v->landingCountdown = qvPhysVehicle::kLandingSteps;
        v->landingStrength = 0.0f;
        Land(0, c.peak);
        const int32_t steps = StepsToPost(30);
        if (c.strength == 0.0f) {
            EXPECT_EQ(steps, -1);
            continue;
        }
        ASSERT_EQ(steps, 11) << "ten steps of count after the detection, then the post";
        EXPECT_FLOAT_EQ(posts[0].strength, c.strength);
        EXPECT_EQ(posts[0].a, 14);
        EXPECT_EQ(posts[0].b, 0);
        // Strength 100 gives 60 * 0.75 / 210 + 0.25 = 0.464 and 200 gives 0.821. Strength 300
        // would give 1.179 and is held at 1.
        EXPECT_FLOAT_EQ(v->rumbleLevel, std::clamp((c.strength - 40.0f) * 0.75f / 210.0f + 0.25f, 0.25f, 1.0f));
        EXPECT_EQ(v->landingLatched, 1);
        // The 40 steps run below outlast both this cooldown and another full count, so it is the
        // latch that has to hold back a second post.
        EXPECT_EQ(v->landingCooldown, qvPhysVehicle::kLandingSteps);
        // The rumble lasts a single step: the update after the post sets it back to zero.
        v->UpdateLandingFeedback();
        EXPECT_EQ(v->rumbleLevel, 0.0f);
        // Still latched on the ground, nothing more is detected.
        EXPECT_EQ(StepsToPost(40), -1);
        v->WheelState(0)->heightAboveGround = 0.5f;
    }
}

// An upward offset of 0.2 gives 15 and a downward one 10. At 14 m/s, which is 50.4 km/h, both
// double, and reversing at -14 counts the same as driving forwards. An offset of 0.1 is too small
// to count.
TEST_F(LandingFeedback, BumpsOnTheRoadDoubleAboveFiftyKmh) {
    struct Case {
        float offset, speed, strength;
    } cases[] = {{0.2f, 5.0f, 15.0f}, {-0.2f, 5.0f, 10.0f}, {0.2f, 14.0f, 30.0f}, {-0.2f, -14.0f, 20.0f}, {0.1f, 5.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " at " << c.speed);
        posts.clear();
        v->landingLatched = 0;
        v->landingCooldown = 0;
        v->landingCountdown = qvPhysVehicle::kLandingSteps;
        v->landingStrength = 0.0f;
        Bump(1, c.offset, c.speed);
        v->UpdateLandingFeedback();
        // Read straight after one update: the strength is stored at detection, well before the
        // count lets it be posted.
        EXPECT_FLOAT_EQ(v->landingStrength, c.strength);
        // Bump also writes heightAboveGround, so the wheel can be lifted to 0.5 only after this
        // call.
        Bump(1, 0.0f, 0.0f);
        v->WheelState(1)->heightAboveGround = 0.5f;
    }
    // Off the road no bump counts.
    for (int32_t i = 0; i < 4; ++i) {
        v->WheelState(i)->groundMaterial = 4;
    }
    v->landingStrength = 0.0f;
    v->landingCountdown = qvPhysVehicle::kLandingSteps;
    Bump(1, 0.2f, 5.0f);
    v->UpdateLandingFeedback();
    EXPECT_FLOAT_EQ(v->landingStrength, 0.0f);
}

// At 20 m/s the bump is worth 30, and a drop peak of 2.0 lies between the 1.6 and 2.6 cases above,
// so it is worth 200. The last step starts with 30 already stored and must raise it to 100.
TEST_F(LandingFeedback, TheLargerOfABumpAndALandingWins) {
    Bump(1, 0.2f, 20.0f);
    Land(0, 2.0f);
    v->UpdateLandingFeedback();
    EXPECT_FLOAT_EQ(v->landingStrength, 200.0f);
    // Cleared by hand so that the next value comes from the bump alone and not from the 200
    // already stored.
    v->landingStrength = 0.0f;
    v->WheelState(0)->heightAboveGround = 0.5f;
    v->UpdateLandingFeedback();
    EXPECT_FLOAT_EQ(v->landingStrength, 30.0f);
    Land(0, 0.5f);
    v->UpdateLandingFeedback();
    EXPECT_FLOAT_EQ(v->landingStrength, 100.0f);
}

// A peak of 3.0 would otherwise earn the top strength. The stored strength is checked as well as
// the posts, which shows that the landing isn't even detected.
TEST_F(LandingFeedback, NothingWhileDrivingAtSpeed) {
    v->driveAtSpeedActive = 1;
    Land(0, 3.0f);
    EXPECT_EQ(StepsToPost(30), -1);
    EXPECT_EQ(v->landingStrength, 0.0f);
}

TEST(GroundTriangle, NormalsByShapeAndMaterial) {
    // A slope rising 1 in 1 along x, and a gentle one.
    const RbVec3 v[6] = {{0, 0, 0}, {0, 0, 1}, {1, 1, 0}, {0, 0, 0}, {0, 0, 1}, {10, 1, 0}};
    // Triangle 0 has the edge product (-1, 1, 0), a 45 degree slope. Triangle 1 has (-1, 10, 0),
    // which divided by its length 10.05 gives the -0.0995 and 0.995 below. Where a normal is made
    // level, y is dropped and x becomes -1.
    struct Case {
        uint32_t material;
        bool flatten;
        int32_t triangle;
        qvPhysNormalResult result;
        float x, y;
    } cases[] = {
        {39 | 64, false, 0, kPhysNormalFixed, 0.0f, 1.0f},           // level material (low 6 bits)
        {0, false, 0, kPhysNormalComputed, -1.0f, 0.0f},             // steep: made level
        {0, false, 1, kPhysNormalComputed, -0.0995037f, 0.995037f},  // gentle: its own
        {0, true, 1, kPhysNormalComputed, -1.0f, 0.0f},              // flattened on request
        {5, false, 0, kPhysNormalNone, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const RbMeshTriangle t[2] = {{0, 1, 2, c.material}, {3, 4, 5, c.material}};
        RbShape* mesh = RbShape::CreateMesh(v, 6, t, 2);
        // The nines can't pass for a unit normal, so a result reported without writing the vector
        // fails the checks below.
        qvMathVec n{9, 9, 9, 9};
        EXPECT_EQ(qvPhysGetContactNormal(mesh, c.triangle, c.flatten, n), c.result) << c.material;
        if (c.result != kPhysNormalNone) {
            EXPECT_NEAR(n.x, c.x, 1e-5f);
            EXPECT_NEAR(n.y, c.y, 1e-5f);
        }
        qvPhysGroundTriangle tri;
        // 99 doesn't fit in six bits, so it can't equal the masked material if the call leaves it
        // unwritten.
        uint32_t material = 99;
        ASSERT_TRUE(qvPhysGetContactTriangle(mesh, 0, tri, material));
        EXPECT_EQ(material, c.material & 63u);
        EXPECT_FLOAT_EQ(tri.corners[2].y, 1.0f);
        // Index 2 is one past the two triangles and must be refused.
        EXPECT_FALSE(qvPhysGetContactTriangle(mesh, 2, tri, material));
        mesh->RemoveReference();
    }
    // A box has no triangles to take a normal from, so the answer is the fixed upward one.
    RbShape* box = RbShape::CreateBox(RbVec3{1, 1, 1}, 0.0f);
    qvMathVec n;
    EXPECT_EQ(qvPhysGetContactNormal(box, 0, false, n), kPhysNormalFixed);
    EXPECT_FLOAT_EQ(n.y, 1.0f);
    box->RemoveReference();
}

TEST(BezierProjection, FindsTheNearestPointAndStopsAtTheEnds) {
    qvPathBezier line;  // a straight segment from x = 0 to x = 30, evenly parametrised
    for (int i = 0; i < 4; ++i) {
        line.points[i] = qvMathVec{10.0f * static_cast<float>(i), 5.0f, 0.0f, 1.0f};
    }
    // With control points at 0, 10, 20 and 30 the curve is x = 30t, so 12 projects to 12 / 30 =
    // 0.4. Queries before or past the ends report not found, yet still return the end's t.
    struct Case {
        float x;
        bool found;
        float t;
    } cases[] = {{12.0f, true, 0.4f}, {27.0f, true, 0.9f}, {-5.0f, false, 0.0f}, {40.0f, false, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // The query lies off the line in y and z, which must not shift t. The returned point has y
        // = 0 although the line runs at y = 5, so callers can't take a height from it.
        const qvPathProjection p = qvPathProjectOnBezier(line, qvMathVec{c.x, 3.0f, 2.0f, 1.0f}, 50, 1e-6f, 0.5f);
        EXPECT_EQ(p.found, c.found);
        EXPECT_NEAR(p.t, c.t, 1e-3f);
        EXPECT_NEAR(p.point.x, 30.0f * p.t, 1e-2f);
        EXPECT_EQ(p.point.y, 0.0f);
        EXPECT_EQ(p.point.w, 1.0f);
    }
}

}  // namespace

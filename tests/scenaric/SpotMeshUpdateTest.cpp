// The volume test of the scenaric volumes, and the spot mesh's update: it shows while its spot is open,
// and tells the spot handler when the player's car is inside (every update), has left, or was inside
// when the mesh went; only in free ride, only while the mesh is enabled.

#include <gtest/gtest.h>

#include <vector>

#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "qvMath/qvMathMatrix.h"
#include "scenaric/SCSpotMesh.h"
#include "scenaric/SCVolume.h"

namespace {

// The w of 1 makes this a point, so the translation row of a matrix applies to it.
qvMathVec P(float x, float y, float z) { return qvMathVec{x, y, z, 1.0f}; }

TEST(SCVolumeTest, EachShapeHoldsItsUnitRegionUnderItsTransform) {
    struct Case {
        const char* what;
        uint32_t shape;
        qvMathVec point;
        bool inside;
    };
    // The cases fix the unit regions: a sphere of radius 1, a box reaching 0.5 each way, a
    // cylinder of radius 1 between y -0.5 and 0.5, and a cone narrowing from its base at y -0.5 to
    // a point at 0.5. Surfaces count as inside. The point (0.8, 0.8, 0) is past the sphere because
    // 0.64 + 0.64 is 1.28, above 1.
    const Case cases[] = {
        {"sphere centre", kSCVolumeSphere, P(0, 0, 0), true},
        {"sphere surface", kSCVolumeSphere, P(0, 1, 0), true},
        {"past the sphere", kSCVolumeSphere, P(0.8f, 0.8f, 0), false},
        {"box face", kSCVolumeBox, P(0.5f, 0, 0), true},
        {"box corner", kSCVolumeBox, P(0.5f, -0.5f, 0.5f), true},
        {"past the box", kSCVolumeBox, P(0, 0, 0.51f), false},
        {"cylinder rim", kSCVolumeCylinder, P(1, 0.5f, 0), true},
        {"above the cylinder", kSCVolumeCylinder, P(0, 0.6f, 0), false},
        {"cone base", kSCVolumeCone, P(0.99f, -0.5f, 0), true},
        {"cone apex", kSCVolumeConeB, P(0, 0.5f, 0), true},
        {"beside the apex", kSCVolumeCone, P(0.01f, 0.5f, 0), false},
        {"a gate without a second point", kSCVolumeGate, P(0, 0, 0), false},
        {"an unknown shape", 6, P(0, 0, 0), false},
    };
    // The first argument is the inverse of the volume's transform, and the identity is its own
    // inverse, so these points are already in the volume's space.
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SCVolumeContains(identity, c.shape, c.point, nullptr), c.inside);
    }
    // Under a transform: a box scaled by 10 and moved to (100, 0, 0).
    qvMathMatrix world;
    // Scaled by 10, the box reaches 5 each way from x 100. The inverse takes (104, 4, -4) to (0.4,
    // 0.4, -0.4), inside, and (94, 0, 0) to x -0.6, outside.
    qvMathMat44Identity(world);
    world[0][0] = world[1][1] = world[2][2] = 10.0f;
    world[3] = P(100, 0, 0);
    qvMathMatrix inverse;
    ASSERT_TRUE(SCVolumeInverse(world, inverse));
    EXPECT_TRUE(SCVolumeContains(inverse, kSCVolumeBox, P(104, 4, -4), nullptr));
    EXPECT_FALSE(SCVolumeContains(inverse, kSCVolumeBox, P(94, 0, 0), nullptr));
    // An all-zero matrix has no inverse, and the failure is reported by the return value, which a
    // caller must check before using the output.
    qvMathMatrix singular{};
    EXPECT_FALSE(SCVolumeInverse(singular, inverse));
}

// A gate is tested with two points, the present one and the previous one, and holds when the
// segment between them passes through its square in the plane z = 0.
TEST(SCVolumeTest, AGateIsCrossedOnlyByASegmentThroughItsSquare) {
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    // From z 1 to z -1 the segment meets the plane at (0.2, 0.1), within the square. The pair at x
    // 3 crosses the same plane but beside it.
    const qvMathVec behind = P(0.2f, 0.1f, -1);
    const qvMathVec before = P(0.2f, 0.1f, 1);
    EXPECT_TRUE(SCVolumeContains(identity, kSCVolumeGate, behind, &before));
    const qvMathVec farBefore = P(3, 0.1f, 1);
    EXPECT_FALSE(SCVolumeContains(identity, kSCVolumeGate, P(3, 0.1f, -1), &farBefore)) << "beside the square";
    const qvMathVec sameSide = P(0, 0, -2);
    EXPECT_FALSE(SCVolumeContains(identity, kSCVolumeGate, behind, &sameSide));
    EXPECT_FALSE(SCVolumeContains(identity, kSCVolumeGate, behind, &behind)) << "no segment";
    const qvMathVec along = P(0.4f, 0.1f, 0);
    EXPECT_FALSE(SCVolumeContains(identity, kSCVolumeGate, P(0.1f, 0.1f, 0), &along)) << "in the gate's plane";
}

// What the hooks answer, and the notices they receive. The hooks are lambdas without captures, so
// they reach this state through the global below.
struct Recorded {
    bool open = true;
    bool car = true;
    bool special = false;
    qvMathVec at{};
    std::vector<int32_t> notices;
};
Recorded g_rec;

// The smallest application that can be constructed. It is not handed to the mesh, yet the mode set
// on it decides whether the mesh sends notices.
class SpotMeshApplication : public GApplication {
public:
    SpotMeshApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

class SpotMeshUpdateTest : public ::testing::Test {
protected:
    // The recorded state is replaced first, so that notices or answers left by an earlier test
    // cannot reach this one.
    void SetUp() override {
        g_rec = Recorded{};
        SCSpotMeshHooks hooks;
        hooks.isSpotOpen = [](const uint8_t*) { return g_rec.open; };
        hooks.playerCar = [](float, qvMathVec& current, qvMathVec& previous, bool& special) {
            // Both positions are the same, so there is no movement between updates. That is enough
            // for the sphere and the box used here; a gate would not be crossed.
            current = previous = g_rec.at;
            special = g_rec.special;
            return g_rec.car;
        };
        hooks.notify = [](SCSpotMesh*, int32_t notice) { g_rec.notices.push_back(notice); };
        SCSetSpotMeshHooks(hooks);
        app.currentModeId = GAME_MODE_FREERIDE;
        // The ring: a sphere of radius 25 (5 high) at (1000, 0, 1000); the place: a box of 10 east of it.
        qvMathMat44Identity(mesh.volumeA.local);
        mesh.volumeA.local[0][0] = 25.0f;
        mesh.volumeA.local[1][1] = 5.0f;
        mesh.volumeA.local[2][2] = 25.0f;
        mesh.volumeA.local[3] = P(1000, 0, 1000);
        mesh.volumeA.shape = kSCVolumeSphere;
        qvMathMat44Identity(mesh.volumeB.local);
        // The unit box reaches 0.5 each way, so a scale of 10 gives 5 units on either side of the
        // centre.
        mesh.volumeB.local[0][0] = mesh.volumeB.local[1][1] = mesh.volumeB.local[2][2] = 10.0f;
        mesh.volumeB.local[3] = P(1100, 0, 1000);
        mesh.volumeB.shape = kSCVolumeBox;
        mesh.spotRecord = record;
    }
    // The hooks outlive the fixture, so they are emptied here and do not carry over into other
    // tests.
    void TearDown() override { SCSetSpotMeshHooks(SCSpotMeshHooks{}); }
    void Step() { mesh.Update(nullptr, 0.016f, t += 0.016f); }

    SpotMeshApplication app;
    uint8_t record[240] = {};
    SCSpotMesh mesh;
    float t = 0.0f;
};

TEST_F(SpotMeshUpdateTest, InsideSendsFourEveryUpdateAndLeavingSendsOneSeven) {
    g_rec.at = P(2000, 0, 2000);
    Step();
    EXPECT_TRUE(g_rec.notices.empty());
    // Divided by the scales 25, 5 and 25, the offset is (0.4, 0.2, 0.2), whose squares add up to
    // 0.24, well within the unit sphere.
    g_rec.at = P(1010, 1, 1005);  // in the ring
    Step();
    // This point is 103 units from the ring's centre but 3 from the place's. Either volume counts
    // as inside, so going from one to the other sends a second 4 and no 7.
    g_rec.at = P(1103, 0, 1002);  // in the place
    Step();
    EXPECT_EQ(g_rec.notices, (std::vector<int32_t>{4, 4}));
    EXPECT_EQ(mesh.playerInside, 1);
    g_rec.at = P(1200, 0, 1000);
    Step();
    Step();
    EXPECT_EQ(g_rec.notices, (std::vector<int32_t>{4, 4, 7})) << "one 7, then nothing";
    EXPECT_EQ(mesh.playerInside, 0);
}

TEST_F(SpotMeshUpdateTest, AClosingSpotHidesTheMeshAndSendsSevenOnceUntilItOpensAgain) {
    mesh.flags &= ~kSCEntityVisible;
    g_rec.at = P(1000, 0, 1000);
    Step();
    EXPECT_NE(mesh.flags & kSCEntityVisible, 0u) << "an open spot shows its mesh";
    EXPECT_EQ(g_rec.notices, (std::vector<int32_t>{4}));
    g_rec.open = false;
    Step();
    Step();
    EXPECT_EQ(mesh.flags & kSCEntityVisible, 0u);
    EXPECT_EQ(g_rec.notices, (std::vector<int32_t>{4, 7}));
    // The player has not moved since the spot closed. Opening it is enough to start the 4s again,
    // because closing ended the inside state.
    g_rec.open = true;
    Step();
    EXPECT_EQ(g_rec.notices, (std::vector<int32_t>{4, 7, 4}));
}

TEST_F(SpotMeshUpdateTest, NothingIsSentOutsideFreeRideWithoutACarWhileDisabledOrInTheSpecialState) {
    struct Case {
        const char* what;
        int32_t mode;
        bool car;
        bool enabled;
        bool special;
    };
    const Case cases[] = {
        {"in another mode", GAME_MODE_MAP, true, true, false},
        {"without a car", GAME_MODE_FREERIDE, false, true, false},
        {"disabled (filtered out)", GAME_MODE_FREERIDE, true, false, false},
        {"in the special state", GAME_MODE_FREERIDE, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is shared by the cases, so the notices of one are cleared before the next.
        // The car stands at the ring's centre throughout, and in each case a single condition
        // keeps the mesh silent.
        g_rec.notices.clear();
        app.currentModeId = c.mode;
        g_rec.car = c.car;
        g_rec.special = c.special;
        // The flags are written whole, since an earlier case may have changed them. Zero takes
        // away the enabled flag as well as the visible one.
        mesh.flags = c.enabled ? (kSCEntityVisible | kSCEntityEnabled) : 0u;
        g_rec.at = P(1000, 0, 1000);
        Step();
        EXPECT_TRUE(g_rec.notices.empty());
        EXPECT_EQ(mesh.playerInside, 0);
    }
}

TEST_F(SpotMeshUpdateTest, ReleasedWhileThePlayerIsInsideSendsNine) {
    g_rec.at = P(1000, 0, 1000);
    Step();
    // Going away with the player inside sends 9 in place of the 7 of an ordinary exit. It also
    // clears playerInside, which is why the second release sends nothing.
    mesh.ReleasePhysics();
    EXPECT_EQ(g_rec.notices, (std::vector<int32_t>{4, 9}));
    EXPECT_EQ(mesh.playerInside, 0);
    mesh.ReleasePhysics();
    EXPECT_EQ(g_rec.notices.size(), 2u) << "once";
}

}  // namespace

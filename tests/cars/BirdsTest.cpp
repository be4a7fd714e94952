/*
 * Checks how birds are chosen, spawned, flown, retired and drawn, using a fake world in place of
 * the game's. The fake world answers from two globals, so a test sets the active environments and
 * the ground first and then calls `Update` or `Draw`, which spawns and moves the birds in their
 * slots. Most flight tests need no renderer; the batch test starts the null renderer to count
 * vertices. Random choices are seeded in the flight fixture and in the spawn point test, and the
 * checks there are on ranges and sets rather than on exact picks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../qvRender/RenderNullFixture.h"
#include "cars/Birds.h"
#include "qvMath/qvCRand.h"
#include "qvMath/qvMathMatrix.h"
#include "effects/GSDetails.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderScene.h"

namespace {

// Bit e set means environment e is active: `1u << 3` turns on environment 3 alone. The fake world
// reads this global at each call, so a test may change it after the world has been handed to the
// birds.
uint32_t g_environments = 0;
bool g_groundFound = true;

BirdsWorld FakeWorld() {
    BirdsWorld world;
    world.environmentActive = [](int32_t e) { return (g_environments >> e & 1u) != 0; };
    // The height is written as 0 even when no ground is reported, so code that ignored the return
    // value would place birds from height 0 instead of failing visibly.
    world.groundHeight = [](const qvMathVec&, float* height) {
        *height = 0.0f;
        return g_groundFound;
    };
    // Ahead of the camera (which looks along +z), 40 units out, flying on along +z.
    world.spawnPoint = [](const qvMathMatrix& camera, float, float, float, qvMathVec& position, qvMathVec& direction) {
        position = qvMathVec(camera.row[3].x, camera.row[3].y, camera.row[3].z + 40.0f, 1.0f);
        direction = qvMathVec(0.0f, 0.0f, 1.0f, 0.0f);
    };
    return world;
}

class BirdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed seed makes the random choices the same on every run.
        qvCRandSeed(7);
        g_environments = 0;
        g_groundFound = true;
        birds.world = FakeWorld();
        // A camera frame looks along -z of its rows: turned half round, this one looks along +z.
        qvMathMat44Identity(camera);
        // Negating rows 0 and 2 together is a half turn about y, which keeps the frame a pure
        // rotation; negating one row alone would mirror it. Row 3 puts the eye at height 100.
        camera.row[0] = qvMathVec(-1.0f, 0.0f, 0.0f, 0.0f);
        camera.row[2] = qvMathVec(0.0f, 0.0f, -1.0f, 0.0f);
        camera.row[3] = qvMathVec(0.0f, 100.0f, 0.0f, 1.0f);
    }

    // Collects the kinds that appear over 40 fresh flocks, each updated once. A new flock is below
    // its minimum of visible birds, so one update is enough to spawn. The random sequence runs on
    // between rounds, which lets the choice vary.
    std::set<std::string> SpawnedTypes(uint32_t environments) {
        std::set<std::string> names;
        for (int round = 0; round < 40; ++round) {
            Birds fresh;
            fresh.world = FakeWorld();
            g_environments = environments;
            fresh.Update(0.1f, 1.0f, camera);
            for (const BirdSlot& slot : fresh.slots) {
                if (slot.Live()) {
                    names.insert(slot.type->name);
                }
            }
        }
        return names;
    }

    Birds birds;
    qvMathMatrix camera;
};

TEST_F(BirdsTest, TheTypeTableGivesEachKindItsSizeAltitudesAndFlocks) {
    const BirdType* mouette = FindBirdType("MOUETTE");
    ASSERT_NE(mouette, nullptr);
    EXPECT_EQ(mouette->wingReach, 0.7f);
    EXPECT_EQ(mouette->minAltitude, 5.0f);
    EXPECT_EQ(mouette->maxAltitude, 30.0f);
    EXPECT_EQ(mouette->flapsPerBurst, 6);
    EXPECT_EQ(FindBirdType("PIGEON")->flockSize, 5);
    EXPECT_EQ(FindBirdType("FAUCON")->glideTime, 5.0f);
    EXPECT_EQ(FindBirdType("NOIR")->midHeight, 0.09f);
    EXPECT_EQ(FindBirdType("CORBEAU"), nullptr);
    EXPECT_EQ(birds.typeCode, 0x62697264u);
    EXPECT_STREQ(birds.name, "Birds");
}

TEST_F(BirdsTest, TheActiveEnvironmentChoosesTheKindsAndNoneSpawnsNothing) {
    const std::set<std::string> listA = {"PIGEON", "MOINEAU"};
    const std::set<std::string> listB = {"FAUCON", "NOIR", "MOINEAU"};
    const std::set<std::string> listC = {"MOUETTE", "PIGEON"};
    for (int environment : {2, 1, 6, 0}) {
        // Environment 4 is active in every mask and has its own list, tested alone further down.
        // Finding only kinds from list A shows that the other environment takes precedence over
        // it.
        const std::set<std::string> names = SpawnedTypes(1u << environment | 1u << 4);
        ASSERT_FALSE(names.empty()) << environment;
        for (const std::string& name : names) {
            EXPECT_TRUE(listA.count(name)) << environment << " " << name;
        }
    }
    for (int environment : {3, 5}) {
        for (const std::string& name : SpawnedTypes(1u << environment | 1u << 4)) {
            EXPECT_TRUE(listB.count(name)) << environment << " " << name;
        }
    }
    for (const std::string& name : SpawnedTypes(1u << 4)) {
        EXPECT_TRUE(listC.count(name)) << name;
    }
    // Environment 7 has no list of kinds, so being active is not enough to spawn; the next line
    // covers no active environment at all.
    EXPECT_TRUE(SpawnedTypes(1u << 7).empty());
    EXPECT_TRUE(SpawnedTypes(0).empty());
}

TEST_F(BirdsTest, WavesComeEveryFrameUntilTheMinimumIsVisibleAtSpeedsOf616To1360) {
    g_environments = 1u << 3;
    // With 100 seconds on the timer and at most 20 frames of 0.01 seconds, the timer can't run
    // out. Waves in this loop come only from being below the minimum.
    birds.minSpawnTime = 100.0f;
    birds.maxSpawnTime = 100.0f;
    birds.spawnTimer = 100.0f;
    int frames = 0;
    // The frame limit ends the loop if nothing spawns, leaving the failure to the check after it.
    while (birds.activeCount < birds.minVisible && frames < 20) {
        birds.Update(0.01f, 1.0f, camera);
        ++frames;
    }
    ASSERT_GE(birds.activeCount, 3);
    const int32_t settled = birds.activeCount;
    birds.Update(0.01f, 1.0f, camera);
    EXPECT_EQ(birds.activeCount, settled) << "no wave while enough are visible and the timer runs";
    for (const BirdSlot& slot : birds.slots) {
        if (slot.Live()) {
            EXPECT_GE(slot.speed, kBirdSpeedMin);
            EXPECT_LE(slot.speed, kBirdSpeedMin + kBirdSpeedSpan);
            // The wing speed limits are pi / 3 and pi, with the upper one rounded up slightly.
            EXPECT_GE(slot.wingSpeed, 1.0471975f);
            EXPECT_LE(slot.wingSpeed, 3.1415928f);
        }
    }
}

TEST_F(BirdsTest, ABirdBehindTheCameraLeavesAfterAThirdOfASecondWhileOneInViewNeverAges) {
    BirdSlot& behind = birds.slots[0];
    behind.type = FindBirdType("NOIR");
    // This time runs down while the bird is out of view. From a third of a second, 0.2 leaves
    // about 0.13, so the bird is still live; the second 0.2 uses up the rest and frees the slot.
    behind.outOfSight = kBirdOutOfSightTime;
    behind.position = qvMathVec(0.0f, 100.0f, -50.0f, 1.0f);
    // Flying along x keeps a bird on its own side of the camera, which looks along z, so neither
    // bird crosses into or out of view by itself.
    behind.direction = qvMathVec(1.0f, 0.0f, 0.0f, 0.0f);
    behind.climbTimer = 1000.0f;
    BirdSlot& ahead = birds.slots[1];
    // Copied whole so that the position is the only difference between the two birds.
    ahead = behind;
    ahead.position = qvMathVec(0.0f, 100.0f, 50.0f, 1.0f);
    // No minimum and a long timer keep new waves out, which the final count of 1 depends on.
    birds.minVisible = 0;
    birds.spawnTimer = 100.0f;
    birds.Update(0.2f, 1.0f, camera);
    EXPECT_TRUE(behind.Live());
    birds.Update(0.2f, 1.0f, camera);
    EXPECT_FALSE(behind.Live());
    EXPECT_TRUE(ahead.Live());
    EXPECT_EQ(ahead.outOfSight, kBirdOutOfSightTime);
    EXPECT_EQ(birds.activeCount, 1);
}

TEST_F(BirdsTest, WithNoGroundUnderTheSpawnPointAGullSpawnsAboveTheCamera) {
    g_environments = 1u << 2;
    // Environment 2 normally gives pigeons and sparrows, as the test of the lists shows. Without
    // ground the kind itself changes to the gull, and its altitude is measured from the camera's
    // height.
    g_groundFound = false;
    // No time passes, so the birds are checked where they spawned.
    birds.Update(0.0f, 1.0f, camera);
    bool any = false;
    for (const BirdSlot& slot : birds.slots) {
        if (slot.Live()) {
            any = true;
            EXPECT_STREQ(slot.type->name, "MOUETTE");
            // The camera is at 100 and the gull's altitudes run from 5 to 30, so with half a unit
            // of slack the range is 104.5 to 130.5.
            EXPECT_GE(slot.position.y, 100.0f + 5.0f - 0.5f);
            EXPECT_LE(slot.position.y, 100.0f + 30.0f + 0.5f);
        }
    }
    EXPECT_TRUE(any);
}

TEST_F(BirdsTest, PigeonsAndSparrowsFlapWithoutPauseBetweenTheWingLimits) {
    for (const char* name : {"PIGEON", "MOINEAU"}) {
        Birds flock;
        flock.world = FakeWorld();
        // The test lasts 200 frames of 0.02 seconds, 4 in all, so neither this timer nor the climb
        // timer below runs out.
        flock.spawnTimer = 1000.0f;
        flock.minVisible = 0;
        BirdSlot& slot = flock.slots[0];
        slot.type = FindBirdType(name);
        slot.outOfSight = kBirdOutOfSightTime;
        slot.position = qvMathVec(0.0f, 100.0f, 30.0f, 1.0f);
        slot.direction = qvMathVec(0.0f, 0.0f, 1.0f, 0.0f);
        slot.climbTimer = 1e6f;
        slot.wingSpeed = 2.0f;
        // Both start beyond the opposite wing limit, so the first frame replaces them with a real
        // angle.
        float low = 1.0f;
        float high = -1.0f;
        for (int frame = 0; frame < 200; ++frame) {
            const float before = slot.wingAngle;
            flock.Update(0.02f, 1.0f, camera);
            // A glide would hold the wings still, so a single frame with an unchanged angle fails.
            EXPECT_NE(slot.wingAngle, before) << name << " never glides";
            low = std::min(low, slot.wingAngle);
            high = std::max(high, slot.wingAngle);
            // Put back each frame so the bird stays in view and is not retired during the run.
            slot.position = qvMathVec(0.0f, 100.0f, 30.0f, 1.0f);
        }
        EXPECT_NEAR(low, -0.39f, 0.001f) << name;
        EXPECT_NEAR(high, 0.39f, 0.001f) << name;
    }
}

class BirdsBatchTest : public RenderNullTest {};

TEST_F(BirdsBatchTest, EveryLiveBirdIsTwentyTwoVerticesInTheBatchOfItsModel) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    std::vector<uint8_t> memory(Birds::GetBatchMemorySize() + 16);
    // Rounds the address up to a multiple of 16: one ending in 8 becomes 8 + 15 = 23, and clearing
    // the low four bits leaves 16. The shift is at most 15 bytes, which the 16 extra bytes of the
    // vector cover.
    void* aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(memory.data()) + 15) & ~uintptr_t{15});
    Birds birds;
    birds.world = FakeWorld();
    ASSERT_TRUE(birds.Load(aligned, Birds::GetBatchMemorySize()));
    ASSERT_NE(birds.GetBatch(), nullptr);
    EXPECT_STREQ(birds.GetBatch()->Name(), "BirdsRList");
    // Room for 12 birds: 264 / 12 is 22 vertices and 384 / 12 is 32 indices for each.
    EXPECT_EQ(birds.GetBatch()->VertexCapacity(), 264);
    EXPECT_EQ(birds.GetBatch()->IndexCapacity(), 384);
    EXPECT_EQ(birds.memoryBytes, Birds::GetBatchMemorySize());
    g_environments = 1u << 4;
    qvMathMatrix camera;
    // This camera is not turned, so it looks along -z while the fake world spawns along +z. The
    // birds are behind it, and every live one is still expected in the batch.
    qvMathMat44Identity(camera);
    // No update is called first: drawing also advances the birds by the time given, which is what
    // spawns them here.
    birds.Draw(0.1f, camera, Birds::Colour(qvMathVec(0.5f, 0.5f, 0.5f, 0), qvMathVec(1, 0, 0, 0)));
    int32_t live = 0;
    for (const BirdSlot& slot : birds.slots) {
        live += slot.Live() ? 1 : 0;
    }
    ASSERT_GT(live, 0);
    EXPECT_EQ(birds.GetBatch()->VerticesUsed(), live * kBirdVertices);
    // The packed order is alpha, x, y, z. A plain 0.5 gives 127.5, cut to 0x7F, the 1 in the
    // second vector's x brings that channel to 0xFF, and alpha is 0xFF although both w values are
    // 0.
    EXPECT_EQ(Birds::Colour(qvMathVec(0.5f, 0.5f, 0.5f, 0), qvMathVec(1, 0, 0, 0)), 0xFFFF7F7Fu);
    birds.Unload();
    EXPECT_FALSE(birds.loaded);
    EXPECT_EQ(birds.memoryBytes, 0u);
}

}  // namespace

namespace {

// The details' spawn points around a camera built as the game builds them (looking along -z of its
// frame): ahead from the medium distance on, to the sides nearer, within the distances asked.
TEST(DetailsSpawnPoint, PointsLieAheadOfTheCameraFromTheMediumDistanceOnAndToItsSidesNearer) {
    qvCRandSeed(11);
    const qvMathVec eye(100.0f, 5.0f, -40.0f, 1.0f);
    const qvMathVec look(1.0f, 0.0f, 0.0f, 0.0f);
    qvMathMatrix camera;
    qvRenderFrameFromDirection(&camera, &eye, &look, nullptr);
    int32_t ahead = 0;
    int32_t sides = 0;
    for (int i = 0; i < 200; ++i) {
        qvMathVec position;
        qvMathVec direction;
        // The distances are passed as minimum, maximum, then medium: 20, 110 and 65.
        DetailGroup::RandomSpawnPoint(camera, 20.0f, 110.0f, 65.0f, position, direction);
        const float dx = position.x - eye.x;
        const float dz = position.z - eye.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        ASSERT_GE(d, 20.0f - 1e-3f);
        ASSERT_LE(d, 110.0f + 1e-3f);
        EXPECT_NEAR(direction.y, 0.0f, 1e-6f);
        // The camera looks along +x, so dx / d is the cosine of the angle off the view. The cosine
        // of 45 degrees is about 0.707, just above the limit used here.
        if (d >= 65.0f) {
            EXPECT_GT(dx / d, 0.7f) << "a far point within an eighth of a turn of the view";
            ++ahead;
        } else {
            // A point straight to the side gives 0. The limit is a little over the cosine of 67.5
            // degrees, about 0.383, so near points lie within 22.5 degrees of either side.
            EXPECT_LT(std::fabs(dx / d), 0.39f) << "a near point off to a side";
            ++sides;
        }
    }
    // Both counts must be above zero, or one of the two branches would pass without having checked
    // a point.
    EXPECT_GT(ahead, 0);
    EXPECT_GT(sides, 0);
}

}  // namespace

// The ambiance's places: environments read from "common.xmb", zones from sector blocks, weights by
// the listener's distance, the most important environment lowering the others, and the classes heard.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/GSAmbiance.h"
#include "islandbuilder/IslandBuilder.h"
#include "xmbwriter/XMBWriter.h"

namespace {

// The values one environment gets in the file. A lower rank is more important, and the factor says
// how much of the others remains when this one leads at full weight.
struct EnvironmentSpec {
    const char* name;
    int32_t classId;
    int32_t rank;
    float factor;
    float fadeStart;
    float fadeStop;
    bool tunnel;
};

// Builds the XMB file in memory. An environment's place in the list is the index by which zones
// refer to it.
std::vector<uint8_t> Common(const std::vector<EnvironmentSpec>& specs) {
    XMBWriter w;
    const int root = w.Root("Ambiance");
    const int list = w.Array(root, "Environments", XMB_OBJECT);
    for (const EnvironmentSpec& e : specs) {
        const int node = w.Object(list, "");
        w.Text(node, "TypeName", e.name);
        w.Int(node, "ClassID", XMB_SINT32, e.classId);
        w.Int(node, "PriorityRank", XMB_SINT32, e.rank);
        w.Real(node, "PriorityFactor", XMB_FLOAT, e.factor);
        w.Real(node, "FadeStart", XMB_FLOAT, e.fadeStart);
        w.Real(node, "FadeStop", XMB_FLOAT, e.fadeStop);
        w.Real(node, "Attenuation", XMB_FLOAT, 0.5);
        w.Int(node, "IsTunnel", XMB_BOOL, e.tunnel ? 1 : 0);
    }
    std::vector<uint8_t> image;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(w.Write(image, false)) << w.Error();
    return image;
}

// Two environments: the countryside (class 3, rank 2) and the town (class 2, rank 1, factor 0.5); a
// tunnel (class 6). Zones are squares of 200 around their middle.
class AmbianceTest : public ::testing::Test {
protected:
    void SetUp() override {
        common = Common({{"Countryside", 3, 2, 1.0f, 10.0f, 200.0f, false},
                         {"Town", 2, 1, 0.5f, 10.0f, 200.0f, false},
                         {"Tunnel", 6, 0, 1.0f, 10.0f, 200.0f, true}});
        ASSERT_EQ(ambiance.ReadEnvironments(common.data(), static_cast<uint32_t>(common.size())), 3);
    }
    void TearDown() override { ambiance.Term(); }
    // A square zone of 200 centred on (x, z).
    std::vector<uint8_t>& Zone(float x, float z, int32_t environment) {
        // The block is given its lowest corner and its side, so a zone at (1000, 1000) covers 900
        // to 1100 on both axes. The reference returned holds until the next call, when the vector
        // may move its elements.
        blocks.push_back(IslandZoneBlock(x - 100.0f, z - 100.0f, 200.0f, environment));
        return blocks.back();
    }
    // The key is just an address that marks the owner; RemoveZones later takes out what was added
    // under it.
    bool Add(std::vector<uint8_t>& block, const void* key) {
        return ambiance.AddZones(block.data(), static_cast<uint32_t>(block.size()), key);
    }
    // One update per call. Several tests call it twice, since the leader is picked from what the
    // previous update found.
    void Listen(float x, float z) { ambiance.UpdateFrom(qvMathVec(x, 50.0f, z, 1.0f)); }

    std::vector<uint8_t> common;
    std::vector<std::vector<uint8_t>> blocks = std::vector<std::vector<uint8_t>>();
    GSAmbiance ambiance;
    int keyA = 0;
    int keyB = 0;
};

TEST_F(AmbianceTest, EnvironmentsTakeTheirKeysAndTheDefaultsOfMissingOnes) {
    const AmbianceEnvironment* town = ambiance.GetEnvironment(1);
    ASSERT_NE(town, nullptr);
    EXPECT_STREQ(town->typeName, "Town");
    EXPECT_EQ(town->classId, 2);
    EXPECT_EQ(town->priorityRank, 1);
    EXPECT_FLOAT_EQ(town->priorityFactor, 0.5f);
    EXPECT_TRUE(ambiance.GetEnvironment(2)->tunnel);

    XMBWriter w;
    const int list = w.Array(w.Root("Ambiance"), "Environments", XMB_OBJECT);
    // Only the class is written, so each other field read below has to come from the defaults.
    w.Int(w.Object(list, ""), "ClassID", XMB_SINT32, 4);
    std::vector<uint8_t> image;
    ASSERT_TRUE(w.Write(image, false));
    GSAmbiance other;
    ASSERT_EQ(other.ReadEnvironments(image.data(), static_cast<uint32_t>(image.size())), 1);
    const AmbianceEnvironment& e = *other.GetEnvironment(0);
    EXPECT_STREQ(e.typeName, "Unknown");
    EXPECT_EQ(e.classId, 4);
    EXPECT_FLOAT_EQ(e.priorityFactor, 1.0f);
    EXPECT_FLOAT_EQ(e.fadeStop, 100.0f);
    EXPECT_FALSE(e.tunnel);
    EXPECT_EQ(other.ReadEnvironments("not xmb", 8), 0) << "no environment from a file that is not XMB";
}

TEST_F(AmbianceTest, TheListenerInsideAZoneHearsItsClassAndFarAwayNothing) {
    ASSERT_TRUE(Add(Zone(1000.0f, 1000.0f, 0), &keyA));
    EXPECT_EQ(ambiance.GetZoneCount(), 1);
    EXPECT_FALSE(ambiance.IsClassAudible(3)) << "nothing is heard before the first update";
    // Inside the zone on both axes but away from its middle: anywhere inside, the weight is the
    // full 1.
    Listen(1050.0f, 960.0f);
    EXPECT_TRUE(ambiance.IsEnvironmentActive(3));
    EXPECT_EQ(ambiance.GetHighest(), nullptr) << "the leader is chosen among the environments heard before";
    Listen(1050.0f, 960.0f);
    EXPECT_FLOAT_EQ(ambiance.GetEnvironment(0)->weight, 1.0f);
    EXPECT_FALSE(ambiance.IsClassAudible(2));
    EXPECT_EQ(ambiance.GetHighest(), ambiance.GetEnvironment(0));
    // 50 past the east edge on the line from the middle: W(50) with start 10, stop 200, attenuation 0.5.
    Listen(1150.0f, 1000.0f);
    const float k = 10.0f, c = 20.0f;
    // With these numbers 20/60 - 40 x (20/210)/190 is about 0.313. The second term grows from
    // nothing at the fade start to the whole of the first at the fade stop, so the weight falls
    // from 1 at distance 10 to exactly 0 at 200.
    EXPECT_NEAR(ambiance.GetEnvironment(0)->weight, c / (50.0f + k) - 40.0f * (c / (k + 200.0f)) / 190.0f, 1e-5f);
    EXPECT_TRUE(ambiance.IsClassAudible(3));
    // At the fade stop and beyond the zone is not gathered.
    Listen(1300.0f, 1000.0f);
    EXPECT_FALSE(ambiance.IsClassAudible(3));
    EXPECT_FALSE(ambiance.GetEnvironment(0)->active);
}

TEST_F(AmbianceTest, TheMostImportantEnvironmentHeardLowersTheOthers) {
    ASSERT_TRUE(Add(Zone(0.0f, 0.0f, 0), &keyA));
    // This zone starts at x = 150. By the formula of the test above the town weighs about 0.055 at
    // x = 0, which lowers the countryside only to about 0.97 of its weight.
    ASSERT_TRUE(Add(Zone(250.0f, 0.0f, 1), &keyB));
    // Inside the countryside, 50 from the town: the town (rank 1) leads from the second update on.
    Listen(0.0f, 0.0f);
    Listen(0.0f, 0.0f);
    EXPECT_EQ(ambiance.GetHighest(), ambiance.GetEnvironment(1));
    EXPECT_TRUE(ambiance.IsClassAudible(3)) << "lowered by 1 - 0.5 x the town's weight, not silenced";
    EXPECT_TRUE(ambiance.IsClassAudible(2));
    // A leader of factor 0 heard at full weight silences every environment of a lower rank.
    common = Common({{"Countryside", 3, 2, 1.0f, 10.0f, 200.0f, false}, {"Town", 2, 1, 0.0f, 10.0f, 200.0f, false}});
    // Clears the old environments and zones, so the indices below refer to the new list alone.
    ambiance.Term();
    ASSERT_EQ(ambiance.ReadEnvironments(common.data(), static_cast<uint32_t>(common.size())), 2);
    // Both zones lie on the same spot, so the town has weight 1 and its factor of 0 leaves the
    // countryside 1 - 1 x 1 = 0.
    ASSERT_TRUE(Add(Zone(0.0f, 0.0f, 0), &keyA));
    ASSERT_TRUE(Add(Zone(0.0f, 0.0f, 1), &keyB));
    Listen(0.0f, 0.0f);
    // The second update is the one that counts: in the first there is no leader yet and the
    // countryside would still be heard.
    Listen(0.0f, 0.0f);
    EXPECT_TRUE(ambiance.IsClassAudible(2));
    EXPECT_FALSE(ambiance.IsClassAudible(3));
}

TEST_F(AmbianceTest, ASectorsZonesGoWithItAndTunnelsOrUnknownEnvironmentsAreNeverHeard) {
    ASSERT_TRUE(Add(Zone(0.0f, 0.0f, 0), &keyA));
    ASSERT_TRUE(Add(Zone(0.0f, 0.0f, 2), &keyB));
    // Accepted into the pool all the same: the count of 2 after keyA's zone is removed includes
    // this zone and the tunnel's.
    ASSERT_TRUE(Add(Zone(0.0f, 0.0f, 7), &keyB)) << "an index naming no environment";
    Listen(0.0f, 0.0f);
    EXPECT_TRUE(ambiance.IsClassAudible(3));
    EXPECT_FALSE(ambiance.IsClassAudible(6)) << "the tunnel";
    ambiance.RemoveZones(&keyA);
    EXPECT_EQ(ambiance.GetZoneCount(), 2);
    // What is heard changes with the next update, so the listener is moved to the same place
    // again.
    Listen(0.0f, 0.0f);
    EXPECT_FALSE(ambiance.IsClassAudible(3));
}

TEST_F(AmbianceTest, BlocksThatAreNotWholeAreRefusedAndThePoolKeeps128Zones) {
    // A copy, because the damaged variants are made from it and it is added many times over.
    std::vector<uint8_t> block = Zone(0.0f, 0.0f, 0);
    std::vector<uint8_t> badTag = block;
    badTag[16] = 'X';
    std::vector<uint8_t> cut(block.begin(), block.end() - 8);
    std::vector<uint8_t> manyPoints = block;
    manyPoints[48 + 20] = 0xFF;
    // Each variant spoils one thing: a byte of the tag, the length, or a count inside the zone. A
    // refusal must leave the pool empty.
    const std::vector<uint8_t>* refused[] = {&badTag, &cut, &manyPoints};
    for (const std::vector<uint8_t>* b : refused) {
        EXPECT_FALSE(ambiance.AddZones(b->data(), static_cast<uint32_t>(b->size()), &keyA));
    }
    EXPECT_FALSE(ambiance.AddZones(block.data(), 47, &keyA));
    EXPECT_FALSE(ambiance.AddZones(nullptr, 0, &keyA));
    EXPECT_EQ(ambiance.GetZoneCount(), 0);
    for (int i = 0; i < kAmbianceZones + 3; ++i) {
        // The last three blocks find the pool full. They are whole, so the call still returns
        // true, but their zones are dropped and the count stays at the limit.
        EXPECT_TRUE(Add(block, &keyA));
    }
    EXPECT_EQ(ambiance.GetZoneCount(), kAmbianceZones);
    // One call removes every zone added under the key, not just the first.
    ambiance.RemoveZones(&keyA);
    EXPECT_EQ(ambiance.GetZoneCount(), 0);
}

}  // namespace

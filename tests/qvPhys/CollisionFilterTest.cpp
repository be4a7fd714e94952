/*
 * Checks which pairs of packed filter words may collide and how the layer table behind that answer
 * is filled. The fixture gives its tests a filter that already holds the game's table, while the
 * construction test starts from the defaults, so the two tables can be compared. Most tests pass
 * plain words straight to the filter and need no physics world. The last one goes through a
 * phantom to see how a layer change treats the rest of the stored word.
 */
#include <gtest/gtest.h>

#include "qvPhys/qvPhysCollisionFilter.h"

namespace {

// Fields are OR-ed in without masking, so a value too wide for its field would spill into other
// bits. Shifts bind tighter than OR, so the expression needs no brackets.
constexpr uint32_t Word(uint32_t layer, uint32_t group = 0, uint32_t instance = 0, uint32_t part = 0) {
    return layer | instance << kPhysInstanceShift | group << kPhysGroupShift | part << kPhysPartShift;
}

class CollisionFilterTest : public testing::Test {
protected:
    void SetUp() override {
        filter = qvPhysCollisionFilter::Create();
        filter->SetGameLayerTable();
    }
    void TearDown() override { filter->RemoveReference(); }
    qvPhysCollisionFilter* filter = nullptr;
};

struct FilterCase {
    const char* what;
    uint32_t a;
    uint32_t b;
    bool collide;
};

TEST_F(CollisionFilterTest, RuleOverWordPairs) {
    // Equal words collide in group 0 but are refused in group 1, where a different instance or
    // part is enough to collide again. Group 31 acts as a wildcard for grouped words: 31 against 5
    // is refused like an equal group, while 31 against 0 still collides.
    const FilterCase cases[] = {
        {"two static objects", Word(0), Word(0), true},
        {"bit 31 on one side", Word(0) | kPhysDisabled, Word(0), false},
        {"bit 31 on the other side", Word(2), Word(0) | kPhysDisabled, false},
        {"layer 15 against layer 0", Word(15), Word(0), false},
        {"layer 0 against layer 15", Word(0), Word(15), false},
        {"layer 4 against itself", Word(4), Word(4), false},
        {"layer 0 against road sectors", Word(0), Word(6), false},
        {"layer 0 against road meshes", Word(0), Word(7), false},
        {"layer 0 against layer 8", Word(0), Word(8), false},
        {"vehicle against road mesh", Word(2), Word(7), true},
        {"probe against vehicle", Word(4), Word(2), false},
        {"probe against static world", Word(4), Word(0), true},
        {"layer 9 keeps layer 0", Word(9), Word(0), true},
        {"layer 9 against layer 10", Word(9), Word(10), false},
        {"equal words, group 0", Word(2, 0, 3, 1), Word(2, 0, 3, 1), true},
        {"equal words with a group", Word(2, 1, 3, 1), Word(2, 1, 3, 1), false},
        {"same group, other instance", Word(2, 1, 3), Word(2, 1, 4), true},
        {"same group, other part", Word(2, 1, 3, 1), Word(2, 1, 3, 2), true},
        {"wildcard widens a grouped side", Word(2, 31, 3), Word(2, 5, 3), false},
        {"grouped side against the wildcard", Word(2, 5, 3), Word(2, 31, 3), false},
        {"wildcard leaves group 0 alone", Word(2, 31, 3), Word(2, 0, 3), true},
        {"group 0 against the wildcard", Word(2, 0, 3), Word(2, 31, 3), true},
        {"wildcard on both sides", Word(2, 31, 3), Word(2, 31, 3), false},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(filter->IsCollisionEnabled(c.a, c.b), c.collide) << c.what;
    }
}

TEST_F(CollisionFilterTest, GameTableIsSymmetricWithTheNamedHoles) {
    for (int a = 0; a < kPhysLayerCount; ++a) {
        for (int b = 0; b < kPhysLayerCount; ++b) {
            EXPECT_EQ(filter->layerTable[a][b], filter->layerTable[b][a]) << a << "," << b;
        }
    }
    // These holes come from the game table: a newly created filter has 1 at [4][4] and [0][6], as
    // the construction test expects.
    EXPECT_EQ(filter->layerTable[4][4], 0);
    for (int layer : {6, 7, 8}) {
        EXPECT_EQ(filter->layerTable[0][layer], 0) << layer;
    }
    for (int layer = 9; layer < 15; ++layer) {
        EXPECT_EQ(filter->layerTable[layer][0], 1);
        EXPECT_EQ(filter->layerTable[layer][layer], 1);
        EXPECT_EQ(filter->layerTable[layer][1], 0);
    }
}

TEST(CollisionFilterConstruction, LayerMeetsItselfAndLayerZero) {
    qvPhysCollisionFilter* filter = qvPhysCollisionFilter::Create();
    EXPECT_EQ(filter->GetReferenceCount(), 1);
    EXPECT_EQ(filter->layerTable[4][4], 1);
    EXPECT_EQ(filter->layerTable[0][6], 1);
    EXPECT_EQ(filter->layerTable[3][5], 0);
    const uint8_t flags[16] = {0, 1, 0, 1};
    // Flag i sets the pair (3, i) in both directions, and a zero clears it. The array holds 16
    // bytes, so reading all 40 would run past its end.
    filter->SetLayerPairs(3, flags, 40);  // the count stops at 16
    EXPECT_EQ(filter->layerTable[3][1], 1);
    EXPECT_EQ(filter->layerTable[1][3], 1);
    EXPECT_EQ(filter->layerTable[0][3], 0);
    EXPECT_EQ(filter->layerTable[3][3], 1);
    filter->RemoveReference();
}

TEST(CollisionFilterChildren, UseParentTakesTheParentWordForPairsOnly) {
    qvPhysCollisionFilter* filter = qvPhysCollisionFilter::Create();
    filter->SetGameLayerTable();
    // With the parent bit set, the pair check replaces layer 15 by the parent's layer 2, which
    // meets layer 0 but not layer 4. The ray check keeps the child's own word, so it refuses this
    // child and, further down, accepts a layer 3 child under a layer 15 parent.
    const uint32_t child = kPhysUseParent | 15;  // alone it would never collide
    EXPECT_TRUE(filter->IsChildEnabled(Word(0), child, Word(2)));
    EXPECT_FALSE(filter->IsChildEnabled(Word(4), child, Word(2)));
    EXPECT_FALSE(filter->IsChildEnabled(Word(0), Word(15), Word(2)));
    EXPECT_FALSE(filter->IsRayChildEnabled(Word(0), child, Word(2)));
    EXPECT_TRUE(filter->IsRayChildEnabled(Word(0), Word(3), Word(15)));
    filter->RemoveReference();
}

TEST(CollisionFilterLayers, SetLayerUsesTheLowFourBits) {
    RbPhantom* phantom = RbPhantom::CreateAabb(RbVec3{0, 0, 0}, RbVec3{1, 1, 1}, 0xABC00003u);
    ASSERT_NE(phantom, nullptr);
    // 16 is binary 10000, so its low four bits give layer 0, and the upper bits 0xABC0000 must
    // survive the write.
    qvPhysSetLayer(phantom, 16);
    EXPECT_EQ(phantom->GetFilterWord(), 0xABC00000u);
    EXPECT_EQ(qvPhysGetLayer(phantom), 0);
    qvPhysSetLayer(phantom, 7);
    EXPECT_EQ(qvPhysGetLayer(phantom), 7);
    EXPECT_EQ(qvPhysGetLayer(nullptr), -1);
    phantom->RemoveReference();
}

}  // namespace

// The mission mode's fallback grid around its start: two staggered columns 4.5 m apart and 3.5 m between
// cars for more than two cars, the player (slot 0) farthest back; one or two cars side by side.

#include <gtest/gtest.h>

#include <cmath>

#include "frame/GameModeNames.h"
#include "modes/GMMission.h"

namespace {

// A start heading +z at (100, 5, 200): side axis +x, forward +z.
qvMathMatrix Start() {
    qvMathMatrix m{};
    m.row[0] = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
    m.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    m.row[2] = qvMathVec{0.0f, 0.0f, 1.0f, 0.0f};
    m.row[3] = qvMathVec{100.0f, 5.0f, 200.0f, 1.0f};
    return m;
}

TEST(GMMissionGridTest, TheFallbackGridStaggersTheCarsBehindTheStart) {
    const struct {
        int32_t slot, count;
        float side, back;
    } cases[] = {
        // Four cars: k = 3 - slot; the player 10.5 m back on the right-hand column.
        {0, 4, 2.25f, 10.5f}, {1, 4, -2.25f, 7.0f}, {2, 4, 2.25f, 3.5f}, {3, 4, -2.25f, 0.0f},
        // One car 3 m to the side; two cars either side of the start, not on one spot.
        {0, 1, -3.0f, 0.0f}, {0, 2, -2.25f, 0.0f}, {1, 2, 2.25f, 0.0f},
    };
    for (const auto& c : cases) {
        const qvMathMatrix at = GMMission::FallbackGridSlot(Start(), c.slot, c.count);
        EXPECT_FLOAT_EQ(at.row[3].x, 100.0f + c.side) << c.slot << " of " << c.count;
        EXPECT_FLOAT_EQ(at.row[3].z, 200.0f - c.back) << c.slot << " of " << c.count;
        EXPECT_FLOAT_EQ(at.row[3].y, 5.0f);
        EXPECT_FLOAT_EQ(at.row[2].z, 1.0f) << "the car keeps the start's heading";
    }
}

}  // namespace

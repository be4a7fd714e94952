/*
 * Checks the lobby's entry fee by level: 1000 at level 0 up to 10000 at 4 and 5, and 0 outside
 * that range.
 */
#include <gtest/gtest.h>

#include "online/GMLobby.h"

namespace {

TEST(LobbyEntryFeeTest, ByPlayerLevel) {
    const struct {
        int32_t level, fee;
    } cases[] = {{-1, 0}, {0, 1000}, {1, 2000}, {2, 4000}, {3, 7000}, {4, 10000}, {5, 10000}, {6, 0}, {INT32_MIN, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(GMLobby::GetEntryFee(c.level), c.fee) << c.level;
    }
}

}  // namespace

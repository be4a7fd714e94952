// The lobby mode's small hooks and its entry fee by the player's level.

#include <gtest/gtest.h>

#include <cstdint>

#include "flash/CLobbyRoutePreview.h"
#include "modes/GMLobby.h"

namespace {

// The lobby's hooks: only menu action 15 goes to its own handler; a request raises the flag and
// starts the counter over; the preview shown is the one given or the lobby's default.
TEST(LobbyHooks, TheOwnMenuActionTheRequestAndThePreviewShown) {
    class CountingLobby : public GMLobby {
    public:
        void OnOwnMenuAction() override { ++handled; }
        int32_t handled = 0;
    };
    CountingLobby lobby;
    for (int32_t action : {0, 14, 16, -15, 255}) {
        EXPECT_FALSE(lobby.OnMenuAction(action)) << action;
    }
    EXPECT_EQ(lobby.handled, 0);
    EXPECT_TRUE(lobby.OnMenuAction(15));
    EXPECT_EQ(lobby.handled, 1);

    lobby.requestCount = 7;
    lobby.RaiseRequest();
    EXPECT_TRUE(lobby.requested);
    EXPECT_EQ(lobby.requestCount, 0);

    CLobbyRoutePreview own{&lobby.route}, other{&lobby.route};
    lobby.defaultPreview = &own;
    lobby.SetPreview(&other);
    EXPECT_EQ(lobby.preview, &other);
    lobby.SetPreview(nullptr);
    EXPECT_EQ(lobby.preview, &own);
}

TEST(LobbyEntryFeeTest, ByPlayerLevel) {
    const struct {
        int32_t level, fee;
    } cases[] = {{-1, 0}, {0, 1000}, {1, 2000}, {2, 4000}, {3, 7000}, {4, 10000}, {5, 10000}, {6, 0}, {INT32_MIN, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(GMLobby::GetEntryFee(c.level), c.fee) << c.level;
    }
}

}  // namespace

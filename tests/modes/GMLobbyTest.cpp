// The lobby mode's small hooks, its commands and its entry fee by the player's level.

#include <gtest/gtest.h>

#include <cstdint>

#include "flash/CLobbyRoutePreview.h"
#include "frame/GApplication.h"
#include "frame/GameModeNames.h"
#include "modes/GMLobby.h"
#include "online/LobbySwitches.h"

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

class LobbyApplication : public GApplication {
public:
    LobbyApplication() : GApplication(GApplicationDesc{}) { currentModeId = GAME_MODE_LOBBY; }
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

// "goch" and "gosp" run the requested challenge, "chou" goes back to FREE RIDE, "trai" runs the challenge
// as a practice run with the training mark and no session mode; another command is not the lobby's.
TEST(LobbyCommandsTest, EachCommandLeavesForItsMode) {
    struct Case {
        const char* command;
        bool taken;
        int32_t next;
        bool practice;
    };
    const Case cases[] = {
        {"goch", true, GAME_MODE_MISSION, false}, {"gosp", true, GAME_MODE_MISSION, false},
        {"chou", true, GAME_MODE_FREERIDE, false}, {"trai", true, GAME_MODE_MISSION, true},
        {"zoin", false, GAME_MODE_LOBBY, false},   {"", false, GAME_MODE_LOBBY, false},
    };
    for (const Case& c : cases) {
        LobbyApplication app;
        GMLobby lobby;
        lobby.sessionMode = 3;
        GetLobbySwitches() = LobbySwitches{};
        EXPECT_EQ(lobby.OnCommand(c.command), c.taken) << c.command;
        EXPECT_EQ(app.currentModeId, c.next) << c.command;
        EXPECT_EQ(lobby.trainingMark, c.practice) << c.command;
        EXPECT_EQ(GetLobbySwitches().practiceRun, c.practice) << c.command;
        EXPECT_EQ(lobby.sessionMode, c.practice ? kLobbySessionModeNone : 3) << c.command;
    }
    GetLobbySwitches() = LobbySwitches{};
}

// The start grid behind a parking place facing -x (its right axis +z): two columns 4.5 apart, each
// place 3.5 further back than the one before.
TEST(LobbyGridTest, PlacesOfSlotsZeroToThree) {
    qvMathMatrix place{{{0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f},
                        {100.0f, 4.0f, 200.0f, 1.0f}}};
    const struct {
        int32_t slot;
        float x, z;
    } cases[] = {{0, 100.0f, 197.75f}, {1, 103.5f, 202.25f}, {2, 107.0f, 197.75f}, {3, 110.5f, 202.25f}};
    for (const auto& c : cases) {
        const qvMathMatrix grid = GMLobby::GridPlace(place, c.slot);
        EXPECT_NEAR(grid.row[3].x, c.x, 1e-4f) << c.slot;
        EXPECT_NEAR(grid.row[3].y, 4.0f, 1e-4f) << c.slot;
        EXPECT_NEAR(grid.row[3].z, c.z, 1e-4f) << c.slot;
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(grid.row[axis].x, place.row[axis].x) << c.slot;
            EXPECT_EQ(grid.row[axis].z, place.row[axis].z) << c.slot;
        }
    }
}

TEST(LobbyHoldTest, AHoldRaisesNoneToOneAndAReleaseBringsAnyCountToNone) {
    const struct {
        int32_t count;
        bool hold;
        int32_t after;
    } cases[] = {{0, true, 1}, {1, true, 1}, {3, true, 3}, {0, false, 0}, {1, false, 0}, {3, false, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(GMLobby::HoldCount(c.count, c.hold), c.after) << c.count << " " << c.hold;
    }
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

// The mode factory, the video mode that ends at once and the lobby running its route preview.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "app/GGameApplication.h"
#include "app/GameModeFactory.h"
#include "flash/GM_GME.h"
#include "flash/CLobbyRoutePreview.h"
#include "flash/GMVideoBumper.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "frame/MngBase.h"
#include "modes/GMLobby.h"
#include "qvFlash/qvFlash.h"
#include "world/GServiceWorld.h"

// Builds game modes by id through CreateGameMode and checks what each does once it is the current
// mode. Creating a mode makes it current and DeleteGameMode clears that again, so the tests delete
// what they build; a mode left alive would upset the checks on GetCurrentGameMode elsewhere. The
// later tests drive a mode by hand: the video mode takes its file and following mode from a
// request set beforehand, and the lobby is updated with a chosen pointer position.
TEST(GameModeFactoryTest, EveryIdWithAClassBuildsItsOwnModeAsTheCurrentMode) {
    std::set<std::type_index> classes;
    for (int32_t id = 1; id < kGameModeCount; ++id) {
        if (id == GAME_MODE_HOME) {
            continue;
        }
        GameMode* mode = CreateGameMode(id);
        ASSERT_NE(mode, nullptr) << "id " << id;
        EXPECT_EQ(GetCurrentGameMode(), mode) << "id " << id;
        // The instant challenge shares the editor's class, so it would fail the uniqueness check.
        // For the others, typeid on the dereferenced pointer gives the object's own class, and
        // insert reports false when an earlier id already built that class.
        if (id != GAME_MODE_INSTANTCHALLENGE) {
            EXPECT_TRUE(classes.insert(std::type_index(typeid(*mode))).second) << "id " << id << " shares a class";
        }
        DeleteGameMode(mode);
        EXPECT_EQ(GetCurrentGameMode(), nullptr);
    }
    // Ids 1 to 30 without the home and instant challenge ids leave 28 classes; a new mode with its
    // own class raises this number along with kGameModeCount.
    EXPECT_EQ(classes.size(), 28u);
}

TEST(GameModeFactoryTest, TheInstantChallengeRunsTheEditor) {
    GameMode* editor = CreateGameMode(GAME_MODE_EDITOR);
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(dynamic_cast<GM_GME*>(editor), nullptr);
    // The editor's screen managers, in their order.
    std::string names;
    // A space follows every name, so the expected string ends in one too; a manager added, lost or
    // moved changes it.
    for (MngBase* m = editor->firstManager; m; m = m->next) {
        names += std::string(m->GetName()) + " ";
    }
    EXPECT_EQ(names, "Preview TracRoad GMEFlshI Cursor ");
    GameMode* instant = CreateGameMode(GAME_MODE_INSTANTCHALLENGE);
    ASSERT_NE(instant, nullptr);
    EXPECT_EQ(typeid(*instant), typeid(*editor));
    DeleteGameMode(editor);
    DeleteGameMode(instant);
}

TEST(GameModeFactoryTest, IdsWithoutAClassBuildNothing) {
    for (int32_t id : {-1, int32_t{GAME_MODE_BOOTMENU}, int32_t{GAME_MODE_HOME}, kGameModeCount, 1000}) {
        EXPECT_EQ(CreateGameMode(id), nullptr) << "id " << id;
        EXPECT_EQ(GetCurrentGameMode(), nullptr);
    }
}

TEST(VideoModeTest, EndsOnItsFirstUpdateAndNamesTheModeAfterTheVideo) {
    GGameApplication app{GApplicationDesc{}};
    SetVideoRequest("Brisel.bik", GAME_MODE_LOGIN);
    GameMode* mode = CreateGameMode(GAME_MODE_VIDEOBUMPER);
    ASSERT_NE(mode, nullptr);
    mode->Enter();
    EXPECT_FALSE(mode->quitRequested);
    // Zero for both arguments shows that the end needs no time to pass. This one update also hands
    // the next mode's id to the application and uses up the request.
    mode->Update(0.0f, 0.0f);
    EXPECT_TRUE(mode->quitRequested);
    EXPECT_EQ(app.currentModeId, GAME_MODE_LOGIN);
    EXPECT_FALSE(GetVideoRequest().pending);
    DeleteGameMode(mode);
}

TEST(VideoModeTest, ARequestKeepsAtMost259CharactersOfTheFileName) {
    const std::string longName(300, 'v');
    SetVideoRequest(longName.c_str(), 24);
    // Of the 300 characters the first 259 remain, and the terminating null must follow them for
    // this conversion to stop there.
    EXPECT_EQ(std::string(GetVideoRequest().fileName), longName.substr(0, 259));
    EXPECT_TRUE(GetVideoRequest().pending);
    EXPECT_EQ(GetVideoRequest().modeAfterVideo, 24);
}

// The lobby's route view runs the preview it shows, its own unless another is given, and the pointer of the screens
// turns and lifts the camera of that preview.
TEST(LobbyModeTest, ThePreviewShownLooksAroundWithThePointerOfTheScreens) {
    GServiceWorld& world = GetWorldService();
    // The world service outlives the test, so both values are kept here and put back after the
    // lobby is deleted.
    const qvMathVec* savedStreaming = world.streamingPosition;
    const qvMathVec savedOwnStreaming = world.ownStreamingPosition;
    GameMode* mode = CreateGameMode(GAME_MODE_LOBBY);
    auto* lobby = dynamic_cast<GMLobby*>(mode);
    ASSERT_NE(lobby, nullptr);
    ASSERT_NE(lobby->preview, nullptr);
    EXPECT_EQ(lobby->preview, lobby->defaultPreview);
    lobby->route.checkpoints = {{0.0f, 0.0f, 0.0f, 1.0f}, {1000.0f, 0.0f, 0.0f, 1.0f}};
    lobby->states.SetState(kLobbyStateTrackPreview);  // the track preview through the route view
    lobby->ShowTrackView(kTrackViewRoute);
    CLobbyRoutePreview other{&lobby->route};
    // Passing null to SetPreview brings back the lobby's own preview. The other one is a local of
    // the test, so it is still alive when the lobby showing it is deleted.
    for (CLobbyRoutePreview* shown : {lobby->defaultPreview, &other}) {
        lobby->SetPreview(shown == &other ? &other : nullptr);
        ASSERT_EQ(lobby->preview, shown);
        qvFlashResetMouseState();
        lobby->Update(0.1f, 0.0f);  // the route of the chosen race, the flyover waiting for the race
        ASSERT_FALSE(shown->points.empty());
        EXPECT_EQ(shown->turn[0], 0.0f);
        shown->running = true;  // as after the flyover
        shown->startDelay = 0.0f;
        qvFlashMouseState& mouse = qvFlashGetMouseState();
        // The expected turns fit 2v - 1: x = 1 gives 1, and y = 0.1 gives -0.8.
        mouse.x = 1.0f;
        mouse.y = 0.1f;
        for (int frame = 0; frame < 50; ++frame) {
            lobby->Update(0.1f, 0.1f * frame);
        }
        EXPECT_FLOAT_EQ(shown->turn[0], 1.0f);
        EXPECT_FLOAT_EQ(shown->turn[1], -0.8f);
        EXPECT_GT(shown->height, 9.0f) << "lifted by the pointer near the top";
        EXPECT_FALSE(shown->userControl) << "the travel buttons are not read";
    }
    qvFlashResetMouseState();
    DeleteGameMode(mode);
    world.ownStreamingPosition = savedOwnStreaming;
    world.streamingPosition = savedStreaming;
}

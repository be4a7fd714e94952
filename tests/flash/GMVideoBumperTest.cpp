// The video bumper mode: it waits for its video, lets a key skip it only when skippable, sends the
// pending label on the way out and names the mode that follows.

#include <gtest/gtest.h>

#include "../support/TestLog.h"
#include "flash/GMLoginPC.h"
#include "flash/GMVideoBumper.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "frame/GSConfigSettings.h"
#include "frame/GameModeNames.h"
#include "frame/FrontEndOptions.h"
#include "qvMovie/qvMovie.h"
#include "scenaric/GServiceScenaric.h"

namespace {

// Takes the video bumper and the login through their Enter, Update and Leave calls by hand, with a
// bare application that records the mode to go to next. The video to play, the mode after it and a
// label to send travel in the shared video request, which is filled before the bumper is entered.
// A running video is imitated by the movie library's count of open movies and a key press by a
// flag behind the bumper's key hook. All of this is global, so the fixture puts it back around
// each test.
class TestApplication : public GApplication {
public:
    TestApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

bool g_keyDown = false;

class VideoBumperTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Without settings no video is started, so a test that wants one has to call PlayVideos first.
    void Reset() {
        GetVideoRequest() = VideoRequest();
        GetBumperFlags() = BumperFlags();
        GetFlashService().configSettings = nullptr;
        qvMovieGetLibrary().openMovies = 0;
        // The hook has no capture and reads a global, so a test can press and release the key
        // between two updates.
        GMVideoBumper::anyKeyWentDown = [] { return g_keyDown; };
        g_keyDown = false;
        GMLoginPC::nextVideo = 0;
        GetScenaricService().backToLogin = false;
    }
    // The service keeps a pointer to the fixture's settings. TearDown sets it back to null before
    // the fixture and its settings go away.
    void PlayVideos(bool on) {
        settings.playLogoVideos = on;
        GetFlashService().configSettings = &settings;
    }

    GSConfigSettings settings;
    TestApplication app;
};

TEST_F(VideoBumperTest, WithVideosOffItLeavesOnItsFirstUpdate) {
    PlayVideos(false);
    SetVideoRequest("logo.bik", GAME_MODE_LOGIN);
    qvMovieGetLibrary().openMovies = 1;  // would still be running
    GMVideoBumper mode;
    mode.Enter();
    EXPECT_FALSE(mode.video.started);
    EXPECT_FALSE(GetBumperFlags().flags[0]);
    EXPECT_FALSE(GetBumperFlags().flags[1]);
    mode.Update(0.016f, 0.0f);
    EXPECT_TRUE(mode.quitRequested);
    EXPECT_EQ(app.currentModeId, GAME_MODE_LOGIN);
    mode.Leave();
    // The bumper flags go up in Leave; they were still down after Enter.
    EXPECT_TRUE(GetBumperFlags().flags[0]);
    EXPECT_TRUE(GetBumperFlags().flags[1]);
}

// The login's intro videos alternate through the bumper, skippable, and the login quits for it.
TEST_F(VideoBumperTest, IntroVideosAlternateThroughTheBumper) {
    // Two full rounds, to show that the choice returns to the first video. The fixture sets
    // nextVideo to 0, which is why the trailer comes first.
    for (const char* expected : {"Trailer.bik", "IntroMRV.bik", "Trailer.bik", "IntroMRV.bik"}) {
        // The mode that is running when the video is asked for. It is the one told to quit, and a
        // new one each round starts with that request down.
        GameMode login;
        GetVideoRequest() = VideoRequest();
        GMLoginPC::PlayNextVideo();
        EXPECT_STREQ(GetVideoRequest().fileName, expected);
        EXPECT_TRUE(GetVideoRequest().pending);
        EXPECT_TRUE(GetVideoRequest().skippable);
        EXPECT_EQ(GetVideoRequest().modeAfterVideo, 24);
        EXPECT_TRUE(login.quitRequested);
        EXPECT_EQ(app.currentModeId, GAME_MODE_VIDEOBUMPER);
        EXPECT_TRUE(GetScenaricService().backToLogin) << "the trailer ends at the login";
        // Lowered by hand so that the next round has to raise it again.
        GetScenaricService().backToLogin = false;
    }
}

// The game is back at the login once the login is entered: the flag that held the free ride's
// automatic connection goes down; it stays as it is while the bumper plays.
TEST_F(VideoBumperTest, TheLoginLowersTheBackToLoginFlagOfATrailer) {
    GameMode running;
    GMLoginPC::PlayNextVideo();
    ASSERT_TRUE(GetScenaricService().backToLogin);
    GMVideoBumper bumper;
    bumper.Enter();
    bumper.Update(0.016f, 0.0f);
    bumper.Leave();
    EXPECT_TRUE(GetScenaricService().backToLogin);
    // The option is shared by the whole process and entering the login may change it, so it is put
    // back afterwards.
    const bool frontEndShown = GetOptionsService().frontEndShown;
    {
        GMLoginPC login;
        login.Enter();
        EXPECT_FALSE(GetScenaricService().backToLogin);
        login.Leave();
    }
    GetOptionsService().frontEndShown = frontEndShown;
}

TEST_F(VideoBumperTest, OnlyASkippableVideoEndsOnAKey) {
    PlayVideos(true);
    // Both rounds take the same steps: an update without a key must not quit, an update with the
    // key quits only when the request says skippable, and the end of the video quits in either
    // case.
    for (bool skippable : {false, true}) {
        SetVideoRequest("logo.bik", GAME_MODE_FREERIDE);
        GetVideoRequest().skippable = skippable;
        qvMovieGetLibrary().openMovies = 1;
        GMVideoBumper mode;
        mode.Enter();
        EXPECT_TRUE(mode.video.started);
        EXPECT_STREQ(mode.video.file, "logo.bik");
        mode.Update(0.016f, 0.0f);
        EXPECT_FALSE(mode.quitRequested);
        g_keyDown = true;
        mode.Update(0.016f, 0.0f);
        EXPECT_EQ(mode.quitRequested, skippable);
        g_keyDown = false;
        qvMovieGetLibrary().openMovies = 0;  // the video ends
        mode.Update(0.016f, 0.0f);
        EXPECT_TRUE(mode.quitRequested);
    }
}

TEST_F(VideoBumperTest, ALabelForAMovieNotLoadedIsDroppedWhenTheBumperEnds) {
    ScopedLogCapture capture(g_gameLibrary);
    SetVideoRequest("logo.bik", GAME_MODE_LOGIN);
    SetBumperLabel("NOTLOADED", "appear", true);
    EXPECT_STREQ(GetVideoRequest().labelMovie, "NOTLOADED");
    EXPECT_TRUE(GetVideoRequest().labelPlay);
    GMVideoBumper mode;
    mode.Enter();
    EXPECT_TRUE(GetVideoRequest().pendingLabel);
    // No settings are set and no movie is open, so this first update already ends the bumper. That
    // is when the label is sent, and a failed sending still clears it, so it cannot turn up after
    // a later video.
    mode.Update(0.016f, 0.0f);
    EXPECT_FALSE(GetVideoRequest().pendingLabel);
    EXPECT_TRUE(capture.channel.Contains("\"NOTLOADED\" is not loaded"));
}

}  // namespace

// The LOGIN screen as the game runs it: the Flash screen of the mode pushes "GENERAL" and "login", the
// pointer reads the mouse through its window source, and a frame of the service steps the movies. The
// mouse over "Drive" sends the sprite to "over" and the pointer to the hand; a click in the name field and
// typed characters fill it; a click on the button, or Enter once the field has let the focus go, leaves
// LOGIN for FREE RIDE.

#include <gtest/gtest.h>

#include <string>

#include "../qvRender/DeviceLayerFixture.h"
#include "data/GSFile.h"
#include "flash/Flash.h"
#include "flash/FlashRenderHost.h"
#include "flash/GServiceFlash.h"
#include "frame/GApplication.h"
#include "frame/GameMode.h"
#include "player/KeyboardPC.h"
#include "qvSys/qvSys.h"

namespace {

class LoginApplication : public GApplication {
public:
    LoginApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

struct Mouse {
    float x = 0.0f, y = 0.0f;
    bool held = false;
};
Mouse g_mouse;

class LoginFlow : public DeviceLayerTest {
protected:
    void SetUp() override {
        DeviceLayerTest::SetUp();
        ASSERT_EQ(Start(), QV_RENDER_READY);
        qvRenderGetLibrary().config.nameHash = true;  // the sample banks name textures as the game does
        ASSERT_TRUE(GetFileService().Init(nullptr));
        ASSERT_TRUE(GetKeyboardService().Init(nullptr));
        g_mouse = Mouse();
        qvFlashResetMouseState();
        keyboardActionsEnabled = 1;
        flash.Term();
        flash.descCount = 0;
        flash.depth = 0;
        ASSERT_TRUE(flash.Init(nullptr));
        flash.menuInputSource = [](FlashMenuInput& input) { input.ready = true; };
        FlashPointerSource source;
        source.clientSize = [](int32_t* w, int32_t* h) {
            *w = 640;
            *h = 480;
            return true;
        };
        source.mousePosition = [](float* x, float* y) {
            *x = g_mouse.x;
            *y = g_mouse.y;
            return true;
        };
        source.buttons = [](bool held[3]) {
            held[0] = g_mouse.held;
            held[1] = held[2] = false;
            return true;
        };
        FlashPointer::SetSource(source);
        flash.SetCommonPath(MRV_SAMPLE_DATA_DIR, "Flash");
        flash.SetRootPath(MRV_SAMPLE_DATA_DIR, "Flash", 1024);
        const int32_t general[kFlashMovieValueCount] = {-1, 64, 4096, 2048};
        const int32_t login[kFlashMovieValueCount] = {24, 64, 4096, 2048};
        ASSERT_TRUE(flash.AddMovie("GENERAL", general));
        ASSERT_TRUE(flash.AddMovie("login", login));
        app.currentModeId = 24;
        mode.AddManagerLast(&screen);
        screen.Init();
        player = flash.GetPlayerByName("login");
        ASSERT_NE(player, nullptr);
        Frame();
    }
    void TearDown() override {
        screen.Exit();
        mode.RemoveManager(&screen);
        flash.Term();
        flash.descCount = 0;
        flash.menuInputSource = nullptr;
        FlashPointer::SetSource(FlashPointerSource());
        qvFlashResetMouseState();
        keyboardActionsEnabled = 1;
        GetKeyboardService().Term();
        GetFileService().Term();
        DeviceLayerTest::TearDown();
    }

    // One frame of the service at the fixed step, the mouse at window pixels (x, y).
    void Frame(float x = 600.0f, float y = 20.0f, bool held = false) {
        g_mouse = {x, y, held};
        t += kStep;
        flash.Update(kStep, t);
        flash.Draw();
        qvRenderBatch* batches[kFlashFrameBatches];
        FlashTakeFrameBatches(batches, kFlashFrameBatches);
    }
    std::string Var(const char* path) {
        char text[kFlashTextSize] = {};
        return qvFlashGetVariable(player, path, text) ? text : "<none>";
    }
    int DriveFrame() {
        qvFlashClipHandle drive;
        EXPECT_TRUE(qvFlashGetTarget(&drive, player, "/Drive"));
        return qvFlashClipGetFrameProperty(drive, kFlashPropCurrentFrame);
    }

    static constexpr float kStep = 1.0f / 30.0f;
    GServiceFlash& flash = GetFlashService();
    LoginApplication app;
    GameMode mode;
    Flash screen;
    qvFlashHandle player = nullptr;
    float t = 0.0f;
};

constexpr float kButtonX = 120.0f, kButtonY = 220.0f;  // "Drive" and its button: 40,200 to 200,240
constexpr float kFieldX = 200.0f, kFieldY = 115.0f;    // the name field: 40,100 to 400,130

// The hint line says how the car starts, and what the button does while the mouse is over it.
TEST_F(LoginFlow, TheMouseOverTheButtonShowsOverAndTheHand) {
    EXPECT_EQ(DriveFrame(), 1);
    EXPECT_EQ(Var("/:Hint"), "Free ride: I starts the engine");
    Frame(kButtonX, kButtonY);
    Frame(kButtonX, kButtonY);
    EXPECT_EQ(DriveFrame(), 2);  // "over"
    EXPECT_EQ(Var("/:Hint"), "Drive to the island");
    EXPECT_EQ(flash.pointer.cursorMode, kCursorHand);
    Frame();
    Frame();
    EXPECT_EQ(DriveFrame(), 1);  // "up"
    EXPECT_EQ(Var("/:Hint"), "Free ride: I starts the engine");
    EXPECT_EQ(flash.pointer.cursorMode, kCursorArrow);
}

TEST_F(LoginFlow, AClickOnTheButtonLeavesForFreeRide) {
    Frame(kButtonX, kButtonY);
    Frame(kButtonX, kButtonY, true);
    EXPECT_FALSE(mode.quitRequested);
    Frame(kButtonX, kButtonY);  // released inside
    EXPECT_TRUE(mode.quitRequested);
    EXPECT_EQ(app.currentModeId, 1);
    EXPECT_EQ(app.previousModeId, 24);
}

TEST_F(LoginFlow, TypedNameThenEnterOnceTheFieldLetsTheFocusGo) {
    Frame(kFieldX, kFieldY, true);
    Frame(kFieldX, kFieldY);
    EXPECT_STREQ(qvFlashFocusedField(player), "/:ProfileName");
    EXPECT_EQ(keyboardActionsEnabled, 0);
    for (char16_t c : std::u16string(u"Ana")) {
        GetKeyboardService().Push(static_cast<uint16_t>(c));
        Frame();
    }
    EXPECT_EQ(Var("/:ProfileName"), "Ana") << "the typed name replaces the preset \"Driver\"";
    flash.pendingEnter = true;  // the field has the focus: the key does not reach the button
    Frame();
    EXPECT_FALSE(mode.quitRequested);
    GetKeyboardService().Push(13);  // Return lets the focus go
    Frame();
    EXPECT_STREQ(qvFlashFocusedField(player), "");
    EXPECT_EQ(keyboardActionsEnabled, 1);
    flash.pendingEnter = true;
    Frame();
    EXPECT_TRUE(mode.quitRequested);
    EXPECT_EQ(app.currentModeId, 1);
}

}  // namespace

namespace {

// Frames whose batches nobody takes (no 2-D list) do not fill the list: each frame lists its own movies.
TEST_F(LoginFlow, UntakenFramesDoNotFillTheBatchList) {
    for (int32_t i = 0; i < kFlashFrameBatches + 6; ++i) {
        t += kStep;
        flash.Update(kStep, t);
        flash.Draw();
    }
    qvRenderBatch* batches[kFlashFrameBatches];
    EXPECT_EQ(FlashTakeFrameBatches(batches, kFlashFrameBatches), 2) << "GENERAL and login, this frame only";
}

}  // namespace

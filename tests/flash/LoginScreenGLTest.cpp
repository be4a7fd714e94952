// The LOGIN screen in the running game on OpenGL (offscreen driver, llvmpipe where there is no GPU),
// driven through the window's event queue on the timer's fixed step: the mouse over "Drive" turns the
// button to its "over" colour and the pointer to the hand; a click in the name field and the typed
// "Ana" light glyph pixels in the field; a click on the button leaves LOGIN for FREE RIDE, whose frames
// no longer draw the login movie.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "app/GSConfig.h"
#include "flash/FlashFormatters.h"
#include "flash/FlashRenderHost.h"
#include "flash/GServiceFlash.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "input/InputSynthetic.h"
#include "qvFile/qvFileDevice.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"
#include "window/Window.h"

namespace {

constexpr float kStageWidth = 640.0f;
constexpr float kStageHeight = 480.0f;
constexpr int32_t kUpdatesAtMost = 600;  // the whole run, warm-ups included, whatever happens
constexpr int32_t kSettleFrames = 4;     // frames a step waits for the movies and the present to follow

constexpr uint32_t kButtonUp = 0xFF288C28u;
constexpr uint32_t kButtonOver = 0xFF3CC83Cu;
constexpr uint32_t kHandColour = 0xFFFFDCA0u;

// Stage points: "Drive" and its button span 40,200 to 200,240, the name field 40,100 to 400,130.
constexpr float kButtonX = 120.0f, kButtonY = 220.0f;
constexpr float kButtonProbeX = 60.0f, kButtonProbeY = 210.0f;  // away from the pointer's picture
constexpr float kFieldX = 300.0f, kFieldY = 115.0f;
constexpr float kAwayX = 600.0f, kAwayY = 20.0f;

enum Step {
    kWaitLogin,
    kLookBefore,
    kMoveOver,
    kLookOver,
    kFieldPress,
    kFieldRelease,
    kType,
    kLookTyped,
    kButtonMove,
    kButtonPress,
    kButtonRelease,
    kWaitFreeRide,
    kLookFreeRide,
    kDone
};

class LoginDriver : public GService {
public:
    const char* GetName() override { return "Test : Login driver"; }

    void Update(float, float) override {
        ++updates;
        if (step == kDone) {
            return;
        }
        if (updates >= kUpdatesAtMost) {
            step = kDone;
            GameModeSetQuitRequested(true);
            return;
        }
        // One step a presented frame: the warm-up's updates draw nothing.
        const uint32_t presented = qvRenderGetLibrary().framesPresented;
        if (presented == lastPresented) {
            return;
        }
        lastPresented = presented;
        if (wait > 0) {
            --wait;
            return;
        }
        GServiceFlash& flash = GetFlashService();
        switch (step) {
        case kWaitLogin:
            if (app && app->currentModeId == GAME_MODE_LOGIN && flash.GetPlayerByName("login") &&
                flash.GetPlayerByName("GENERAL")) {
                loginReached = true;
                MoveTo(kAwayX, kAwayY);  // the system's mouse may still be where an earlier run left it
                Next(kLookBefore);
            }
            break;
        case kLookBefore:
            Read(before);
            if (stopAtLogin) {
                step = kDone;
                GameModeSetQuitRequested(true);
                break;
            }
            Next(kMoveOver, 0);
            break;
        case kMoveOver:
            MoveTo(kButtonX, kButtonY);
            Next(kLookOver);
            break;
        case kLookOver:
            Read(over);
            cursorOver = flash.pointer.cursorMode;
            MoveTo(kFieldX, kFieldY);
            Next(kFieldPress);
            break;
        case kFieldPress:
            InputSyntheticMouseButton(0, true);
            Next(kFieldRelease, 1);
            break;
        case kFieldRelease:
            InputSyntheticMouseButton(0, false);
            Read(focused);
            Next(kType);
            break;
        case kType: {
            static const char* const kTyped[] = {"A", "n", "a"};
            typedOk = InputSyntheticText(kTyped[typed]) && typedOk;
            Next(++typed < 3 ? kType : kLookTyped, 1);
            break;
        }
        case kLookTyped:
            Read(afterTyping);
            MoveTo(kButtonX, kButtonY);
            Next(kButtonPress);
            break;
        case kButtonPress:
            InputSyntheticMouseButton(0, true);
            Next(kButtonRelease, 1);
            break;
        case kButtonRelease:
            InputSyntheticMouseButton(0, false);
            Next(kWaitFreeRide, 0);
            break;
        case kWaitFreeRide:
            if (app && app->currentModeId == GAME_MODE_FREERIDE) {
                freeRideReached = true;
                Next(kLookFreeRide);
            }
            break;
        case kLookFreeRide:
            Read(freeRide);
            ReadHudStatus();
            loginAfter = flash.GetPlayerByName("login") != nullptr;
            generalAfter = flash.GetPlayerByName("GENERAL") != nullptr;
            step = kDone;
            GameModeSetQuitRequested(true);
            break;
        default: break;
        }
    }

    // The movie batches queued in the 2D pass this frame (the service draws before this one).
    void Draw() override {
        int32_t n = 0;
        qvRenderScene* scene = FlashGet2DScene();
        for (const qvRenderListNode* node = scene && scene->listSet ? scene->listSet->lists[kRenderListFrameBatches].head : nullptr;
             node; node = node->next) {
            ++n;
        }
        (app && app->currentModeId == GAME_MODE_FREERIDE ? batchesFreeRide : batchesLogin) = n;
    }

    // The HUD's money text before and right after the player's money changes, and the texts the
    // player's money gives through the formatter; the renting state the money's change wrote.
    void ReadHudStatus() {
        GServiceFlash& flash = GetFlashService();
        qvFlashHandle hud = flash.GetPlayerByName("HUD");
        if (!hud) {
            return;
        }
        CPlayerRecord& record = *GetPlayerDataService().GetPlayer()->GetPlayerRecord();
        char text[kFlashTextSize] = {};
        char expected[kFormatNumberSize];
        FormatNumber(expected, record.GetMoney());
        hudMoney[1] = expected;
        {
            qvSysMutexLock lock(flash.flashLock);
            hudMoney[0] = qvFlashGetVariable(hud, "/:money", text) ? text : "<none>";
        }
        record.SetMoney(record.GetMoney() + 1234567);
        FormatNumber(expected, record.GetMoney());
        hudMoney[3] = expected;
        qvSysMutexLock lock(flash.flashLock);
        hudMoney[2] = qvFlashGetVariable(hud, "/:money", text) ? text : "<none>";
        hudRenting = qvFlashGetVariable(hud, "/:state_Renting", text) ? text : "<none>";
    }

    void Next(Step next, int32_t frames = kSettleFrames) {
        step = next;
        wait = frames;
    }

    void MoveTo(float stageX, float stageY) {
        int32_t w = 0, h = 0;
        WindowGetClientSize(g_qvSys.window, &w, &h);
        moved = WindowMoveMouse(g_qvSys.window, static_cast<int32_t>(stageX * w / kStageWidth),
                                static_cast<int32_t>(stageY * h / kStageHeight)) &&
                moved;
    }

    // The last presented frame.
    struct Frame {
        std::vector<uint8_t> pixels;
        int32_t width = 0;
        int32_t height = 0;

        // The pixel at a stage point, as 0xAARRGGBB.
        uint32_t At(float stageX, float stageY) const {
            const int32_t x = static_cast<int32_t>(stageX * width / kStageWidth);
            const int32_t y = static_cast<int32_t>(stageY * height / kStageHeight);
            if (pixels.empty() || x < 0 || y < 0 || x >= width || y >= height) {
                return 0;
            }
            const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            return 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        }
        // The rightmost stage column of a rectangle with a bright pixel; x0 when none.
        float RightmostBright(float x0, float y0, float x1, float y1) const {
            const float step = kStageWidth / static_cast<float>(width);
            for (float x = x1 - step; x >= x0; x -= step) {
                if (Bright(x, y0, x + step, y1) > 0) {
                    return x;
                }
            }
            return x0;
        }
        // Pixels of a stage rectangle whose red passes 0xC0 (white glyphs).
        int32_t Bright(float x0, float y0, float x1, float y1) const {
            int32_t n = 0;
            for (float y = y0; y < y1; y += kStageHeight / static_cast<float>(height)) {
                for (float x = x0; x < x1; x += kStageWidth / static_cast<float>(width)) {
                    n += ((At(x, y) >> 16) & 0xFF) > 0xC0;
                }
            }
            return n;
        }
    };

    void Read(Frame& frame) {
        GSRender& render = GetRenderService();
        frame.width = render.screenWidth;
        frame.height = render.screenHeight;
        frame.pixels.assign(static_cast<size_t>(frame.width) * frame.height * 4, 0);
        if (!qvRenderGetRenderer().ReadFrontBuffer(frame.width, frame.height, frame.pixels.data())) {
            frame.pixels.clear();
        }
    }

    GApplication* app = nullptr;
    Step step = kWaitLogin;
    int32_t wait = 0;
    uint32_t lastPresented = 0;
    int32_t updates = 0;
    int32_t typed = 0;
    bool typedOk = true;
    bool moved = true;
    bool stopAtLogin = false;
    bool loginReached = false;
    bool freeRideReached = false;
    bool loginAfter = true;
    int32_t batchesLogin = 0;
    int32_t batchesFreeRide = 0;
    bool generalAfter = false;
    std::string hudMoney[4];  // shown and expected, before and after the change
    std::string hudRenting;
    int32_t cursorOver = -1;
    Frame before, over, focused, afterTyping, freeRide;
};

class LoginGame : public GGameApplication {
public:
    LoginGame() : GGameApplication(GApplicationDesc{}) { driver.app = this; }
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&driver); }
    LoginDriver driver;
};

// The system script names "Data/" as the data root: the game runs in the folder that holds it.
class LoginScreenGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = std::filesystem::current_path(error);
        std::filesystem::current_path(std::filesystem::path(MRV_SAMPLE_DATA_DIR).parent_path().parent_path(), error);
        ASSERT_FALSE(error) << error.message();
        qvFileResetCurrentFolders();
        GSConfigSettings& settings = GetConfig().settings;
        saved = settings;
        settings.playLogoVideos = false;
        settings.fixedTime = true;
        GameModeSetQuitRequested(false);
        GetFlashService().descCount = 0;  // the system script declares its movies on every start
        // The mouse's buttons count only while the game is the active application.
        g_qvSys.active = true;
    }
    void TearDown() override {
        g_qvSys.active = false;
        GameModeSetQuitRequested(false);
        GetFlashService().descCount = 0;
        GetConfig().settings = saved;
        std::filesystem::current_path(previous, error);
        qvFileResetCurrentFolders();
    }

    std::error_code error;
    std::filesystem::path previous;
    GSConfigSettings saved;
};

TEST_F(LoginScreenGLTest, MouseClicksAndTypingDriveTheLoginIntoFreeRide) {
    LoginGame game;
    game.forcedModeId = GAME_MODE_LOGIN;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const LoginDriver& d = game.driver;
    ASSERT_TRUE(d.loginReached) << "LOGIN with GENERAL and login never came";
    ASSERT_TRUE(d.moved);
    ASSERT_FALSE(d.before.pixels.empty());

    // Both movies drawn: the button at its "up" colour, the title's glyphs, the arrow pointer.
    EXPECT_EQ(d.before.At(kButtonProbeX, kButtonProbeY), kButtonUp);
    EXPECT_GT(d.before.Bright(40.0f, 36.0f, 150.0f, 62.0f), 10);
    // The database's title, asked for with "sbdd", and the version the localiser publishes.
    EXPECT_GT(d.before.Bright(180.0f, 36.0f, 636.0f, 72.0f), 10) << "the login title";
    EXPECT_GT(d.before.Bright(440.0f, 462.0f, 636.0f, 480.0f), 5) << "\"/:Version\"";

    EXPECT_EQ(d.over.At(kButtonProbeX, kButtonProbeY), kButtonOver) << std::hex << d.over.At(kButtonProbeX, kButtonProbeY);
    EXPECT_EQ(d.cursorOver, kCursorHand);
    EXPECT_EQ(d.over.At(kButtonX + 5.0f, kButtonY + 10.0f), kHandColour) << "GENERAL's pointer shows the hand";

    // "Ana" after "Driver": glyphs where the field was empty.
    ASSERT_TRUE(d.typedOk);
    ASSERT_FALSE(d.afterTyping.pixels.empty());
    const int32_t beforeTyping = d.focused.Bright(40.0f, 100.0f, 400.0f, 130.0f);
    EXPECT_GT(beforeTyping, 10) << "the field shows \"Driver\"";
    EXPECT_GT(d.afterTyping.Bright(40.0f, 100.0f, 400.0f, 130.0f), beforeTyping + 20);

    ASSERT_TRUE(d.freeRideReached) << "the click on the button did not leave LOGIN for FREE RIDE";
    ASSERT_FALSE(d.freeRide.pixels.empty());
    EXPECT_FALSE(d.loginAfter) << "the login movie left with its mode";
    EXPECT_TRUE(d.generalAfter) << "GENERAL stays";
    EXPECT_EQ(d.batchesLogin, 2) << "GENERAL and login drawn at LOGIN";
    EXPECT_EQ(d.batchesFreeRide, 2) << "GENERAL and HUD drawn in FREE RIDE";
    // The HUD follows the player's money through the screen's status listeners (a record without a
    // player id has told them nothing before).
    EXPECT_EQ(d.hudMoney[2], d.hudMoney[3]);
    EXPECT_NE(d.hudMoney[2], d.hudMoney[0]);
    EXPECT_EQ(d.hudRenting, "0");
}

// The title comes from the database of the profile's language: the French one runs past the end of
// the English one.
TEST_F(LoginScreenGLTest, TheTitleIsInTheProfilesLanguage) {
    GPlayerOptions& options = GetPlayerDataService().options;
    const GPlayerOptions savedOptions = options;
    float titleEnd[2] = {};
    const char* const languages[2] = {"us", "fr"};
    for (int32_t i = 0; i < 2; ++i) {
        std::strcpy(options.language, languages[i]);
        LoginGame game;
        game.forcedModeId = GAME_MODE_LOGIN;
        game.driver.stopAtLogin = true;
        game.Run();
        GameModeSetQuitRequested(false);
        GetFlashService().descCount = 0;
        ASSERT_TRUE(game.driver.loginReached) << languages[i];
        ASSERT_FALSE(game.driver.before.pixels.empty());
        titleEnd[i] = game.driver.before.RightmostBright(180.0f, 36.0f, 590.0f, 72.0f);
        EXPECT_GT(titleEnd[i], 300.0f) << languages[i];
    }
    options = savedOptions;
    EXPECT_GT(titleEnd[1], titleEnd[0] + 40.0f);
}

}  // namespace

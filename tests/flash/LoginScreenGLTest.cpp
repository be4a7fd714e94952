// The LOGIN screen in the running game on OpenGL (offscreen driver, llvmpipe where there is no GPU),
// driven through the window's event queue on the timer's fixed step: the mouse over "Drive" turns the
// button to its "over" colour and the pointer to the hand; a click in the name field and the typed
// "Ana" light glyph pixels in the field, where the caret blinks; a click on the button, or Enter once
// the field has let the focus go, leaves LOGIN for FREE RIDE, whose frames no longer draw the login
// movie. A save the storage refuses raises the alert of "GENERAL" over the login.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "app/GSConfig.h"
#include "app/Startup.h"
#include "data/GSFileSaves.h"
#include "effects/BackGround.h"
#include "flash/FlashFormatters.h"
#include "flash/FlashRenderHost.h"
#include "flash/GServiceFlash.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "input/InputSynthetic.h"
#include "player/CPlayerInput.h"
#include "qvFile/qvFileDevice.h"
#include "qvFile/qvFileDirectAccess.h"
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
constexpr int32_t kUpdatesAtMost = 900;  // the whole run, warm-ups included, whatever happens
constexpr int32_t kSettleFrames = 4;     // frames a step waits for the movies and the present to follow
// The caret is watched until it has been seen steady, on and off, this many times each; the fixed
// step of 0.02 s flips it every 26 frames.
constexpr int32_t kCaretSightings = 2;
constexpr int32_t kCaretFramesAtMost = 160;
constexpr int32_t kScanReturn = 0x1C;

constexpr uint32_t kButtonUp = 0xFF288C28u;
constexpr uint32_t kButtonOver = 0xFF3CC83Cu;
constexpr uint32_t kHandColour = 0xFFFFDCA0u;

// Stage points: "Drive" and its button span 40,200 to 200,240, the name field 40,100 to 400,130.
constexpr float kButtonX = 120.0f, kButtonY = 220.0f;
constexpr float kButtonProbeX = 60.0f, kButtonProbeY = 210.0f;  // away from the pointer's picture
constexpr float kFieldX = 300.0f, kFieldY = 115.0f;
constexpr float kAwayX = 600.0f, kAwayY = 20.0f;
// Two places clear of the login's drawings where the pointer is looked for, and the arrow's white
// pixel a little below and right of its tip.
constexpr float kPointerPlaces[2][2] = {{610.0f, 380.0f}, {20.0f, 330.0f}};
constexpr float kArrowPixelX = 2.0f, kArrowPixelY = 8.0f;
constexpr uint32_t kArrowColour = 0xFFFFFFFFu;
// A slow machine's frame (the software rasteriser on a large window): every press below starts and
// ends inside one such frame.
constexpr int32_t kSlowFrameMs = 200;
constexpr int32_t kQuickClickMs = 10;
// The name field's box, and the part of the alert's text box clear of the login's own drawings.
constexpr float kFieldBox[4] = {40.0f, 100.0f, 400.0f, 130.0f};
constexpr float kAlertTextBox[4] = {140.0f, 160.0f, 330.0f, 200.0f};

// The HUD's money text spans 20,20 to 300,50; the players' money of the width check.
constexpr float kMoneyBox[4] = {20.0f, 20.0f, 300.0f, 50.0f};
constexpr int32_t kSmallMoney = 5;
constexpr int32_t kLargeMoney = 1234567;

constexpr const char* kSaveName = "photos";
constexpr const char* kSaveFile = "0.jpg";

// A storage that refuses everything: the per-user folder moved under a plain file, so no folder can
// be made and no file written there. End puts the game's own folder back.
class FailingStorage {
public:
    FailingStorage() = default;
    FailingStorage(const FailingStorage&) = delete;
    FailingStorage& operator=(const FailingStorage&) = delete;
    ~FailingStorage() { End(); }
    void Begin() {
        saved = qvFileGetStorageRoot();
        blocker = saved + "blocked";
        std::ofstream(blocker) << "not a folder";
        qvFileSetStorageRoot((blocker + "/").c_str());
    }
    void End() {
        if (!saved.empty()) {
            qvFileSetStorageRoot(saved.c_str());
            std::error_code error;
            std::filesystem::remove(blocker, error);
            saved.clear();
        }
    }

private:
    std::string saved;
    std::string blocker;
};

enum Step {
    kWaitLogin,
    kLookBefore,
    kPointerAt0,
    kLookPointer0,
    kLookPointer1,
    kMoveOver,
    kLookOver,
    kFieldPress,
    kFieldRelease,
    kType,
    kLookTyped,
    kWatchCaret,
    kEnterInField,
    kLookFieldLeft,
    kEnterAgain,
    kEnterAgainUp,
    kSaveGood,
    kLookSaveGood,
    kWaitAlert,
    kLookAlert,
    kAnswerAlert,
    kLookAnswered,
    kButtonMove,
    kButtonPress,
    kButtonRelease,
    kWaitFreeRide,
    kLookFreeRide,
    kMoneyLarge,
    kLookMoneyLarge,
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
        // The login's frames are slow from its first one until it has taken the press and the game has
        // left it: the press is made and counted in them. FREE RIDE's loading after it needs no slowing.
        if (slowFrames && loginReached && app && app->currentModeId == GAME_MODE_LOGIN) {
            usleep(kSlowFrameMs * 1000);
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
        case kLookBefore: {
            Read(before);
            qvSysMutexLock lock(flash.flashLock);
            char text[kFlashTextSize] = {};
            const qvFlashHandle login = flash.GetPlayerByName("login");
            loginVersion = login && qvFlashGetVariable(login, "/:Version", text) ? text : "<none>";
        }
            if (stopAtLogin) {
                step = kDone;
                GameModeSetQuitRequested(true);
                break;
            }
            if (quickPresses) {  // straight to the button, the field left alone
                if (leaveByEnter) {
                    Next(kEnterAgain);
                } else {
                    MoveTo(kButtonX, kButtonY);
                    Next(kButtonPress);
                }
                break;
            }
            Next(failSave ? kSaveGood : kPointerAt0, 0);
            break;
        // The pointer drawn where the mouse is, at two places in turn.
        case kPointerAt0:
            MoveTo(kPointerPlaces[0][0], kPointerPlaces[0][1]);
            Next(kLookPointer0);
            break;
        case kLookPointer0:
            Read(pointerAt[0]);
            MoveTo(kPointerPlaces[1][0], kPointerPlaces[1][1]);
            Next(kLookPointer1);
            break;
        case kLookPointer1:
            Read(pointerAt[1]);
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
        case kLookTyped: {
            Read(afterTyping);
            qvSysMutexLock lock(flash.flashLock);
            char text[kFlashTextSize] = {};
            const qvFlashHandle login = flash.GetPlayerByName("login");
            typedName = login && qvFlashGetVariable(login, "/:ProfileName", text) ? text : "<none>";
        }
            Next(kWatchCaret, 0);
            break;
        case kWatchCaret:
            if (WatchCaret()) {
                if (leaveByEnter) {
                    Next(kEnterInField, 0);
                } else {
                    MoveTo(kButtonX, kButtonY);
                    Next(kButtonPress);
                }
            }
            break;
        // A tap of Return goes to the field, which lets the focus go: the key is up again before
        // the keyboard comes back to the game. The next Enter reaches the button.
        case kEnterInField:
            enterOk = InputSyntheticKey(kScanReturn, true) && InputSyntheticKey(kScanReturn, false) && enterOk;
            Next(kLookFieldLeft);
            break;
        case kLookFieldLeft: {
            qvSysMutexLock lock(flash.flashLock);
            const qvFlashHandle login = flash.GetPlayerByName("login");
            const char* field = login ? qvFlashFocusedField(login) : nullptr;
            focusAfterEnter = field ? field : "<none>";
            modeAfterFirstEnter = app ? app->currentModeId : -1;
            Next(kEnterAgain, 0);
            break;
        }
        case kEnterAgain:
            enterOk = InputSyntheticKey(kScanReturn, true) && enterOk;
            if (quickPresses) {  // let go inside the same frame
                enterOk = InputSyntheticKey(kScanReturn, false) && enterOk;
                Next(kWaitFreeRide, 0);
                break;
            }
            Next(kEnterAgainUp, 1);
            break;
        case kEnterAgainUp:
            enterOk = InputSyntheticKey(kScanReturn, false) && enterOk;
            Next(kWaitFreeRide, 0);
            break;
        // A save into the game's own folder is written without a word; the same save into a storage
        // that refuses it raises the alert.
        case kSaveGood:
            queuedGood = GetFileSaves().AddSaveBuffer(kSaveName, kSaveFile, L"Photo", saveBytes, sizeof saveBytes, false);
            Next(kLookSaveGood);
            break;
        case kLookSaveGood:
            stateAfterGoodSave = GetFileSaves().GetSaveState();
            popupAfterGoodSave = flash.popup.state;
            GetFileSaves().DeleteProfileFile(kSaveName, kSaveFile);
            storage.Begin();
            queuedFailing =
                GetFileSaves().AddSaveBuffer(kSaveName, kSaveFile, L"Photo", saveBytes, sizeof saveBytes, false);
            Next(kWaitAlert, 0);
            break;
        case kWaitAlert:
            if (flash.popup.state != kPopupNone) {
                Next(kLookAlert);
            }
            break;
        case kLookAlert: {
            Read(alert);
            storage.End();
            alertState = flash.popup.state;
            alertLabel = flash.popup.shownLabel ? flash.popup.shownLabel : "<none>";
            stateAfterFailedSave = GetFileSaves().GetSaveState();
            popupRaisedAfterFailedSave = GetFileSaves().IsPopupRaised();
            modeInputDuringAlert = GetCurrentGameMode() ? GetCurrentGameMode()->inputFlag : true;
            qvSysMutexLock lock(flash.flashLock);
            char text[kFlashTextSize] = {};
            const qvFlashHandle general = flash.GetPlayerByName("GENERAL");
            alertText = general && qvFlashGetVariable(general, "/:m_AvertText", text) ? text : "<none>";
            Next(kAnswerAlert, 0);
            break;
        }
        // The player's "yes" as the alert's button sends it (the box opened itself): answered, closed.
        case kAnswerAlert: {
            const qvFlashHandle general = flash.GetPlayerByName("GENERAL");
            flash.OnCommand("avye", general);
            flash.OnCommand("geou", general);
            Next(kLookAnswered);
            break;
        }
        case kLookAnswered:
            popupAfterAnswer = flash.popup.state;
            popupRaisedAfterAnswer = GetFileSaves().IsPopupRaised();
            modeInputAfterAnswer = GetCurrentGameMode() ? GetCurrentGameMode()->inputFlag : false;
            step = kDone;
            GameModeSetQuitRequested(true);
            break;
        case kButtonPress:
            InputSyntheticMouseButton(0, true);
            if (quickPresses) {  // a click of 10 ms inside one frame
                usleep(kQuickClickMs * 1000);
                InputSyntheticMouseButton(0, false);
                Next(kWaitFreeRide, 0);
                break;
            }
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
            // The money's white glyphs are told from what lies behind them by their red: the bright sky
            // at the top of the picture goes for the two money frames.
            if (BackGround* sky = BackGround::Current()) {
                sky->SetDomeVisible(false);
            }
            ShowMoney(kSmallMoney);
            Next(kMoneyLarge);
            break;
        // The HUD's money text of a poor and of a rich player, each drawn in a presented frame.
        case kMoneyLarge:
            Read(moneySmall);
            ShowMoney(kLargeMoney);
            Next(kLookMoneyLarge);
            break;
        case kLookMoneyLarge:
            Read(moneyLarge);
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

    // The player's money set and written into the HUD's texts by the status formatter.
    void ShowMoney(int32_t money) {
        GetPlayerDataService().GetPlayer()->GetPlayerRecord()->SetMoney(money);
        UpdateMoneyVars(GetFlashService().GetPlayerByName("HUD"));
    }

    // One presented frame of the caret watch: the bright pixels of the name field, told apart by the
    // caret's state once that state has held long enough for its frame to be the one presented.
    // True once both states were seen steady often enough, or the watch ran out.
    bool WatchCaret() {
        bool shown = false;
        {
            GServiceFlash& flash = GetFlashService();
            qvSysMutexLock lock(flash.flashLock);
            const qvFlashHandle login = flash.GetPlayerByName("login");
            shown = login && qvFlashCaretVisible(login);
        }
        if (caretFrames > 0 && shown != caretShown) {
            ++caretFlips;
            caretRun = 0;
        }
        caretShown = shown;
        ++caretRun;
        ++caretFrames;
        if (caretRun > kSettleFrames) {
            Frame frame;
            Read(frame);
            if (!frame.pixels.empty()) {
                caretBright[shown].push_back(frame.Bright(kFieldBox[0], kFieldBox[1], kFieldBox[2], kFieldBox[3]));
            }
        }
        return (caretBright[0].size() >= kCaretSightings && caretBright[1].size() >= kCaretSightings &&
                caretFlips >= 2) ||
               caretFrames >= kCaretFramesAtMost;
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
    bool leaveByEnter = false;  // Enter instead of the click on the button
    bool quickPresses = false;  // the click and the Enter pressed and let go inside one frame
    bool slowFrames = false;    // every frame of the login takes kSlowFrameMs
    bool failSave = false;      // the save and the alert instead of the mouse and the keys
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
    std::string typedName;     // the name field's variable after the typing
    std::string loginVersion;  // the login movie's "/:Version"
    int32_t cursorOver = -1;
    Frame before, over, focused, afterTyping, freeRide, alert, moneySmall, moneyLarge;
    Frame pointerAt[2];

    // The caret watch: bright pixels of the field per steady state (off, on), and the flips seen.
    bool caretShown = false;
    int32_t caretRun = 0;
    int32_t caretFrames = 0;
    int32_t caretFlips = 0;
    std::vector<int32_t> caretBright[2];

    bool enterOk = true;
    std::string focusAfterEnter;
    int32_t modeAfterFirstEnter = -1;

    FailingStorage storage;
    uint8_t saveBytes[16] = {'s', 'a', 'v', 'e'};
    bool queuedGood = false;
    bool queuedFailing = false;
    int32_t stateAfterGoodSave = -1;
    int32_t popupAfterGoodSave = -1;
    int32_t alertState = kPopupNone;
    std::string alertLabel;
    std::string alertText;
    int32_t stateAfterFailedSave = -1;
    bool popupRaisedAfterFailedSave = false;
    bool modeInputDuringAlert = true;
    int32_t popupAfterAnswer = -1;
    bool popupRaisedAfterAnswer = true;
    bool modeInputAfterAnswer = false;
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
        // The device script runs only while no menu action is defined: each run reads it afresh.
        GetActionDefinitions() = CActionDefinitions{};
        // The mouse's buttons count only while the game is the active application.
        g_qvSys.active = true;
    }
    void TearDown() override {
        GetFileSaves().StopSaveQuery();
        g_qvSys.active = false;
        GameModeSetQuitRequested(false);
        GetFlashService().descCount = 0;
        GetActionDefinitions() = CActionDefinitions{};
        GetConfig().settings = saved;
        std::filesystem::current_path(previous, error);
        qvFileResetCurrentFolders();
    }

    std::error_code error;
    std::filesystem::path previous;
    GSConfigSettings saved;
};

// The caret flips on its own while the field holds the focus, and the presented frames follow it:
// every steady "on" frame has more bright pixels in the field than every steady "off" one.
void ExpectTheCaretBlinks(const LoginDriver& d) {
    EXPECT_GE(d.caretFlips, 2);
    ASSERT_GE(d.caretBright[0].size(), static_cast<size_t>(kCaretSightings)) << "no steady frame without the caret";
    ASSERT_GE(d.caretBright[1].size(), static_cast<size_t>(kCaretSightings)) << "no steady frame with the caret";
    const int32_t offMost = *std::max_element(d.caretBright[0].begin(), d.caretBright[0].end());
    const int32_t onLeast = *std::min_element(d.caretBright[1].begin(), d.caretBright[1].end());
    EXPECT_GT(onLeast, offMost + 5) << "the caret's line is not in the presented field";
}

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
    EXPECT_EQ(d.loginVersion, GetVersionText());

    EXPECT_EQ(d.over.At(kButtonProbeX, kButtonProbeY), kButtonOver) << std::hex << d.over.At(kButtonProbeX, kButtonProbeY);
    EXPECT_EQ(d.cursorOver, kCursorHand);
    EXPECT_EQ(d.over.At(kButtonX + 5.0f, kButtonY + 10.0f), kHandColour) << "GENERAL's pointer shows the hand";

    // The pointer's arrow is drawn where the mouse is, and only there.
    for (int32_t i = 0; i < 2; ++i) {
        ASSERT_FALSE(d.pointerAt[i].pixels.empty());
        for (int32_t place = 0; place < 2; ++place) {
            const uint32_t pixel = d.pointerAt[i].At(kPointerPlaces[place][0] + kArrowPixelX,
                                                     kPointerPlaces[place][1] + kArrowPixelY);
            if (place == i) {
                EXPECT_EQ(pixel, kArrowColour) << "no arrow where the mouse is, place " << i << std::hex << " " << pixel;
            } else {
                EXPECT_NE(pixel, kArrowColour) << "the arrow stayed at place " << place;
            }
        }
    }

    // "Ana" typed into the field the click focused replaces the preset "Driver": fewer glyphs.
    ASSERT_TRUE(d.typedOk);
    ASSERT_FALSE(d.afterTyping.pixels.empty());
    const int32_t beforeTyping = d.focused.Bright(40.0f, 100.0f, 400.0f, 130.0f);
    EXPECT_GT(beforeTyping, 10) << "the field shows \"Driver\"";
    const int32_t typedName = d.afterTyping.Bright(40.0f, 100.0f, 400.0f, 130.0f);
    EXPECT_GT(typedName, 10) << "the typed name is not drawn";
    EXPECT_LT(typedName, beforeTyping) << "the typed name went after the preset one";
    EXPECT_EQ(d.typedName, "Ana");
    ExpectTheCaretBlinks(d);

    ASSERT_TRUE(d.freeRideReached) << "the click on the button did not leave LOGIN for FREE RIDE";
    ASSERT_FALSE(d.freeRide.pixels.empty());
    EXPECT_FALSE(d.loginAfter) << "the login movie left with its mode";
    EXPECT_TRUE(d.generalAfter) << "GENERAL stays";
    EXPECT_EQ(d.batchesLogin, 3) << "GENERAL, CONFIGPC and login drawn at LOGIN";
    EXPECT_EQ(d.batchesFreeRide, 4) << "GENERAL, CONFIGPC, HUD and GAUGES drawn in FREE RIDE";
    // The HUD follows the player's money through the screen's status listeners (a record without a
    // player id has told them nothing before).
    EXPECT_EQ(d.hudMoney[2], d.hudMoney[3]);
    EXPECT_NE(d.hudMoney[2], d.hudMoney[0]);
    EXPECT_EQ(d.hudRenting, "0");
    // The money of a rich player runs further to the right than a poor one's.
    ASSERT_FALSE(d.moneySmall.pixels.empty());
    ASSERT_FALSE(d.moneyLarge.pixels.empty());
    const float smallEnd = d.moneySmall.RightmostBright(kMoneyBox[0], kMoneyBox[1], kMoneyBox[2], kMoneyBox[3]);
    const float largeEnd = d.moneyLarge.RightmostBright(kMoneyBox[0], kMoneyBox[1], kMoneyBox[2], kMoneyBox[3]);
    EXPECT_GT(smallEnd, kMoneyBox[0]) << "no glyph of the money of " << kSmallMoney;
    EXPECT_GT(largeEnd, smallEnd + 40.0f);
}

// A tap of Return in the field lets its focus go and goes no further; the next Enter reaches the
// button's key condition and drives off as the click does.
TEST_F(LoginScreenGLTest, EnterOnceTheFieldLetsTheFocusGoDrivesIntoFreeRide) {
    LoginGame game;
    game.forcedModeId = GAME_MODE_LOGIN;
    game.driver.leaveByEnter = true;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const LoginDriver& d = game.driver;
    ASSERT_TRUE(d.loginReached) << "LOGIN with GENERAL and login never came";
    ASSERT_TRUE(d.typedOk);
    ASSERT_TRUE(d.enterOk);
    ASSERT_FALSE(d.afterTyping.pixels.empty());
    EXPECT_GT(d.afterTyping.Bright(kFieldBox[0], kFieldBox[1], kFieldBox[2], kFieldBox[3]), 10)
        << "the typed name is in the field";
    EXPECT_EQ(d.typedName, "Ana");
    ExpectTheCaretBlinks(d);

    EXPECT_EQ(d.focusAfterEnter, "") << "Return lets the field's focus go";
    EXPECT_EQ(d.modeAfterFirstEnter, GAME_MODE_LOGIN) << "the Return the field took drove off";
    ASSERT_TRUE(d.freeRideReached) << "Enter after the field let the focus go did not leave LOGIN";
    ASSERT_FALSE(d.freeRide.pixels.empty());
    EXPECT_FALSE(d.loginAfter);
    EXPECT_EQ(d.batchesFreeRide, 4) << "GENERAL, CONFIGPC, HUD and GAUGES drawn in FREE RIDE";
    EXPECT_NE(d.freeRide.At(kButtonProbeX, kButtonProbeY), kButtonUp) << "the login's button is still drawn";
}

// On a slow machine (frames of 200 ms) a click of 10 ms on the button, pressed and let go inside one
// frame, and an Enter tapped inside one frame (no field holding the focus) each count: either leaves
// LOGIN for FREE RIDE.
TEST_F(LoginScreenGLTest, PressesInsideOneSlowFrameAreNotLost) {
    for (const bool byEnter : {false, true}) {
        SCOPED_TRACE(byEnter ? "Enter" : "click");
        LoginGame game;
        game.forcedModeId = GAME_MODE_LOGIN;
        game.driver.leaveByEnter = byEnter;
        game.driver.quickPresses = true;
        game.driver.slowFrames = true;
        game.Run();
        GameModeSetQuitRequested(false);
        GetFlashService().descCount = 0;
        GetActionDefinitions() = CActionDefinitions{};
        ASSERT_FALSE(game.StartFailed());
        const LoginDriver& d = game.driver;
        ASSERT_TRUE(d.loginReached) << "LOGIN with GENERAL and login never came";
        EXPECT_TRUE(d.freeRideReached) << "the quick press did not leave LOGIN for FREE RIDE";
    }
}

// A save the storage writes raises nothing; the same save into a storage that refuses it raises the
// alert of "GENERAL" ("/avert" at "on" with the database's text, its box open for an answer) over the
// login, holding the mode's input until the player answers, and the answer goes back to the saves.
TEST_F(LoginScreenGLTest, ASaveTheStorageRefusesRaisesTheAlertOverTheLogin) {
    LoginGame game;
    game.forcedModeId = GAME_MODE_LOGIN;
    game.driver.failSave = true;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const LoginDriver& d = game.driver;
    ASSERT_TRUE(d.loginReached) << "LOGIN with GENERAL and login never came";
    ASSERT_TRUE(d.queuedGood);
    EXPECT_EQ(d.stateAfterGoodSave, SAVE_STATE_WRITTEN);
    EXPECT_EQ(d.popupAfterGoodSave, kPopupNone);

    ASSERT_TRUE(d.queuedFailing);
    ASSERT_NE(d.alertState, kPopupNone) << "the refused save raised no alert";
    EXPECT_EQ(d.alertState, kPopupOpen) << "the box's \"on\" label opens it (\"gein\")";
    EXPECT_EQ(d.alertLabel, "on");
    EXPECT_EQ(d.alertText, "The save could not be written.");
    EXPECT_EQ(d.stateAfterFailedSave, SAVE_STATE_FAILED);
    EXPECT_TRUE(d.popupRaisedAfterFailedSave);
    EXPECT_FALSE(d.modeInputDuringAlert) << "the login still takes input under the alert";
    // The alert's text is drawn over the login, where the login alone shows no glyph.
    ASSERT_FALSE(d.alert.pixels.empty());
    const auto bright = [](const LoginDriver::Frame& f) {
        return f.Bright(kAlertTextBox[0], kAlertTextBox[1], kAlertTextBox[2], kAlertTextBox[3]);
    };
    EXPECT_LT(bright(d.before), 3);
    EXPECT_GT(bright(d.alert), 30) << "no alert text in the presented frame";

    EXPECT_EQ(d.popupAfterAnswer, kPopupNone);
    EXPECT_FALSE(d.popupRaisedAfterAnswer) << "the answer did not reach the saves";
    EXPECT_TRUE(d.modeInputAfterAnswer);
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
        GetActionDefinitions() = CActionDefinitions{};
        ASSERT_TRUE(game.driver.loginReached) << languages[i];
        ASSERT_FALSE(game.driver.before.pixels.empty());
        titleEnd[i] = game.driver.before.RightmostBright(180.0f, 36.0f, 590.0f, 72.0f);
        EXPECT_GT(titleEnd[i], 300.0f) << languages[i];
    }
    options = savedOptions;
    EXPECT_GT(titleEnd[1], titleEnd[0] + 40.0f);
}

}  // namespace

// The disc-error service: one alert however many failures come, found by the lower areas through the
// application's table, and its answer ending the program from whatever mode runs, the front end too.

#include <gtest/gtest.h>

#include "flash/FlashPopup.h"
#include "flash/GServiceFlash.h"
#include "frame/DiscErrorService.h"
#include "frame/GApplication.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "modes/DirtyDiskService.h"

namespace {

// Drives the shared disc-error service through a minimal application whose service table holds
// only that service. What the service did is read back from the shared Flash popup and from the
// quit flags of the mode and the application. The service and popup outlive each test, so the
// fixture clears both before and after.
class DiscApplication : public GApplication {
public:
    DiscApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

class DirtyDiskServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An alert already shown keeps ShowError from filling the popup again, so each test must
        // start with this cleared.
        service.shown = false;
        ResetPopup();
        app.services[0] = &service;
        app.serviceCount = 1;
    }
    void TearDown() override {
        service.shown = false;
        ResetPopup();
        app.services[0] = nullptr;
        app.serviceCount = 0;
    }
    static void ResetPopup() {
        FlashPopup& popup = GetFlashService().popup;
        popup.listener = nullptr;
        popup.textId = 0;
        popup.text = nullptr;
        popup.state = kPopupNone;
    }
    DirtyDiskService& service = GetDirtyDiskService();
    DiscApplication app;
};

TEST_F(DirtyDiskServiceTest, TwoFailuresShowOneAlert) {
    DiscErrorService* found = FindDiscErrorService();
    ASSERT_EQ(found, &service) << "the lower areas find the service by its name in the table";
    found->ShowError();
    const FlashPopup& popup = GetFlashService().popup;
    EXPECT_EQ(popup.listener, &service);
    EXPECT_EQ(popup.textId, kDirtyDiskText);
    EXPECT_STREQ(popup.text, "_Connection lost");
    EXPECT_FALSE(popup.hasCancel);
    // Only the popup is cleared, not service.shown, so a listener that is still null afterwards
    // proves the second call wrote nothing.
    ResetPopup();
    found->ShowError();
    EXPECT_EQ(popup.listener, nullptr) << "a second failure showed the alert again";
}

TEST_F(DirtyDiskServiceTest, TheAnswerEndsTheProgramFromTheFrontEnd) {
    app.currentModeId = GAME_MODE_LOGIN;
    // The mode is never handed to the service, which has to reach the running one by itself.
    GameMode login;  // the front end's mode, held running
    login.keepRunning = true;
    app.quit = false;
    service.ShowError();
    service.OnPopupResult(0, 0, 0);
    EXPECT_FALSE(login.keepRunning);
    EXPECT_TRUE(login.quitRequested);
    EXPECT_TRUE(app.quit);
}

}  // namespace

// What the frame loop and the application use of the Flash service: the waiting box and the popup.

#include <gtest/gtest.h>

#include <string>

#include "flash/GServiceFlash.h"

TEST(GServiceFlashTest, TheWaitingBoxRefusesASecondMessageUntilItsTimeIsUp) {
    GServiceFlash flash;
    ASSERT_TRUE(flash.Init(nullptr));
    EXPECT_TRUE(flash.ShowWaitingMessage(58435810, 3.0f));
    EXPECT_FALSE(flash.ShowWaitingMessage(1, 3.0f));
    EXPECT_EQ(flash.waitingTextId, 58435810u);
    flash.Update(2.0f, 2.0f);
    EXPECT_TRUE(flash.IsWaitingMessageShowing());
    flash.Update(1.0f, 3.0f);
    EXPECT_FALSE(flash.IsWaitingMessageShowing());
    EXPECT_TRUE(flash.ShowWaitingMessage(2, 1.0f));
}

TEST(GServiceFlashTest, APendingPopupKeeps31CharactersOfEachText) {
    GServiceFlash flash;
    const std::string longText(40, 'x');
    flash.SetPendingPopup("LOG_IN", longText.c_str(), "/popup", 0);
    EXPECT_TRUE(flash.pendingPopup.pending);
    EXPECT_STREQ(flash.pendingPopup.command, "LOG_IN");
    EXPECT_EQ(std::string(flash.pendingPopup.argument), longText.substr(0, 31));
    EXPECT_STREQ(flash.pendingPopup.target, "/popup");
    flash.SetPendingPopup("A", "b", "/c", 1);
    EXPECT_STREQ(flash.pendingPopup.argument, "b");  // the record is cleared first
    EXPECT_EQ(flash.pendingPopup.flag, 1);
}

// Menus take navigation only with no screen holding the input, no popup, no waiting box, and a movie
// of the layer ready for input (running).
TEST(GServiceFlashTest, NavigationWaitsOnScreensPopupsTheWaitingBoxAndTheMovies) {
    struct Case {
        const char* name;
        bool capture;
        bool popup;
        bool waiting;
        int32_t movieState;
        int32_t layer;
        bool accepted;
    };
    const Case cases[] = {
        {"a running movie and nothing in the way", false, false, false, kFlashMovieRunning, 0, true},
        {"the screen holds the input", true, false, false, kFlashMovieRunning, 0, false},
        {"a popup", false, true, false, kFlashMovieRunning, 0, false},
        {"the waiting box", false, false, true, kFlashMovieRunning, 0, false},
        {"no movie running", false, false, false, 0, 0, false},
        {"another layer", false, false, false, kFlashMovieRunning, 1, false},
    };
    const int32_t values[kFlashMovieValueCount] = {};
    int popupObject = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GServiceFlash flash;
        ASSERT_TRUE(flash.Init(nullptr));
        ASSERT_TRUE(flash.AddMovie("GENERAL", values));
        flash.movieRecords[0].state = c.movieState;
        flash.screenCapturesInput = c.capture;
        flash.popup = c.popup ? &popupObject : nullptr;
        if (c.waiting) {
            ASSERT_TRUE(flash.ShowWaitingMessage(1, 3.0f));
        }
        EXPECT_EQ(flash.AcceptsNavigation(c.layer), c.accepted);
        EXPECT_EQ(flash.AnyMovieInState(c.layer, kFlashMovieReadyForInput), c.movieState == kFlashMovieRunning && c.layer == 0);
    }
}

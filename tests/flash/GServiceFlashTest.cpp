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

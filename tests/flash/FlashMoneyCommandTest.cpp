// "moup" of a screen: the money counter runs and counts the money still to be counted into the money.

#include <gtest/gtest.h>

#include "flash/Flash.h"
#include "frame/GApplication.h"
#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"

namespace {

// Gives the test a GApplication to construct before it sends the command; its run is never
// started, so InitGame and FrameHook are only stubs.
class MoneyCommandApplication : public GApplication {
public:
    MoneyCommandApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

class FlashMoneyCommandTest : public ::testing::Test {
protected:
    // The player belongs to a shared service, so it is reset on both sides to keep money, pending
    // and counterTime out of other tests.
    void SetUp() override { GetPlayerDataService().GetPlayer()->ResetAll(); }
    void TearDown() override { GetPlayerDataService().GetPlayer()->ResetAll(); }
};

TEST_F(FlashMoneyCommandTest, MoupCountsThePendingMoneyIn) {
    CPlayerData& player = *GetPlayerDataService().GetPlayer();
    CPlayerRecord& record = *player.GetPlayerRecord();
    record.SetMoney(1000);
    record.SetPending(20000);
    UpdateMoneyCounter(record, 0.5f);
    EXPECT_EQ(record.GetMoney(), 1000) << "nothing counts before the counter runs";

    MoneyCommandApplication app;
    Flash screen;
    EXPECT_TRUE(screen.OnCommand("moup", nullptr));
    EXPECT_FLOAT_EQ(record.counterTime, 1.0f);
    // Half of the counter's 1.0 takes half of the pending 20000: 1000 + 10000 = 11000.
    UpdateMoneyCounter(record, 0.5f);
    EXPECT_EQ(record.GetMoney(), 11000);
    EXPECT_EQ(record.GetPending(), 10000);
    // 0.6 overshoots the 0.5 left, yet only the remaining 10000 is added.
    UpdateMoneyCounter(record, 0.6f);
    EXPECT_EQ(record.GetMoney(), 21000);
    EXPECT_EQ(record.GetPending(), 0);
    EXPECT_FLOAT_EQ(record.counterTime, -1.0f) << "the counter stops once all is counted";
}

}  // namespace

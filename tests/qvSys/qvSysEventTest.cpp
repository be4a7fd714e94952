/*
 * Tests an event that counts its signals, each successful wait using up one of them, and its
 * auto-reset mode, which holds at most one. The tests with a second thread pass whichever thread
 * runs first: a signal is kept until a wait takes it, and a closed event fails a wait that starts
 * late as well as one already blocked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "qvSys/qvSysEvent.h"

TEST(qvSysEvent, EachSignalLetsOneWaitThrough) {
    qvSysEvent event("wake");  // usable without a separate Init
    EXPECT_TRUE(event.Signal());
    EXPECT_TRUE(event.Signal());
    EXPECT_TRUE(event.Wait());
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_FALSE(event.WaitFor(30));  // the third wait times out
}

TEST(qvSysEvent, NamesAndDefaults) {
    qvSysEvent unnamed;
    EXPECT_STREQ(unnamed.GetName(), "UNAMED EVENT");
    qvSysEvent named("0123456789012345678901234567890123456789");
    EXPECT_EQ(std::string(named.GetName()), "0123456789012345678901234567890");
}

TEST(qvSysEvent, SignalStopsAtTheMaximumCount) {
    qvSysEvent event;
    for (int i = 0; i < kEventMaxCount; ++i) {
        ASSERT_TRUE(event.Signal()) << i;
    }
    // At the limit a signal is refused; one wait takes a signal off the count, and the next signal
    // is accepted again.
    EXPECT_FALSE(event.Signal());
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_TRUE(event.Signal());
}

TEST(qvSysEvent, SignalWakesAWaitingThread) {
    qvSysEvent event;
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = event.Wait(); });
    event.Signal();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(qvSysEvent, CloseReleasesWaitersAndRefusesSignals) {
    qvSysEvent event;
    // Stays at -1 until the wait returns; a wait ended by Close gives 0.
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = event.Wait() ? 1 : 0; });
    event.Close();
    waiter.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(event.IsOpen());
    EXPECT_FALSE(event.Signal());
    EXPECT_FALSE(event.WaitFor(0));
    event.Init("again");  // once per object: a closed event stays closed
    EXPECT_FALSE(event.Signal());
}

// An auto-reset event lets one wait through however many signals came before it.
TEST(qvSysEvent, AutoResetSignalsDoNotAddUp) {
    qvSysEvent event;
    event.SetAutoReset(true);
    EXPECT_TRUE(event.Signal());
    EXPECT_FALSE(event.Signal()) << "already signalled";
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_FALSE(event.WaitFor(0));
    EXPECT_TRUE(event.Signal());
    EXPECT_TRUE(event.WaitFor(0));
}

// The memory sink's real-time clock: a device's clock is never late, so when the sink's own thread was
// kept off the processor it does not play the periods it missed one right after the other.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "sound/Sound.h"
#include "sound/SoundMemory.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kStalledPeriod = 3;          // the notification that holds the sink's thread
constexpr auto kStall = std::chrono::milliseconds(200);  // nine periods and more
constexpr int32_t kPeriodsAfter = 5;
constexpr auto kPeriod = std::chrono::nanoseconds(1000000000LL * kSoundPeriodFrames / kSoundRate);

// What the sink's thread saw: when each notification came, and when the stalled one let it go.
struct Notifications {
    std::mutex lock;
    std::vector<Clock::time_point> at;
    Clock::time_point stallEnd;

    int32_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return static_cast<int32_t>(at.size());
    }
};

void Notified(void* user) {
    auto& seen = *static_cast<Notifications*>(user);
    int32_t count = 0;
    {
        std::lock_guard<std::mutex> hold(seen.lock);
        seen.at.push_back(Clock::now());
        count = static_cast<int32_t>(seen.at.size());
    }
    if (count == kStalledPeriod) {
        std::this_thread::sleep_for(kStall);
        std::lock_guard<std::mutex> hold(seen.lock);
        seen.stallEnd = Clock::now();
    }
}

class SoundMemorySinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        SoundSetBackend(kSoundBackendMemory);
        SoundMemoryResetSettings();
    }
    void TearDown() override {
        SoundMemoryResetSettings();
        SoundSetBackend(kSoundBackendSDL);
    }
};

TEST_F(SoundMemorySinkTest, ALateClockGoesOnFromNowRatherThanCatchingUp) {
    Notifications seen;
    SoundDevice* device = nullptr;
    ASSERT_EQ(SoundOpen(&device), kSoundOk);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->CreateBuffer(2, &Notified, &seen), kSoundOk);
    ASSERT_EQ(device->Play(), kSoundOk);
    const Clock::time_point giveUpAt = Clock::now() + std::chrono::seconds(20);
    while (seen.Count() < kStalledPeriod + kPeriodsAfter && Clock::now() < giveUpAt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    SoundClose(device);  // joins the sink's thread: what it recorded is read below
    ASSERT_GE(static_cast<int32_t>(seen.at.size()), kStalledPeriod + kPeriodsAfter);
    // The period due at the stall's end is played at once; each later one waits for its own time.
    const Clock::duration played = seen.at[kStalledPeriod + kPeriodsAfter - 1] - seen.stallEnd;
    EXPECT_GE(played, (kPeriodsAfter - 1) * kPeriod)
        << std::chrono::duration_cast<std::chrono::microseconds>(played).count() << " us for " << kPeriodsAfter
        << " periods after the stall";
}

}  // namespace

// The two halves of the physics-sound events: appends go to the write half, the frame swap hands
// them to the reader and empties the new write half.

#include <gtest/gtest.h>

#include "audio/GSAudio.h"
#include "audio/PhysicsSoundEventBuffer.h"

namespace {
PhysicsSoundEvent EventWith(uint8_t first) {
    PhysicsSoundEvent event{};
    event.bytes[0] = first;
    return event;
}
}  // namespace

TEST(PhysicsSoundEventBufferTest, ASwapHandsTheEventsToTheReaderAndEmptiesTheWriteHalf) {
    PhysicsSoundEventBuffer buffer;
    ASSERT_TRUE(buffer.Append(EventWith(1)));
    ASSERT_TRUE(buffer.Append(EventWith(2)));
    EXPECT_EQ(buffer.ReadCount(), 0);
    buffer.Swap();
    ASSERT_EQ(buffer.ReadCount(), 2);
    EXPECT_EQ(buffer.ReadEvent(1).bytes[0], 2);
    ASSERT_TRUE(buffer.Append(EventWith(3)));
    buffer.Swap();
    ASSERT_EQ(buffer.ReadCount(), 1);
    EXPECT_EQ(buffer.ReadEvent(0).bytes[0], 3);
    buffer.Swap();
    EXPECT_EQ(buffer.ReadCount(), 0);  // nothing was appended since
}

TEST(PhysicsSoundEventBufferTest, AFullHalfDropsTheNextEvent) {
    PhysicsSoundEventBuffer buffer;
    for (int i = 0; i < kPhysicsSoundEvents; ++i) {
        ASSERT_TRUE(buffer.Append(EventWith(static_cast<uint8_t>(i))));
    }
    EXPECT_FALSE(buffer.Append(EventWith(0xFF)));
    buffer.Swap();
    EXPECT_EQ(buffer.ReadCount(), kPhysicsSoundEvents);
    EXPECT_EQ(buffer.ReadEvent(kPhysicsSoundEvents - 1).bytes[0], kPhysicsSoundEvents - 1);
}

TEST(GSAudioTest, TheMasterVolumeStaysBetween0And1) {
    GSAudio audio;
    for (auto [given, kept] : {std::pair{0.25f, 0.25f}, {-1.0f, 0.0f}, {3.0f, 1.0f}}) {
        audio.SetMasterVolume(given);
        EXPECT_EQ(audio.GetMasterVolume(), kept) << given;
    }
}

// The default Start of every service makes sure the world's streaming runs, once the world is there.

#include <gtest/gtest.h>

#include "frame/GService.h"
#include "world/GServiceWorld.h"

TEST(GServiceWorldTest, TheDefaultStartStartsTheStreamingOnceTheWorldIsInitialised) {
    GServiceWorld& world = GetWorldService();
    GService other;
    ASSERT_TRUE(world.Init(nullptr));
    EXPECT_FALSE(world.streaming);
    other.Start();
    EXPECT_TRUE(world.streaming);
    EXPECT_TRUE(world.sectorStreaming.started);
    EXPECT_TRUE(world.tileStreaming.started);
    EXPECT_TRUE(world.spotStreaming.started);

    // Raised after the start, the spot flags stay: the spot streaming starts only once.
    world.SetSpotStreamingFlags();
    other.Start();
    EXPECT_TRUE(world.spotStreaming.flags[0]);
    EXPECT_TRUE(world.spotStreaming.flags[1]);

    world.Term();
    world.streaming = false;
    other.Start();
    EXPECT_FALSE(world.streaming);  // the world has gone: the default Start does nothing
}

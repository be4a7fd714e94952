/*
 * Drives the run-mode queue: repeats are skipped on entry, and one UpdateRunMode takes one mode
 * out. The same call also pauses or resumes the live vehicles, depending on whether the followed
 * sector is loaded.
 */
#include <gtest/gtest.h>

#include "PhysicsTestSupport.h"

using namespace physics_test;

TEST(PhysicsRunMode, QueueSkipsRepeatsAndAnswersFourWhenEmpty) {
    auto s = std::make_unique<GServicePhysics>();
    EXPECT_EQ(s->GetQueuedRunMode(), kRunModeEmpty);
    s->QueueRunMode(1);
    s->QueueRunMode(1);
    s->QueueRunMode(2);
    EXPECT_EQ(s->runModeCount, 2);
    EXPECT_EQ(s->GetQueuedRunMode(), 1);
    s->UpdateRunMode();
    EXPECT_EQ(s->runMode, 1);
    EXPECT_EQ(s->GetQueuedRunMode(), 2);
    s->UpdateRunMode();
    EXPECT_EQ(s->runMode, 2);
    EXPECT_EQ(s->GetQueuedRunMode(), kRunModeEmpty);
    // With nothing queued the update keeps mode 2; kRunModeEmpty is an answer, never taken over as
    // a mode.
    s->UpdateRunMode();
    EXPECT_EQ(s->runMode, 2);
}

TEST(PhysicsRunMode, NinthQueuedModeIsDropped) {
    auto s = std::make_unique<GServicePhysics>();
    for (int32_t mode = 0; mode < 9; ++mode) {
        s->QueueRunMode(mode);
    }
    // Modes 0 to 7 fill the queue, so mode 8 is refused and index 7 still holds 7.
    EXPECT_EQ(s->runModeCount, kRunModeQueueCapacity);
    EXPECT_EQ(s->runModeQueue[7], 7);
}

TEST(PhysicsRunMode, VehiclesAreHeldWhileTheFollowedSectorIsNotLoaded) {
    ServiceFixture f;
    ASSERT_TRUE(f.Init());
    qvPhysVehicle& live = f.LiveVehicle(0);
    qvPhysVehicle& empty = f.service->vehicles[1];
    f.peers.sectorLoaded = false;
    f.service->UpdateRunMode();
    EXPECT_EQ(live.isPaused, 1);
    EXPECT_EQ(empty.isPaused, 0);
    f.peers.sectorLoaded = true;
    f.service->UpdateRunMode();
    EXPECT_EQ(live.isPaused, 0);
}

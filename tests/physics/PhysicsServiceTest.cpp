/*
 * Checks the service from construction through Init to Term, the tyre table it collects from a
 * bank, and where its steps run. Tests that need a running service mostly go through
 * ServiceFixture, while the tyre tests construct a bare service and open its bank on an image
 * built in memory. With the thread off, Update on the calling thread does the stepping; in the
 * thread modes PhysThread does it, and Term stops and joins that thread.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <pthread.h>

#include "PhysicsTestSupport.h"
#include "../support/TestLog.h"
#include "bankwriter/BankWriter.h"
#include "qvPhys/qvPhysLibrary.h"

using namespace physics_test;

namespace {

// Describes one bank record. All its bytes are set to mark, so a tyre can later be recognised by
// its first byte.
struct TyreEntry {
    uint16_t kind;
    uint16_t type;
    uint32_t size;
    uint8_t mark;
};

// Records are written in the order given and named TYRE0, TYRE1 and so on, so a test can check
// that the table keeps bank order.
ByteBuffer TyreBank(const std::vector<TyreEntry>& entries) {
    BankWriter writer;
    int n = 0;
    for (const TyreEntry& e : entries) {
        std::vector<uint8_t> data(e.size, e.mark);
        writer.Add("TYRE" + std::to_string(n++), data.data(), data.size(), e.kind, e.type);
    }
    ByteBuffer image;
    EXPECT_TRUE(writer.Build(image));
    return image;
}

// The bank holder opened on an image the test keeps.
void OpenOn(GSBankFile& bank, ByteBuffer& image) {
    bank.data = image.data();
    bank.size = static_cast<uint32_t>(image.size());
    // The bytes belong to the caller's buffer, so the holder is marked as not owning them. The
    // image has to outlive the bank and any tyre pointers into it.
    bank.notOwned = 1;
    ASSERT_EQ(bank.Open(), 0);
}

std::vector<uint8_t> TyreMarks(const GServicePhysics& s) {
    std::vector<uint8_t> marks;
    for (int32_t i = 0; i < s.tyreCount; ++i) {
        marks.push_back(s.tyres[i][0]);
    }
    return marks;
}

}  // namespace

TEST(PhysicsService, ConstructionValues) {
    auto s = std::make_unique<GServicePhysics>();
    EXPECT_STREQ(s->GetName(), "Service : Physics");
    // Stepping is disabled from construction on. Init clears the flag as part of a successful
    // start, and Term sets it again.
    EXPECT_EQ(s->steppingDisabled.load(), 1);
    EXPECT_EQ(s->featureFlags, 0x200u);
    EXPECT_EQ(s->systemGroup, 1);
    EXPECT_EQ(s->staticCollisionEnabled, 1);
    EXPECT_EQ(s->requestIndex, 0);
    EXPECT_EQ(s->staticObjectWord, 0x40020000u);
    EXPECT_EQ(s->roadSurfaceWord, 0x40020006u);
    EXPECT_STREQ(s->lock.GetName(), "PhysicsLock");
    EXPECT_STREQ(s->thread.GetName(), "PhysThread");
    for (const StaticObjectSlot& slot : s->staticObjects) {
        EXPECT_EQ(slot.followsCollisionSwitch, 1);
        EXPECT_EQ(slot.dataKey, 0u);
    }
}

TEST(PhysicsService, InitBuildsTheRecordsAndTermFreesThem) {
    ServiceFixture f;
    ASSERT_TRUE(f.Init());
    GServicePhysics& s = *f.service;
    EXPECT_EQ(s.vehicleCount, 32);
    for (int32_t i = 0; i < s.vehicleCount; ++i) {
        EXPECT_EQ(s.vehicles[i].slotIndex, -1);
        EXPECT_EQ(s.vehicles[i].isInstalled, 0);
    }
    EXPECT_EQ(s.playerVehicle, nullptr);
    EXPECT_EQ(s.sectorCount, 14);
    EXPECT_EQ(s.roadSectorCount, 7);
    EXPECT_EQ(s.heightfieldCount, 7);
    EXPECT_EQ(s.sectors[13].capacity, 256);
    EXPECT_EQ(s.roadSectorsInWorld, 1);
    EXPECT_EQ(s.heightfieldsInWorld, 1);
    EXPECT_EQ(s.mechanismCount, 512);
    EXPECT_EQ(s.roadPhantoms.capacity, 1050);
    EXPECT_EQ(s.roadPhantoms.listenerCapacity, 4);
    EXPECT_EQ(s.worldCreated, 1);
    ASSERT_NE(s.world, nullptr);
    EXPECT_EQ(s.tyreCount, 0);  // no tyre bank in the test's data
    // Two separate flags hold back the steps: stepping is enabled once Init succeeds, but the
    // service stays paused until a frame arrives.
    EXPECT_EQ(s.steppingDisabled.load(), 0);
    EXPECT_EQ(s.paused.load(), 1);  // until the first Update
    EXPECT_STREQ(s.progress, ">>>> Service : Physics : Intall FINISH\n");

    // The test ends the service itself, so the fixture is told that it is no longer initialised.
    f.initialised = false;
    s.Term();
    EXPECT_EQ(s.vehicles, nullptr);
    EXPECT_EQ(s.sectors, nullptr);
    EXPECT_EQ(s.mechanisms, nullptr);
    EXPECT_EQ(s.world, nullptr);
    EXPECT_EQ(s.steppingDisabled.load(), 1);
    EXPECT_EQ(s.paused.load(), 0);
    EXPECT_EQ(cameraProbeBody, nullptr);
}

TEST(PhysicsService, FullVisibilityLimitsSizeTheMechanismTable) {
    ServiceFixture f;
    f.service->memorySettings.mechanismTableSize = 4096;
    ASSERT_TRUE(f.Init());
    EXPECT_EQ(f.service->mechanismCount, 4096);
    // The search returns the first free record and remembers its index, which is 0 in an untouched
    // table.
    EXPECT_NE(f.service->FindFreeMechanism(), nullptr);
    EXPECT_EQ(f.service->lastFreeMechanism, 0);
}

// A table that cannot be built stops the start; the Term the application still sends cleans up.
TEST(PhysicsService, InitFailsOnATableItCannotBuildAndTermStillCleansUp) {
    ServiceFixture f;
    f.service->memorySettings.mechanismTableSize = 0;
    ScopedLogCapture log(g_qvPhys);
    EXPECT_FALSE(f.Init());
    EXPECT_TRUE(log.channel.Contains("mechanism table size 0"));
    EXPECT_EQ(f.service->steppingDisabled.load(), 1);
    f.service->Term();
    EXPECT_EQ(f.service->world, nullptr);
    EXPECT_EQ(f.service->vehicles, nullptr);
}

TEST(PhysicsService, TyreTableHoldsKind11Type2RecordsInBankOrder) {
    // The image is declared before the service, so it is destroyed after it. The x and y records
    // differ in type or kind and are passed over in silence; z matches both but has only 100 bytes
    // and causes the single error. B shows that a record longer than 384 bytes is accepted.
    ByteBuffer image = TyreBank({{11, 2, 384, 'A'},
                                 {11, 3, 384, 'x'},
                                 {10, 2, 384, 'y'},
                                 {11, 2, 400, 'B'},
                                 {11, 2, 100, 'z'},  // too short for a tyre: refused
                                 {11, 2, 384, 'C'}});
    auto s = std::make_unique<GServicePhysics>();
    ScopedLogCapture log(g_qvPhys);
    OpenOn(s->tyreBank, image);
    EXPECT_TRUE(s->CollectTyres());
    EXPECT_EQ(TyreMarks(*s), (std::vector<uint8_t>{'A', 'B', 'C'}));
    EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), 1);
}

TEST(PhysicsService, NoTyreBankLeavesNoTyres) {
    auto s = std::make_unique<GServicePhysics>();
    // Starts from a stale count, so the 0 below proves that the table is emptied even when there
    // is no bank to read.
    s->tyreCount = 3;
    EXPECT_FALSE(s->CollectTyres());
    EXPECT_EQ(s->tyreCount, 0);
}

TEST(PhysicsService, SeventeenTyreRecordsKeepSixteenAndLogTheSurplus) {
    std::vector<TyreEntry> entries;
    for (uint8_t i = 0; i < 17; ++i) {
        entries.push_back({11, 2, 384, static_cast<uint8_t>('a' + i)});
    }
    ByteBuffer image = TyreBank(entries);
    auto s = std::make_unique<GServicePhysics>();
    ScopedLogCapture log(g_qvPhys);
    OpenOn(s->tyreBank, image);
    s->CollectTyres();
    ASSERT_EQ(s->tyreCount, 16);
    // The first 16 are kept and the last is dropped: index 15 holds 'p', and 'q' is the surplus
    // that gets logged.
    EXPECT_EQ(s->tyres[15][0], 'a' + 15);
    EXPECT_TRUE(log.channel.Contains("kPhysicsTyreCapacity=16"));
}

TEST(PhysicsService, StepVisualDebuggerLogsOnceAndNeverSteps) {
    ServiceFixture f;
    ASSERT_TRUE(f.Init());
    // Gives a step something to reach; without a live vehicle the empty event list would prove
    // nothing.
    f.LiveVehicle();
    f.service->remoteDebugger = true;
    ScopedLogCapture log(g_qvPhys);
    f.service->Lock();
    EXPECT_EQ(f.service->locked.load(), 1);
    f.service->StepVisualDebugger(0.02f);
    f.service->StepVisualDebugger(0.02f);
    f.service->Unlock();
    EXPECT_EQ(f.service->locked.load(), 0);
    EXPECT_EQ(log.channel.lines.size(), 1u);
    EXPECT_TRUE(f.peers.events.empty());
}

// The mode Init chose holds for the service's life: changing the setting later neither stops the
// frame's steps nor makes Term wait for a thread that was never started.
TEST(PhysicsService, SteppingModeIsFixedAtInit) {
    ServiceFixture f;
    ASSERT_TRUE(f.Init(kPhysicsThreadOff));
    f.LiveVehicle();
    // Set after Init started no thread. The Update below still steps on the calling thread, which
    // the one controller call shows.
    f.service->physicsThreadMode = kPhysicsThreadNormal;
    f.service->Update(0.01f, 0.0f);
    EXPECT_EQ(f.ControllerTimes().size(), 1u);
    f.initialised = false;
    f.service->Term();
    // State 0 means that no stop was ever requested. After a real thread has been joined it is 2,
    // as the thread test below checks.
    EXPECT_EQ(f.service->threadStopState.load(), 0);
    EXPECT_FALSE(f.service->thread.IsRunning());
}

namespace {

std::string CurrentThreadName() {
    // Linux thread names take at most 16 bytes including the closing zero, so the name always
    // fits.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

class ThreadRecorder : public VehicleController {
public:
    void Control(VehicleControls&, qvPhysVehicle&, float, int32_t) override {
        // Only the first call writes the name, since fetch_add returns 0 just once. The string is
        // not atomic, so it may be read only after Term has joined the thread.
        if (calls.fetch_add(1) == 0) {
            name = CurrentThreadName();
        }
    }
    std::atomic<int32_t> calls{0};
    std::string name;
};

}  // namespace

TEST(PhysicsService, ThreadModesStepOnPhysThreadAndTermJoinsIt) {
    struct Case {
        int32_t mode;
        int32_t priority;
    };
    for (const Case c : {Case{kPhysicsThreadNormal, QV_THREAD_IDLE}, Case{kPhysicsThreadRealtime, QV_THREAD_TIME_CRITICAL}}) {
        auto s = std::make_unique<GServicePhysics>();
        ThreadRecorder recorder;
        s->physicsThreadMode = c.mode;
        // The period is one over the frequency: 1 / 200 gives 0.005 s.
        s->physicsFrequency = 200;
        ASSERT_TRUE(s->Init(nullptr));
        ASSERT_TRUE(s->thread.IsRunning());
        EXPECT_EQ(s->thread.GetPriority(), c.priority);
        EXPECT_FLOAT_EQ(s->physicsPeriod, 0.005f);
        {
            // The thread is already running, so the vehicle is filled in under the lock and no
            // step can see it half set up. The pause is lifted by hand because this test never
            // calls Update.
            s->Lock();
            qvPhysVehicle& v = s->vehicles[3];
            v.slotIndex = 3;
            v.isInstalled = 1;
            v.primaryController = &recorder;
            s->paused = 0;
            s->Unlock();
        }
        // Waits for three steps, about 0.015 s at this frequency, but gives up after 5000 sleeps
        // so that a stuck thread fails the check below instead of hanging the run.
        for (int i = 0; i < 5000 && recorder.calls.load() < 3; ++i) {
            qvSysSleep(1);
        }
        // Term has to come before the recorder goes out of scope, because the vehicle still points
        // to it while the thread steps.
        s->Term();
        EXPECT_GE(recorder.calls.load(), 3) << c.mode;
        EXPECT_EQ(recorder.name, "PhysThread");
        EXPECT_FALSE(s->thread.IsRunning());
        EXPECT_EQ(s->threadStopState.load(), 2);
        EXPECT_GE(s->timing.stepCount.load(), 3u);
    }
}

TEST(PhysicsService, AZeroFrequencyStepsAtTheDefault) {
    ServiceFixture f;
    ScopedLogCapture log(g_qvPhys);
    // A frequency of 0 has no period, so Init logs the value, stores 100 in its place and still
    // succeeds.
    ASSERT_TRUE(f.Init(kPhysicsThreadOff, 0));
    EXPECT_EQ(f.service->physicsFrequency, 100);
    EXPECT_TRUE(log.channel.Contains("physics frequency 0"));
}

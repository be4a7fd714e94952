/*
 * Checks how the world origin is moved to follow a position once that position is too far away,
 * and how listeners learn of it. A position reaches the tracker through SetPosition, or through
 * Update from a followed pointer; a shift then runs the primary listener and the slots in order,
 * under the physics lock. If the caller already holds that lock, the shift is put off to a later
 * Update. The tracker, the listener table and the physics service are global, so the fixture
 * saves, empties and restores the table around each test. The recording listeners write to one
 * shared log, which makes the order between them visible.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "frame/GApplication.h"
#include "frame/GJob.h"
#include "physics/GServicePhysics.h"
#include "qvSys/qvSysTime.h"
#include "world/CWorldPosTracker.h"

namespace {

// One log for all listeners, so that its order is the order of the calls. It outlives a single
// test and has to be cleared between cases.
std::vector<int>& CallLog() {
    static std::vector<int> log;
    return log;
}

// Constructing one is enough to take a slot in the listener table, and destroying it frees the
// slot; the tests depend on both and add nothing by hand.
struct RecordingListener : CWorldOriginListener {
    explicit RecordingListener(int id) : id(id) {}
    void OnOriginShift(qvMathVec* s, qvMathVec* previous, qvMathVec* now) override {
        CallLog().push_back(id);
        shift = *s;
        previousOrigin = *previous;
        newOrigin = *now;
        // Sampled during the call, because the lock is already released when SetPosition returns.
        lockHeld = GetPhysicsService().lock.IsLocked();
    }
    int id;
    qvMathVec shift{};
    qvMathVec previousOrigin{};
    qvMathVec newOrigin{};
    bool lockHeld = false;
};

// Logs 0, so the ids of the other listeners start at 1 to stay distinguishable.
struct RecordingPrimary : CWorldOriginPrimaryListener {
    bool OnOriginShift(qvMathVec* s, qvMathVec*, qvMathVec*) override {
        CallLog().push_back(0);
        s->x += 1.0f;  // the secondary listeners see the shift as left here
        return true;
    }
};

class WorldPosTrackerTest : public ::testing::Test {
protected:
    // The physics service must be built before the table is saved. Built later, it would register
    // in the emptied table, and its entry would be lost when TearDown puts the saved copy back.
    void SetUp() override {
        GetPhysicsService();  // built once; it registers as the primary listener
        saved = GetWorldOriginListeners();
        GetWorldOriginListeners() = CWorldOriginListenerTable{};
        CallLog().clear();
        GetWorldPosTracker().Init(nullptr);
    }
    // Listeners local to a test body are already destroyed here, so their destructors act on the
    // test's table and not on the restored one.
    void TearDown() override {
        GetWorldPosTracker().Term();
        GetWorldPosTracker().enabled = 0;
        GetWorldOriginListeners() = saved;
        CallLog().clear();
    }
    CWorldOriginListenerTable saved;
};

TEST_F(WorldPosTrackerTest, ShiftsOnlyBeyondTheHorizontalThreshold) {
    struct Case {
        qvMathVec position;
        bool shifts;
    };
    // The distance leaves out height and must exceed 2000, not just reach it. In the last row 1500
    // and 1500 give about 2121, so it shifts, whereas 3000 straight up does not.
    const Case cases[] = {
        {{2000.0f, 0.0f, 0.0f, 0.0f}, false},
        {{2000.01f, 0.0f, 0.0f, 0.0f}, true},
        {{0.0f, 3000.0f, 0.0f, 0.0f}, false},
        {{0.0f, 0.0f, -2000.5f, 0.0f}, true},
        {{1500.0f, 9000.0f, 1500.0f, 0.0f}, true},
    };
    for (const Case& c : cases) {
        // Init brings the origin back to zero. Without it the third row would be measured from x =
        // 2000.01, left by the second, and would shift.
        GetWorldPosTracker().Init(nullptr);
        RecordingListener listener(1);
        GetWorldPosTracker().SetPosition(c.position);
        EXPECT_EQ(CallLog().size(), c.shifts ? 1u : 0u) << c.position.x << "," << c.position.y << "," << c.position.z;
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        EXPECT_FLOAT_EQ(origin.x, c.shifts ? c.position.x : 0.0f);
        // Height stays out of the origin too, even in the row with y = 9000.
        EXPECT_FLOAT_EQ(origin.y, 0.0f);
        EXPECT_FLOAT_EQ(origin.z, c.shifts ? c.position.z : 0.0f);
        CallLog().clear();
    }
}

TEST_F(WorldPosTrackerTest, PrimaryFirstThenSlotsInOrderUnderTheLock) {
    RecordingListener a(1);
    RecordingListener b(2);
    RecordingListener c(3);
    GetWorldOriginListeners().Remove(&a);  // slot 0 free again
    RecordingListener d(4);                 // takes slot 0
    RecordingPrimary primary;
    GetWorldPosTracker().SetPosition(qvMathVec{2500.0f, 40.0f, 100.0f, 0.0f});
    // Order follows the slot and not the age of the listener: 0 is the primary, then 4 in the
    // reused slot 0, then 2 and 3.
    EXPECT_EQ(CallLog(), (std::vector<int>{0, 4, 2, 3}));
    EXPECT_FLOAT_EQ(d.shift.x, 2501.0f);  // as the primary left it
    EXPECT_FLOAT_EQ(d.shift.y, 0.0f);
    EXPECT_FLOAT_EQ(d.shift.z, 100.0f);
    EXPECT_FLOAT_EQ(d.previousOrigin.x, 0.0f);
    // The primary's extra 1 changes only the shift handed on (2501); the origin itself still
    // becomes the position, 2500.
    EXPECT_FLOAT_EQ(d.newOrigin.x, 2500.0f);
    EXPECT_FLOAT_EQ(d.newOrigin.y, 0.0f);
    EXPECT_TRUE(d.lockHeld);
    EXPECT_FALSE(GetPhysicsService().lock.IsLocked());
    // Listeners were given 0 as the previous origin; the tracker's own field catches up with the
    // new origin by the end of the shift.
    EXPECT_FLOAT_EQ(GetWorldPosTracker().previousOrigin.x, 2500.0f);
}

TEST_F(WorldPosTrackerTest, ThirtyThirdListenerIsRefused) {
    // Allocated one by one so that a listener from the middle can be destroyed while the others
    // stay registered.
    std::vector<RecordingListener*> listeners;
    for (int i = 0; i < kWorldOriginListenerSlots; ++i) {
        listeners.push_back(new RecordingListener(i + 1));
    }
    // All 32 slots are taken, so this one is constructed normally but is never called.
    RecordingListener extra(99);
    GetWorldPosTracker().SetPosition(qvMathVec{0.0f, 0.0f, 2100.0f, 0.0f});
    EXPECT_EQ(CallLog().size(), 32u);
    for (int id : CallLog()) {
        EXPECT_NE(id, 99);
    }
    // Frees slot 5 in a full table, and the next listener constructed must land exactly there.
    delete listeners[5];
    RecordingListener late(100);
    EXPECT_EQ(GetWorldOriginListeners().slots[5], &late);
    for (int i = 0; i < kWorldOriginListenerSlots; ++i) {
        // The listener at index 5 was deleted above; deleting it again would be a double free.
        if (i != 5) {
            delete listeners[static_cast<size_t>(i)];
        }
    }
}

TEST_F(WorldPosTrackerTest, OriginReadsZeroUntilInitAndFollowTracks) {
    // While disabled, GetOrigin answers zero whatever the field holds, and SetPosition leaves the
    // field alone.
    GetWorldPosTracker().enabled = 0;
    GetWorldPosTracker().origin = qvMathVec{5.0f, 0.0f, 5.0f, 0.0f};
    EXPECT_FLOAT_EQ(CWorldPosTracker::GetOrigin().x, 0.0f);
    GetWorldPosTracker().SetPosition(qvMathVec{9000.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(GetWorldPosTracker().origin.x, 5.0f);

    GetWorldPosTracker().Init(nullptr);
    qvMathVec car{100.0f, 0.0f, 0.0f, 0.0f};
    // Follow keeps the pointer, and Update reads through it: the car moves only after this call
    // and its new place is still seen. The followed object must therefore outlive the following,
    // or be released with Follow(nullptr).
    GetWorldPosTracker().Follow(&car);
    car.x = 2100.0f;
    GetWorldPosTracker().Update(0.016f, 0.0f);
    EXPECT_FLOAT_EQ(CWorldPosTracker::GetOrigin().x, 2100.0f);
    GetWorldPosTracker().Follow(nullptr);
    car.x = 9000.0f;
    // The car is now 6900 from the origin, so a pointer still being followed would cause a shift
    // here.
    GetWorldPosTracker().Update(0.016f, 0.0f);
    EXPECT_FLOAT_EQ(CWorldPosTracker::GetOrigin().x, 2100.0f);
}

TEST_F(WorldPosTrackerTest, ShiftInsideTheLockWaitsForTheNextUnlockedUpdate) {
    RecordingListener listener(1);
    GetPhysicsService().Lock();
    GetWorldPosTracker().SetPosition(qvMathVec{3000.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(CallLog().empty());
    EXPECT_FLOAT_EQ(CWorldPosTracker::GetOrigin().x, 0.0f);
    EXPECT_TRUE(GetWorldPosTracker().shiftDeferred);
    GetPhysicsService().Unlock();
    // No new position is given and nothing is followed, so this Update can only be carrying out
    // the deferred shift to 3000.
    GetWorldPosTracker().Update(0.016f, 0.0f);
    EXPECT_EQ(CallLog().size(), 1u);
    EXPECT_FLOAT_EQ(CWorldPosTracker::GetOrigin().x, 3000.0f);
}

// The least an application needs to be constructed; the test uses only its job queue.
class JobApplication : public GApplication {
public:
    JobApplication() : GApplication(GApplicationDesc{}) {}
    bool InitGame() override { return true; }
    void FrameHook() override {}
};

// A worker job that needs the physics lock, like a streaming install.
class LockingJob : public GJob {
public:
    void Execute() override {
        GetPhysicsService().Lock();
        // Read under the physics lock, which the shift also holds while listeners write to the
        // log, so the plain vector is not read during a write.
        ranBeforeShift = CallLog().empty();
        ran = true;
        GetPhysicsService().Unlock();
    }
    // Both flags are written on the worker thread and read on the test thread, hence atomic.
    std::atomic<bool> ran{false};
    std::atomic<bool> ranBeforeShift{false};
};

TEST_F(WorldPosTrackerTest, WorkerJobsFinishBeforeTheShiftAndALockedCallerNeverDeadlocks) {
    JobApplication app;
    GetWorldPosTracker().Init(&app);
    RecordingListener listener(1);
    LockingJob job;
    // Taken before the job is dispatched, so the job cannot get past its own Lock call until this
    // thread lets go.
    GetPhysicsService().Lock();  // a camera update inside the car-state lock
    ASSERT_TRUE(app.PostJob(&job));
    app.DispatchJob();           // the worker now waits for the lock this thread holds
    // Waiting for the worker here would hang, since the worker needs the lock this thread holds;
    // the shift has to be deferred.
    GetWorldPosTracker().SetPosition(qvMathVec{2500.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(CallLog().empty());
    GetPhysicsService().Unlock();
    // The test never waits for the job itself. That ran is true afterwards shows that Update
    // finished the jobs before shifting.
    GetWorldPosTracker().Update(0.016f, 0.0f);  // the next update, outside the lock
    EXPECT_TRUE(job.ran);
    EXPECT_TRUE(job.ranBeforeShift);
    EXPECT_EQ(CallLog().size(), 1u);
    EXPECT_FLOAT_EQ(CWorldPosTracker::GetOrigin().x, 2500.0f);
    // The application is a local and is gone before TearDown calls Term, so the tracker must not
    // keep its address.
    GetWorldPosTracker().application = nullptr;
}

}  // namespace

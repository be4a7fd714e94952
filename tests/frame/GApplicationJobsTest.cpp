/*
 * Checks the job queue of GApplication and the worker that empties it. PostJob and RemoveJob
 * change the jobs array and jobCount, DispatchJob hands one job to an idle worker, and WaitJobs
 * runs queued jobs before it returns. Since a dispatched job runs alongside the test, the job
 * fakes use atomics and the tests wait for a started flag or an idle worker before checking
 * results. The queue holds raw pointers, so a job has to be run or removed before it is destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "FrameFakes.h"
#include "frame/GApplication.h"
#include "frame/GJob.h"
#include "qvSys/qvSysTime.h"

namespace {

// The counter is atomic because the worker may raise it while the test reads it.
class CountingJob : public GJob {
public:
    void Execute() override { ++runs; }
    std::atomic<int> runs{0};
};

// Runs until released, so a test can look at the worker while it is busy.
class BlockingJob : public GJob {
public:
    // The sleep after release keeps the job unfinished for a while, and finished is set last. A
    // caller that does not wait for the worker would therefore most likely still see finished as
    // false.
    void Execute() override {
        started = true;
        while (!release) {
            qvSysSleep(0);
        }
        qvSysSleep(20);
        finished = true;
    }
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
};

class RecordingTask : public GWorkerTask {
public:
    void Run(qvSysThread* thread) override {
        seen = thread;
        ++runs;
    }
    std::atomic<qvSysThread*> seen{nullptr};
    std::atomic<int> runs{0};
};

// Polls until the worker reports idle. It would not return while a BlockingJob is still
// unreleased, so release must be set first.
void WaitIdle(const GApplication& app) {
    while (!app.IsWorkerIdle()) {
        qvSysSleep(0);
    }
}

TEST(GApplicationJobsTest, QueueHoldsSixtyThreeJobsAndRefusesTheNext) {
    TestApplication app;
    std::vector<std::unique_ptr<CountingJob>> jobs(kJobQueueCapacity);
    for (int i = 0; i < kJobQueueCapacity - 1; ++i) {
        jobs[i] = std::make_unique<CountingJob>();
        ASSERT_TRUE(app.PostJob(jobs[i].get())) << i;
        EXPECT_TRUE(jobs[i]->queued);
    }
    jobs.back() = std::make_unique<CountingJob>();
    EXPECT_FALSE(app.PostJob(jobs.back().get()));
    EXPECT_FALSE(jobs.back()->queued);
    EXPECT_EQ(app.jobCount, kJobQueueCapacity - 1);
    for (int i = 0; i < kJobQueueCapacity - 1; ++i) {
        EXPECT_EQ(app.jobs[i], jobs[i].get()) << i;
    }
    // The last slot stays null: a full queue holds one job fewer than its capacity.
    EXPECT_EQ(app.jobs[kJobQueueCapacity - 1], nullptr);
    // The jobs vector is declared after app and so is destroyed first. Removing the jobs here
    // keeps the queue from pointing at freed ones.
    for (int i = 0; i < kJobQueueCapacity - 1; ++i) {
        app.RemoveJob(jobs[i].get());
    }
}

TEST(GApplicationJobsTest, WaitJobsKeepingOneRunsExactlyOne) {
    TestApplication app;
    CountingJob a, b, c;
    app.PostJob(&a);
    app.PostJob(&b);
    app.PostJob(&c);

    // Takes the job at the front: of a, b and c only a runs, and b moves up to index 0 with two
    // jobs left.
    app.WaitJobs(true);
    EXPECT_EQ(a.runs, 1);
    EXPECT_EQ(b.runs, 0);
    EXPECT_EQ(c.runs, 0);
    EXPECT_EQ(app.jobCount, 2);
    EXPECT_EQ(app.jobs[0], &b);
    EXPECT_FALSE(a.queued);
    EXPECT_TRUE(b.queued);
    EXPECT_TRUE(app.IsWorkerIdle());
    EXPECT_EQ(app.GetRunningJob(), nullptr);

    app.WaitJobs(false);
    EXPECT_EQ(b.runs, 1);
    EXPECT_EQ(c.runs, 1);
    EXPECT_EQ(app.jobCount, 0);
    EXPECT_TRUE(app.IsWorkerIdle());

    app.WaitJobs(true);  // an empty queue hands nothing over
    EXPECT_EQ(a.runs + b.runs + c.runs, 3);
}

TEST(GApplicationJobsTest, RemoveJobKeepsTheOrderOfTheOthers) {
    TestApplication app;
    CountingJob a, b, c, d;
    for (GJob* j : {static_cast<GJob*>(&a), static_cast<GJob*>(&b), static_cast<GJob*>(&c), static_cast<GJob*>(&d)}) {
        app.PostJob(j);
    }
    // Removal closes the gap, so a, b, c, d becomes a, c, d and a null slot. A second removal of b
    // finds nothing and answers false.
    EXPECT_TRUE(app.RemoveJob(&b));
    EXPECT_FALSE(b.queued);
    EXPECT_FALSE(app.RemoveJob(&b));
    ASSERT_EQ(app.jobCount, 3);
    EXPECT_EQ(app.jobs[0], &a);
    EXPECT_EQ(app.jobs[1], &c);
    EXPECT_EQ(app.jobs[2], &d);
    EXPECT_EQ(app.jobs[3], nullptr);
    app.WaitJobs(false);
    EXPECT_EQ(b.runs, 0);
    EXPECT_EQ(a.runs + c.runs + d.runs, 3);
}

TEST(GApplicationJobsTest, DispatchHandsOneJobToAnIdleWorkerOnly) {
    TestApplication app;
    BlockingJob first;
    CountingJob second;
    app.PostJob(&first);
    app.PostJob(&second);

    app.DispatchJob();
    // Waiting for started guarantees that the worker is inside first, which cannot end before
    // release is set. The second DispatchJob thus meets a busy worker whatever the timing.
    while (!first.started) {
        qvSysSleep(0);
    }
    EXPECT_EQ(app.GetRunningJob(), &first);
    EXPECT_EQ(app.jobCount, 1);
    app.DispatchJob();  // busy: nothing happens
    EXPECT_EQ(app.jobCount, 1);

    first.release = true;
    WaitIdle(app);
    EXPECT_EQ(app.GetRunningJob(), nullptr);
    app.WaitJobs(false);
    EXPECT_EQ(second.runs, 1);
}

TEST(GApplicationJobsTest, WorkerWokenWithoutAJobRunsItsTask) {
    TestApplication app;
    RecordingTask task;
    app.workerTask = &task;
    app.DispatchJob();
    WaitIdle(app);
    EXPECT_EQ(task.runs, 1);
    EXPECT_EQ(task.seen.load(), &app.workerThread);

    // The count is checked with no WaitIdle in between, so RunTask must have finished the task
    // when it returns.
    app.RunTask(&task);
    EXPECT_EQ(task.runs, 2);
}

// Every frame dispatches; with no job and no task the worker is left asleep instead of being woken to
// find nothing.
TEST(GApplicationJobsTest, WithNothingToRunTheWorkerIsNotWoken) {
    TestApplication app;
    for (int frame = 0; frame < 100; ++frame) {
        app.DispatchJob();
        ASSERT_TRUE(app.IsWorkerIdle()) << frame;
        ASSERT_EQ(app.GetRunningJob(), nullptr);
    }
    // A real job after the idle frames shows that the worker can still be woken.
    CountingJob job;
    app.PostJob(&job);
    app.DispatchJob();
    WaitIdle(app);
    EXPECT_EQ(job.runs, 1);
}

TEST(GApplicationJobsTest, DestructionLetsTheRunningJobFinish) {
    // Declared outside the inner block so that it outlives the application, whose destructor has
    // to wait for the worker.
    BlockingJob job;
    {
        TestApplication app;
        app.PostJob(&job);
        app.DispatchJob();
        while (!job.started) {
            qvSysSleep(0);
        }
        job.release = true;
    }
    EXPECT_TRUE(job.finished);
}

}  // namespace

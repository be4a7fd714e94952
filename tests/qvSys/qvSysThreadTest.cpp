/*
 * Runs small entry functions on a thread wrapper and checks what they left behind once the thread
 * was joined. Each entry takes one untyped pointer, through which a test passes a Work record, a
 * name buffer or an event, so the object behind it must outlive the thread. Results in plain
 * memory are read after Kill or after the thread object's destructor, whose join makes the other
 * thread's writes visible.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <string>

#include "qvSys/qvSysEvent.h"
#include "qvSys/qvSysThread.h"

namespace {

struct Work {
    std::atomic<int> runs{0};
    std::atomic<uint32_t> seenParameter{0};
    uint32_t value = 0;
};

uint32_t CountRun(void* parameter) {
    auto* work = static_cast<Work*>(parameter);
    work->value = 42;
    ++work->runs;
    return 0;
}

uint32_t WaitForStop(void* parameter) {
    static_cast<qvSysEvent*>(parameter)->Wait();
    return 0;
}

uint32_t ReadOwnName(void* parameter) {
    // The buffer must hold 16 bytes, 15 characters and the terminator; the system refuses the call
    // when given less room.
    pthread_getname_np(pthread_self(), static_cast<char*>(parameter), 16);
    return 0;
}

}  // namespace

// The entry runs on a thread that already carries its name (cut to the system's 15 characters).
TEST(qvSysThread, TheEntryRunsUnderTheThreadsName) {
    for (const char* name : {"PhysThread", "AVeryLongThreadName"}) {
        char seen[16] = {};
        {
            qvSysThread thread(name);
            ASSERT_TRUE(thread.Start(&ReadOwnName, seen, 0, false));
        }  // the destructor joins it
        EXPECT_EQ(std::string(seen), std::string(name).substr(0, 15));
    }
}

TEST(qvSysThread, KillJoinsTheFinishedEntry) {
    Work work;
    qvSysThread thread("Worker");
    EXPECT_EQ(thread.GetStackSize(), kThreadDefaultStack);
    ASSERT_TRUE(thread.Start(&CountRun, &work, 65536, false));
    EXPECT_EQ(thread.GetStackSize(), 65536u);
    EXPECT_NE(thread.GetId(), 0u);
    EXPECT_FALSE(thread.Start(&CountRun, &work, 0, false));  // one thread per object
    EXPECT_TRUE(thread.Kill());
    EXPECT_EQ(work.runs, 1);
    EXPECT_EQ(work.value, 42u);  // visible after the join
    EXPECT_EQ(thread.GetId(), 0u);
    EXPECT_FALSE(thread.Kill());
}

TEST(qvSysThread, SuspendedThreadRunsOnlyAfterResume) {
    Work work;
    qvSysThread thread;
    EXPECT_STREQ(thread.GetName(), "UNAMED THREAD");
    ASSERT_TRUE(thread.Start(&CountRun, &work, 0, true));
    EXPECT_EQ(thread.GetStackSize(), kThreadDefaultStack);  // zero keeps the stored size
    EXPECT_EQ(work.runs, 0);
    thread.Resume();
    thread.Kill();
    EXPECT_EQ(work.runs, 1);
}

TEST(qvSysThread, KillingANeverResumedThreadDoesNotRunIt) {
    Work work;
    {
        qvSysThread thread("Loader");
        ASSERT_TRUE(thread.Start(&CountRun, &work, 0, true));
    }  // the destructor kills it
    EXPECT_EQ(work.runs, 0);
}

TEST(qvSysThread, PriorityAndProcessor) {
    qvSysThread idle("Idle");
    EXPECT_FALSE(idle.SetPriority(QV_THREAD_HIGHEST));  // never started: no handle
    EXPECT_FALSE(idle.SetPriority(7));

    // Declared before the thread so that it is destroyed after it: the entry may wait on the event
    // until the join.
    qvSysEvent stop;
    qvSysThread thread("Mixer");
    ASSERT_TRUE(thread.Start(&WaitForStop, &stop, 0, false));
    struct Case {
        int32_t kind;
        bool result;
        int32_t stored;
    };
    // The rows run in order on one thread, so 7 and -3 expect the TIME_CRITICAL stored by the
    // first row; moving them changes what they must expect.
    const Case cases[] = {
        {QV_THREAD_TIME_CRITICAL, true, QV_THREAD_TIME_CRITICAL},
        {7, true, QV_THREAD_TIME_CRITICAL},  // an unknown kind changes nothing
        {-3, true, QV_THREAD_TIME_CRITICAL},
        {QV_THREAD_IDLE, true, QV_THREAD_IDLE},
        {QV_THREAD_HIGHEST, true, QV_THREAD_HIGHEST},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thread.SetPriority(c.kind), c.result) << c.kind;
        EXPECT_EQ(thread.GetPriority(), c.stored) << c.kind;
    }
    EXPECT_FALSE(thread.SetProcessor(3));
    // Kill joins the entry, which sits in Wait, so the signal has to come first or the join would
    // not end.
    stop.Signal();
    EXPECT_TRUE(thread.Kill());
}

/*
 * Tests the registry of threads and mutexes, which links the listed objects through pointers
 * inside them and prints them in the order they were added. The lists are process-wide, so a test
 * must remove what it added or let it be destroyed; the others expect to start from empty lists.
 * Dump collects the printed lines, and MutexLines builds the expected ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysRegistry.h"
#include "qvSys/qvSysThread.h"

namespace {

std::vector<std::string> g_lines;

std::vector<std::string> Dump() {
    g_lines.clear();
    qvSysRegistry::DumpRegisteredThreads([](const char* line) { g_lines.emplace_back(line); });
    return g_lines;
}

const char* const kThreadsTitle = "=========Registered Threads=================";
const char* const kMutexesTitle = "=========Registered Mutexes=================";

// Fits a registry without threads whose mutexes were never locked, since both values are fixed at
// 0. The number is the position in the list, not a lasting id: once A is removed, B is printed as
// Mutex(0).
std::vector<std::string> MutexLines(std::initializer_list<const char*> names) {
    std::vector<std::string> lines{kThreadsTitle, kMutexesTitle};
    int index = 0;
    for (const char* name : names) {
        lines.push_back("Mutex(" + std::to_string(index++) + ") Name=" + name + " NbLocks=0  State=0");
    }
    return lines;
}

}  // namespace

TEST(qvSysRegistry, EmptyRegistryPrintsOnlyTheTitles) {
    EXPECT_EQ(Dump(), (std::vector<std::string>{kThreadsTitle, kMutexesTitle}));
}

TEST(qvSysRegistry, RemoveFromHeadMiddleAndTail) {
    struct Case {
        int removed;
        std::initializer_list<const char*> left;
    };
    const Case cases[] = {
        {0, {"B", "C"}},
        {1, {"A", "C"}},
        {2, {"A", "B"}},
    };
    for (const Case& c : cases) {
        qvSysMutex a("A"), b("B"), m("C");
        qvSysMutex* all[] = {&a, &b, &m};
        for (qvSysMutex* x : all) {
            qvSysRegistry::AddMutex(x);
        }
        EXPECT_EQ(Dump(), MutexLines({"A", "B", "C"}));
        qvSysRegistry::RemoveMutex(all[c.removed]);
        EXPECT_EQ(qvSysRegistry::MutexCount(), 2);
        EXPECT_EQ(Dump(), MutexLines(c.left)) << "removed " << c.removed;
        EXPECT_EQ(all[c.removed]->registryPrev, nullptr);
        EXPECT_EQ(all[c.removed]->registryNext, nullptr);
        // Includes the mutex already taken out, for which a second removal changes nothing.
        for (qvSysMutex* x : all) {
            qvSysRegistry::RemoveMutex(x);
        }
        EXPECT_EQ(qvSysRegistry::MutexCount(), 0);
    }
}

TEST(qvSysRegistry, DumpShowsThreadsAndMutexStateInOrder) {
    qvSysThread thread("Physics");
    qvSysMutex lock("PhysicsLock");
    qvSysRegistry::AddThread(&thread);
    qvSysRegistry::AddMutex(&lock);
    // Held during the dump, so that the line shows one lock and state 1.
    lock.Lock();
    char threadLine[80];
    // The id differs between runs, so the expected line is built from the thread itself.
    snprintf(threadLine, sizeof threadLine, "Thread(0) Physics ID=0x%04X", thread.GetId());
    EXPECT_EQ(Dump(), (std::vector<std::string>{kThreadsTitle, threadLine, kMutexesTitle,
                                                "Mutex(0) Name=PhysicsLock NbLocks=1  State=1"}));
    lock.Unlock();
    qvSysRegistry::RemoveThread(&thread);
    qvSysRegistry::RemoveMutex(&lock);
}

TEST(qvSysRegistry, DoubleAddAndDestroyedObjectsLeaveTheListSound) {
    qvSysMutex keep("Keep");
    qvSysRegistry::AddMutex(&keep);
    qvSysRegistry::AddMutex(&keep);  // listed once
    EXPECT_EQ(qvSysRegistry::MutexCount(), 1);
    {
        // The registry holds plain pointers, so if the destructors did not unlink, the dump below
        // would follow links into dead objects.
        qvSysMutex gone("Gone");
        qvSysThread goneThread("GoneThread");
        qvSysRegistry::AddMutex(&gone);
        qvSysRegistry::AddThread(&goneThread);
        EXPECT_EQ(qvSysRegistry::MutexCount(), 2);
    }  // destroyed while listed: they unlink themselves
    EXPECT_EQ(qvSysRegistry::MutexCount(), 1);
    EXPECT_EQ(qvSysRegistry::ThreadCount(), 0);
    EXPECT_EQ(Dump(), MutexLines({"Keep"}));
    qvSysRegistry::RemoveMutex(&keep);
    qvSysRegistry::RemoveMutex(&keep);  // not listed any more: nothing happens
    EXPECT_EQ(qvSysRegistry::MutexCount(), 0);
}

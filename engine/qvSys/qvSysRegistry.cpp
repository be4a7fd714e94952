/*
 * Keeps two doubly linked lists, one of threads and one of mutexes, linked through the
 * registryPrev and registryNext fields of the objects themselves, so listing allocates nothing.
 * The static methods forward to one shared list template. The lists do not own their items, and
 * both classes take themselves off in their destructors. The lists take no lock of their own, so
 * callers must keep changes and walks from overlapping.
 */
#include "qvSys/qvSysRegistry.h"

#include <cstdio>

#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysThread.h"

namespace {

template <typename T>
struct RegistryList {
    T* head = nullptr;
    T* tail = nullptr;
    int32_t count = 0;

    // The first item has no predecessor, so the head is compared as well; otherwise a lone item
    // would seem unlisted.
    bool Holds(const T* item) const { return item->registryPrev != nullptr || head == item; }

    // An object already listed is not linked twice: that would cut the list into a loop.
    void Add(T* item) {
        if (!item || Holds(item)) {
            return;
        }
        // Appending at the tail keeps the listing order: after adding A and then B, the head is A,
        // the tail is B and the count is 2.
        item->registryPrev = tail;
        item->registryNext = nullptr;
        if (tail) {
            tail->registryNext = item;
        } else {
            head = item;
        }
        tail = item;
        ++count;
    }

    void Remove(T* item) {
        if (!item || !Holds(item)) {
            return;
        }
        if (item->registryPrev) {
            item->registryPrev->registryNext = item->registryNext;
        } else {
            head = item->registryNext;
        }
        if (item->registryNext) {
            item->registryNext->registryPrev = item->registryPrev;
        } else {
            tail = item->registryPrev;
        }
        // Cleared links make Holds answer false, so a second Remove does nothing and the item may
        // be listed again.
        item->registryPrev = nullptr;
        item->registryNext = nullptr;
        --count;
    }
};

RegistryList<qvSysThread> g_threads;
RegistryList<qvSysMutex> g_mutexes;

}  // namespace

void qvSysRegistry::AddThread(qvSysThread* thread) { g_threads.Add(thread); }
void qvSysRegistry::RemoveThread(qvSysThread* thread) { g_threads.Remove(thread); }
void qvSysRegistry::AddMutex(qvSysMutex* mutex) { g_mutexes.Add(mutex); }
void qvSysRegistry::RemoveMutex(qvSysMutex* mutex) { g_mutexes.Remove(mutex); }
int32_t qvSysRegistry::ThreadCount() { return g_threads.count; }
int32_t qvSysRegistry::MutexCount() { return g_mutexes.count; }

void qvSysRegistry::ForEachMutex(void (*visit)(const char* name, int32_t locks)) {
    for (qvSysMutex* m = g_mutexes.head; m; m = m->registryNext) {
        // The next link is read after the visit, so a visit that removes this mutex ends the walk
        // here.
        visit(m->GetName(), m->GetLockCount());
    }
}

void qvSysRegistry::ForEachThread(void (*visit)(const char* name, uint32_t id)) {
    for (qvSysThread* t = g_threads.head; t; t = t->registryNext) {
        visit(t->GetName(), t->GetId());
    }
}

void qvSysRegistry::DumpRegisteredThreads(void (*print)(const char* line)) {
    char line[128];
    print("=========Registered Threads=================");
    int index = 0;
    for (qvSysThread* t = g_threads.head; t; t = t->registryNext, ++index) {
        snprintf(line, sizeof line, "Thread(%d) %s ID=0x%04X", index, t->GetName(), t->GetId());
        print(line);
    }
    print("=========Registered Mutexes=================");
    index = 0;
    for (qvSysMutex* m = g_mutexes.head; m; m = m->registryNext, ++index) {
        snprintf(line, sizeof line, "Mutex(%d) Name=%s NbLocks=%d  State=%d", index, m->GetName(), m->GetLockCount(),
                 m->IsLocked() ? 1 : 0);
        print(line);
    }
}

#pragma once
// Lists of the threads and mutexes that chose to register, for the debug dump.

#include <cstdint>

class qvSysThread;
class qvSysMutex;

class qvSysRegistry {
public:
    static void AddThread(qvSysThread* thread);
    static void RemoveThread(qvSysThread* thread);
    static void AddMutex(qvSysMutex* mutex);
    static void RemoveMutex(qvSysMutex* mutex);
    static int32_t ThreadCount();
    static int32_t MutexCount();
    // Each listed mutex (name and lock count) or thread (name and id), in the order they were listed.
    static void ForEachMutex(void (*visit)(const char* name, int32_t locks));
    static void ForEachThread(void (*visit)(const char* name, uint32_t id));
    // Prints both lists through the given line printer (the debug library's text output).
    static void DumpRegisteredThreads(void (*print)(const char* line));
};

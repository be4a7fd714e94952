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
    // Prints both lists through the given line printer (the debug library's text output).
    static void DumpRegisteredThreads(void (*print)(const char* line));
};

#pragma once
// Work handed to the application's worker thread. The poster keeps ownership of the object.

#include <atomic>
#include <cstdint>

class qvSysThread;

class GJob {
public:
    GJob() = default;
    virtual ~GJob() = default;
    GJob(const GJob&) = delete;
    GJob& operator=(const GJob&) = delete;

    virtual void Execute() = 0;  // runs on the worker thread

    // Set from PostJob until the job is taken off the queue; read by the poster.
    std::atomic<bool> queued{false};
};

// Work the worker runs when it is woken without a job, given the worker thread itself.
class GWorkerTask {
public:
    virtual ~GWorkerTask() = default;
    virtual void Run(qvSysThread* workerThread) = 0;
};

/*
 * Keeps an ordered table of services and a single worker thread, and drives both. Initialise
 * empties the table before InitGame, AddService fills it, the update and draw passes walk it in
 * order, and Terminate unwinds it from the back. Jobs pass through a first-in, first-out queue
 * guarded by the mutex: PostJob appends, and DispatchJob hands the head to the worker through
 * currentJob and wakeEvent. The worker raises workerIdle when it is done, and until then no
 * further job is dispatched.
 */
#include "frame/GApplication.h"

#include <cstring>

#include "frame/GGameLibrary.h"
#include "frame/GSTimer.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/MngBase.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"

namespace {
GApplication* g_application = nullptr;
}

GApplication* GetApplication() { return g_application; }

GApplication::GApplication(const GApplicationDesc& desc) : mutex("StackInst") {
    // The event must exist before the thread starts, because WorkerLoop waits on it at once.
    wakeEvent.Init(nullptr);
    wordCount = desc.wordCount;
    words = desc.words;
    dvdPath = desc.dvdPath;
    descGuardFlag = desc.guardFlag;
    g_application = this;
    timer = &GetTimer();
    workerThreadPointer = &workerThread;
    if (!workerThread.Start(&WorkerMain, this, kWorkerStackSize, false)) {
        QV_LOG_ERR(g_gameLibrary, "GApplication::GApplication: the worker thread did not start");
    }
    workerThread.SetProcessor(kWorkerProcessor);
    workerThread.SetPriority(QV_THREAD_NORMAL);
}

// The worker is asked to stop and joined: a job it is running finishes first.
GApplication::~GApplication() {
    // Set before the signal: a worker woken without seeing the flag would go back to waiting and
    // the join would not end.
    workerStop = true;
    wakeEvent.Signal();
    workerThread.Kill();
    wakeEvent.Close();
    // An application built later has already replaced the pointer, and its entry must survive.
    if (g_application == this) {
        g_application = nullptr;
    }
}

uint32_t GApplication::WorkerMain(void* parameter) {
    static_cast<GApplication*>(parameter)->WorkerLoop();
    return 0;
}

void GApplication::WorkerLoop() {
    while (wakeEvent.Wait() && !workerStop) {
        // Set again on each wake-up, since a task is given the thread and may have changed its
        // priority.
        workerThread.SetPriority(QV_THREAD_NORMAL);
        if (GJob* job = currentJob.load()) {
            job->Execute();
        } else if (workerTask) {
            workerTask->Run(&workerThread);
        }
        // Raised only after the work returns: WaitJobs and DispatchJob take it to mean that
        // currentJob is no longer in use.
        workerIdle = true;
    }
}

bool GApplication::Initialise() {
    serviceCount = 0;
    if (!InitGame()) {
        return false;
    }
    StartAll();
    return true;
}

bool GApplication::AddService(GService* service) {
    QV_GUARD_NULL(g_gameLibrary, service, false);
    QV_GUARD_RET(g_gameLibrary, serviceCount < kServiceCapacity, false,
                 "GApplication::AddService: table full (kServiceCapacity=%d), \"%s\" refused", kServiceCapacity,
                 service->GetName());
    qvSysDebugPrint("Service Init: %s\n", service->GetName());
    // The slot is written before Init but counted after it, so Init must not add another service:
    // that call would take the same slot.
    services[serviceCount] = service;
    // Assigned before Init, so that a service can choose another group there; -1 is the group
    // FrameUpdate runs first.
    service->updateGroup = -1;
    if (guardsOn) {
        service->guardBefore = AllocGuard(kGuardBeforeFill);
    }
    const bool ok = service->Init(this);
    if (guardsOn) {
        service->guardAfter = AllocGuard(kGuardAfterFill);
    }
    ++serviceCount;  // a failed service is counted all the same, so it receives Term
    if (!ok) {
        QV_LOG_ERR(g_gameLibrary, "GApplication::AddService: \"%s\" failed to initialise", service->GetName());
    }
    return ok;
}

void GApplication::StartAll() {
    for (int32_t i = 0; i < serviceCount; ++i) {
        services[i]->Start();
    }
}

void GApplication::Terminate() {
    while (serviceCount > 0) {
        // The count drops before Term runs, so a walk of the table made from inside Term no longer
        // reaches this service.
        --serviceCount;
        GService* service = services[serviceCount];
        qvSysDebugPrint("Service Term: %s\n", service->GetName());
        service->Term();
        services[serviceCount] = nullptr;
    }
}

void GApplication::RestartServices() {
    // Stops in reverse order, then starts in table order; Init and Term are not run again, so the
    // table and the guards stay as they are.
    for (int32_t i = serviceCount - 1; i >= 0; --i) {
        services[i]->Stop();
    }
    StartAll();
}

uint8_t* GApplication::AllocGuard(uint8_t fill) const {
    auto* buffer = static_cast<uint8_t*>(qvMemAlloc(guardSize));
    QV_GUARD_RET(g_gameLibrary, buffer != nullptr, nullptr, "GApplication::AllocGuard: no memory for %u bytes",
                 guardSize);
    memset(buffer, fill, guardSize);
    return buffer;
}

namespace {
bool FilledWith(const uint8_t* buffer, uint32_t size, uint8_t fill) {
    for (uint32_t i = 0; i < size; ++i) {
        if (buffer[i] != fill) {
            return false;
        }
    }
    return true;
}
}  // namespace

bool GApplication::CheckGuards(const GService* service) const {
    // A service added with guardsOn false, or whose guard allocation failed, has nothing to
    // compare and passes.
    if (!service->guardBefore || !service->guardAfter) {
        return true;
    }
    if (FilledWith(service->guardBefore, guardSize, kGuardBeforeFill) &&
        FilledWith(service->guardAfter, guardSize, kGuardAfterFill)) {
        return true;
    }
    if (qvSysIsDebuggerAttached()) {
        qvSysBreak();
    }
    return false;
}

void GApplication::UpdateGroup(float dt, float t, int32_t group) {
    for (int32_t i = 0; i < serviceCount; ++i) {
        GService* service = services[i];
        if (service->updateGroup == group && !service->disabled) {
            service->Update(dt, t);
            // Checked right after each service, so that a break under the debugger points at the
            // one that has just run.
            CheckGuards(service);
        }
    }
}

void GApplication::DrawAll() {
    for (int32_t i = 0; i < serviceCount; ++i) {
        GService* service = services[i];
        if (!service->disabled) {
            service->Draw();
            CheckGuards(service);
        }
    }
}

// The record runs its group on this thread; the wait only matters for a record run elsewhere.
void GApplication::RunUpdateRecord(float dt, float t, bool managersPhase) {
    GUpdateRecord& record = updateRecord;
    record.dt = dt;
    record.t = t;
    record.finished = false;
    record.updatePhase = !managersPhase;
    record.drawPhase = managersPhase;
    // Services and managers share record.group; without a current mode the managers' phase does
    // nothing.
    if (!managersPhase) {
        UpdateGroup(dt, t, record.group);
    } else if (GameMode* mode = GetCurrentGameMode()) {
        for (MngBase* manager = mode->firstManager; manager; manager = manager->next) {
            if (manager->updateGroup == record.group) {
                manager->Update(dt, t);
            }
        }
    }
    record.finished = true;
    while (!record.finished) {
        qvSysSleep(0);
    }
}

// Services of group -1 run first, then those of the record's group (0 by default), then the mode,
// then its managers. A service in a group other than these two is not updated here.
void GApplication::FrameUpdate(float dt, float t) {
    FrameHook();
    UpdateGroup(dt, t, -1);
    RunUpdateRecord(dt, t, false);
    if (GameMode* mode = GetCurrentGameMode()) {
        mode->Update(dt, t);
    }
    RunUpdateRecord(dt, t, true);
}

void GApplication::SetNextGameMode(int32_t id) {
    if (modeSwitchLocked) {
        return;
    }
    // Asking for the current mode again keeps the history: from mode 3, requesting 5 twice leaves
    // previous 3 and current 5.
    if (id != currentModeId) {
        previousModeId = currentModeId;
    }
    currentModeId = id;
}

bool GApplication::PostJob(GJob* job) {
    QV_GUARD_NULL(g_gameLibrary, job, false);
    qvSysMutexLock lock(mutex);
    if (jobCount + 1 >= kJobQueueCapacity) {
        // Streaming callers retry in a later frame, so a full queue is not an error.
        qvDebugLog(g_gameLibrary, "GApplication::PostJob: queue full (kJobQueueCapacity=%d)\n", kJobQueueCapacity);
        return false;
    }
    jobs[jobCount++] = job;
    job->queued = true;
    return true;
}

// Woken without a job, the worker only runs its task: with neither, it stays asleep.
void GApplication::DispatchJob() {
    if (!workerIdle.load()) {
        return;
    }
    GJob* job = nullptr;
    {
        qvSysMutexLock lock(mutex);
        job = jobCount > 0 ? jobs[0] : nullptr;
    }
    if (!job && !workerTask) {
        return;
    }
    // The order matters. With the idle flag cleared first, GetRunningJob could return the
    // preceding job; with it cleared after the signal, a quick worker could finish before that and
    // be marked busy for good.
    currentJob = job;
    workerIdle = false;
    wakeEvent.Signal();
    if (job) {
        // Comes after the signal, so the job may be running or even finished while queued is still
        // true; its owner must keep the object until the flag drops.
        RemoveJob(job);
    }
}

bool GApplication::RemoveJob(GJob* job) {
    qvSysMutexLock lock(mutex);
    for (int32_t i = 0; i < jobCount; ++i) {
        if (jobs[i] == job) {
            // Closes the gap so that posting order holds: removing A from A, B, C leaves B, C.
            for (int32_t j = i + 1; j < jobCount; ++j) {
                jobs[j - 1] = jobs[j];
            }
            jobs[--jobCount] = nullptr;
            job->queued = false;
            return true;
        }
    }
    return false;
}

// Holds "StackInst" throughout, so a job must not post jobs.
void GApplication::WaitJobs(bool keepOne) {
    qvSysMutexLock lock(mutex);
    if (jobCount > 0) {
        // With 3 jobs queued, keepOne dispatches one and leaves 2; otherwise all 3 go. DispatchJob
        // returns at once while the worker is busy, so the loop spins until each turn comes. An
        // empty queue with keepOne returns without waiting for the worker.
        const int32_t target = keepOne ? jobCount - 1 : 0;
        while (jobCount > target) {
            DispatchJob();
        }
    } else if (keepOne) {
        return;
    }
    while (!workerIdle.load()) {
        qvSysSleep(0);
    }
}

// currentJob keeps its last value after the work ends, so the idle flag decides; null also while
// the worker runs its task.
GJob* GApplication::GetRunningJob() const { return workerIdle.load() ? nullptr : currentJob.load(); }

// Runs on the caller's thread; the worker thread is only passed as the argument.
void GApplication::RunTask(GWorkerTask* task) {
    if (task) {
        task->Run(&workerThread);
    }
}

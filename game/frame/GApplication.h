#pragma once
// The application object: the service table, the current and previous game-mode ids, the quit flag
// and one worker thread with its job queue. There is one, published through GetApplication().

#include <atomic>
#include <cstdint>

#include "frame/GJob.h"
#include "qvSys/qvSysEvent.h"
#include "qvSys/qvSysMutex.h"
#include "qvSys/qvSysThread.h"

class GService;
class GFrameHost;
class GSTimer;
class CCommandLine;

constexpr int32_t kServiceCapacity = 52;      // the game adds 50 services; two slots to spare
constexpr int32_t kJobQueueCapacity = 64;     // one slot stays free, so at most 63 jobs wait
constexpr uint32_t kDefaultGuardSize = 10240; // bytes of each guard buffer around a service
constexpr uint32_t kWorkerStackSize = 65536;
constexpr int32_t kWorkerProcessor = 3;
constexpr uint8_t kGuardBeforeFill = 0xBD;
constexpr uint8_t kGuardAfterFill = 0xAD;

// What the program entry hands the application; it fills only the word count and list.
struct GApplicationDesc {
    CCommandLine* commandLine = nullptr;
    int32_t wordCount = 0;
    char** words = nullptr;
    bool guardFlag = false;
    bool dvdPath = false;
    int32_t heapFigure = 0;
    uint32_t saveCounter = 0;  // the save counter the first save advances
    bool saveThread = false;
};

// One group's update pass, run on the main thread; waiting spins until finished.
struct GUpdateRecord {
    std::atomic<bool> finished{false};
    int32_t group = 0;
    float dt = 0.0f;
    float t = 0.0f;
    bool updatePhase = false;
    bool drawPhase = false;
};

class GApplication {
public:
    explicit GApplication(const GApplicationDesc& desc);
    virtual ~GApplication();  // stops the worker and joins it
    GApplication(const GApplication&) = delete;
    GApplication& operator=(const GApplication&) = delete;

    virtual void Run() {}
    virtual bool InitGame() = 0;
    // Base: empties the table, runs InitGame and, when it succeeds, StartAll.
    virtual bool Initialise();
    // Every service's Term in reverse table order; the table is empty afterwards.
    virtual void Terminate();
    virtual void FrameHook() = 0;  // at the start of every frame update
    virtual void RestartServices();

    // Appends and initialises one service. A full table refuses it: logged, not stored, not initialised.
    // Otherwise the service is counted whatever its Init answers, and that answer is returned.
    bool AddService(GService* service);
    void StartAll();

    void UpdateGroup(float dt, float t, int32_t group);
    void DrawAll();
    void FrameUpdate(float dt, float t);
    // False when a guard byte around the service was overwritten; breaks only under a debugger.
    bool CheckGuards(const GService* service) const;

    void SetNextGameMode(int32_t id);

    // Jobs. PostJob refuses when the queue is full (count + 1 would reach kJobQueueCapacity).
    bool PostJob(GJob* job);
    void DispatchJob();
    bool RemoveJob(GJob* job);
    void WaitJobs(bool keepOne);
    GJob* GetRunningJob() const;
    void RunTask(GWorkerTask* task);
    bool IsWorkerIdle() const { return workerIdle.load(); }

    // Guard buffers (services and managers): guardSize bytes from the global heap, filled.
    uint8_t* AllocGuard(uint8_t fill) const;

    GFrameHost* GetHost() const { return host; }
    void SetHost(GFrameHost* frameHost) { host = frameHost; }
    GSTimer* GetFrameTimer() const { return timer; }
    void SetFrameTimer(GSTimer* t) { timer = t; }

    GService* services[kServiceCapacity] = {};
    int32_t serviceCount = 0;
    int32_t wordCount = 0;
    char** words = nullptr;
    bool dvdPath = false;
    bool guardsOn = false;
    bool descGuardFlag = false;
    bool forcedMode = false;
    int32_t forcedModeId = 0;
    uint32_t guardSize = kDefaultGuardSize;
    bool profileFlag = false;  // profiling asked for by the system script
    int32_t currentModeId = 0;
    int32_t previousModeId = -1;
    bool modeSwitchLocked = false;
    std::atomic<bool> quit{false};
    GUpdateRecord updateRecord;

    qvSysThread workerThread;
    qvSysEvent wakeEvent;
    std::atomic<GJob*> currentJob{nullptr};
    GWorkerTask* workerTask = nullptr;
    std::atomic<bool> workerIdle{true};
    qvSysThread* workerThreadPointer = nullptr;
    GJob* jobs[kJobQueueCapacity] = {};
    int32_t jobCount = 0;
    qvSysMutex mutex;

protected:
    void RunUpdateRecord(float dt, float t, bool managersPhase);

private:
    static uint32_t WorkerMain(void* parameter);
    void WorkerLoop();

    GFrameHost* host = nullptr;
    GSTimer* timer = nullptr;
    std::atomic<bool> workerStop{false};
};

GApplication* GetApplication();  // null before the application is built and after it is gone

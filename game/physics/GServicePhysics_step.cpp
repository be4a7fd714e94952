// The clock of the physics world: the thread "PhysThread" and its periodic timer, the timer tick,
// the steps of a frame in mode 0, and one step.

#include <chrono>
#include <cinttypes>
#include <pthread.h>
#include <cstdlib>
#include <thread>

#include "physics/ForceFeedbackPass.h"
#include "physics/GServicePhysics.h"
#include "qvDev/qvDev.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysRegistry.h"
#include "qvSys/qvSysTime.h"

namespace {

constexpr float kMaxStepTime = 0.022222223f;  // a step later than 1/45 s ...
constexpr float kLateStepTime = 0.011111111f; // ... runs 1/90 s; lost time is not caught up
constexpr int32_t kNominalTickMs = 10;        // the regularity figure measures against 10 ms
constexpr float kRegularityBase = 100.0f;
constexpr uint32_t kTimerMinResolutionMs = 1;
constexpr uint32_t kTimerMaxResolutionMs = 1000000;
constexpr uint32_t kThreadStopWaitMs = 2000;  // Term's bound on the thread's answer
constexpr float kMsToSeconds = 0.001f;
constexpr float kHistoryMeanFactor = 0.01f;

}  // namespace

// The division yields whole milliseconds and rounds down: a frequency of 60 gives 16 ms, while
// PrepareClock keeps 1/60 s in timerPeriod. Zero or a negative frequency falls back to the
// default.
uint32_t GServicePhysics::TimerPeriodMs(int32_t frequency) {
    return frequency > 0 ? static_cast<uint32_t>(1000 / frequency) : 1000u / kPhysicsDefaultFrequency;
}

uint32_t GServicePhysics::TimerResolutionMs(int32_t frequency) {
    uint32_t resolution = TimerPeriodMs(frequency) / 4;
    if (resolution < kTimerMinResolutionMs) {
        resolution = kTimerMinResolutionMs;
    }
    return resolution > kTimerMaxResolutionMs ? kTimerMaxResolutionMs : resolution;
}

// Has to run before the thread exists, because the ticks read these fields. With counterStarted
// cleared, the first tick only takes a start value, so time from before the thread is not stepped.
void GServicePhysics::PrepareClock() {
    const int32_t frequency = physicsFrequency > 0 ? physicsFrequency : kPhysicsDefaultFrequency;
    physicsPeriod = timerPeriod = 1.0f / static_cast<float>(frequency);
    timerFrequency = static_cast<float>(frequency);
    counterFrequency = clock->CounterFrequency();
    counterStarted = false;
    previousTickMs = clock->NowMs();
    tickRunning = false;
}

// The thread owns the periodic timer: it waits for each tick and runs it, until Term asks it to stop.
uint32_t GServicePhysics::PhysicsThreadMain(void* raw) {
    auto& service = *static_cast<GServicePhysics*>(raw);
    pthread_getname_np(pthread_self(), service.stepThreadName, sizeof service.stepThreadName);
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(TimerPeriodMs(service.physicsFrequency));
    auto next = Clock::now() + period;
    // threadStopState is a handshake: StartThread sets 0, StopThread sets 1 to ask, and this
    // thread answers 2 once its last tick has returned. The request is seen between ticks only, so
    // stopping can take one wait and one tick.
    while (service.threadStopState.load() != 1) {
        std::this_thread::sleep_until(next);
        service.OnPhysicsTimer();
        next += period;
        const auto now = Clock::now();
        // Deadlines advance by whole periods, so a short delay does not shift later ticks. With 16
        // ms periods, a tick that lasts 40 ms is followed by a fresh wait of 16 ms, not by a burst
        // of late ticks.
        if (now > next) {
            next = now + period;  // a periodic timer drops the ticks it missed
        }
    }
    service.threadStopState = 2;
    return 0;
}

bool GServicePhysics::StartThread() {
    PrepareClock();
    // Reset before Start: a 1 left here would end the new thread's loop before its first tick.
    threadStopState = 0;
    threadStartCounter = clock->Counter();
    if (!thread.Start(&GServicePhysics::PhysicsThreadMain, this, kPhysicsThreadStack, false)) {
        return false;
    }
    thread.SetPriority(activeThreadMode == kPhysicsThreadRealtime ? QV_THREAD_TIME_CRITICAL : QV_THREAD_IDLE);
    qvSysRegistry::AddThread(&thread);
    return true;
}

void GServicePhysics::StopThread() {
    if (!thread.IsRunning()) {
        return;
    }
    // A caller that holds lock would keep a tick waiting in Step, and the loop below would run to
    // its bound.
    threadStopState = 1;
    uint32_t waited = 0;
    while (threadStopState.load() != 2 && waited < kThreadStopWaitMs) {
        qvSysSleep(1);
        ++waited;
    }
    if (threadStopState.load() != 2) {
        QV_LOG_ERR(g_qvPhys, "GServicePhysics::Term: \"PhysThread\" did not stop within %u ms", kThreadStopWaitMs);
    }
    qvSysRegistry::RemoveThread(&thread);
    thread.Kill();
    // One line on the debug output: how many ticks the thread's timer ran, and over how long.
    const double seconds = static_cast<double>(clock->Counter() - threadStartCounter) /
                           static_cast<double>(counterFrequency ? counterFrequency : 1);
    qvSysDebugPrint("Physics timer: %" PRIu64 " ticks on \"%s\" in %.2f s\n", timing.stepCount.load(),
                    stepThreadName, seconds);
}

void GServicePhysics::OnPhysicsTimer() {
    bool idle = false;
    // A tick that arrives while another runs is dropped, not queued. Each way out below has to
    // clear tickRunning, or no later tick would get in.
    if (!tickRunning.compare_exchange_strong(idle, true)) {
        return;
    }
    const uint32_t nowMs = clock->NowMs();
    // 100 minus the distance from 10 ms: ticks 16 ms apart give 94. There is no lower bound, so a
    // gap of 250 ms gives -140.
    timing.timerRegularity =
        kRegularityBase - static_cast<float>(abs(static_cast<int32_t>(nowMs - previousTickMs) - kNominalTickMs));
    previousTickMs = nowMs;
    const uint64_t counter = clock->Counter();
    if (!counterStarted) {
        // The first tick only starts the count: there is no elapsed time to step yet.
        previousCounter = counter;
        counterStarted = true;
        tickRunning = false;
        return;
    }
    const uint64_t frequency = counterFrequency ? counterFrequency : 1;
    const float elapsed = static_cast<float>(static_cast<double>(counter - previousCounter) / frequency);
    // A tick that comes too early leaves previousCounter alone, so its time goes to the next one.
    // At 60 Hz the limit is about 8.3 ms: a tick after 5 ms does nothing, and one 14 ms later
    // steps 19 ms.
    if (elapsed < 0.5f * timerPeriod) {
        tickRunning = false;
        return;
    }
    previousCounter = counter;
    const uint32_t beforeMs = clock->NowMs();
    // Frozen or paused still calls Step, with a time of 0: requests, controllers and the camera
    // are served, while RunSubStep leaves out the vehicle and world passes. With stepping
    // disabled, the figures below are still updated.
    if (!steppingDisabled.load()) {
        if (frozen.load() || paused.load()) {
            Step(0.0f, 0.0f);
        } else {
            Step(elapsed, 0.0f);
        }
    }
    timing.stepDuration = static_cast<float>(clock->NowMs() - beforeMs + 1u) * kMsToSeconds;
    float sum = 0.0f;
    // Moves the history one place towards index 0, dropping the oldest entry and summing those
    // that stay. The factor 0.01 makes the sum a mean for a history of 100 entries.
    for (int32_t i = 0; i + 1 < kStepHistorySize; ++i) {
        timing.stepDurationHistory[i] = timing.stepDurationHistory[i + 1];
        sum += timing.stepDurationHistory[i];
    }
    timing.stepDurationHistory[kStepHistorySize - 1] = timing.stepDuration;
    timing.stepDurationMean = (sum + timing.stepDuration) * kHistoryMeanFactor;
    timing.stepCount.fetch_add(1);
    tickRunning = false;
}

void GServicePhysics::StepFrame(float dt, float t) {
    const int32_t frequency = physicsFrequency > 0 ? physicsFrequency : kPhysicsDefaultFrequency;
    const float period = 1.0f / static_cast<float>(frequency);
    // Whole periods are run and the rest of dt is dropped: at 60 Hz a frame of 0.040 s gives n = 2
    // and steps 0.0333 s. A frame shorter than one period runs as a single step of its own length.
    const int32_t n = static_cast<int32_t>(dt / period);
    if (n < 0) {
        return;
    }
    if (n == 0) {
        Step(dt, t);
        ++frameStepCount;
        return;
    }
    const int32_t steps = n < kMaxStepsPerFrame ? n : kMaxStepsPerFrame;
    for (int32_t i = 0; i < steps; ++i) {
        ++frameStepCount;
        Step(period, t);
        t += period;
    }
}

void GServicePhysics::RunVehicleControllers(float dt, int32_t phase) {
    for (int32_t i = 0; vehicles && i < vehicleCount; ++i) {
        qvPhysVehicle& v = vehicles[i];
        if (!v.IsLive()) {
            continue;
        }
        // Playback silences the primary controllers, while the secondary ones still run.
        if (!replay.IsPlayingBack() && v.primaryController && v.primaryController->phase == phase) {
            v.primaryController->Control(v.controlForm, v, dt, v.primaryControllerTag);
        }
        if (v.secondaryController && v.secondaryController->phase == phase) {
            v.secondaryController->Control(v.controlForm, v, dt, v.secondaryControllerTag);
        }
    }
}

bool GServicePhysics::IsStepping(const qvPhysVehicle& v) const {
    return v.IsLive() && !v.isPaused && !frozen.load() && !paused.load();
}

bool GServicePhysics::IsPlayersCar(const qvPhysVehicle& v) {
    PhysicsCarStateInfo info;
    return v.isInstalled && peers->FindCarState(v, info) && info.controlSource == 1 && info.controlIndex == 0;
}

qvPhysVehicle* GServicePhysics::FindPlayersCar() {
    for (int32_t i = 0; vehicles && i < vehicleCount; ++i) {
        if (IsPlayersCar(vehicles[i])) {
            return &vehicles[i];
        }
    }
    return nullptr;
}

void GServicePhysics::VehiclePass(float dt, float t, const qvPhysVehicle* playersCar) {
    for (int32_t i = 0; vehicles && i < vehicleCount; ++i) {
        qvPhysVehicle& v = vehicles[i];
        if (!v.IsLive()) {
            continue;
        }
        v.ProcessRequests();
        v.UpdateSuspension();
        // A vehicle driven at a set speed ran its update and its drivetrain in that step already.
        const bool drivenAtSpeed = v.driveAtSpeedActive != 0;
        if (drivenAtSpeed) {
            v.DriveAtSpeed(dt);
        }
        if (replay.IsPlayingBack() && !replay.MembershipStep(v)) {
            continue;
        }
        if (IsStepping(v) && !drivenAtSpeed) {
            // Another car whose sector streamed out stands where it is until it is back; the player's
            // waits for the world through its car state.
            if (v.HoldWhileGroundAway(&v != playersCar)) {
                continue;
            }
            v.Update(dt);
            v.UpdateRoadContact(dt);
            v.UpdateSteering(v.chassisMatrix);
            v.UpdateDrivetrain(dt);
            // A vehicle asked to be keyframed is updated but gets no chassis forces; ReadBackPass
            // likewise leaves its chassisMatrix alone.
            if (!v.keyframedRequested) {
                v.ApplyChassisForces(dt);
            }
        }
    }
}

void GServicePhysics::SlipstreamPass() {
    const bool allowed = peers->IsSlipstreamAllowed();
    auto eligible = [](const qvPhysVehicle& v) { return v.IsLive() && !v.isPaused && !v.isKeyframed; };
    for (int32_t f = 0; vehicles && f < vehicleCount; ++f) {
        qvPhysVehicle& follower = vehicles[f];
        if (!eligible(follower)) {
            continue;
        }
        follower.slipstreamSampleCount = 0;
        // The factors of the other eligible vehicles multiply: two leaders giving 0.9 and 0.8
        // leave 0.72 of the drag. The product is applied to baseDragCoefficient, so nothing builds
        // up from step to step, and a factor of 1 restores the base value.
        float factor = 1.0f;
        for (int32_t l = 0; allowed && l < vehicleCount; ++l) {
            if (l != f && eligible(vehicles[l])) {
                factor *= qvPhysVehicle::SlipstreamFactor(vehicles[l], follower, follower.chassisMatrix[3]);
            }
        }
        follower.dragCoefficient = follower.baseDragCoefficient * factor;
    }
}

void GServicePhysics::ReadBackPass() {
    const bool still = frozen.load() || paused.load();
    const int32_t divisor = replay.SlowMotionDivisor();
    for (int32_t i = 0; vehicles && i < vehicleCount; ++i) {
        qvPhysVehicle& v = vehicles[i];
        if (!v.IsLive()) {
            continue;
        }
        // The body's pose is read first, because the ground offset, the inverse and the snapshot
        // are built from it. Frozen or keyframed vehicles skip this block but are still published.
        if (!still && !v.keyframedRequested) {
            if (v.bodyObject) {
                qvPhysTransformToMatrix(v.bodyObject, v.chassisMatrix);
            }
            if (replay.IsPlayingBack() && replay.TakesPart(v)) {
                replay.PoseStep(v);
            } else {
                v.replayKeyPhase = 1.0f;
                v.replayBlendStart = 0.0f;
                v.replayKeyInterval = 0.0f;
                if (!v.holdPresentedMatrix) {
                    v.lastPlacedMatrix = v.chassisMatrix;
                }
            }
            v.ComputeGroundOffset(v.groundOffset, v.lastPlacedMatrix);
            // In slow motion the phase moves by a fraction: a divisor of 4 adds 0.25 a step.
            v.replayKeyPhase += replay.IsPlayingBack() && divisor > 1 ? 1.0f / static_cast<float>(divisor) : 1.0f;
        }
        v.chassisMatrixInverse = qvPhysVehicleRigidInverse(v.chassisMatrix);
        v.PublishSnapshot();
    }
}

void GServicePhysics::RunSubStep(float dt, float t, bool& groundOk) {
    RunVehicleControllers(dt, 0);
    if (replay.IsPlayingBack()) {
        replay.AdvanceSlowMotion();
    }
    const bool mayStep = replay.PreStep(dt <= 0.0f || paused.load());
    qvPhysVehicle* playersCar = FindPlayersCar();
    const bool ground = !playersCar || playersCar->IsGroundLoaded();
    bool doStep = true;
    // While a replay waits or plays, missing ground under the player's car holds the step.
    // groundOk still has the previous sub-step's state here, so the camera reset is requested
    // once, when the ground is back; it must be overwritten only after this test.
    if (replay.IsWaitingOrPlaying()) {
        if (!ground) {
            doStep = false;
        } else if (!groundOk) {
            peers->RequestCameraReset();
        }
    }
    groundOk = ground;
    if (paused.load() || !mayStep || dt == 0.0f) {
        doStep = false;
    }
    FollowDriving();
    replay.Record(doStep);
    if (doStep) {
        VehiclePass(dt, t, playersCar);
        SlipstreamPass();
        if (!frozen.load() && !paused.load() && world) {
            // Each step's impact records are the new contacts of that step.
            vehicleContacts.BeginStep(vehicles, vehicleCount);
            world->Step(dt);
            MechanismPostStep();
            roadPhantoms.CollectOverlapEvents();
        }
        ReadBackPass();
    }
    collisionReportCount = 0;
    peers->UpdateCameraStep(dt, t);
}

void GServicePhysics::TakeTelemetryPress() {
    const PlayerControls* player = playerInputSource.player;
    if (player && player->telemetry && player->telemetry->TakeStepActivation()) {
        telemetry = telemetry.load() ? 0 : 1;
    }
}

void GServicePhysics::Step(float dt, float t) {
    // Held for the whole step, force feedback included, so queries from other threads wait until
    // it is over.
    qvSysMutexLock hold(lock);
    if (dt > kMaxStepTime) {
        dt = kLateStepTime;
    }
    TakeTelemetryPress();
    ProcessRequests();
    int32_t subSteps = 1;
    if (replay.IsPlayingBack()) {
        // Slow motion divides the step, while sub-steps repeat it: a divisor of 4 turns 1/60 s
        // into 1/240 s, and 3 sub-steps of 1/60 s advance up to 1/20 s.
        if (replay.SlowMotionDivisor() > 1) {
            dt /= static_cast<float>(replay.SlowMotionDivisor());
        }
        if (replay.SubStepCount() > 1) {
            subSteps = replay.SubStepCount();
        }
    }
    for (int32_t i = 0; i < subSteps; ++i) {
        RunSubStep(dt, i == 0 ? t : t + dt, previousGroundOk);
    }
    RunForceFeedbackPass(*this, dt);
}

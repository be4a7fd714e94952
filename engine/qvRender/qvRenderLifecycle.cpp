/*
 * Holds one process-wide table of step functions and runs a contiguous slice of it for each hook.
 * Set fills single slots, and Run walks from a hook's first step up to the first step of the next
 * hook. The boundary table therefore has to follow the order of the step enum, or slices would
 * overlap or come out empty.
 */
#include "qvRender/qvRenderLifecycle.h"

#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"

namespace {

// The first step of each hook; a hook ends where the next begins.
constexpr qvRenderLifecycleStep kHookFirst[kLifeHookCount + 1] = {
    kLifeSetup1,          kLifeFallbackTargetCreate, kLifeResetDeviceState,  kLifeFontInvalidate,
    kLifeRendererDelete,  kLifePassReleaseShaders,   kLifeFullScreenShutdown, kLifeStepCount,
};

const char* const kHookNames[kLifeHookCount] = {"initialise", "create", "restore", "invalidate",
                                                "delete",     "reload", "terminate"};

}  // namespace

qvRenderLifecycle& qvRenderGetLifecycle() {
    static qvRenderLifecycle lifecycle;
    return lifecycle;
}

void qvRenderLifecycle::Set(qvRenderLifecycleStep step, qvRenderLifecycleFunction function) {
    if (step >= 0 && step < kLifeStepCount) {
        steps[step] = function;
    }
}

void qvRenderLifecycle::Clear() {
    for (qvRenderLifecycleFunction& step : steps) {
        step = nullptr;
    }
}

qvRenderLifecycleStep qvRenderLifecycle::FirstStep(qvRenderLifecycleHook hook) { return kHookFirst[hook]; }

// Reads one entry past the hook, so the last hook ends at kLifeStepCount; the range check is in
// Run.
qvRenderLifecycleStep qvRenderLifecycle::EndStep(qvRenderLifecycleHook hook) { return kHookFirst[hook + 1]; }

bool qvRenderLifecycle::Run(qvRenderLifecycleHook hook) const {
    if (hook < 0 || hook >= kLifeHookCount) {
        return false;
    }
    for (int32_t step = FirstStep(hook); step < EndStep(hook); ++step) {
        // An empty slot is skipped; a failing step leaves the earlier ones done.
        if (steps[step] && !steps[step]()) {
            QV_LOG_ERR(qvRenderGetLibrary(), "qvRender: the %s hook failed at its step %d", kHookNames[hook],
                       step - FirstStep(hook));
            return false;
        }
    }
    return true;
}

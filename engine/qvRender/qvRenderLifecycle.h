#pragma once
// The order in which the render module makes, restores, invalidates and deletes what it keeps on the
// device. Each hook runs its steps in a fixed order and stops at the first that fails; a step is a
// function the part that owns it installs (a missing step counts as done). The renderer device calls the
// hooks around device creation, loss, reset and destruction.

#include <cstdint>

enum qvRenderLifecycleStep : int32_t {
    // Initialise (library start).
    kLifeSetup1,
    kLifePassSetupPool,
    kLifeSetup2,
    kLifeSetup3,
    // Create device objects.
    kLifeFallbackTargetCreate,
    kLifeReadCaps,
    kLifeCreate,
    kLifeShaderCreate,
    kLifeFontTextureCreate,
    // Restore device objects (after creation and after every reset).
    kLifeResetDeviceState,
    kLifeRendererStateTable,
    kLifeFullScreenRestore,
    kLifeFontRestore,
    kLifeShaderRestore,
    kLifeRendererRestore,
    kLifeRestore1,
    kLifeRestore2,
    kLifeRestore3,
    kLifeRestore4,
    // Invalidate device objects (before a reset and before deletion).
    kLifeFontInvalidate,
    kLifeFullScreenInvalidate,
    kLifePassReleaseAll,
    kLifeRendererInvalidate,
    kLifeInvalidate1,
    kLifeInvalidate2,
    kLifeInvalidate3,
    kLifeInvalidate4,
    // Delete device objects (before the device is released).
    kLifeRendererDelete,
    kLifeFontTextureDelete,
    kLifeFallbackTargetDelete,
    // Shader reload.
    kLifePassReleaseShaders,
    kLifeRelease1,
    kLifeRelease2,
    kLifeRelease3,
    // Terminate (library stop).
    kLifeFullScreenShutdown,
    kLifeStepCount,
};

enum qvRenderLifecycleHook : int32_t {
    kLifeInitialise,
    kLifeCreateObjects,
    kLifeRestoreObjects,
    kLifeInvalidateObjects,
    kLifeDeleteObjects,
    kLifeShaderReload,
    kLifeTerminate,
    kLifeHookCount,
};

using qvRenderLifecycleFunction = bool (*)();

class qvRenderLifecycle {
public:
    void Set(qvRenderLifecycleStep step, qvRenderLifecycleFunction function);
    void Clear();
    // Runs the hook's steps in order; false (logged with the step) at the first that fails.
    bool Run(qvRenderLifecycleHook hook) const;
    static qvRenderLifecycleStep FirstStep(qvRenderLifecycleHook hook);
    static qvRenderLifecycleStep EndStep(qvRenderLifecycleHook hook);  // one past the last

private:
    qvRenderLifecycleFunction steps[kLifeStepCount] = {};
};

qvRenderLifecycle& qvRenderGetLifecycle();

// Installs the device layer in the renderer: the state cache and its lifecycle steps, the texture hooks
// and registry operations, the shader registry and the material set-up. The Render service calls it
// before the library's Init.
void qvRenderInstallDeviceLayer();

#include "effects/GSPostFX.h"

#include "data/GSFile.h"
#include "effects/RenderTuningPages.h"

bool GSPostFX::Init(GApplication* app) {
    GService::Init(app);
    RenderTuningRegisterPages();
    initialised = radialBlurBank.Load(GetFileService().GetDataRoot());
    // A data folder without the bank (a headless run without data) starts without the masks; a bank
    // that is there must hold its two.
    return initialised || !radialBlurBank.found;
}

void GSPostFX::Term() {
    radialBlurBank.Unload();
    targetPool.ReleaseAll();
    initialised = false;
    GService::Term();
}

qvRenderTexture* GSPostFX::FindRadialBlurTexture(int32_t which) {
    return initialised ? radialBlurBank.Find(which) : nullptr;
}

#pragma once
// "GSPostFX": post effects: HDR, glow, blur.
// Placeholder until its subsystem is built: Init registers the world renderers' tuning pages; every
// other service operation is the base one.

#include "effects/RenderTuningPages.h"
#include "frame/GService.h"

class GSPostFX : public GService {
public:
    const char* GetName() override { return "GSPostFX"; }
    bool Init(GApplication* app) override {
        GService::Init(app);
        RenderTuningRegisterPages();
        return true;
    }
};

inline GSPostFX& GetPostFXService() {
    static GSPostFX service;
    return service;
}

#pragma once
// "Service : Profile": the renderer's profiling service. It holds no behaviour of its own: its
// constructor clears the profiling side's frame word, Init answers true, Update and Draw do nothing;
// Term only frees what the base holds (the guard buffers); Start and Stop are the base's.

#include <cstdint>

#include "frame/GService.h"

// The profiling side's word, cleared when the service is built.
extern uint32_t g_profileFrameWord;

class GSProfile : public GService {
public:
    GSProfile() { g_profileFrameWord = 0; }
    const char* GetName() override { return "Service : Profile"; }
    bool Init(GApplication* app) override {
        GService::Init(app);
        return true;
    }
    void Update(float, float) override {}
    void Draw() override {}
};

GSProfile& GetProfileService();

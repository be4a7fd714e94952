#pragma once
// "Service : Sys": configures and starts the system library, names the window and pumps the
// window messages once per frame.

#include <cstdint>

#include "frame/GService.h"

class GApplication;

constexpr const char* kGameCaption = "Marovane";

class GSSys : public GService {
public:
    const char* GetName() override { return "Service : Sys"; }
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;
    void Term() override;

    // Gives the window a client area of width x height, centred on the desktop. The flag is always 1.
    static void SetWindowSize(int32_t width, int32_t height, int32_t flag);

    // What the activation needs of the renderer and the input library, installed by the game above.
    // The renderer's query answers false when it is not windowed; the input hook acquires the first
    // mouse when active and releases it when not, and does nothing until input is initialised.
    struct ActivationHooks {
        bool (*windowedBackBufferSize)(int32_t* width, int32_t* height) = nullptr;
        void (*setFirstMouseAcquired)(bool acquired) = nullptr;
    };
    static void SetActivationHooks(const ActivationHooks& hooks);

    static void OnActivate(bool active);

    // Why the window could not be made at the last Init, "" when it was.
    static const char* WindowFailure();
};

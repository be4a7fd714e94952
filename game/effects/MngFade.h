#pragma once
// "MngFade": the screen fade of a managed mode, published as the current fade while it lives. A fade
// runs (flag 1) for its duration towards the picture (flag 4: fading in) or away from it, then calls
// its end callback once. The colour palette and the drawing of the fade quad are not built yet: the
// manager keeps the timing that the interior fades and cut-scenes rely on.

#include <cstdint>

#include "frame/MngBase.h"

constexpr uint32_t kMngFadeRunning = 0x1;
constexpr uint32_t kMngFadeIn = 0x4;
constexpr uint32_t kMngFadeHold = 0x8;  // the fade stays where it is

class MngFade : public MngBase {
public:
    using EndCallback = void (*)(void* object, int32_t argument);

    MngFade();
    ~MngFade() override;
    const char* GetName() override { return "MngFade"; }
    // Advances a running fade; at its end the running flag clears and the callback is called once.
    void Update(float dt, float t) override;

    // Colour, callback and elapsed time cleared, duration 0.5 s, running and fading in.
    void Reset();
    void SetEndCallback(EndCallback callback, void* object, int32_t argument);

    static MngFade* Current();

    uint8_t colour[3] = {};
    uint32_t flags = 0;
    float duration = 0.0f;  // seconds
    float elapsed = 0.0f;
    EndCallback endCallback = nullptr;
    void* endObject = nullptr;
    int32_t endArgument = 0;
};

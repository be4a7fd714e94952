#pragma once
// "MngFade": the screen fade of a managed mode, published as the current fade while it lives. A fade
// runs (flag 1) for its duration towards the picture (flag 4: fading in) or away from it, then calls
// its end callback once. Each frame a running fade draws its quad ("Trans_rlist2d") over the screen in
// its colour, its alpha falling from 255 to 0 as it fades in and rising from 0 to 255 as it fades out;
// a held fade (flag 8) covers the screen. The quad lies over the world and under the interface, or
// over the interface too with flag 2.

#include <cstdint>

#include "frame/MngBase.h"

#include "effects/ScreenFadeQuad.h"

constexpr uint32_t kMngFadeRunning = 0x1;
constexpr uint32_t kMngFadeOverInterface = 0x2;  // the quad drawn over the interface too
constexpr uint32_t kMngFadeIn = 0x4;
constexpr uint32_t kMngFadeHold = 0x8;  // the fade stays where it is, the screen covered
constexpr char kMngFadeBatchName[] = "Trans_rlist2d";

class MngFade : public MngBase {
public:
    using EndCallback = void (*)(void* object, int32_t argument);

    MngFade();
    ~MngFade() override;
    const char* GetName() override { return "MngFade"; }
    // Advances a running fade by the frame's time, 0.1 s at most; at its end the running flag clears, a
    // fade from the colour leaves the colour black, and the callback is called once.
    void Update(float dt, float t) override;
    // The quad of a running or held fade posted for this frame (its material made at the first one).
    void Draw() override;
    void Exit() override;

    // Colour, callback and elapsed time cleared, duration 0.5 s, running and fading in.
    void Reset();
    void SetEndCallback(EndCallback callback, void* object, int32_t argument);

    static MngFade* Current();
    // The quad's alpha now: 255 - elapsed / duration x 255 fading in, elapsed / duration x 255 fading
    // out, 255 held; -1 when no fade runs or holds (nothing drawn).
    float QuadAlpha() const;

    uint8_t colour[3] = {};
    uint32_t flags = 0;
    float duration = 0.0f;  // seconds
    float elapsed = 0.0f;
    EndCallback endCallback = nullptr;
    void* endObject = nullptr;
    int32_t endArgument = 0;
    ScreenFadeQuad quad;
    bool quadRefused = false;    // its material or batch could not be made: not tried again
    float drawnAlpha = -1.0f;    // the alpha of the quad the last Draw posted, -1 when it posted none
};

/*
 * Advances a fade by frame time and turns its progress into the alpha of a full-screen quad.
 * Update moves elapsed and ends the fade; Draw asks QuadAlpha for this frame's value and posts
 * nothing when it is negative. The object constructed last is the current fade, kept in a
 * file-level pointer that is read and written without a lock.
 */
#include "effects/MngFade.h"

#include <algorithm>

#include "frame/GGameLibrary.h"
#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"
#include "render/GSRender.h"

namespace {

constexpr float kFadeResetDuration = 0.5f;
// A frame moves a fade by this much at most: a long frame (a load, a stall) does not skip the fade.
constexpr float kFadeLongestStep = 0.1f;

MngFade* g_currentFade = nullptr;

}  // namespace

MngFade::MngFade() { g_currentFade = this; }

MngFade::~MngFade() {
    // A later fade may have taken the pointer already, so an object clears it only while it still
    // points to itself.
    if (g_currentFade == this) {
        g_currentFade = nullptr;
    }
}

MngFade* MngFade::Current() { return g_currentFade; }

void MngFade::Reset() {
    colour[0] = colour[1] = colour[2] = 0;
    SetEndCallback(nullptr, nullptr, 0);
    elapsed = 0.0f;
    duration = kFadeResetDuration;
    // kMngFadeOverInterface survives a reset: flags 0xA become 0x7.
    flags = (flags | kMngFadeRunning | kMngFadeIn) & ~kMngFadeHold;
}

void MngFade::SetEndCallback(EndCallback callback, void* object, int32_t argument) {
    endCallback = callback;
    endObject = object;
    endArgument = argument;
}

void MngFade::Update(float dt, float) {
    if (!(flags & kMngFadeRunning) || (flags & kMngFadeHold)) {
        return;
    }
    elapsed += std::min(dt, kFadeLongestStep);
    if (elapsed < duration) {
        return;
    }
    elapsed = duration;
    flags &= ~kMngFadeRunning;
    if (flags & kMngFadeIn) {
        // A fade from a colour leaves black for the next: its end callback may choose another colour.
        colour[0] = colour[1] = colour[2] = 0;
    }
    if (EndCallback callback = endCallback) {
        endCallback = nullptr;  // once: the callback may start another fade
        callback(endObject, endArgument);
    }
}

float MngFade::QuadAlpha() const {
    if (flags & kMngFadeHold) {
        return 255.0f;
    }
    if (!(flags & kMngFadeRunning)) {
        return -1.0f;
    }
    // With a duration of 0.5 and 0.125 elapsed, passed is 63.75: alpha 63.75 fading out, 191.25
    // fading in. A zero duration counts as complete.
    const float passed = duration > 0.0f ? elapsed / duration * 255.0f : 255.0f;
    const float alpha = (flags & kMngFadeIn) ? 255.0f - passed : passed;
    return alpha < 0.0f ? 0.0f : (alpha > 255.0f ? 255.0f : alpha);
}

void MngFade::Draw() {
    drawnAlpha = -1.0f;
    const float alpha = QuadAlpha();
    if (alpha < 0.0f || quadRefused || !qvRenderGetLibrary().initialised) {
        return;
    }
    if (!quad.Built() && !quad.Build(kMngFadeBatchName)) {
        QV_LOG_ERR(g_gameLibrary, "MngFade: the fade quad's material or batch cannot be made; fades are not drawn");
        // Kept until Exit, so a failed build is logged once instead of every frame.
        quadRefused = true;
        return;
    }
    constexpr float kScreenLow = 0.0f;
    constexpr float kScreenHigh = 1.0f;
    quad.Fill(colour, alpha, kScreenLow, kScreenHigh);
    if (quad.Post((flags & kMngFadeOverInterface) ? kPassAfter2D : kPassBefore2D)) {
        drawnAlpha = alpha;
    }
}

void MngFade::Exit() {
    quad.Release();
    quadRefused = false;
    drawnAlpha = -1.0f;
}

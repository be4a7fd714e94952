#include "effects/MngFade.h"

namespace {

constexpr float kFadeResetDuration = 0.5f;

MngFade* g_currentFade = nullptr;

}  // namespace

MngFade::MngFade() { g_currentFade = this; }

MngFade::~MngFade() {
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
    elapsed += dt;
    if (elapsed < duration) {
        return;
    }
    elapsed = duration;
    flags &= ~kMngFadeRunning;
    if (EndCallback callback = endCallback) {
        endCallback = nullptr;  // once: the callback may start another fade
        callback(endObject, endArgument);
    }
}

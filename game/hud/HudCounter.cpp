/*
 * Writes numbers into text variables of a flash movie, either as one clamped text or as three
 * separate digits. Binding writes nothing, so a text appears at the next Set, which keeps the
 * value even without a movie. Each variable is written under its own hold of the flash lock.
 */
#include "hud/HudCounter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "flash/GServiceFlash.h"
#include "qvSys/qvSysMutex.h"

namespace {

void WriteText(qvFlashHandle movie, const char* path, const char* text) {
    qvSysMutexLock hold(GetFlashService().flashLock);
    qvFlashSetVariableString(movie, path, text);
}

}  // namespace

HudCounter::HudCounter(const char* variable, int32_t low, int32_t high, bool fill, int32_t digits)
    : minimum(low), maximum(high), zeroFill(fill), width(std::clamp(digits, 0, kHudCounterTextSize - 1)) {
    snprintf(path, sizeof path, "%s", variable ? variable : "");
}

// The width is at most one less than the buffer, so padding, digits and terminator fit: 42
// zero-filled to width 6 becomes "000042".
void HudCounter::Format(int32_t v, char (&text)[kHudCounterTextSize]) const {
    char digits[kHudCounterTextSize];
    const int n = snprintf(digits, sizeof digits, "%d", std::clamp(v, minimum, maximum));
    const int pad = zeroFill && n < width ? width - n : 0;
    memset(text, '0', static_cast<size_t>(pad));
    snprintf(text + pad, sizeof text - static_cast<size_t>(pad), "%s", digits);
}

void HudCounter::Set(int32_t v) {
    value = std::clamp(v, minimum, maximum);
    if (!movie) {
        return;
    }
    char text[kHudCounterTextSize];
    Format(value, text);
    WriteText(movie, path, text);
}

void HudDigits::Bind(qvFlashHandle player, const char* prefix, const char* const (&names)[kHudDigitCount]) {
    movie = player;
    for (int32_t i = 0; i < kHudDigitCount; ++i) {
        snprintf(paths[i], sizeof paths[i], "%s/:%s", prefix ? prefix : "", names[i]);
    }
}

void HudDigits::Set(int32_t v) {
    value = std::clamp(v, minimum, maximum);
    if (!movie) {
        return;
    }
    // Peels off digits from the units up and writes leading zeros too: 57 gives 7, 5, 0.
    int32_t rest = value;
    for (int32_t i = 0; i < kHudDigitCount; ++i) {
        char text[4];
        snprintf(text, sizeof text, "%d", rest % 10);
        WriteText(movie, paths[i], text);
        rest /= 10;
    }
}

#pragma once
// The number texts of the head-up display: a counter is one text variable showing an integer clamped
// into its range, zero-filled to its width when asked ("/:Km", the chronometers); the speed digits are
// three variables each showing one decimal digit of the speed (units, tens, hundreds).

#include <cstdint>

#include "qvFlash/qvFlash.h"

constexpr int32_t kHudVariablePathSize = 64;
constexpr int32_t kHudCounterTextSize = 32;  // the movie keeps a copy of at most this much
constexpr int32_t kHudDigitCount = 3;

class HudCounter {
public:
    HudCounter() = default;
    HudCounter(const char* path, int32_t minimum, int32_t maximum, bool zeroFill, int32_t width);
    void Bind(qvFlashHandle player) { movie = player; }
    void Unbind() { movie = nullptr; }
    // Clamps, keeps and writes the value's text; nothing reaches a null movie.
    void Set(int32_t value);
    // The text of a value as the counter writes it.
    void Format(int32_t value, char (&text)[kHudCounterTextSize]) const;

    int32_t Value() const { return value; }
    const char* Path() const { return path; }

private:
    qvFlashHandle movie = nullptr;
    char path[kHudVariablePathSize] = {};
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t value = 0;
    bool zeroFill = false;
    int32_t width = 0;
};

class HudDigits {
public:
    // The three variables "<prefix>/:<name>" of the units, tens and hundreds.
    void Bind(qvFlashHandle player, const char* prefix, const char* const (&names)[kHudDigitCount]);
    void Unbind() { movie = nullptr; }
    // Clamps into [0, 999] and writes each digit; nothing reaches a null movie.
    void Set(int32_t value);
    int32_t Value() const { return value; }

private:
    qvFlashHandle movie = nullptr;
    char paths[kHudDigitCount][kHudVariablePathSize] = {};
    int32_t minimum = 0;
    int32_t maximum = 999;
    int32_t value = 0;
};

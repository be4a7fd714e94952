#pragma once
// A slider bound to a float value between a minimum and a maximum. It shows its position as one of 16
// frames of its slider clip, follows the held direction keys, the shoulder keys and mouse drags, and
// plays the front-end sounds of a moving slider. Every gauge registers itself in one global table of
// 80 so that the "slid" screen command reaches the focused ones.

#include <cstdint>

#include "qvFlash/qvFlash.h"

constexpr int32_t kFlashGaugeTableSize = 80;
constexpr int32_t kFlashGaugeVariableSize = 64;  // at most 63 characters
constexpr int32_t kFlashGaugeLastFrame = 15;     // positions 0..15, written to the movie as 1..16
constexpr int32_t kFlashGaugePathRoom = 96;       // a movie text and a child clip's name
constexpr float kFlashGaugeDragOvershoot = 1.0625f;

// How much faster the shoulder keys move a gauge than a held direction key.
extern float g_flashGaugeFastMoveFactor;

class FlashGauge {
public:
    FlashGauge();   // registers the gauge when the table has room
    ~FlashGauge();  // removes it
    FlashGauge(const FlashGauge&) = delete;
    FlashGauge& operator=(const FlashGauge&) = delete;

    void SetRange(float minimum, float maximum);
    void SetStep(float newStep) { step = newStep; }
    void SetValue(float v);
    float GetValue() const { return value; }
    void SetFocus(bool on);
    void Bind(qvFlashHandle movie, const char* variablePath, int32_t controllerIndex);
    void SetTag(int32_t t) { tag = t; }
    int32_t GetTag() const { return tag; }
    bool IsChanged() const { return changed; }
    bool IsMoving() const { return decHeld || incHeld; }
    void Update(float dt);
    // The frame of the slider clip: 0 at the minimum, 15 at the maximum; 0 for an empty range.
    int32_t Position() const;

    // "slid" with its argument code, applied to every registered gauge; false for an unknown code.
    static bool OnSlideCommand(const char* argument);

    float step = 1.0f;
    float value = 0.0f;
    bool focused = false;
    bool decHeld = false, incHeld = false;
    bool atLimit = false;
    float max = 1.0f, min = 0.0f;
    int32_t tag = 0;
    bool changed = false;
    bool proportional = false;
    qvFlashHandle player = nullptr;
    char variable[kFlashGaugeVariableSize] = {};
    int32_t controller = 0;
    int32_t vertical = 0;
    bool moveSoundOn = false;
    bool dragging = false, decRequested = false, incRequested = false;

private:
    void ShowSlider(bool moved);
    void Drag();
};

// The table of registered gauges; empty entries are null.
FlashGauge** FlashGaugeTable();

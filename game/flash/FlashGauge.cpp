/*
 * Moves a clamped float by held keys, shoulder keys and mouse drags and mirrors it into a movie.
 * The input paths end in SetValue, which stores the value, writes the 1-based position to the
 * bound variable and, for a focused gauge, has ShowSlider set the frame and the sounds.
 * OnSlideCommand only raises flags in the registered gauges; Update acts on them and clears them
 * once the mouse button is up. Bind and SetRange belong before the first SetValue, which uses the
 * player, the variable path and both limits.
 */
#include "flash/FlashGauge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/FlashSounds.h"
#include "flash/GServiceFlash.h"

float g_flashGaugeFastMoveFactor = 4.0f;

namespace {

constexpr const char* kMoveSound = "ig_move:grpShift";
// The move sound is started by its full name but stopped by the part after the colon.
constexpr const char* kMoveSoundName = "grpShift";
constexpr const char* kStopSound = "stop";

FlashGauge* g_gauges[kFlashGaugeTableSize] = {};

// The clip "<what gauge>/<child>" of the movie, named by the movie's "/:WhatGauge".
bool GaugeClip(qvFlashHandle player, const char* child, qvFlashClipHandle* clip, char (&path)[kFlashGaugePathRoom]) {
    char what[kFlashTextSize] = {};
    if (!player || !qvFlashGetVariable(player, "/:WhatGauge", what)) {
        return false;
    }
    snprintf(path, sizeof path, "%s/%s", what, child);
    return qvFlashGetTarget(clip, player, path);
}

}  // namespace

FlashGauge** FlashGaugeTable() { return g_gauges; }

// Looking for this first keeps one address from taking two entries. When all 80 entries are in use
// the gauge stays unregistered: Update still works, but OnSlideCommand does not reach it.
FlashGauge::FlashGauge() {
    if (std::find(std::begin(g_gauges), std::end(g_gauges), this) != std::end(g_gauges)) {
        return;
    }
    FlashGauge** free = std::find(std::begin(g_gauges), std::end(g_gauges), nullptr);
    if (free != std::end(g_gauges)) {
        *free = this;
    }
}

// The entry turns null, so OnSlideCommand skips it and a later gauge can take it.
FlashGauge::~FlashGauge() {
    std::replace(std::begin(g_gauges), std::end(g_gauges), this, static_cast<FlashGauge*>(nullptr));
}

// Leaves value alone; the new limits reach it at the next SetValue, and until then Position clamps
// its own result.
void FlashGauge::SetRange(float minimum, float maximum) {
    min = minimum;
    max = maximum;
}

int32_t FlashGauge::Position() const {
    const float range = max - min;
    if (range == 0.0f) {
        return 0;
    }
    // With limits 0 and 10 a value of 5 gives 0.5 * 15 = 7.5, so frame 7, and SetValue writes 8 to
    // the movie.
    const float fraction = std::clamp((value - min) / range, 0.0f, 1.0f);
    return static_cast<int32_t>(std::floor(fraction * static_cast<float>(kFlashGaugeLastFrame)));
}

void FlashGauge::SetValue(float v) {
    const float previous = value;
    // std::clamp requires an upper bound that is not below the lower one; std::max provides it
    // when max is below min, and the value then becomes min.
    value = std::clamp(v, min, std::max(min, max));
    if (player && variable[0]) {
        qvFlashSetVariableInt(player, variable, Position() + 1);
    }
    if (focused) {
        ShowSlider(value != previous);
    }
}

void FlashGauge::ShowSlider(bool moved) {
    qvFlashClipHandle clip;
    char path[kFlashGaugePathRoom] = {};
    if (!GaugeClip(player, "slider", &clip, path)) {
        return;
    }
    FlashSounds& sounds = GetFlashSounds();
    // A move starts the sound once. The first call without movement, such as a key still held at
    // the end of the range, plays the stop sound, and atLimit then blocks repeats until the value
    // moves again.
    if (moved) {
        if (!moveSoundOn) {
            sounds.PlayFrontEndSound(kMoveSound, true);
            moveSoundOn = true;
        }
        atLimit = false;
        changed = true;
    } else if (!atLimit) {
        sounds.PlayFrontEndSound(kStopSound, false);
        sounds.StopFrontEndSound(kMoveSoundName, 0.0f);
        moveSoundOn = false;
        atLimit = true;
    }
    qvFlashClipGotoFrame(clip, Position(), false);
}

void FlashGauge::SetFocus(bool on) {
    focused = on;
    // The sound has to end here, because Update returns early for an unfocused gauge and would
    // leave it playing.
    if (!on && moveSoundOn) {
        GetFlashSounds().StopFrontEndSound(kMoveSoundName, 0.0f);
        moveSoundOn = false;
    }
}

void FlashGauge::Bind(qvFlashHandle movie, const char* variablePath, int32_t controllerIndex) {
    player = movie;
    snprintf(variable, sizeof variable, "%s", variablePath ? variablePath : "");
    controller = controllerIndex;
}

void FlashGauge::Drag() {
    qvFlashClipHandle clip;
    char path[kFlashGaugePathRoom] = {};
    if (!GaugeClip(player, "gauge_length", &clip, path)) {
        return;
    }
    qvFlashRect track = {};
    qvFlashClipGetRect(clip, kFlashPropScreenRect, &track);
    const qvFlashMouseState& mouse = qvFlashGetMouseState();
    float fraction = 0.0f;
    if (vertical) {
        fraction = track.height != 0.0f ? 1.0f - (mouse.y - track.y) / track.height : 0.0f;
    } else {
        fraction = track.width != 0.0f ? (mouse.x - track.x) / track.width : 0.0f;
    }
    // The overshoot reaches the maximum before the end of the track: 1 / 1.0625 is about 0.94, so
    // the last 6% all give the maximum after the clamp in SetValue.
    SetValue(min + (max - min) * kFlashGaugeDragOvershoot * fraction);
}

void FlashGauge::Update(float dt) {
    if (!focused) {
        return;
    }
    // Cleared before the first SetValue of the frame. ShowSlider sets it again on movement, and if
    // it stays false the end of Update stops the move sound.
    changed = false;
    // The direction keys of the menu actions; the input layer maps the controller's keys onto them.
    FlashMenuInput input;
    GetFlashService().ReadMenuInput(input);
    decHeld = input.keys[vertical ? kMenuDown : kMenuLeft].isDown;
    incHeld = input.keys[vertical ? kMenuUp : kMenuRight].isDown;
    // Units per second: a proportional gauge crosses its whole range in one second of holding, any
    // other moves by step.
    const float speed = proportional ? (max - min) : step;
    // The decrease wins when both directions are active.
    if (decHeld || decRequested) {
        SetValue(value - speed * dt);
    } else if (incHeld || incRequested) {
        SetValue(value + speed * dt);
    }
    // The '+' shoulder moves a horizontal gauge down and a vertical one up; '-' the other way.
    const float fast = speed * g_flashGaugeFastMoveFactor * dt;
    const float sign = vertical ? 1.0f : -1.0f;
    if (input.keys[kMenuPlus].isDown) {
        SetValue(value + sign * fast);
    } else if (input.keys[kMenuMinus].isDown) {
        SetValue(value - sign * fast);
    }
    const qvFlashMouseState& mouse = qvFlashGetMouseState();
    if (mouse.buttons[0]) {
        if (dragging) {
            Drag();
        }
    } else {
        dragging = false;
        decRequested = false;
        incRequested = false;
    }
    if (!changed && moveSoundOn) {
        GetFlashSounds().StopFrontEndSound(kMoveSoundName, 0.0f);
        moveSoundOn = false;
    }
}

bool FlashGauge::OnSlideCommand(const char* argument) {
    const uint32_t code = FlashCode(argument ? argument : "");
    const bool decrease = code == FlashCode4("arwl") || code == FlashCode4("arwd");
    const bool increase = code == FlashCode4("arwr") || code == FlashCode4("arwu");
    const bool drag = code == FlashCode4("prga");
    if (!decrease && !increase && !drag) {
        return false;
    }
    for (FlashGauge* gauge : g_gauges) {
        if (!gauge) {
            continue;
        }
        if (drag) {
            // Assigned to every registered gauge, so a drag left over on an unfocused one ends
            // here.
            gauge->dragging = gauge->focused;
        } else if (gauge->focused) {
            gauge->decRequested = decrease;
            gauge->incRequested = increase;
        }
    }
    return true;
}

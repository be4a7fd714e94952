/*
 * Turns held keys and movie commands into a number shown in a Flash movie. Attach, run by "fcon",
 * reads the limits, step and text variable from the movie and gives the counter focus; until then
 * Update does nothing. Each focused frame, Update reduces the input to one direction and times the
 * hold, and Tick decides whether a step is due, how large it is and which sound goes with it.
 * Values reach the movie through ShowValue.
 */
#include "flash/MngFlashCounter.h"

#include <algorithm>
#include <cstdio>

#include "audio/FlashSounds.h"
#include "flash/Flash.h"
#include "flash/FlashFormatters.h"
#include "flash/GServiceFlash.h"

namespace {

constexpr const char* kMoveSound = "ig_move:grpShift";
constexpr const char* kMoveSoundName = "grpShift";
constexpr const char* kStopSound = "stop";
constexpr const char* kNoValueText = "---";
constexpr const char* kNameTemp = "/:NameTemp";
constexpr int32_t kCounterLayers = 2;  // the counter's movie is looked for on layers 0 and 1

MngFlashCounter* g_counter = nullptr;

void FormatDecimal(char* out, size_t size, int32_t amount) { snprintf(out, size, "%d", amount); }

// Money shows as the screens show it: grouped digits inside the localised money text.
void FormatMoney(char* out, size_t size, int32_t amount) {
    char text[kFormatNumberSize];
    FormatNumber(text, amount);
    snprintf(out, size, "%s", text);
}

}  // namespace

// A replaceable hook: when it is set to null, ShowNumber writes money as a plain decimal.
FlashMoneyFormat g_flashCounterMoneyFormat = FormatMoney;

MngFlashCounter* FlashCounterInstance() { return g_counter; }

MngFlashCounter::MngFlashCounter() { g_counter = this; }

MngFlashCounter::~MngFlashCounter() {
    // A counter constructed later may have taken over the pointer, which must then stay.
    if (g_counter == this) {
        g_counter = nullptr;
    }
}

void MngFlashCounter::ShowValue(const char* text) {
    if (!player) {
        return;
    }
    if (viewVariable[0]) {
        qvFlashSetVariableString(player, viewVariable, text);
    }
    qvFlashSetVariableString(player, kNameTemp, text);
}

// The fraction is cut for display only: a value of 12.7 shows 12 while steps go on from 12.7.
void MngFlashCounter::ShowNumber() {
    char text[kFlashTextSize] = {};
    const int32_t amount = static_cast<int32_t>(value);
    (isMoney && g_flashCounterMoneyFormat ? g_flashCounterMoneyFormat : FormatDecimal)(text, sizeof text, amount);
    ShowValue(text);
}

void MngFlashCounter::StopMoveSound() {
    if (moveSoundOn) {
        // The sound is started as "ig_move:grpShift" but stopped by its short name.
        GetFlashSounds().StopFrontEndSound(kMoveSoundName, 0.0f);
    }
    moveSoundOn = false;
}

void MngFlashCounter::Attach(qvFlashHandle movie) {
    player = movie;
    if (!player) {
        return;
    }
    char text[kFlashTextSize] = {};
    if (qvFlashGetVariable(player, "/:gauge_clip_path", text)) {
        snprintf(gaugePath, sizeof gaugePath, "%s", text);
    }
    char path[kFlashCounterPathRoom] = {};
    // Every call rewrites the same buffer, so a returned path holds only until the next call.
    auto under = [&](const char* name) {
        snprintf(path, sizeof path, "%s/:%s", gaugePath, name);
        return path;
    };
    qvFlashGetVariableFloat(player, under("min_value"), &min);
    qvFlashGetVariableFloat(player, under("max_value"), &max);
    upDown = qvFlashGetVariableInt(player, under("updown")) != 0;
    isMoney = qvFlashGetVariableInt(player, under("is_money")) != 0;
    if (qvFlashGetVariable(player, under("view_var"), text)) {
        snprintf(viewVariable, sizeof viewVariable, "%s/:%s", gaugePath, text);
    }
    // Set before the read so that an earlier movie's step does not carry over.
    minStep = 1.0f;
    qvFlashGetVariableFloat(player, under("min_step"), &minStep);
    text[0] = '\0';
    if (viewVariable[0]) {
        qvFlashGetVariable(player, viewVariable, text);
    }
    qvFlashSetVariableString(player, kNameTemp, text);
    // The starting value is what the movie already displays. It is not clamped here; the first
    // step or "seva" brings it within the limits.
    value = Flash::ParseDigits(text);
    focused = true;
    StopMoveSound();
    GServiceFlash& flash = GetFlashService();
    // Finds the layer the movie is on; with no match, layer keeps its former value.
    for (int32_t l = 0; l < kCounterLayers; ++l) {
        for (int32_t n = 0; n < flash.CountMovies(l); ++n) {
            if (flash.GetMoviePlayer(n, l) == player) {
                layer = l;
            }
        }
    }
}

void MngFlashCounter::Unfocus() {
    focused = false;
    atLimitSoundPlayed = false;
    leftRequested = rightRequested = false;
    StopMoveSound();
}

bool MngFlashCounter::OnCommand(const char* argument, qvFlashHandle movie) {
    switch (FlashCode(argument ? argument : "")) {
    case FlashCode4("fcon"): Attach(movie); return true;
    case FlashCode4("fcof"): Unfocus(); return true;
    case FlashCode4("arwl"): leftRequested = true; return true;
    case FlashCode4("arwr"): rightRequested = true; return true;
    case FlashCode4("rest"):
        value = kFlashCounterNoValue;
        ShowValue(kNoValueText);
        return true;
    case FlashCode4("seva"): {
        char text[kFlashTextSize] = {};
        if (player) {
            qvFlashGetVariable(player, "/:KeyValue", text);
        }
        // std::clamp needs an upper bound no lower than the lower one. With min 5 and max 0 the
        // bound becomes 5, and the value is held at 5.
        value = std::clamp(Flash::ParseDigits(text), min, std::max(min, max));
        ShowNumber();
        return true;
    }
    default: return false;
    }
}

void MngFlashCounter::Update(float dt, float) {
    if (!focused) {
        return;
    }
    // Must be read before dt is added: a hold time of 0 means no direction was held on the
    // previous frame.
    const bool firstPress = holdTime == 0.0f;
    holdTime += dt;
    FlashMenuInput input;
    GetFlashService().ReadMenuInput(input);
    const bool down = input.keys[upDown ? kMenuDown : kMenuLeft].isDown || leftRequested ||
                      input.keys[kMenuMinus].isDown;
    const bool up = input.keys[upDown ? kMenuUp : kMenuRight].isDown || rightRequested ||
                    input.keys[kMenuPlus].isDown;
    // An arrow command counts as a key held for a single Update, so it is used up here.
    leftRequested = rightRequested = false;
    // Both directions together cancel out like none at all, and the reset makes the next press
    // step at once.
    if (down == up) {
        StopMoveSound();
        holdTime = 0.0f;
        repeatTimer = 0.0f;
        return;
    }
    Tick(dt, up, firstPress);
}

void MngFlashCounter::Tick(float dt, bool increase, bool firstPress) {
    const float speed = std::clamp(holdTime, 0.0f, kFlashCounterMaxHold);
    // The first press steps immediately; later steps wait until the timer passes
    // kFlashCounterRepeat.
    if (!firstPress) {
        repeatTimer += dt;
        if (repeatTimer <= kFlashCounterRepeat) {
            return;
        }
        repeatTimer = 0.0f;
    }
    // Up to a hold of 1 the step is minStep; beyond that it follows half the cube of the hold,
    // within the caps. A hold of 2 gives 2 * 2 * 2 * 0.5 = 4, so a minStep of 5 moves the value by
    // 20.
    const float multiplier = speed <= 1.0f ? 1.0f : std::min(speed * speed * speed * 0.5f, kFlashCounterMaxMultiplier);
    const float previous = value;
    const float delta = multiplier * minStep;
    value = std::clamp(increase ? value + delta : value - delta, min, std::max(min, max));
    ShowNumber();
    FlashSounds& sounds = GetFlashSounds();
    // At 95 with a maximum of 100, a step of 10 lands on 100 and counts as a move. The next one
    // changes nothing, so the stop sound plays, once, until the value moves again or focus is
    // lost.
    if (value != previous) {
        atLimitSoundPlayed = false;
        if (!moveSoundOn) {
            sounds.PlayFrontEndSound(kMoveSound, true);
            moveSoundOn = true;
        }
    } else if (!atLimitSoundPlayed) {
        sounds.PlayFrontEndSound(kStopSound, false);
        atLimitSoundPlayed = true;
        StopMoveSound();
    }
}

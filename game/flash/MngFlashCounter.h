#pragma once
// The counter manager: edits one number shown in a text variable of a movie (an amount of money, a
// count). The movie configures it through variables under its "/:gauge_clip_path" clip and reaches it
// with the "gaug" screen command. Held keys speed it up: after a second the step grows with the cube
// of the hold time, up to 32 steps per repeat.

#include <cstddef>
#include <cstdint>

#include "frame/MngBase.h"
#include "qvFlash/qvFlash.h"

constexpr int32_t kFlashCounterPathSize = 64;
constexpr int32_t kFlashCounterPathRoom = 128;  // the clip path, "/:" and a variable name
constexpr float kFlashCounterNoValue = -1.0f;   // shown as "---"
constexpr float kFlashCounterRepeat = 0.05f;    // seconds between two steps of a held key
constexpr float kFlashCounterMaxHold = 4.0f;
constexpr float kFlashCounterMaxMultiplier = 32.0f;

// Writes an amount as money text (the screens' money formatter by default).
using FlashMoneyFormat = void (*)(char* out, size_t size, int32_t amount);
extern FlashMoneyFormat g_flashCounterMoneyFormat;

class MngFlashCounter : public MngBase {
public:
    MngFlashCounter();
    ~MngFlashCounter() override;

    const char* GetName() override { return "MngFlashCounter"; }
    void Update(float dt, float t) override;
    virtual void Tick(float dt, bool increase, bool firstPress);

    // The "gaug" command with its argument; false for an unknown code.
    bool OnCommand(const char* argument, qvFlashHandle movie);
    void Attach(qvFlashHandle movie);
    void Unfocus();

    qvFlashHandle player = nullptr;
    char gaugePath[kFlashCounterPathSize] = {};
    float value = kFlashCounterNoValue;
    float min = 0.0f, max = 0.0f;
    bool upDown = false;
    float minStep = 1.0f;
    char viewVariable[kFlashCounterPathRoom] = {};
    bool isMoney = false;
    bool focused = false, atLimitSoundPlayed = false, moveSoundOn = false;
    bool leftRequested = false, rightRequested = false;
    float holdTime = 0.0f, repeatTimer = 0.0f;
    int32_t layer = 0;

private:
    void ShowValue(const char* text);
    void ShowNumber();
    void StopMoveSound();
};

// The live counter manager, or null.
MngFlashCounter* FlashCounterInstance();

#pragma once
// "Service : Timer": measures each frame and keeps the game clock. The scaled frame time and the
// scaled total time are the (dt, t) every Update receives; a time scale of 0 pauses the game.

#include <cstdint>

#include "frame/GService.h"

// Where the timer reads the configuration's frame timing. The configuration service owns the values
// and its commands may change them at any time; a null field means real time.
struct GTimerSettings {
    const bool* fixedTime = nullptr;     // every frame lasts vblCount x framePeriod seconds
    const int32_t* vblCount = nullptr;
    const float* framePeriod = nullptr;  // seconds per vertical blank
    const bool* vblWait = nullptr;       // presents wait for the vertical blank: the frame loop is not paced
};

constexpr float kTimerMaxFrameTime = 1.0f;       // a longer frame (a stall, a breakpoint) counts as 1 s
constexpr float kTimerInitialMeasure = 0.02f;

// Milliseconds since the system library's clock start, as of the last timer update.
extern uint32_t g_timerClock;

class GSTimer : public GService {
public:
    using CounterReader = int64_t (*)();  // counts of qvSysClockFrequency per second

    const char* GetName() override { return "Service : Timer"; }
    bool Init(GApplication* app) override;
    void Update(float dt, float t) override;  // measures the frame; the arguments are not used

    // A mode starts: scales back to 1, scaled time and frame time 0. Real time and clock go on.
    void Reset();

    // The frame loop's pace where presents do not wait for the vertical blank: at the end of every frame
    // it sleeps what is left of the frame period (vblCount x framePeriod), on a steady grid of periods. A
    // frame that overran by more than a period starts the grid again from now, so nothing runs in a
    // burst to catch up. NextPaceWait answers the milliseconds PaceFrame sleeps.
    void PaceFrame();
    uint32_t NextPaceWait();

    void SetSettings(const GTimerSettings& s) { settings = s; }
    // Tests replace the high-resolution counter; null puts qvSysReadCounter back.
    void SetCounterReader(CounterReader reader);

    float totalTime = 0.0f;         // real: sum of unscaled frame times
    float lastClock = 0.0f;         // the millisecond clock at the previous update
    float frameTime = 0.0f;         // unscaled
    float normalScale = 1.0f;       // kept by pausing modes, put back when they resume
    float currentScale = 1.0f;
    float scaledTotalTime = 0.0f;   // the t of every Update
    float reserved = 0.0f;
    float scaledFrameTime = 0.0f;   // the dt of every Update
    float measuredFrameTime = kTimerInitialMeasure;

private:
    bool IsFixedTime() const;

    GTimerSettings settings;
    uint32_t lastClockMs = 0;
    int64_t paceDeadline = 0;  // counter value at which the present frame ends; 0 before the first
    CounterReader readCounter = nullptr;
};

GSTimer& GetTimer();  // the game's timer, service 4 of the table

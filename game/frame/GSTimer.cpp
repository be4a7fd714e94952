/*
 * Measures each frame from the counter, or from the fixed settings, and sleeps away what is left
 * of a frame period. Update writes the frame times and g_timerClock; PaceFrame sleeps the wait
 * that NextPaceWait works out. Both read the same replaceable counter but keep separate state,
 * lastClockMs for measuring and paceDeadline for pacing.
 */
#include "frame/GSTimer.h"

#include <cmath>

#include "qvSys/qvSysTime.h"

uint32_t g_timerClock = 0;

GSTimer& GetTimer() {
    static GSTimer timer;
    return timer;
}

bool GSTimer::Init(GApplication* app) {
    GService::Init(app);
    currentScale = 1.0f;
    normalScale = 1.0f;
    scaledFrameTime = 0.0f;
    totalTime = 0.0f;
    scaledTotalTime = 0.0f;
    return true;
}

void GSTimer::Reset() {
    normalScale = 1.0f;
    currentScale = 1.0f;
    scaledTotalTime = 0.0f;
    reserved = 0.0f;
    scaledFrameTime = 0.0f;
}

bool GSTimer::IsFixedTime() const {
    return settings.fixedTime && *settings.fixedTime && settings.vblCount && settings.framePeriod;
}

void GSTimer::SetCounterReader(CounterReader reader) { readCounter = reader; }

// The difference is taken on the integer clock: a float of milliseconds loses whole milliseconds
// after four and a half hours.
void GSTimer::Update(float, float) {
    float measured;
    if (IsFixedTime()) {
        measured = static_cast<float>(*settings.vblCount) * *settings.framePeriod;
        // The fraction is dropped each frame: one blank of 1/60 s adds 16 ms here while totalTime
        // gains about 16.67 ms.
        g_timerClock += static_cast<uint32_t>(measured * 1000.0f);
    } else {
        const int64_t reading = (readCounter ? readCounter : &qvSysReadCounter)();
        const double elapsed = static_cast<double>(reading - qvSysClockStart()) /
                               static_cast<double>(qvSysClockFrequency());
        g_timerClock = static_cast<uint32_t>(static_cast<int64_t>(elapsed * 1000.0));
        // Unsigned subtraction keeps the difference right when the millisecond clock wraps at
        // 2^32.
        measured = static_cast<float>(g_timerClock - lastClockMs) * 0.001f;
        if (measured >= kTimerMaxFrameTime) {
            measured = kTimerMaxFrameTime;
        }
    }
    measuredFrameTime = measured;
    scaledFrameTime = currentScale * measured;
    totalTime += measured;
    scaledTotalTime += currentScale * measured;
    frameTime = measured;
    lastClockMs = g_timerClock;
    lastClock = static_cast<float>(g_timerClock);
}

uint32_t GSTimer::NextPaceWait() {
    const bool paced = settings.framePeriod && *settings.framePeriod > 0.0f && settings.vblWait && !*settings.vblWait;
    if (!paced) {
        // Forgets the grid, so pacing that is turned on again starts from that moment.
        paceDeadline = 0;
        return 0;
    }
    const int32_t blanks = settings.vblCount && *settings.vblCount > 0 ? *settings.vblCount : 1;
    const double frequency = static_cast<double>(qvSysClockFrequency());
    const int64_t period = llround(static_cast<double>(*settings.framePeriod) * frequency) * blanks;
    const int64_t now = (readCounter ? readCounter : &qvSysReadCounter)();
    if (paceDeadline == 0 || period <= 0) {
        paceDeadline = now;
        return 0;
    }
    // With a period of 100 counts and a deadline of 1100, a frame ending at 1150 keeps the grid
    // and the next deadline is 1200; one ending at 1250 is over a period late and moves the
    // deadline to 1250.
    paceDeadline += period;
    if (now >= paceDeadline) {
        if (now - paceDeadline > period) {
            paceDeadline = now;
        }
        return 0;
    }
    // Truncated to whole milliseconds, so less than 1 ms left means no sleep.
    return static_cast<uint32_t>(static_cast<double>(paceDeadline - now) * 1000.0 / frequency);
}

void GSTimer::PaceFrame() {
    if (const uint32_t wait = NextPaceWait()) {
        qvSysSleep(wait);
    }
}

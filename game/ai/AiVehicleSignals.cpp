/*
 * Runs an AI car's horn, headlights and turn lamps as timed on/off patterns. Honk, Flash and
 * RapidFlash load a pattern with its start time; Update then steps the patterns against the clock,
 * blinks the lamps and has Apply copy the results into the car's motion record. The setters change
 * only the fields here, so the car shows them at the next Apply. Every now passed in must come
 * from the same clock.
 */
#include "ai/AiVehicleSignals.h"

#include <algorithm>
#include <cstring>

#include "cars/CarState.h"

namespace {

// Times count from the start of the honk, not from the previous toggle, and a zero ends the list.
// {0.2, 0.3, 0.6} sounds until 0.2 s, is silent until 0.3 s and sounds again until 0.6 s.
struct HonkPattern {
    float below;  // the urgency the pattern serves up to
    float times[kAiSignalPatternSize];
};
const HonkPattern kHonks[] = {
    {0.2f, {0.2f, 0.3f, 0.6f}},
    {0.4f, {0.2f, 0.3f, 1.0f}},
    {0.6f, {0.2f, 0.3f, 0.5f, 0.6f, 1.5f}},
    {0.8f, {2.0f}},
    {2.0f, {3.0f}},
};
const float kFlash[kAiSignalPatternSize] = {0.25f, 0.5f, 1.0f};
// These are phase lengths, as a repeating flash restarts its clock at each toggle. Six entries, an
// even number, bring the lights back to on when the cycle wraps.
const float kRapidFlash[kAiSignalPatternSize] = {0.05f, 0.05f, 0.05f, 0.05f, 0.05f, 0.25f};

}  // namespace

void AiVehicleSignals::Attach(CarState* c, bool on) {
    car = c;
    enabled = on;
    Reset();
}

void AiVehicleSignals::Reset() {
    // These two survive the assignment of defaults; lightsDefault and the light levels do not and
    // must be set again.
    const bool keepEnabled = enabled;
    CarState* const keepCar = car;
    *this = AiVehicleSignals{};
    enabled = keepEnabled;
    car = keepCar;
    Apply();
}

void AiVehicleSignals::Honk(float urgency, float now) {
    if (enabled || hornActive) {
        return;
    }
    // Serves an urgency of 2.0 or more, which no row accepts. An urgency of 0.5 takes the row
    // below 0.6.
    const HonkPattern* chosen = &kHonks[4];
    for (const HonkPattern& p : kHonks) {
        if (urgency < p.below) {
            chosen = &p;
            break;
        }
    }
    std::memcpy(hornPattern, chosen->times, sizeof hornPattern);
    hornOn = true;
    hornActive = true;
    hornIndex = 0;
    hornStart = now;
    hornStarted = true;
}

void AiVehicleSignals::Flash(float now) {
    if (flashActive) {
        return;
    }
    std::memcpy(flashPattern, kFlash, sizeof flashPattern);
    flashIndex = 0;
    flashActive = true;
    flashRepeat = false;
    lightsOn = !lightsDefault;
    flashStart = now;
    flashStarted = true;
}

void AiVehicleSignals::RapidFlash(bool on, float now) {
    if (!enabled) {
        return;
    }
    // The running pattern is left to play out: StepFlash reaches its end and restores the default
    // lights.
    if (!on) {
        flashRepeat = false;
        return;
    }
    std::memcpy(flashPattern, kRapidFlash, sizeof flashPattern);
    flashIndex = 0;
    flashActive = true;
    lightsOn = true;
    flashRepeat = true;
    flashStart = now;
    flashStarted = true;
}

void AiVehicleSignals::SetIndicators(bool left, bool right, float now) {
    // Repeating a request must not restart the blink, or a caller asking every frame would hold
    // the lamps lit.
    if (left == leftRequested && right == rightRequested) {
        return;
    }
    leftRequested = leftLamp = left;
    rightRequested = rightLamp = right;
    blinking = left || right;
    nextToggle = now + kAiIndicatorPeriod;
}

void AiVehicleSignals::SetHorn(bool on) {
    if (enabled) {
        hornOn = on;
    }
}

void AiVehicleSignals::SetExtraLamp(bool on) {
    if (enabled) {
        extraLamp = on;
    }
}

void AiVehicleSignals::SetLightLevels(float first, float second) {
    if (enabled) {
        lightLevels[0] = first;
        lightLevels[1] = second;
    }
}

void AiVehicleSignals::StepHorn(float now) {
    // Loops so that a long frame catches up: a step from 0.1 s to 0.7 s passes all three toggles
    // of the first pattern.
    while (hornActive && hornIndex < kAiSignalPatternSize && hornPattern[hornIndex] <= now - hornStart) {
        hornOn = !hornOn;
        ++hornIndex;
        if (hornIndex >= kAiSignalPatternSize || hornPattern[hornIndex] <= 0.0f) {
            hornOn = false;
            hornIndex = 0;
            hornActive = false;
        }
    }
}

void AiVehicleSignals::StepFlash(float now) {
    if (!flashActive) {
        lightsOn = lightsDefault;
        return;
    }
    while (flashActive && flashPattern[flashIndex] <= now - flashStart) {
        lightsOn = !lightsOn;
        ++flashIndex;
        // The index test comes first, since a full pattern has no zero entry to stop the read.
        const bool end = flashIndex >= kAiSignalPatternSize || flashPattern[flashIndex] <= 0.0f;
        if (flashRepeat) {
            // The durations are per phase: each toggle starts the next one.
            flashStart = now;
            if (end) {
                flashIndex = 0;
            }
        } else if (end) {
            lightsOn = lightsDefault;
            flashIndex = 0;
            flashActive = false;
        }
    }
}

void AiVehicleSignals::Update(float dt, float now) {
    if (dt <= 0.0f) {
        return;
    }
    StepHorn(now);
    StepFlash(now);
    if (blinking && now >= nextToggle) {
        if (leftRequested) {
            leftLamp = !leftLamp;
        }
        if (rightRequested) {
            rightLamp = !rightLamp;
        }
        nextToggle = now + kAiIndicatorPeriod;
    }
    Apply();
}

void AiVehicleSignals::Apply() {
    if (!car) {
        return;
    }
    uint8_t* lights = car->motion.lights;
    lights[kCarLightHeadlight] = lightsOn ? 1 : 0;
    lights[kCarLightLeft] = leftLamp ? 1 : 0;
    lights[kCarLightRight] = rightLamp ? 1 : 0;
    lights[kCarLightGyro] = extraLamp ? 1 : 0;
    car->motion.horn = hornOn ? 1 : 0;
    car->motion.lightLevels[0] = lightLevels[0];
    car->motion.lightLevels[1] = lightLevels[1];
}

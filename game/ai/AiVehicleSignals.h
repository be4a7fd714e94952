#pragma once
// The audible and visible signals of an AI vehicle's car: the horn patterns by urgency, flashes of the
// lights, a rapid flash (police) and the turn indicators toggling every 0.5 s. The vehicle advances
// them every frame and writes the outputs into the car's light record.

#include <cstdint>

class CarState;

constexpr int32_t kAiSignalPatternSize = 8;
constexpr float kAiIndicatorPeriod = 0.5f;
constexpr float kAiSignalNeverStarted = 1000000.0f;

class AiVehicleSignals {
public:
    void Attach(CarState* car, bool enabled);
    void Detach() { car = nullptr; }
    void Reset();

    void Honk(float urgency, float now);
    void Flash(float now);
    void RapidFlash(bool on, float now);
    void SetIndicators(bool left, bool right, float now);
    void Update(float dt, float now);
    void Apply();

    // Setters of the outputs and levels work only while enabled.
    void SetHorn(bool on);
    void SetExtraLamp(bool on);
    void SetLightLevels(float first, float second);
    void SetLightsDefault(bool on) { lightsDefault = on; }
    bool GetLightsDefault() const { return lightsDefault; }
    bool GetHorn() const { return enabled && hornOn; }
    bool GetExtraLamp() const { return enabled && extraLamp; }
    float TimeSinceFlash(float now) const { return flashStarted ? now - flashStart : kAiSignalNeverStarted; }
    float TimeSinceHorn(float now) const { return hornStarted ? now - hornStart : kAiSignalNeverStarted; }
    bool IsLeftRequested() const { return leftRequested; }
    bool IsRightRequested() const { return rightRequested; }
    bool IsHornActive() const { return hornActive; }

    float hornPattern[kAiSignalPatternSize] = {};
    int32_t hornIndex = 0;
    bool hornActive = false;
    float hornStart = 0.0f;
    bool hornStarted = false;
    float flashPattern[kAiSignalPatternSize] = {};
    int32_t flashIndex = 0;
    bool flashActive = false;
    float flashStart = 0.0f;
    bool flashStarted = false;
    bool flashRepeat = false;
    bool lightsDefault = true;
    float lightLevels[2] = {0.3f, 1.0f};
    bool leftRequested = false;
    bool rightRequested = false;
    bool blinking = false;
    float nextToggle = 0.0f;
    bool hornOn = false;
    bool lightsOn = true;
    bool leftLamp = false;
    bool rightLamp = false;
    bool extraLamp = false;
    bool enabled = false;
    CarState* car = nullptr;

private:
    void StepHorn(float now);
    void StepFlash(float now);
};

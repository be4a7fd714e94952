#pragma once
// The telemetry panel of the simulation driving model ("/hud/simu", "remote/simu" in the physics' run
// mode 5): the g-meter, the two pedals and, for each wheel, its load and steering (scale and rotation
// of its clip), its two slides and its suspension travel, all as clip frames; "/simu_icon" shows while
// the simulation model is chosen, whatever the telemetry switch.

#include <cstdint>

#include "qvFlash/qvFlash.h"

constexpr int32_t kHudSimuWheels = 4;

struct HudSimuWheel {
    float steering = 0.0f;  // radians
    float load = 0.0f;
    float slide[2] = {};
    float suspension = 0.0f;
    float limitA = 0.0f, limitB = 0.0f;
};

struct HudSimuFrame {
    bool simulation = false;  // the simulation driving model is chosen
    bool telemetry = false;   // the telemetry switch
    bool remoteRoot = false;  // the physics runs in mode 5
    bool hasVehicle = false;  // a physics vehicle driven here
    float longitudinal = 0.0f, lateral = 0.0f;  // accelerations
    float throttle = 0.0f, brake = 0.0f;
    float referenceLoad = 0.0f;
    int32_t wheelCount = 0;
    HudSimuWheel wheels[kHudSimuWheels];
};

class HudSimuPanel {
public:
    // The g-meter's frame of an acceleration: 100 at rest, 1 to 200.
    static int32_t GMeterFrame(float acceleration);
    // A pedal's frame: 1 released to 100 pressed.
    static int32_t PedalFrame(float pedal);
    // A wheel clip's scale from its load (0 to 200; 0 without a reference load).
    static float WheelScale(float load, float referenceLoad);
    static int32_t SlideFrame(float slide);
    // The suspension clip's frame (1 to 100); 1 when the two limits are the same.
    static int32_t SuspensionFrame(const HudSimuWheel& wheel);

    static void Update(qvFlashHandle movie, const HudSimuFrame& frame);
};

#pragma once
// How the driving model shapes the player's raw steering and pedal values before it uses them.

struct InputShaping {
    float steeringDeadZone = 0.0f;
    float accelDeadZone = 0.0f;
    float brakeDeadZone = 0.0f;
    float steeringLinearity = 1.0f;
    float steeringTurn = 1.0f;
    bool pedalsSeparated = false;  // accelerator and brake on two axes rather than one
};

InputShaping& GetInputShaping();

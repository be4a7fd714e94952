#pragma once
// How the driving model shapes the player's raw steering and pedal values before it uses them.

struct InputShaping {
    float steeringDeadZone = 0.2f;    // digital steering's dead zone
    float accelDeadZone = 0.0f;
    float brakeDeadZone = 0.0f;
    float steeringLinearity = 50.0f;  // the curve of digital steering
    float steeringTurn = 270.0f;      // a device's turn in degrees; 900 maps its range onto the whole lock
    bool pedalsSeparated = false;  // accelerator and brake on two axes rather than one
};

InputShaping& GetInputShaping();

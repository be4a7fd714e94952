#pragma once
// How the physics step turns the player's vehicle into a force on a force-feedback wheel: read once per
// step when the force is computed, written by the device profile's force-feedback commands.

constexpr int kForceFeedbackSlipPoints = 2;
constexpr int kForceFeedbackSpeedPoints = 3;
constexpr int kForceFeedbackLoadValues = 3;
constexpr float kMphToMetresPerSecond = 0.4469444f;  // 1.609 km to the mile, over 3.6

struct ForceFeedbackTuning {
    // slip[i] is entry i of the two slip tables; slip[0][0] is also the overall force factor.
    float slip[kForceFeedbackSlipPoints][2] = {{1.0f, 0.0f}, {0.0f, 0.0f}};
    float speed[kForceFeedbackSpeedPoints] = {};  // metres per second
    float speedFactor[kForceFeedbackSpeedPoints] = {};
    float loadFromAccel[kForceFeedbackLoadValues] = {};
    float loadFactor[kForceFeedbackLoadValues] = {};

    float& Factor() { return slip[0][0]; }
};

ForceFeedbackTuning& GetForceFeedbackTuning();

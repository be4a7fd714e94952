// Force feedback: a constant force and a damper on the device that steers the player's vehicle,
// following the values the physics step writes.

#include <cmath>

#include "physics/ForceFeedbackPass.h"
#include "player/GSDevice.h"
#include "player/GSDeviceLocal.h"
#include "qvDev/qvDev.h"
#include "vehicle/PlayerControls.h"

namespace {

constexpr int32_t kVehicleMotorbike = 1;

struct FeedbackEffects {
    qvDevDevice* device = nullptr;  // where the effects were made
    InputEffect* constant = nullptr;
    InputEffect* damper = nullptr;
    bool ready = false;
};
FeedbackEffects g_effects;

// The device with force feedback that one of the steering action's bindings reads, if any.
qvDevDevice* SteeringDevice(int32_t vehicleKind) {
    if (vehicleKind < 0) {
        return nullptr;
    }
    const qvDevAction* steering = GetPlayerAction(0, vehicleKind == kVehicleMotorbike ? kActionBikeLeft : kActionCarLeft);
    for (int32_t i = 0; steering && i < steering->bindingCount; ++i) {
        const qvDevControl* control = steering->bindings[i].control;
        qvDevDevice* device = control ? control->device : nullptr;
        if (device && device->actuatorCount > 0 && device->native && device->IsAttached()) {
            return device;
        }
    }
    return nullptr;
}

// The device that the steering action's first binding reads, whatever it offers.
qvDevDevice* BoundDevice(int32_t vehicleKind) {
    if (vehicleKind < 0) {
        return nullptr;
    }
    const qvDevAction* steering = GetPlayerAction(0, vehicleKind == kVehicleMotorbike ? kActionBikeLeft : kActionCarLeft);
    for (int32_t i = 0; steering && i < steering->bindingCount; ++i) {
        const qvDevControl* control = steering->bindings[i].control;
        if (control && control->device) {
            return control->device;
        }
    }
    return nullptr;
}

// What the physics step's force-feedback pass needs to know of the player's device and options. The
// device is the one the effects go to when steering has one with force feedback (a wheel bound after
// the keyboard), else the first bound one.
uint32_t DeviceBits(int32_t vehicleKind) {
    const GSDevice& service = GetDeviceService();
    uint32_t bits = service.invertForce ? kFfbInvertForce : 0u;
    bits |= service.AreControlsBlocked() ? kFfbControlsBlocked : 0u;
    const qvDevDevice* device = SteeringDevice(vehicleKind);
    if (!device) {
        device = BoundDevice(vehicleKind);
    }
    if (!device) {
        return bits;
    }
    bits |= kFfbDeviceBound;
    bits |= device->subKind == QV_DEV_WHEEL ? kFfbDeviceWheel : 0u;
    bits |= device->actuatorCount > 0 ? kFfbDeviceFeedback | kFfbFirstEffect : 0u;
    bits |= device->actuatorCount > 1 ? kFfbSecondEffect : 0u;
    return bits;
}

// The pass's newest set, when the physics step published one since the last frame: steering force,
// second-axis force, vibration; one axis is the plain force, two the combined one; without a bound
// device the mode stays.
uint32_t g_takenSet = 0;
void TakePublishedValues() {
    uint32_t set = 0;
    const ForceFeedbackOutputs out = GetForceFeedbackChannel().Read(&set);
    if (set == g_takenSet) {
        return;
    }
    g_takenSet = set;
    g_forceFeedback.force = out.steerForce;
    g_forceFeedback.sideForce = out.secondAxisForce;
    g_forceFeedback.damper = out.vibration;
    if (out.axisCount == 1) {
        g_forceFeedback.mode = kForceModePlain;
    } else if (out.axisCount == 2) {
        g_forceFeedback.mode = kForceModeCombined;
    }
}

// Both effects on the axis that the device's first actuator drives.
void CreateEffects(qvDevDevice* device) {
    const qvDevControl* actuator = device->Control(device->FindControlIndexByKind(QV_CTRL_ACTUATOR, 0));
    const qvDevControl* axis = actuator ? device->Control(actuator->dataOffset) : nullptr;
    const int32_t axisOffset = axis ? axis->dataOffset : 0;
    g_effects.device = device;
    g_effects.constant = device->CreateEffect(kInputEffectConstant, axisOffset);
    g_effects.damper = device->CreateEffect(kInputEffectDamper, axisOffset);
    g_effects.ready = true;
}

void Apply(InputEffect* effect, const InputEffectParams& params) {
    if (effect) {
        effect->SetParameters(params, !effect->IsPlaying());
    }
}

void UpdateEffects() {
    const GForceFeedback& values = g_forceFeedback;
    InputEffectParams damper;
    damper.positiveCoefficient = static_cast<int32_t>(values.damper * kInputEffectScale);
    damper.negativeCoefficient = damper.positiveCoefficient;
    damper.positiveSaturation = kInputEffectScale;
    damper.negativeSaturation = kInputEffectScale;
    damper.deadBand = 0;
    Apply(g_effects.damper, damper);
    if (values.mode == kForceModeNone) {
        return;
    }
    InputEffectParams constant;
    constant.magnitude = static_cast<int32_t>(values.force * kInputEffectScale);
    if (values.mode == kForceModeCombined) {
        const float side = kInputEffectScale * values.sideForce;
        const float force = kInputEffectScale * values.force;
        constant.magnitude = static_cast<int32_t>(std::sqrt(side * side + force * force));
    }
    Apply(g_effects.constant, constant);
}

}  // namespace

void GSDeviceForceFeedbackStep(int32_t vehicleKind) {
    GetForceFeedbackChannel().deviceBits = DeviceBits(vehicleKind);
    TakePublishedValues();
    qvDevDevice* device = SteeringDevice(vehicleKind);
    if (g_effects.ready && device != g_effects.device) {
        GSDeviceForceFeedbackRelease();
    }
    if (!device) {
        return;
    }
    if (!g_effects.ready) {
        CreateEffects(device);
    } else {
        UpdateEffects();
    }
}

void GSDeviceForceFeedbackRelease() {
    if (g_effects.ready && g_effects.device) {
        g_effects.device->ReleaseEffect(g_effects.constant);
        g_effects.device->ReleaseEffect(g_effects.damper);
    }
    g_effects = FeedbackEffects{};
}

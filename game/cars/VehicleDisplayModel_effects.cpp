// Effects of the display models: the instances they hold from the effect manager's pools, the
// exhaust dummies, the exhaust fumes of a running engine, and the tyre burn, tyre smoke and dust of
// the wheels, from what the physics read back for the car this frame.

#include <cmath>
#include <cstdio>

#include "cars/CarDisplayTuning.h"
#include "cars/CarHooks.h"
#include "cars/VehicleDisplayModel.h"
#include "frame/EffectManager.h"
#include "qvRender/qvRenderInstance.h"

namespace {

// Chooses each frame which pooled effects a car's wheels and exhausts should hold, acquires the
// missing ones, releases the rest and writes position, colour and shape into those held.
// UpdateWheelEffects leads: it drops everything when effects are disabled or the car is not
// simulated, otherwise it hands the wheels to UpdateOneWheel, which decides and then calls
// PlaceWheelEffects, and it ends with the exhausts unless the car is traffic. The pointers in
// wheelEffects and exhaustEffects carry the state between frames, null meaning nothing is held.
// BindExhaustDummies must have found a dummy before its exhaust can emit.
constexpr int32_t kExhaustType = 3;
enum WheelEffect : int32_t { kBurn = 0, kSmoke = 1, kDust = 2, kSecondDust = 3, kThirdDust = 4 };
// Indexed by WheelEffect, so the two orders must match. The jump from 2 to 4 leaves out type 3,
// which the exhausts use.
constexpr int32_t kWheelEffectTypes[kWheelEffectKinds] = {0, 1, 2, 4, 5};  // the manager's types
constexpr float kMsToKmh = 3.6f;
constexpr float kDustMinKmh = 10.8f;
constexpr float kDustMinSurfaceSpeed = 3.0000002f;
constexpr float kEffectLift = 0.2f;
constexpr float kMinShapeAngle = 0.00001f;
constexpr float kLightFloor = 0.5f;
constexpr float kLightCeiling = 0.75f;

// The dust curves: speed in km/h, value 1, value 2, tilt about X (radians); a speed of -1 ends them.
const DustCurveKey kDustCurve[] = {{0, 1, 0.1f, -1.0471976f}, {60, 1, 0.5f, 0}, {80, 1, 1.0f, 0}, {-1, 0, 0, 0}};
const DustCurveKey kSecondDustCurve[] = {{0, 1, 0.2f, -1.0471976f}, {80, 1, 0.5f, 0}, {120, 1, 1.0f, 0}, {-1, 0, 0, 0}};
const DustCurveKey kThirdDustCurve[] = {{0, 1, 0.1f, -1.0471976f}, {80, 1, 0.4f, 0}, {120, 1, 1.0f, 0}, {-1, 0, 0, 0}};

// The eight exhaust names' hashcodes: "EXH_FX0".."EXH_FX3", then "EXO_FX0".."EXO_FX3".
const uint64_t* ExhaustKeys() {
    // Built on the first call and kept. Entries i and kExhaustMax + i are the two names for one
    // exhaust, which is how BindExhaustDummies pairs them.
    static uint64_t keys[2 * kExhaustMax];
    static bool made = false;
    if (!made) {
        for (int32_t i = 0; i < kExhaustMax; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "EXH_FX%d", i);
            keys[i] = qvRenderHashName(name);
            std::snprintf(name, sizeof name, "EXO_FX%d", i);
            keys[kExhaustMax + i] = qvRenderHashName(name);
        }
        made = true;
    }
    return keys;
}

// Clears the caller's pointer through the reference, so a second release does nothing and a later
// Ensure knows it must acquire again.
void ReleaseHeld(EffectInstance*& held, int32_t code) {
    if (held) {
        EffectManager::ReleaseEffect(held, code);
        held = nullptr;
    }
}

// A held instance is kept, so an effect lasting several frames stays the same one. If the manager
// gives none, the place stays null and the next frame asks again.
void Ensure(EffectManager& manager, EffectInstance*& held, int32_t type) {
    if (!held) {
        held = manager.AcquireEffect(type, 0);
    }
}

// The matrix rotated about X by `angle` first: Rx(angle) x m.
void PreRotateX(qvMathMatrix& m, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Both rows are copied first because m[1] is overwritten before m[2] is computed from the old
    // values. The X axis and the translation stay as they are.
    const qvMathVec y = m[1];
    const qvMathVec z = m[2];
    m[1] = qvMathVec{c * y.x + s * z.x, c * y.y + s * z.y, c * y.z + s * z.z, c * y.w + s * z.w};
    m[2] = qvMathVec{-s * y.x + c * z.x, -s * y.y + c * z.y, -s * y.z + c * z.z, -s * y.w + c * z.w};
}

void SetColour(EffectInstance* e, const qvMathVec& c) {
    if (e) {
        e->colour[0] = c.x;
        e->colour[1] = c.y;
        e->colour[2] = c.z;
        e->colour[3] = c.w;
    }
}

}  // namespace

// Tilts the instance's matrix in place, so the caller must write a fresh matrix before each call
// or the tilt would add up from frame to frame.
void EvaluateDustCurve(const DustCurveKey* curve, EffectInstance& instance, float speed) {
    if (!curve || curve[0].speed < 0.0f) {
        return;
    }
    int32_t at = 0;
    // Stops at the last key not above the speed. On kDustCurve, 70 km/h stops at the key for 60,
    // and 100 km/h at the key for 80, because the end marker's negative speed halts the search.
    while (curve[at + 1].speed >= 0.0f && curve[at + 1].speed <= speed) {
        ++at;
    }
    const DustCurveKey& a = curve[at];
    DustCurveKey v = a;
    const DustCurveKey& b = curve[at + 1];
    // Past the last key its values are held. Between keys they are blended: 30 km/h on kDustCurve
    // gives t = 0.5, so value 2 is 0.3 and the tilt about -0.52. Requiring b.speed above a.speed
    // also rules out a division by zero.
    if (b.speed >= 0.0f && b.speed > a.speed) {
        const float t = (speed - a.speed) / (b.speed - a.speed);
        v.value1 = a.value1 + (b.value1 - a.value1) * t;
        v.value2 = a.value2 + (b.value2 - a.value2) * t;
        v.angle = a.angle + (b.angle - a.angle) * t;
    }
    instance.shape[0] = v.value1;
    instance.shape[1] = v.value2;
    if (std::fabs(v.angle) > kMinShapeAngle) {
        PreRotateX(instance.matrix, v.angle);
    }
}

const DustCurveKey* DustCurve(int32_t which) {
    switch (which) {
        case 0: return kDustCurve;
        case 1: return kSecondDustCurve;
        default: return kThirdDustCurve;
    }
}

void VehicleDisplayModel::BindExhaustDummies(qvRenderInstanceNode* root) {
    const uint64_t* keys = ExhaustKeys();
    const ModelBankSlot& body = banks[0];
    exhaustSetB = 0;
    // Yields null without a root or while the body bank's objects are not loaded, so binding in
    // that state clears the old dummies instead of leaving stale pointers.
    auto find = [&](uint64_t key) -> qvRenderInstanceNode* {
        if (!root || !body.objectsLoaded) {
            return nullptr;
        }
        const uint8_t* object = body.objects.FindEntry(body.objects.objects, key);
        return object ? qvRenderInstanceNode::FindByObject(root, object, nullptr) : nullptr;
    };
    for (int32_t i = 0; i < kExhaustMax; ++i) {
        exhaustDummies[i] = find(keys[i]);
        if (!exhaustDummies[i]) {
            exhaustDummies[i] = find(keys[kExhaustMax + i]);
            // Set as soon as one exhaust is found under its second name, and kept for the
            // remaining ones.
            exhaustSetB = exhaustDummies[i] ? 1 : exhaustSetB;
        }
    }
}

void VehicleDisplayModel::ReleaseModelEffects(bool immediate) {
    const int32_t code = immediate ? kEffectStopNow : kEffectStopFade;
    for (auto& wheel : wheelEffects) {
        for (EffectInstance*& held : wheel) {
            ReleaseHeld(held, code);
        }
    }
    for (EffectInstance*& held : exhaustEffects) {
        ReleaseHeld(held, code);
    }
}

void VehicleDisplayModel::UpdateWheelEffects(float) {
    EffectManager* manager = GetEffectManager();
    if (!manager || !owner) {
        return;
    }
    const CarDisplayTuning& tuning = GetCarDisplayTuning();
    // Switching effects off stops them at once, whereas a car leaving the simulation lets its own
    // fade out below.
    if (!tuning.enableFx) {
        ReleaseModelEffects(true);
        return;
    }
    const qvPhysCarRecord& phys = owner->phys;
    // Out of the simulation (no vehicle, keyframed, out of the world or frozen) the wheels tell nothing.
    if (!phys.physVehicle || phys.keyframed || !phys.inWorld || phys.frozen) {
        ReleaseModelEffects(false);
        return;
    }
    const float kmh = owner->motion.speed * kMsToKmh;
    const bool traffic = owner->driveMode == kCarDriveAiTraffic;
    const int32_t count = owner->wheelCount < kModelWheelMax ? owner->wheelCount : kModelWheelMax;
    for (int32_t i = 0; i < count; ++i) {
        // With four wheels, indices 0 and 1 count as front; with eight, 0 and 2. The division uses
        // the car's full wheel count, not the clamped one.
        UpdateOneWheel(*manager, i, i == 0 || i == owner->wheelCount / 4, traffic, kmh);
    }
    // Places beyond the current wheel count are emptied, so a model given a car with fewer wheels
    // keeps no effects from the previous one.
    for (int32_t i = count; i < kModelWheelMax; ++i) {
        for (EffectInstance*& held : wheelEffects[i]) {
            ReleaseHeld(held, kEffectStopFade);
        }
    }
    if (!traffic) {
        UpdateExhaustEffects(phys.engineRunning != 0, CarWorldOrigin());
    }
}

void VehicleDisplayModel::UpdateOneWheel(EffectManager& manager, int32_t i, bool front, bool traffic, float kmh) {
    const CarDisplayTuning& tuning = GetCarDisplayTuning();
    const qvPhysCarRecord& phys = owner->phys;
    EffectInstance** held = wheelEffects[i];
    const bool road = phys.wheelOnRoad[i] != 0;
    const bool loose = phys.wheelLoose[i] != 0;
    const int32_t ground = phys.wheelMaterial[i];
    bool burning = false;
    bool smoking = false;
    bool dusty = false;
    // Loose ground of material 0 is treated like road: it can give burn or smoke but no dust.
    if (road || (loose && ground == 0)) {
        if (!front && !traffic) {
            const bool spinning = std::fabs(phys.wheelAngularSpeed[i]) > tuning.smokeMinOmega ||
                                  std::fabs(phys.wheelLongitudinalSpeed[i]) > tuning.smokeMinSpeedLong;
            const bool slipping = std::fabs(phys.wheelSlipNorm[i][1]) > tuning.smokeMinSlipAngle ||
                                  std::fabs(phys.wheelSlipNorm[i][0]) > tuning.smokeMinSlipRatio;
            // Heat is tested first, so a hot tyre burns and does not smoke as well. Smoke needs
            // both motion and slip, each of which may be met by either of its two measures.
            if (phys.wheelTemperature[i] >= tuning.burnMinTemp) {
                Ensure(manager, held[kBurn], kWheelEffectTypes[kBurn]);
                burning = true;
            } else if (spinning && slipping) {
                Ensure(manager, held[kSmoke], kWheelEffectTypes[kSmoke]);
                smoking = true;
            }
        }
    } else if (loose && (ground == 1 || ground == 2) && !front) {
        const float surface = std::fabs(phys.wheelAngularSpeed[i]) * phys.wheelRadius[i];
        // Either the car moves or the wheel turns fast enough. A wheel of radius 0.35 turning at
        // 10 rad/s has a surface speed of 3.5 and raises dust even when the car stands still.
        if (kmh > kDustMinKmh || surface > kDustMinSurfaceSpeed) {
            Ensure(manager, held[kDust], kWheelEffectTypes[kDust]);
            if (ground == 2) {
                Ensure(manager, held[kSecondDust], kWheelEffectTypes[kSecondDust]);
            } else {
                // Only material 2 has the second layer, so it must be dropped here when the wheel
                // passes to material 1; dusty stays true and the release further down would not
                // reach it.
                ReleaseHeld(held[kSecondDust], kEffectStopFade);
            }
            Ensure(manager, held[kThirdDust], kWheelEffectTypes[kThirdDust]);
            dusty = true;
        }
    }
    // The flags record what this frame wants, and whatever is held without its flag fades out. A
    // wheel in the air sets none and so loses all its effects.
    if (!smoking) {
        ReleaseHeld(held[kSmoke], kEffectStopFade);
    }
    if (!burning) {
        ReleaseHeld(held[kBurn], kEffectStopFade);
    }
    if (!dusty) {
        for (int32_t k = kDust; k <= kThirdDust; ++k) {
            ReleaseHeld(held[k], kEffectStopFade);
        }
    }
    PlaceWheelEffects(i, kmh);
}

void VehicleDisplayModel::PlaceWheelEffects(int32_t i, float kmh) {
    // In world coordinates, as the exhausts' are: the car keeps its position relative to the world origin.
    qvMathMatrix m = *owner->GetWorldTransform();
    const qvMathVec& position = *owner->GetPosition();
    const qvMathVec& contact = owner->phys.wheelContactOffset[i];
    const qvMathVec origin = CarWorldOrigin();
    m[3] = qvMathVec{position.x + contact.x + origin.x, position.y + contact.y + kEffectLift + origin.y,
                     position.z + contact.z + origin.z, 1.0f};
    // The wheel's light, no darker than half grey for the dust; no lighter than three quarters for the
    // rubber's burn and smoke.
    qvMathVec a = owner->wheels[i].light;
    // The x component decides for the whole colour: a light with x of 0.3 becomes grey 0.5, while
    // one with x of 0.6 keeps its tint.
    if (a.x < kLightFloor) {
        a = qvMathVec{kLightFloor, kLightFloor, kLightFloor, 1.0f};
    }
    // Starts from the raised colour, so the burn and smoke get the lower limit too.
    qvMathVec b = a;
    if (b.x > kLightCeiling) {
        b = qvMathVec{kLightCeiling, kLightCeiling, kLightCeiling, 1.0f};
    }
    EffectInstance** held = wheelEffects[i];
    for (int32_t k = 0; k < kWheelEffectKinds; ++k) {
        if (held[k]) {
            held[k]->matrix = m;
        }
    }
    SetColour(held[kBurn], b);
    SetColour(held[kSmoke], b);
    for (int32_t k = kDust; k <= kThirdDust; ++k) {
        if (held[k]) {
            SetColour(held[k], a);
            // Must follow the matrix copy above, which resets the tilt. Each layer has its own
            // curve, chosen by its distance from kDust.
            EvaluateDustCurve(DustCurve(k - kDust), *held[k], kmh);
        }
    }
}

void VehicleDisplayModel::UpdateExhaustEffects(bool engineRunning, const qvMathVec& origin) {
    EffectManager* manager = GetEffectManager();
    if (!manager || !owner) {
        return;
    }
    if (!GetCarDisplayTuning().enableFx) {
        ReleaseModelEffects(true);
        return;
    }
    if (kind == kVehicleModelTraffic) {
        return;
    }
    if (!engineRunning) {
        for (EffectInstance*& held : exhaustEffects) {
            ReleaseHeld(held, kEffectStopFade);
        }
        return;
    }
    for (int32_t i = 0; i < kExhaustMax; ++i) {
        const qvRenderInstanceNode* dummy = exhaustDummies[i];
        if (!dummy || !dummy->instance) {
            continue;
        }
        EffectInstance*& held = exhaustEffects[i];
        // An instance whose type is no longer the exhaust's is given up and replaced in the same
        // pass.
        if (held && held->type != kExhaustType) {
            ReleaseHeld(held, kEffectStopFade);
        }
        if (!held) {
            held = manager->AcquireEffect(kExhaustType, 0);
        }
        if (held) {
            // Copied afresh each time before the origin is added, so the offset never accumulates.
            held->matrix = dummy->instance->matrix;
            held->matrix[3].x += origin.x;
            held->matrix[3].y += origin.y;
            held->matrix[3].z += origin.z;
        }
    }
}

// Effects of the display models: the instances they hold from the effect manager's pools, the
// exhaust dummies, and the exhaust fumes of a running engine.

#include <cstdio>

#include "cars/CarDisplayTuning.h"
#include "cars/VehicleDisplayModel.h"
#include "effects/GSParticles.h"
#include "qvRender/qvRenderInstance.h"

namespace {

constexpr int32_t kExhaustType = 3;

// The eight exhaust names' hashcodes: "EXH_FX0".."EXH_FX3", then "EXO_FX0".."EXO_FX3".
const uint64_t* ExhaustKeys() {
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

void ReleaseHeld(EffectInstance*& held, int32_t code) {
    if (held) {
        GSParticles::ReleaseEffect(held, code);
        held = nullptr;
    }
}

}  // namespace

void VehicleDisplayModel::BindExhaustDummies(qvRenderInstanceNode* root) {
    const uint64_t* keys = ExhaustKeys();
    const ModelBankSlot& body = banks[0];
    exhaustSetB = 0;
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

void VehicleDisplayModel::UpdateExhaustEffects(bool engineRunning, const qvMathVec& origin) {
    GSParticles* manager = GetEffectManager();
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
        if (held && held->type != kExhaustType) {
            ReleaseHeld(held, kEffectStopFade);
        }
        if (!held) {
            held = manager->AcquireEffect(kExhaustType, 0);
        }
        if (held) {
            held->matrix = dummy->instance->matrix;
            held->matrix[3].x += origin.x;
            held->matrix[3].y += origin.y;
            held->matrix[3].z += origin.z;
        }
    }
}

// The windscreen's dirt: one coefficient for every model, grown over time towards its maximum, given
// to the glass shaders as a global constant and to the interior glass as its Fresnel terms.

#include <cstring>

#include "cars/CarDisplayTuning.h"
#include "cars/VehicleDisplayModel.h"
#include "cars/VehicleMaterialTypes.h"
#include "qvRender/qvRenderConstantMapSet.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderShaderRegistry.h"

static_assert(kMaterialDirtyGlass == kRenderFamilyDirtyGlass, "the dirty glass draws with its family's shaders");

void DetailedDisplayModel::ResetGlassDirt() {
    CarDisplayTuning& t = GetCarDisplayTuning();
    t.glassDirt = t.glassDirtStart;
}

void DetailedDisplayModel::UpdateGlassDirt(float dt) {
    CarDisplayTuning& t = GetCarDisplayTuning();
    // No clamp: the last step may pass the maximum.
    if (t.glassDirtMax > t.glassDirt) {
        t.glassDirt += (t.glassDirtMax - t.glassDirtStart) / t.glassDirtTime * dt;
    }
    const float constant[4] = {t.glassDirt, t.glassDirt2, t.glassDirtAlpha, 0.0f};
    for (int32_t i = 0; i < 4; ++i) {
        t.glassDirtConstant[i] = t.glassDirtOn ? constant[i] : 0.0f;
    }
    qvRenderSetGlobalConstant(kConstGlassDirt, t.glassDirtConstant);
    if (!interiorGlass.Valid()) {
        return;
    }
    const qvRenderObject block = interiorGlass.GetObject(0);
    if (!block.Valid() || block.Family() != kMaterialDirtyGlass) {
        return;
    }
    if (uint8_t* data = block.ParameterByIdentifier(kParamFinish)) {
        const float fresnel[2] = {t.glassDirtFresnel, t.glassDirtFresnelPower};
        std::memcpy(data + 2 * sizeof(float), fresnel, sizeof fresnel);
    }
}

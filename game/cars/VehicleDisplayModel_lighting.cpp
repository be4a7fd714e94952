// The lighting items of the display models: six items of four lighting vectors in three groups (the
// body, the left wheels, the right wheels), filled from the weather's current lighting, and the
// wheel-side attenuation that darkens the wheels on the side turned away from the light.

#include <cmath>

#include "cars/CarDisplayTuning.h"
#include "cars/CarState.h"
#include "cars/VehicleDisplayModel.h"
#include "world/GSWeather.h"

namespace {

constexpr float kSideThreshold = 0.01f;
constexpr float kOverrideAttenuation = 4.0f;
constexpr float kSecondItemShare = 0.5f;

// A horizontal direction made unit; false when it has no horizontal length.
bool Horizontal(const qvMathVec& v, float& x, float& z) {
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    if (length <= 0.0f) {
        return false;
    }
    x = v.x / length;
    z = v.z / length;
    return true;
}

void CopyItem(qvMathVec (&to)[kLightingItemVectors], const qvMathVec (&from)[kLightingItemVectors]) {
    for (int32_t v = 0; v < kLightingItemVectors; ++v) {
        to[v] = from[v];
    }
}

// The second and third vectors' colour (not their fourth component) scaled.
void Attenuate(qvMathVec (&item)[kLightingItemVectors], float w) {
    for (int32_t v = 1; v <= 2; ++v) {
        item[v].x *= w;
        item[v].y *= w;
        item[v].z *= w;
    }
}

}  // namespace

void VehicleDisplayModel::SetLightingRecord(const qvMathVec (&record)[kLightingItemVectors]) {
    // Within an item: the record's second vector, its first, then its third and fourth.
    for (int32_t i = 0; i < 2; ++i) {
        lightingItems[i][0] = record[1];
        lightingItems[i][1] = record[0];
        lightingItems[i][2] = record[2];
        lightingItems[i][3] = record[3];
    }
}

void VehicleDisplayModel::InitLightingItems() {
    GSWeather& weather = GetWeatherService();
    if (!weather.IsLightingUpToDate() && weather.GetConfig(0)) {  // a weather without configurations has none
        weather.UpdateLighting();
    }
    const WeatherConfig& blend = weather.GetLightingBlend();
    const qvMathVec record[kLightingItemVectors] = {blend.sunAmbientColor, blend.globalAmbientColor,
                                                    blend.sunDiffuseColor, blend.sunSpecularColor};
    SetLightingRecord(record);
    // The wheel groups start from the body's lighting: group 2 holds items 2 and 3, group 3 items 4 and 5.
    CopyItem(lightingItems[3], lightingItems[0]);
    CopyItem(lightingItems[2], lightingItems[1]);
    CopyItem(lightingItems[5], lightingItems[0]);
    CopyItem(lightingItems[4], lightingItems[1]);
    lum = 1.0f;
    env = 0.1f;
}

void VehicleDisplayModel::AttenuateSideLighting() {
    CopyItem(lightingItems[3], lightingItems[0]);
    CopyItem(lightingItems[5], lightingItems[0]);
    CopyItem(lightingItems[2], lightingItems[1]);
    CopyItem(lightingItems[4], lightingItems[1]);
    const CarDisplayTuning& tuning = GetCarDisplayTuning();
    if (!tuning.wheelAttenuation || !owner) {
        return;
    }
    float sx = 0.0f, sz = 0.0f, xx = 0.0f, xz = 0.0f;
    if (!Horizontal(GetWeatherService().GetLightingBlend().sunDirection, sx, sz) ||
        !Horizontal(owner->GetWorldTransform()->row[0], xx, xz)) {
        return;
    }
    float m = xx * sx + xz * sz;
    int32_t first = 0;
    int32_t second = 0;
    if (m < -kSideThreshold) {
        first = 5;
        second = 4;
        m = -m;
    } else if (m > kSideThreshold) {
        first = 3;
        second = 2;
    } else {
        return;
    }
    float t = tuning.minWheelAttenuation;
    if (owner->lightingOverride) {
        t *= kOverrideAttenuation;
    }
    const float w = t + (1.0f - t) * (1.0f - m);
    Attenuate(lightingItems[first], w);
    Attenuate(lightingItems[second], w * kSecondItemShare);
}

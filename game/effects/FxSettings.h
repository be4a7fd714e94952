#pragma once
// Settings of the world's render effects: ocean shading, the reflection pass's background and the
// HDR tone mapping with its glow. Process-wide records that the effect scripts write and the
// renderers read when they draw; nothing is recomputed when a value changes.

#include <cstdint>

constexpr int32_t kHdriGameModeCount = 31;  // one HDR switch per game-mode id 0 to 30

struct OceanFxSettings {
    float reflectionBlurriness = 0.25f;
    float specularPower = 64.0f;
    float blurrinessAttenuation = 0.01f;
    float fresnelAttenuation = 0.001f;
    float reserved0 = 0.001f;
    float normalMapLowRes = 0.001f;
    float normalMapHighRes = 0.01f;
    float reserved1[2] = {1.0f, 1.0f};
    float normalMapScaler = 0.1f;
    float reflectionColor[4] = {0.25f, 0.25f, 0.8f, 1.0f};
    float fresnel[2] = {0.1f, 2.0f};
};

struct HdriSettings {
    uint8_t doAdaptation = 1;
    float minAvgLum = 0.0f;
    float maxAvgLum = 10000.0f;
    float adaptationTime = 2.5f;
    float middleGray = 0.3f;
    float contrast = 1.0f;
    float saturation = 1.0f;
    float glowModulation = 1.0f;
    float starModulation = 1.0f;
    float glowBrightThresh = 0.6f;
    float starBrightThresh = 1.5f;
    int32_t glowBlurPassCount = 2;
    float glowBlurKernelSize = 1.0f;
    uint8_t gameMode[kHdriGameModeCount] = {};  // HDR on in the game mode of that id
};

// The reflection pass's background: bytes red, green, blue, alpha from the lowest.
constexpr uint32_t kReflectionDefaultBackground = 0xFFFFFFFFu;

inline OceanFxSettings g_oceanFxSettings;
inline HdriSettings g_hdriSettings;
inline uint32_t g_reflectionBackgroundColor = kReflectionDefaultBackground;

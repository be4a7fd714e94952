#pragma once
// The global tuning values the display models read, with their defaults: level of detail, lighting
// at the car's position, flares, satin, glass dirt, wheel effects and the rider's helmet offset. The
// car display service copies the weather's car factors into the lighting values each frame.

#include <cstdint>

struct CarDisplayTuning {
    float lodFactor = 1.0f;          // "LOD FACTOR"
    float globalFactor = 100.0f;     // "GLOBAL FACTOR"
    float globalEnv = 0.7f;          // "GLOBAL ENV", also "Global env"
    float lumMin = 0.0f;             // "LUM MIN"
    float lumMax = 1.0f;             // "LUM MAX"
    float ambientFactor = 0.5f;      // "AMBIANT FACTOR"
    float diffuseFactor = 1.0f;      // "DIFFUSE FACTOR"
    float specularFactor = 0.7f;     // "SPECULAR FACTOR"
    float reflectionFactor = 0.0f;   // "REFLECTION FACTOR"
    float smooth = 0.8f;             // "Smooth"
    bool wheelAttenuation = true;    // "WHEEL ATT."
    float minWheelAttenuation = 0.2f;  // "MIN WHEEL ATT."
    float flareScaleStart = 20.0f;   // "FLARE SCALE START [METERS]"
    float flareScaleLength = 25.0f;  // "FLARE SCALE LENGTH [METERS]"
    float flareScaleRatio = 3.0f;    // "FLARE SCALE RATIO [METERS]"
    float flareZBiasRatio = 0.004f;  // "FLARE ZBIAS RATIO"
    float satinNoiseScale = 0.8f;    // "NOISE SCALE FOR SATIN"
    float satinNoiseRate = 2.0f;     // "NOISE RATE FOR SATIN"
    float satinNoiseRate2 = 0.4f;
    float satinSpecularExp = 5.0f;   // "SPECULAR EXP FOR SATIN"
    float glassDirtStart = 0.1f;     // "GLASS DIRT COEFF START"
    float glassDirtMax = 0.8f;       // "GLASS DIRT COEFF MAX"
    float glassDirtTime = 600.0f;    // "GLASS DIRT COEFF TIME"
    float glassDirtAlpha = 0.8f;     // "GLASS DIRT ALPHA COEFF"
    float glassDirtFresnel = 0.0f;   // "GLASS DIRT FRESNEL COEFF"
    float glassDirtFresnelPower = 3.0f;  // "GLASS DIRT FRESNEL POWER"
    float glassDirt = 1.0f;          // the windscreen's dirt coefficient, grown by the followed car
    float glassDirt2 = 0.0f;         // the second dirt value
    bool glassDirtOn = true;         // the showroom turns the dirt off and on
    float glassDirtConstant[4] = {};  // (dirt, second value, alpha, 0) for the glass shaders
    bool enableFx = true;            // "Enable FX"
    float burnMinTemp = 0.02f;       // "Burn Min Temp."
    float smokeMinOmega = 5.0f;      // "Smoke Min Omega"
    float smokeMinSpeedLong = 5.0f;  // "Smoke Min Speed Longitudinal"
    float smokeMinSlipAngle = 0.7f;  // "Smoke Min Slip Angle"
    float smokeMinSlipRatio = 3.5f;  // "Smoke Min Slip Ratio"
    float helmetOffset[3] = {0.0f, 0.0f, -0.07625f};  // "X Offset", "Y Offset", "Z Offset"
};

CarDisplayTuning& GetCarDisplayTuning();
void ResetCarDisplayTuning();

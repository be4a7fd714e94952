#pragma once
// The wind factors that the renderers of the world keep and the weather's wind page tunes: the cloud
// renderer's, the vegetation's, the grass's and the electrical network's. Each group counts only
// while its renderer exists; the renderers raise their flag when they are built and lower it when
// they go. The vegetation's sway amplitude also feeds the weather's vegetation sway.

struct WeatherTuningTargets {
    bool cloudsExist = false;
    bool cloudSpeedExists = false;  // the cloud renderer's second object
    bool vegetationExists = false;
    bool grassExists = false;
    bool wiresExist = false;        // the electrical network

    float cloudFactor = 0.0f;
    float cloudWindSpeedLimit = 0.0f;
    float cloudSpeedFactor = 0.0f;
    float vegetationFactor = 0.0f;
    float vegetationPeriod = 0.0f;
    float treeWindSpeedLimit = 0.0f;
    float vegetationUvaFactor = 0.0f;
    float vegetationWindSpeedLimit = 0.0f;
    float grassWindFactor = 0.0f;
    float grassWindSpeedLimit = 0.0f;
    float smallWireFactor = 0.0f;
    float bigWireFactor = 0.0f;
    float wireWindSpeedLimit = 0.0f;
    float vegetationSwayAmplitude = 0.0f;
};

inline WeatherTuningTargets g_weatherTuningTargets;

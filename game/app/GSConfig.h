#pragma once
// "Service : Config": runs the configuration scripts at their fixed points of start-up and keeps
// the settings that no other component owns.

#include <cstdint>

#include "frame/GService.h"

// The settings record: only the settings no other component owns live here.
struct GSConfigSettings {
    bool playLogoVideos = false;    // play the two logo videos before the login mode
    bool fixedTime = false;         // every frame lasts vblCount × framePeriod seconds
    int32_t vblCount = 1;
    float framePeriod = 1.0f / 60.0f;
    bool windowed = false;
    bool vblWait = true;
};

class GSConfig : public GService {
public:
    const char* GetName() override { return "Service : Config"; }
    bool Init(GApplication* app) override;  // runs the system script

    // Runners called by the application at their fixed points of start-up.
    void RunGameScripts();                  // audio, game, physics, device profile 1, extra devices, replay
    void RunEffectScripts();                // HDRIConf, Weather, Weather_HDRI, WeatherDesc, FX
    void RunRadioScript();
    void RunLeaderboardScript();

    GSConfigSettings settings;
};

GSConfig& GetConfig();

#pragma once
// "GSWeather": weather, time of day and their descriptions.
// Placeholder: every service operation is the base one until its subsystem is built.

#include "frame/GService.h"

class GSWeather : public GService {
public:
    const char* GetName() override { return "GSWeather"; }
};

inline GSWeather& GetWeatherService() {
    static GSWeather service;
    return service;
}

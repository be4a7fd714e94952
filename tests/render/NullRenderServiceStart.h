#pragma once
// The game's own render service (GetRenderService) started on the recording null device in a window,
// with the null device's record and the weather cleared first; Stop ends the service and puts its video
// settings and the weather back.

#include "gfx/GfxDeviceNull.h"
#include "render/GSRender.h"
#include "world/GSWeather.h"

class NullRenderServiceStart {
public:
    [[nodiscard]] bool Start() {
        GfxNullResetState();
        GetWeatherService().Reset();
        GSRender& render = GetRenderService();
        savedVideo = render.video;
        render.video.backend = kGfxBackendNull;
        render.video.windowed = true;
        return render.Init(nullptr);
    }

    void Stop() {
        GetRenderService().Term();
        GetRenderService().video = savedVideo;
        GetWeatherService().Reset();
    }

private:
    GSRenderVideoSettings savedVideo;
};

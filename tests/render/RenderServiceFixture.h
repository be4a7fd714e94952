#pragma once
// A render service of its own for each test, on the recording null device in a window, with the
// renderer's library, device settings, graphics options and weather put back before and after.

#include <gtest/gtest.h>

#include <memory>

#include "gfx/GfxDeviceNull.h"
#include "frame/GraphicsOptions.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderDeviceSettings.h"
#include "qvRender/qvRenderer.h"
#include "render/GSRender.h"
#include "world/GSWeather.h"

class RenderServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        GfxNullResetState();
        ResetShared();
        render = std::make_unique<GSRender>();
        render->video.backend = kGfxBackendNull;
        render->video.windowed = true;
    }

    void TearDown() override {
        if (started) {
            render->Term();
        }
        render.reset();
        ResetShared();
        qvRenderGetRenderer().ops = qvRenderDeviceOps{};
    }

    std::unique_ptr<GSRender> render;
    bool started = false;

    static void ResetShared() {
        qvRenderGetLibrary().config = qvRenderConfig{};
        qvRenderGetLibrary().state = QV_RENDER_READY;
        qvRenderGetDeviceSettings() = qvRenderDeviceSettings{};
        GetGraphicsOptions() = GraphicsOptions{};
        GetWeatherService().Reset();
    }
};

#pragma once
// The default graphics adapter as the start-up check sees it: whether a graphics object can be made,
// its shader model, the current display mode and the display modes of the 32-bit XRGB format.

#include <cstddef>
#include <cstdint>
#include <vector>

struct GfxDisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;  // Hz; 0 when the system does not say
};

class GfxAdapter {
public:
    virtual ~GfxAdapter() = default;
    // Makes the graphics object; every query below needs it. False when there is no graphics system.
    virtual bool Create() = 0;
    virtual void Release() = 0;
    virtual void GetShaderVersions(int32_t* vertexMajor, int32_t* pixelMajor) = 0;
    virtual bool GetCurrentDisplayMode(GfxDisplayMode* mode) = 0;
    // The modes of format X8R8G8B8, in the system's enumeration order.
    virtual int32_t GetDisplayModeCount() = 0;
    virtual bool GetDisplayMode(int32_t index, GfxDisplayMode* mode) = 0;
};

// The system's adapter (SDL): shader model 3 where an OpenGL 3.3 core context can be made, else 2.
GfxAdapter& GfxGetSystemAdapter();

// An adapter whose answers the test sets.
class GfxAdapterFake : public GfxAdapter {
public:
    bool Create() override;
    void Release() override;
    void GetShaderVersions(int32_t* vertexMajor, int32_t* pixelMajor) override;
    bool GetCurrentDisplayMode(GfxDisplayMode* mode) override;
    int32_t GetDisplayModeCount() override;
    bool GetDisplayMode(int32_t index, GfxDisplayMode* mode) override;

    bool canCreate = true;
    int32_t vertexShaderMajor = 3;
    int32_t pixelShaderMajor = 3;
    GfxDisplayMode currentMode{1024, 768, 60};
    std::vector<GfxDisplayMode> modes;
    int32_t liveObjects = 0;  // Create calls that succeeded minus Release calls
};

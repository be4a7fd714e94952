#pragma once
// The sea's clip plane on the map: while the map camera is low over the sea, what lies under the sea
// surface (the sea bed, seen through the fading sea) is not drawn. A hook of the render lists: before
// the lists of a scene drawn through the main scene's camera and projection it gives the device the
// plane (in their clip space) and switches it on, after them it switches it off. The map's manager sets the plane and whether
// it shows each frame, under the render-list mutex.

#include <cstdint>

#include "qvRender/qvRenderHook.h"

class qvRenderScene;

class MapSeaClip : public qvRenderHook {
public:
    ~MapSeaClip() override;
    // The lists take the hook; false when another hook holds them.
    bool Install();
    // The lists forget it when it is still theirs.
    void Remove();
    // Under the render-list mutex.
    void Set(const float clipPlane[4], bool shown);

    bool Call(int32_t context) override;
    bool Second(int32_t context) override;

    float plane[4] = {};
    bool enabled = false;
    bool applied = false;  // the device clips the lists being drawn
    // The scene whose camera's and projection's scenes are clipped (the main scene when null).
    const qvRenderScene* scene = nullptr;
};

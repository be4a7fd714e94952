#pragma once
// The HUD minimap's view as the shared render resources fill it: the four render targets it draws into
// (the first the "HUDMAP" target while that resource is loaded) and whether the HUD shows the minimap.

#include <cstdint>

class qvRenderTarget;

constexpr int32_t kHudMinimapTargetSlots = 4;

struct HudMinimapView {
    qvRenderTarget* targets[kHudMinimapTargetSlots] = {};
    bool active = false;  // set by the HUD while the minimap is shown

    void ClearTargets() {
        for (qvRenderTarget*& target : targets) {
            target = nullptr;
        }
    }
};

// The one view of the game.
inline HudMinimapView& GetHudMinimapView() {
    static HudMinimapView view;
    return view;
}

#pragma once
// What the world's drawn objects hand to the effects that sit above the world: shadow casters and the
// reflected scene's instances. The effects install the hooks (InstallWorldEffectHooks); a hook that is
// not set hands nothing on.

class qvRenderInstance;

struct WorldEffectHooks {
    // Adds the instance to this frame's shadow casters with its weight.
    void (*addShadowCaster)(qvRenderInstance* instance, float weight) = nullptr;
    // Adds the instance to the reflected scene, when one is drawn.
    void (*addReflected)(qvRenderInstance* instance) = nullptr;
};

void SetWorldEffectHooks(const WorldEffectHooks& hooks);
const WorldEffectHooks& GetWorldEffectHooks();

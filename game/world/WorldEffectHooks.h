#pragma once
// What the world hands to the effects that sit above it: its drawn objects' shadow casters and reflected
// instances, the weather tuning page's colour of the sky's 3-D clouds, and each sector's model as it is
// installed, for the sea to take over its water materials. The effects install the hooks
// (InstallWorldEffectHooks); a hook that is not set hands nothing on.

class qvRenderInstance;
class qvRenderMaterialBank;
class qvRenderObjectBank;

struct WorldEffectHooks {
    // Adds the instance to this frame's shadow casters with its weight.
    void (*addShadowCaster)(qvRenderInstance* instance, float weight) = nullptr;
    // Adds the instance to the reflected scene, when one is drawn.
    void (*addReflected)(qvRenderInstance* instance) = nullptr;
    // Gives the colour to every 3-D cloud of the current background's current period set.
    void (*setSkyObjectColour)(const float rgb[3]) = nullptr;
    // A sector's model and its material image, just installed (on the loading worker, before anything of
    // it is drawn): the sea's wave, lake, shore and foam materials are bound into it.
    void (*bindWaterMaterials)(qvRenderObjectBank& model, const qvRenderMaterialBank& materials) = nullptr;
};

void SetWorldEffectHooks(const WorldEffectHooks& hooks);
const WorldEffectHooks& GetWorldEffectHooks();

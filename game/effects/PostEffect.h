#pragma once
// A post effect of GSPostFX: a small graph of the renderer's effect nodes whose last node, the main
// pass, stands in the renderer's scene list; its enabled byte is the effect's on/off state. The index
// is the effect's identity everywhere (the service's table, the debug pages, every caller).

#include <cstdint>

#include "qvRender/qvRenderEffect.h"

class qvRenderTarget;

enum PostEffectIndex : int32_t {
    kPfxRadialBlur = 0,
    kPfxFakeDof = 1,
    kPfxGlowPause = 2,
    kPfxHdri = 3,
    kPfxDesaturate = 4,
    kPfxCockpitRadialBlur = 5,
    kPostEffectCount = 6,
};

constexpr int32_t kPostEffectNameSize = 16;  // 15 characters and the terminating zero

class CPostEffect {
public:
    virtual ~CPostEffect() = default;
    // Makes the passes and targets; false when one cannot be made.
    virtual bool Init() = 0;
    // Each frame while the main pass is on.
    virtual void Update() {}
    // Deletes the passes and gives back the targets.
    virtual void Release() = 0;
    // Rebuilds what depends on the screen after a video-mode change.
    virtual bool OnRenderSettingsChanged() { return true; }
    virtual qvRenderEffect* GetMainPass() = 0;

    bool IsOn() { return GetMainPass() && GetMainPass()->enabled != 0; }

    int32_t index = -1;
    char name[kPostEffectNameSize] = {};
};

// The colour target the render service's frame pass draws into (null before its targets exist).
qvRenderTarget* PostFxSceneTarget(int32_t renderPass);

// False (logged) when the node or its pass could not be had.
bool PostFxCheckPass(qvRenderEffect* node, const char* owner);
// A node of class T into `node`; false (logged) when it or its pass cannot be had.
template <class T>
bool PostFxMakePass(qvRenderEffect*& node, const char* owner) {
    T* made = new T;
    node = made;
    return PostFxCheckPass(node, owner);
}
// Deletes the node (out of the scene list first) and clears the pointer; nothing for null.
void PostFxDeletePass(qvRenderEffect*& node);
// Sets or clears the resolve bit of the node's flag word.
void PostFxSetResolve(qvRenderEffect* node, bool on);

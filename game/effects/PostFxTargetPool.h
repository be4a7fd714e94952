#pragma once
// The post effects' shared render targets: a fixed pool of holders, each a texture with its render
// target, a reference count and a shareable flag. A request names the target's size, format, surface
// option and name; an equal shareable target already made is handed out again (its count goes up),
// otherwise a new one is made and cleared to opaque mid grey. The last release destroys the target.

#include <cstdint>

#include "qvRender/qvRenderHash.h"
#include "render/qvRenderHelper.h"

constexpr int32_t kPostFxTargetHolders = 32;  // every target the six effects hold at once, with room
constexpr uint8_t kPostFxTargetClearGrey = 127;

// A request (the descriptor cleared for use has the unset format and every other field 0).
struct CPostFxTargetDesc {
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 74;  // kRenderTargetFormatUnset
    int32_t surfaceOption = 0;  // the multisample option of the target; 0 makes a plain texture target
    int32_t usage = 0;          // extra texture usage bits (the render-target bit is added)
    int32_t creationFlags = 0;
    const char* name = nullptr;
    int32_t variant = 0;  // bit 0: the substitute of the symbolic HDR format
    bool shareable = false;
};

class CPostFxTarget : public qvRenderHelperRenderTarget {
public:
    int32_t refCount = 0;
    bool shareable = true;
    hashcode nameHash = 0;
    int32_t surfaceOption = 0;
    CPostFxTarget* prev = nullptr;  // the pool's list of targets in use
    CPostFxTarget* next = nullptr;
};

class CPostFxTargetPool {
public:
    CPostFxTargetPool();

    // The first shareable target in use of the same width, height, format and surface option (and,
    // unless anyName, the same name) with its count raised; else a new one. Null when the target
    // cannot be made or every holder is taken (logged).
    CPostFxTarget* Acquire(const CPostFxTargetDesc& desc, bool anyName);
    // One reference less; the last destroys the target. Nothing for null.
    void Release(CPostFxTarget* holder);
    // Every target in use is destroyed, whatever its count.
    void ReleaseAll();

    int32_t InUse() const { return kPostFxTargetHolders - freeCount; }
    const CPostFxTarget* First() const { return head; }

private:
    bool Matches(const CPostFxTarget& holder, const CPostFxTargetDesc& desc, hashcode hash, bool anyName) const;
    void Destroy(CPostFxTarget* holder);

    CPostFxTarget holders[kPostFxTargetHolders];
    CPostFxTarget* freeStack[kPostFxTargetHolders] = {};
    int32_t freeCount = 0;
    CPostFxTarget* head = nullptr;
    CPostFxTarget* tail = nullptr;
};

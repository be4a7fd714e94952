#pragma once
// Render targets: images the device draws into. A target is the back buffer, an off-screen surface of a
// fixed or a screen-relative size, a texture's first level (so that the result can be sampled), or an
// alias of another target's surfaces. Game code and effect graphs hold targets through their handle
// (the record's address); scenes name up to four. Every target is in one list so that all of them give
// up their device surfaces before a device reset and take them back after it (qvRenderTargetReleaseAll,
// qvRenderTargetRecreateAll), back buffers first, aliases last.

#include <cstdint>

#include "gfx/GfxDevice.h"

class qvRenderTexture;

// Creation flags.
constexpr uint32_t kRenderTargetNoDepth = 0x1;
constexpr uint32_t kRenderTargetRelative = 0x10;    // the sizes given are f32 factors of the back buffer's
constexpr uint32_t kRenderTargetSharedDepth = 0x20; // uses the renderer's common depth surface
constexpr uint32_t kRenderTargetOwnColour = 0x8;    // an alias with a colour surface of its own, over the source's
                                                    // depth, made when the alias is first bound or filled
// State flags derived from them.
constexpr uint32_t kRenderTargetStateNoDepth = 4;
constexpr uint32_t kRenderTargetStateBackBuffer = 8;
constexpr uint32_t kRenderTargetStateRelative = 16;
constexpr uint32_t kRenderTargetStateSharedDepth = 32;

constexpr int32_t kRenderTargetFormatUnset = 74;    // the engine's "no format"
constexpr int32_t kRenderTargetMultisampleUnset = 3;
constexpr int32_t kRenderTargetMultisamples = 3;    // indices 0 none, 1 two samples, 2 four samples
constexpr int32_t kRenderTargetFallbackFormat = 2;  // X8R8G8B8, when the device refuses the format asked
constexpr uint32_t kRenderTargetRenderState = 161;  // the multisample state written at every bind


// A target's description for qvRenderTarget::CreateFromDescription.
struct qvRenderTargetDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t format = 1;
    int32_t multisample = 0;
};

class qvRenderTarget {
public:
    // The handle operations. Each answers null (nothing allocated, logged) for refused arguments or
    // when the device side fails. With kRenderTargetRelative the two size words are f32 factors
    // (CreateRelative takes them as floats) and must be above 0; otherwise they are pixels, above 0.
    static qvRenderTarget* Create(uint32_t width, uint32_t height, int32_t format, int32_t multisample,
                                  uint32_t flags);
    static qvRenderTarget* CreateRelative(float scaleX, float scaleY, int32_t format, int32_t multisample,
                                          uint32_t flags);
    static qvRenderTarget* CreateFor(const void* owner, uint32_t width, uint32_t height, int32_t format,
                                     int32_t multisample, uint32_t flags);
    static qvRenderTarget* CreateFromDescription(const qvRenderTargetDesc* description, uint32_t flags);
    // Only a texture made as a render target (its "BMAP" flag 0x200) with a device texture.
    static qvRenderTarget* CreateFromTexture(qvRenderTexture* texture, uint32_t flags);
    static qvRenderTarget* CreateFromTextureFor(const void* owner, qvRenderTexture* texture, uint32_t flags);
    static qvRenderTarget* CreateAliasOf(qvRenderTarget* source, uint32_t flags);
    // Releases the surfaces, leaves the list, frees the record. Nothing for null.
    static void Delete(qvRenderTarget* target);

    static uint32_t GetWidth(const qvRenderTarget* target) { return target ? target->width : 0; }
    static uint32_t GetHeight(const qvRenderTarget* target) { return target ? target->height : 0; }
    static int32_t GetFormat(const qvRenderTarget* target) { return target ? target->format : kRenderTargetFormatUnset; }
    static int32_t GetMultisample(const qvRenderTarget* target) { return target ? target->multisample : 0; }
    static qvRenderTexture* GetTexture(const qvRenderTarget* target) { return target ? target->attached : nullptr; }
    // A render-target texture is attached; null detaches; false for any other texture.
    static bool AttachTexture(qvRenderTarget* target, qvRenderTexture* texture);

    // The record's own operations, as the device side runs them.
    qvRenderTarget();   // zero size, unset format and multisample, entered at the head of the list
    ~qvRenderTarget();  // leaves the list and the state cache's bindings
    qvRenderTarget(const qvRenderTarget&) = delete;
    qvRenderTarget& operator=(const qvRenderTarget&) = delete;

    // A colour surface (and a depth surface unless kRenderTargetNoDepth), falling back to no
    // multisampling or to kRenderTargetFallbackFormat where the device asks it.
    bool InitFromData(uint32_t widthOrScale, uint32_t heightOrScale, int32_t format, int32_t multisample,
                      uint32_t flags);
    bool InitFromTexture(qvRenderTexture* texture, uint32_t flags);
    bool InitAlias(qvRenderTarget* source, uint32_t flags);
    bool InitForBackBuffer();
    void ReleaseSurfaces();
    bool Recreate();
    // Binds the colour surface at `index` (and the depth surface at index 0), then the viewport of the
    // whole target and the multisample state. Calls the device only for surfaces not already bound.
    void Bind(int32_t index);
    // Fills a rectangle (null: all) of the attached texture's first level and of the target's own surface.
    void Fill(const uint8_t colour[4], const GfxRect* rect);
    // Copies the colour surface into the attached texture's level, when that is another surface.
    void ResolveToTexture(int32_t level);
    // Draws the source texture, bound on stage 0 by the caller, over the whole bound target with the
    // screen quad's copy. Nothing when the target draws straight into the source's first level, which
    // then holds the picture already (and a copy would read what it writes). False when nothing was drawn.
    bool CopySource();
    // Draws the attached texture over the bound target with the screen quad, point sampled and clamped,
    // without clearing or depth test; stage 0's four sampler values are put back afterwards. False
    // without an attached texture or when nothing was drawn.
    bool DrawToScreen();

    uint32_t width = 0;
    uint32_t height = 0;
    float scaleX = -1.0f;
    float scaleY = -1.0f;
    int32_t format = kRenderTargetFormatUnset;
    int32_t multisample = kRenderTargetMultisampleUnset;
    qvRenderTarget* source = nullptr;
    qvRenderTexture* sourceTexture = nullptr;
    qvRenderTexture* attached = nullptr;
    int32_t boundIndex = -1;
    uint32_t creationFlags = 0;
    uint32_t stateFlags = 0;
    uint8_t created = 0;
    uint8_t ownsDepth = 0;
    GfxSurface colour;
    GfxSurface depth;
    qvRenderTarget* next = nullptr;

private:
    bool MakeDepth(int32_t samples);
    // An alias's own colour surface, made on first need; true when the target has a colour surface.
    bool MakeOwnColour();
    bool ownsColour = false;  // the colour surface was made for this record (not shared, not the device's)
    bool colourRefused = false;  // the device refused the alias's own colour surface since its last making
};

// Every target's surfaces go (before a device reset) and come back (after it); true when all came back.
void qvRenderTargetReleaseAll();
bool qvRenderTargetRecreateAll();
// The list of targets and its count; the back buffer's target made with the device.
qvRenderTarget* qvRenderTargetFirst();
int32_t qvRenderTargetCount();
qvRenderTarget* qvRenderGetDefaultTarget();
bool qvRenderMakeDefaultTarget();  // with the device; false when its surfaces cannot be had
void qvRenderDeleteDefaultTarget();

// The common depth surface that targets made with kRenderTargetSharedDepth use: when the configuration
// asks for one, a D24S8 surface of the largest surface's size (the screen's when not given), made at
// every device reset and released at every loss; otherwise the back buffer's.
GfxSurface qvRenderTargetCommonDepth();
bool qvRenderCommonDepthCreate();  // false (logged) when the device refuses it
void qvRenderCommonDepthRelease();
// The surfaces bound at each index and the depth surface, as Bind keeps them; forgotten at a reset.
void qvRenderTargetForgetBindings();

#pragma once
// The typed render resources' common parts: the resource base (a Load, an Unload and the loaded flag
// of the last Load), the render-settings listener node that the render service calls after a video-mode
// change, and the dependants lists a resource runs once it rebuilt what its dependants hold.

#include <cstdint>

#include "qvRender/qvRenderHook.h"

class CTypedResource {
public:
    virtual ~CTypedResource() = default;
    virtual bool Load() = 0;
    virtual void Unload() = 0;

    bool loaded = false;  // the result of the last Load
};

// A node of a listener list: the render service's video-mode hooks, or a resource's dependants list.
// The list walk stops at the first node answering false.
class CRenderSettingsListener : public qvRenderHook {
public:
    virtual bool OnRenderSettingsChanged(int32_t context) = 0;
    bool Call(int32_t context) override { return OnRenderSettingsChanged(context); }
};

// The dependants of a resource: a context value handed to every node, and the nodes in the order they
// were added. A node is listed once; removing one not listed does nothing.
class CResourceListenerList {
public:
    explicit CResourceListenerList(int32_t context) { list.context = context; }
    void Add(CRenderSettingsListener* node);
    void Remove(CRenderSettingsListener* node);
    bool Contains(const CRenderSettingsListener* node) const;
    // Each node with the context until one answers false; false then, else true.
    bool Run();
    int32_t Context() const { return list.context; }

private:
    qvRenderHookList list;
};

// The engine's texture formats the resources' targets use.
constexpr int32_t kResourceFormatX8R8G8B8 = 2;
constexpr int32_t kResourceFormatA8R8G8B8 = 3;
constexpr int32_t kResourceFormatG16R16 = 9;
constexpr int32_t kResourceFormatA16B16G16R16F = 19;
constexpr int32_t kResourceFormatR32F = 20;
constexpr int32_t kResourceFormatReportedHdr = 56;
constexpr int32_t kResourceFormatReportedTwoChannel = 57;

// The shared targets' format for an HDR mode: floating point in mode 1, else X8R8G8B8.
constexpr int32_t ResourceTargetFormat(int32_t hdrMode) {
    return hdrMode == 1 ? kResourceFormatA16B16G16R16F : kResourceFormatX8R8G8B8;
}
// A format a target reports, as a texture takes it: 56 reads as 19, 57 as 9, any other as it is.
constexpr int32_t ResourceTextureFormatOf(int32_t reported) {
    return reported == kResourceFormatReportedHdr          ? kResourceFormatA16B16G16R16F
           : reported == kResourceFormatReportedTwoChannel ? kResourceFormatG16R16
                                                           : reported;
}

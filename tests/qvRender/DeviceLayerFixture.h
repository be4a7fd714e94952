#pragma once
// A render library on the null device with the device layer installed (state cache, textures, shader
// registry), every table of the layer back to its start.

#include <vector>

#include "RenderNullFixture.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderLifecycle.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderTextureCache.h"

class DeviceLayerTest : public RenderNullTest {
protected:
    void SetUp() override {
        RenderNullTest::SetUp();
        qvRenderGetTextureCache().Reset();
        qvRenderTextureLinks().Clear();
        qvRenderAnimationLinks().Clear();
        qvRenderGetLifecycle().Clear();
        qvRenderInstallDeviceLayer();
    }

    // The calls of one kind made since the mark.
    int32_t CallsSince(size_t mark, GfxNullCall kind) const {
        int32_t n = 0;
        for (size_t i = mark; i < Null().calls.size(); ++i) {
            n += Null().calls[i].call == kind ? 1 : 0;
        }
        return n;
    }
    static size_t Mark() { return Null().calls.size(); }

    static const GfxNullTexture& NullTexture(GfxTexture texture) { return Null().textures.at(texture.id - 1); }
};

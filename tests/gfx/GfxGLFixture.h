#pragma once
// An OpenGL device on a window of its own under the offscreen driver: an X8R8G8B8 back buffer of the
// window's size presented at once, windowed, with a D24S8 depth-stencil surface when asked. Everything
// goes with the fixture.

#include <gtest/gtest.h>

#include "gfx/GfxDevice.h"
#include "window/Window.h"

// What the device tests draw with: the two triangles of a quad over four corners, positions passed to the
// clip space flat, one colour from pixel constant 0, and the colours they read back.
namespace gfx_gl_test {
constexpr uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};
inline constexpr char kFlatVertexSource[] = R"(layout(location = 0) in vec3 position;
void main() { gl_Position = gfxClip(vec4(position.xy, 0.0, 1.0)); }
)";
inline constexpr char kSolidSource[] = R"(void main() { gfxWrite(pc[0]); }
)";
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
}  // namespace gfx_gl_test

class GfxGLFixture : public ::testing::Test {
protected:
    // The window and the graphics system, and present parameters for a device on them.
    void OpenSystem(int32_t width, int32_t height, bool depth) {
        ASSERT_TRUE(WindowSystemInit()) << WindowLastError();
        WindowDesc desc;
        desc.clientWidth = width;
        desc.clientHeight = height;
        window = WindowCreate(desc);
        ASSERT_NE(window, nullptr) << WindowLastError();
        system = GfxCreateSystem(kGfxBackendOpenGL);
        ASSERT_NE(system, nullptr) << GfxLastError();
        params.backBufferWidth = width;
        params.backBufferHeight = height;
        params.backBufferFormat = kGfxFormatX8R8G8B8;
        params.window = window;
        params.autoDepthStencil = depth;
        params.depthStencilFormat = depth ? kGfxFormatD24S8 : kGfxFormatUnknown;
        params.presentInterval = kGfxPresentImmediate;
    }
    // The system and a device with those parameters.
    void Open(int32_t width, int32_t height, bool depth) {
        ASSERT_NO_FATAL_FAILURE(OpenSystem(width, height, depth));
        ASSERT_EQ(system->CreateDevice(0, kGfxDeviceHardware, 0, params, &device), kGfxOk) << GfxLastError();
    }
    // A mesh of positions (three floats a vertex, 16-bit indices) made and bound as the stream, the
    // indices and the declaration; it goes with the fixture. Made once: later calls bind it again.
    void BindPositionMesh(const void* corners, uint32_t cornerBytes, const uint16_t* indexList, uint32_t indexBytes) {
        if (meshVertices.id == 0) {
            ASSERT_EQ(device->CreateVertexBuffer(cornerBytes, 0, &meshVertices), kGfxOk);
            ASSERT_EQ(device->UpdateBuffer(meshVertices, 0, corners, cornerBytes), kGfxOk);
            ASSERT_EQ(device->CreateIndexBuffer(indexBytes, kGfxIndex16, 0, &meshIndices), kGfxOk);
            ASSERT_EQ(device->UpdateBuffer(meshIndices, 0, indexList, indexBytes), kGfxOk);
            const GfxVertexElement elements[] = {{0, 0, kGfxDeclFloat3, kGfxUsagePosition, 0}};
            ASSERT_EQ(device->CreateVertexDeclaration(elements, 1, &meshDeclaration), kGfxOk);
        }
        ASSERT_EQ(device->SetStreamSource(0, meshVertices, 0, 12), kGfxOk);
        ASSERT_EQ(device->SetIndices(meshIndices), kGfxOk);
        ASSERT_EQ(device->SetVertexDeclaration(meshDeclaration), kGfxOk);
    }
    // A render-target texture in the default pool; a failure of the test when the device refuses it.
    GfxTexture MakeTargetTexture(int32_t width, int32_t height, GfxFormat format) {
        GfxTextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.usage = kGfxUsageRenderTarget;
        desc.format = format;
        desc.pool = kGfxPoolDefault;
        GfxTexture texture;
        EXPECT_EQ(device->CreateTexture(desc, &texture), kGfxOk) << GfxLastError();
        return texture;
    }
    void TearDown() override {
        if (device && meshVertices.id != 0) {
            device->ReleaseBuffer(meshVertices);
            device->ReleaseBuffer(meshIndices);
            device->ReleaseVertexDeclaration(meshDeclaration);
        }
        if (device) {
            device->Release();
        }
        if (system) {
            system->Release();
        }
        WindowDestroy(window);
    }

    WindowHandle window = nullptr;
    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
    GfxPresentParams params;
    GfxBuffer meshVertices;
    GfxBuffer meshIndices;
    GfxVertexDecl meshDeclaration;
};

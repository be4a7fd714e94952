// Resources of the OpenGL device made, written and released on a thread without its context: their
// handles come at once, the device thread makes the GL objects at its next call and draws them like its
// own; what needs the context off its thread is refused.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "GfxGLFixture.h"

namespace {

constexpr int32_t kWidth = 32;
constexpr int32_t kHeight = 16;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlack = 0xFF000000;

const char* const kVertexBlob = "layout(location = 0) in vec3 position;\n"
                                "layout(location = 4) in vec2 uv0;\n"
                                "out vec2 uv;\n"
                                "void main() { uv = uv0; gl_Position = gfxClip(vec4(position, 1.0)); }\n";
const char* const kPixelBlob = "uniform sampler2D s0;\nin vec2 uv;\nvoid main() { gfxWrite(texture(s0, uv)); }\n";

// A quad over the whole target, u running left to right; a 2x1 texture, red on the left, green on the right.
struct Quad {
    float vertices[4][5] = {{-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}, {1, 1, 0.5f, 1, 0}, {-1, 1, 0.5f, 0, 0}};
    uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    uint32_t texels[2] = {kRed, kGreen};
};

// What one thread made for the quad.
struct QuadObjects {
    GfxBuffer vertices;
    GfxBuffer indices;
    GfxVertexDecl declaration;
    GfxTexture texture;
    GfxShader vertexShader;
    GfxShader pixelShader;
};

// Makes and fills every object of the quad on the calling thread; counts what was refused.
int32_t MakeQuad(GfxDevice& device, QuadObjects* out) {
    const Quad quad;
    int32_t refused = 0;
    refused += device.CreateVertexBuffer(sizeof quad.vertices, 0, &out->vertices) != kGfxOk;
    refused += device.UpdateBuffer(out->vertices, 0, quad.vertices, sizeof quad.vertices) != kGfxOk;
    refused += device.CreateIndexBuffer(sizeof quad.indices, kGfxIndex16, 0, &out->indices) != kGfxOk;
    refused += device.UpdateBuffer(out->indices, 0, quad.indices, sizeof quad.indices) != kGfxOk;
    const GfxVertexElement elements[] = {{0, 0, kGfxDeclFloat3, kGfxUsagePosition, 0},
                                         {0, 12, kGfxDeclFloat2, kGfxUsageTexCoord, 0}};
    refused += device.CreateVertexDeclaration(elements, 2, &out->declaration) != kGfxOk;
    GfxTextureDesc desc;
    desc.width = 2;
    desc.height = 1;
    desc.format = kGfxFormatA8R8G8B8;
    refused += device.CreateTexture(desc, &out->texture) != kGfxOk;
    GfxLockedBox box;
    if (device.LockTexture(out->texture, 0, 0, kGfxLockDiscard, &box) == kGfxOk) {
        memcpy(box.bits, quad.texels, sizeof quad.texels);
        refused += device.UnlockTexture(out->texture, 0, 0) != kGfxOk;
    } else {
        ++refused;
    }
    refused += device.CreateVertexShader(kVertexBlob, static_cast<uint32_t>(strlen(kVertexBlob)),
                                         &out->vertexShader) != kGfxOk;
    refused += device.CreatePixelShader(kPixelBlob, static_cast<uint32_t>(strlen(kPixelBlob)),
                                        &out->pixelShader) != kGfxOk;
    return refused;
}

void ReleaseQuad(GfxDevice& device, const QuadObjects& objects) {
    device.ReleaseBuffer(objects.vertices);
    device.ReleaseBuffer(objects.indices);
    device.ReleaseVertexDeclaration(objects.declaration);
    device.ReleaseTexture(objects.texture);
    device.ReleaseShader(objects.vertexShader);
    device.ReleaseShader(objects.pixelShader);
}

class GfxGLStagingTest : public GfxGLFixture {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kWidth, kHeight, false)); }

    // Binds the quad's objects on this thread and draws it; kGfxOk when every call took.
    GfxResult DrawQuad(const QuadObjects& q) {
        const GfxResult results[] = {
            device->BeginScene(),
            device->Clear(kGfxClearTarget, kBlack, 1.0f, 0),
            device->SetStreamSource(0, q.vertices, 0, sizeof(float) * 5),
            device->SetIndices(q.indices),
            device->SetVertexDeclaration(q.declaration),
            device->SetTexture(0, q.texture),
            device->SetVertexShader(q.vertexShader),
            device->SetPixelShader(q.pixelShader),
            device->DrawIndexedPrimitive(kGfxTriangleList, 0, 0, 4, 0, 2),
            device->EndScene(),
        };
        for (GfxResult result : results) {
            if (result != kGfxOk) {
                return result;
            }
        }
        return kGfxOk;
    }
    std::vector<uint32_t> ReadBack() {
        GfxSurface back;
        EXPECT_EQ(device->GetBackBuffer(&back), kGfxOk);
        std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
        EXPECT_EQ(device->GetRenderTargetData(back, reinterpret_cast<uint8_t*>(pixels.data()), kWidth * 4), kGfxOk);
        return pixels;
    }
};

TEST_F(GfxGLStagingTest, ObjectsMadeOnAnotherThreadDrawAtTheDeviceThreadsNextCall) {
    QuadObjects objects;
    int32_t refused = -1;
    std::thread([&] { refused = MakeQuad(*device, &objects); }).join();
    ASSERT_EQ(refused, 0) << GfxLastError();
    ASSERT_EQ(DrawQuad(objects), kGfxOk) << GfxLastError();
    const std::vector<uint32_t> pixels = ReadBack();
    EXPECT_EQ(pixels[8 * kWidth + 4], kRed) << "the left texel";
    EXPECT_EQ(pixels[8 * kWidth + 28], kGreen) << "the right texel";

    // Released on another thread: gone at the device thread's next call, and no more to bind.
    std::thread([&] { ReleaseQuad(*device, objects); }).join();
    EXPECT_EQ(device->SetStreamSource(0, objects.vertices, 0, 20), kGfxInvalidCall);
    EXPECT_EQ(device->SetIndices(objects.indices), kGfxInvalidCall);
    EXPECT_EQ(device->SetVertexDeclaration(objects.declaration), kGfxInvalidCall);
    EXPECT_EQ(device->SetTexture(0, objects.texture), kGfxInvalidCall);
    EXPECT_EQ(device->SetPixelShader(objects.pixelShader), kGfxInvalidCall);
}

TEST_F(GfxGLStagingTest, AnotherThreadMakesWhileTheDeviceThreadDraws) {
    // The device thread keeps drawing its own quad while a worker makes, writes and releases quads.
    QuadObjects own;
    ASSERT_EQ(MakeQuad(*device, &own), 0) << GfxLastError();
    constexpr int32_t kRounds = 40;
    std::atomic<bool> done{false};
    std::atomic<int32_t> workerRefused{0};
    QuadObjects last;
    std::thread worker([&] {
        for (int32_t i = 0; i < kRounds; ++i) {
            QuadObjects made;
            workerRefused += MakeQuad(*device, &made);
            if (i + 1 < kRounds) {
                ReleaseQuad(*device, made);
            } else {
                last = made;
            }
        }
        done = true;
    });
    int32_t frames = 0;
    while (!done.load() || frames == 0) {
        ASSERT_EQ(DrawQuad(own), kGfxOk) << GfxLastError();
        ASSERT_EQ(device->Present(), kGfxOk);
        ++frames;
    }
    worker.join();
    EXPECT_EQ(workerRefused.load(), 0);
    ASSERT_EQ(DrawQuad(last), kGfxOk) << GfxLastError();
    const std::vector<uint32_t> pixels = ReadBack();
    EXPECT_EQ(pixels[2 * kWidth + 2], kRed);
    EXPECT_EQ(pixels[14 * kWidth + 30], kGreen);
    ReleaseQuad(*device, last);
    ReleaseQuad(*device, own);
}

TEST_F(GfxGLStagingTest, WhatNeedsTheContextIsRefusedOffItsThread) {
    QuadObjects objects;
    ASSERT_EQ(MakeQuad(*device, &objects), 0) << GfxLastError();
    GfxShader broken;
    std::vector<GfxResult> results;
    std::thread([&] {
        GfxLockedBox box;
        const uint8_t bytes[8] = {};
        results = {
            device->SetStreamSource(0, objects.vertices, 0, 20),
            device->SetTexture(0, objects.texture),
            device->SetVertexShader(objects.vertexShader),
            device->BeginScene(),
            device->DrawIndexedPrimitive(kGfxTriangleList, 0, 0, 4, 0, 2),
            device->Clear(kGfxClearTarget, kBlack, 1.0f, 0),
            device->LockTexture(objects.texture, 0, 0, 0, &box),                // read back: needs the context
            device->UpdateBuffer(objects.indices, 8, bytes, sizeof bytes),      // past the buffer's 12 bytes
            device->LockTexture(objects.texture, 1, 0, kGfxLockDiscard, &box),  // past the last level
        };
        // A blob that does not compile gets a handle here; the device thread refuses to bind it.
        const std::string bad = "void main() { undefined(); }\n";
        device->CreatePixelShader(bad.data(), static_cast<uint32_t>(bad.size()), &broken);
    }).join();
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_NE(results[i], kGfxOk) << "call " << i << " took off the device's thread";
    }
    ASSERT_NE(broken.id, 0u);
    EXPECT_EQ(device->SetPixelShader(broken), kGfxInvalidCall);
    EXPECT_EQ(DrawQuad(objects), kGfxOk) << "the device thread's own objects are untouched";
    EXPECT_EQ(ReadBack()[8 * kWidth + 4], kRed);
}

}  // namespace

// The null device's buffers, declarations and draws: it refuses what a real device refuses and notes
// every draw with its transform, and its objects go with it.

#include <gtest/gtest.h>

#include <thread>

#include "gfx/GfxDeviceNull.h"

namespace {

// Checks how the null device works out which vertices and indices a draw may reach, and what it
// notes of the draws it accepts. The fixture resets the global state, then makes a system and a
// device, so tests start with empty counts. A test makes buffers and declarations, binds them,
// opens a scene and draws, then reads the draw list and the totals from the state. Limits are
// tried at the exact fit and one step past it. The last test runs two threads against one device
// to see that the counts stay exact.
class GfxNullGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        GfxNullResetState();
        system = GfxCreateSystem(kGfxBackendNull);
        ASSERT_NE(system, nullptr);
        GfxPresentParams params;
        params.backBufferWidth = 64;
        params.backBufferHeight = 32;
        params.backBufferFormat = kGfxFormatX8R8G8B8;
        ASSERT_EQ(system->CreateDevice(0, kGfxDeviceHardware, 0, params, &device), kGfxOk);
    }
    void TearDown() override {
        // A test may release the device itself to look at the counts afterwards; it then sets the
        // pointer to null so that this does not release it twice.
        if (device) {
            device->Release();
        }
        system->Release();
    }
    // Returns a reference, so a test can also write limits and planned failures through it.
    static GfxNullState& Null() { return GfxNullGetState(); }

    GfxSystem* system = nullptr;
    GfxDevice* device = nullptr;
};

TEST_F(GfxNullGeometryTest, DrawsAreNotedWithTheirTransformAndRefusedPastTheirBuffers) {
    GfxBuffer vertices;
    GfxBuffer indices;
    // Four vertices of 12 bytes and six 4-byte indices: 48 + 24 = 72 bytes in the total below.
    ASSERT_EQ(device->CreateVertexBuffer(4 * 12, kGfxBufferDynamic, &vertices), kGfxOk);
    ASSERT_EQ(device->CreateIndexBuffer(6 * 4, kGfxIndex32, 0, &indices), kGfxOk);
    EXPECT_EQ(Null().liveBuffers, 2);
    EXPECT_EQ(Null().bufferBytes, 72u);
    const GfxVertexElement position{0, 0, kGfxDeclFloat3, kGfxUsagePosition, 0};
    GfxVertexDecl declaration;
    ASSERT_EQ(device->CreateVertexDeclaration(&position, 1, &declaration), kGfxOk);
    device->SetStreamSource(0, vertices, 0, 12);
    device->SetIndices(indices);
    device->SetVertexDeclaration(declaration);
    // The 7 is the fourth float of the first register. The draw must record it at row 0, column 3,
    // which shows that the matrix is taken from registers 0 to 3 when the draw is made.
    const float matrix[16] = {1, 0, 0, 7, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    device->SetVertexShaderConstants(0, matrix, 4);
    EXPECT_EQ(device->DrawPrimitive(kGfxTriangleList, 0, 1), kGfxInvalidCall) << "outside a scene";
    device->BeginScene();
    // Two triangles need six indices and name four vertices, so both buffers are used to their
    // very end. The two calls after it move the base vertex or the first index by one and fall
    // off.
    EXPECT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 0, 0, 4, 0, 2), kGfxOk);
    EXPECT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 1, 0, 4, 0, 1), kGfxInvalidCall) << "vertex 4 is past";
    EXPECT_EQ(device->DrawIndexedPrimitive(kGfxTriangleList, 0, 0, 4, 1, 2), kGfxInvalidCall) << "index 6 is past";
    // Two joined lines need three vertices, here 1 to 3, the last in the buffer. Starting at 2
    // would need vertex 4.
    EXPECT_EQ(device->DrawPrimitive(kGfxLineStrip, 1, 2), kGfxOk);
    EXPECT_EQ(device->DrawPrimitive(kGfxLineStrip, 2, 2), kGfxInvalidCall);
    // Six draws were tried and two accepted; a refused draw must leave no entry.
    ASSERT_EQ(Null().draws.size(), 2u);
    EXPECT_TRUE(Null().draws[0].indexed);
    EXPECT_EQ(Null().draws[0].primitives, 2u);
    EXPECT_EQ(Null().draws[0].worldViewProj[0][3], 7.0f);
    EXPECT_EQ(Null().draws[1].type, kGfxLineStrip);
    EXPECT_EQ(Null().draws[1].first, 1u);
    // 40 + 12 = 52 runs past the 48 bytes, while 36 + 12 = 48 ends exactly with the buffer.
    EXPECT_EQ(device->UpdateBuffer(vertices, 40, matrix, 12), kGfxInvalidCall);
    EXPECT_EQ(device->UpdateBuffer(vertices, 36, matrix, 12), kGfxOk);
    device->EndScene();
    device->Release();
    device = nullptr;
    EXPECT_EQ(Null().liveBuffers, 0) << "the device's objects go with it";
    EXPECT_EQ(Null().liveDeclarations, 0);
}

// The vertices a draw may reach follow every change of the bound stream, the declaration and the buffers
// between draws, not the first draw's answer.
TEST_F(GfxNullGeometryTest, TheVertexLimitFollowsTheBoundStreamDeclarationAndBuffer) {
    GfxBuffer small;
    GfxBuffer large;
    ASSERT_EQ(device->CreateVertexBuffer(3 * 12, kGfxBufferDynamic, &small), kGfxOk);
    ASSERT_EQ(device->CreateVertexBuffer(6 * 12, kGfxBufferDynamic, &large), kGfxOk);
    const GfxVertexElement position{0, 0, kGfxDeclFloat3, kGfxUsagePosition, 0};
    // The normal ends at byte 24 + 12 = 36, far past the stride of 12 used below, so a vertex
    // reads into the bytes of those after it and the last ones no longer fit.
    const GfxVertexElement late[] = {{0, 0, kGfxDeclFloat3, kGfxUsagePosition, 0},
                                     {0, 24, kGfxDeclFloat3, kGfxUsageNormal, 0}};
    GfxVertexDecl plain;
    GfxVertexDecl offset;
    ASSERT_EQ(device->CreateVertexDeclaration(&position, 1, &plain), kGfxOk);
    ASSERT_EQ(device->CreateVertexDeclaration(late, 2, &offset), kGfxOk);
    device->SetVertexDeclaration(plain);
    device->BeginScene();
    device->SetStreamSource(0, large, 0, 12);
    EXPECT_EQ(device->DrawPrimitive(kGfxTriangleList, 3, 1), kGfxOk) << "vertices 3 to 5 of 6";
    device->SetStreamSource(0, small, 0, 12);
    EXPECT_EQ(device->DrawPrimitive(kGfxTriangleList, 3, 1), kGfxInvalidCall) << "the small buffer holds 3";
    // An offset of 12 leaves 60 of the 72 bytes, so five vertices: 3 to 5 is one too far, 2 to 4
    // fits.
    device->SetStreamSource(0, large, 12, 12);
    EXPECT_EQ(device->DrawPrimitive(kGfxTriangleList, 3, 1), kGfxInvalidCall) << "5 vertices past the offset";
    EXPECT_EQ(device->DrawPrimitive(kGfxTriangleList, 2, 1), kGfxOk);
    // Vertex v now ends at 12 + 12 * v + 36, which stays within 72 up to v = 2. A triangle from 2
    // needs vertex 4 and is refused; one from 0 ends exactly at 72.
    device->SetVertexDeclaration(offset);
    EXPECT_EQ(device->DrawPrimitive(kGfxTriangleList, 2, 1), kGfxInvalidCall) << "the normal at 24 ends sooner";
    EXPECT_EQ(device->DrawPrimitive(kGfxTriangleList, 0, 1), kGfxOk);
    device->ReleaseBuffer(large);
    EXPECT_EQ(device->DrawPrimitive(kGfxTriangleList, 0, 1), kGfxInvalidCall) << "the bound buffer is gone";
    device->EndScene();
    // Refused draws are not noted, so three remain: one with the plain binding, one with the
    // offset and one with the normal.
    EXPECT_EQ(Null().draws.size(), 3u);
}

TEST_F(GfxNullGeometryTest, RefusedBuffersAndDeclarations) {
    GfxBuffer buffer;
    // One planned failure: the next creation uses it up, and the same call straight after
    // succeeds.
    Null().bufferFailures = 1;
    EXPECT_EQ(device->CreateVertexBuffer(16, 0, &buffer), kGfxOutOfVideoMemory);
    EXPECT_EQ(device->CreateVertexBuffer(16, 0, &buffer), kGfxOk);
    EXPECT_EQ(device->CreateVertexBuffer(0, 0, &buffer), kGfxInvalidCall);
    EXPECT_EQ(device->CreateIndexBuffer(16, static_cast<GfxIndexFormat>(8), 0, &buffer), kGfxInvalidCall);
    // The limit is set 8 bytes above what is in use, so a 16-byte buffer cannot fit whatever the
    // earlier calls took.
    Null().videoMemory = Null().surfaceBytes + Null().bufferBytes + 8;
    EXPECT_EQ(device->CreateVertexBuffer(16, 0, &buffer), kGfxOutOfVideoMemory);
    GfxVertexDecl declaration;
    const GfxVertexElement colours[] = {{0, 0, kGfxDeclColour, kGfxUsageColour, 2}};
    EXPECT_EQ(device->CreateVertexDeclaration(colours, 1, &declaration), kGfxInvalidCall) << "two colour sets";
    EXPECT_EQ(device->CreateVertexDeclaration(colours, 0, &declaration), kGfxInvalidCall);
    // The device gave out no declaration in this test, so the handle 9 names nothing and binding
    // it is refused.
    EXPECT_EQ(device->SetVertexDeclaration(GfxVertexDecl{9}), kGfxInvalidCall);
    EXPECT_EQ(device->SetIndices(GfxBuffer{9}), kGfxInvalidCall);
}

// As on the OpenGL device, buffers are made and released on another thread (the world's worker) while
// the frame draws: nothing of either side is lost from the record or the counts.
TEST_F(GfxNullGeometryTest, BuffersMadeOnAnotherThreadWhileTheFrameDrawsAreAllCounted) {
    constexpr int kBuffers = 10000;
    constexpr int kClears = 10000;
    std::thread worker([this] {
        for (int i = 0; i < kBuffers; ++i) {
            GfxBuffer buffer;
            // A failed ASSERT here returns from the lambda and so ends the worker's loop, not the
            // test; the counts below would then come out short.
            ASSERT_EQ(device->CreateVertexBuffer(64, kGfxBufferDynamic, &buffer), kGfxOk);
            device->ReleaseBuffer(buffer);
        }
    });
    for (int i = 0; i < kClears; ++i) {
        // Clears run outside a scene and keep the record busy from this thread while the worker
        // adds its own calls to it.
        ASSERT_EQ(device->Clear(kGfxClearTarget, 0xFF000000u, 1.0f, 0), kGfxOk);
    }
    // The counts are read only after the join, when the worker can no longer change them. A lost
    // update would show as a count below 10000 or as buffers or bytes left over.
    worker.join();
    EXPECT_EQ(Null().Count(kGfxNullCreateVertexBuffer), kBuffers);
    EXPECT_EQ(Null().Count(kGfxNullReleaseBuffer), kBuffers);
    EXPECT_EQ(Null().Count(kGfxNullClear), kClears);
    EXPECT_EQ(Null().liveBuffers, 0);
    EXPECT_EQ(Null().bufferBytes, 0u);
}

}  // namespace

// The device-state cache on the null device: only real changes reach the device, resets put known
// values back, and the device helpers (cull table, key search, instance colour, constants by semantic)
// and the lifecycle hooks in their order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <new>

#include "../support/TestLog.h"
#include "DeviceLayerFixture.h"
#include "qvRender/qvRenderDeviceHelpers.h"
#include "qvRender/qvRenderEffect.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderScreenQuad.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTarget.h"

namespace {

using StateCacheTest = DeviceLayerTest;

TEST(StateCacheTable, TheDefaultTableHoldsItsPairsInOrder) {
    ASSERT_EQ(kRenderDefaultStateCount, 102);
    EXPECT_EQ(kRenderDefaultStates[0].state, 7u);
    EXPECT_EQ(kRenderDefaultStates[7].state, 193u);
    EXPECT_EQ(kRenderDefaultStates[7].value, 0xFFFFFFFFu);
    EXPECT_EQ(kRenderDefaultStates[101].state, 165u);
    // The count leaves out the end marker: the last pair sits at index 101, and entry 102 is the
    // marker, so the array is one entry longer than the count.
    EXPECT_EQ(kRenderDefaultStates[102].state, kRenderStateTableEnd);
}

TEST_F(StateCacheTest, ARedundantStateChangeMakesNoDeviceCall) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    // Mark() is a position in the null device's call list, and CallsSince counts from there, so
    // the many calls made by Start() stay out of the totals.
    size_t mark = Mark();
    qvRenderStateCache::SetMultisampleState(1);  // the default table's value
    qvRenderStateCache::SetRenderStateCached(kGfxStateZFunc, 4);
    EXPECT_EQ(CallsSince(mark, kGfxNullSetRenderState), 0);
    // The function moves from 4 to 8, so the first set is a real change and the second is
    // absorbed: one call for two sets.
    qvRenderStateCache::SetRenderStateCached(kGfxStateZFunc, 8);
    qvRenderStateCache::SetRenderStateCached(kGfxStateZFunc, 8);
    EXPECT_EQ(CallsSince(mark, kGfxNullSetRenderState), 1);
    EXPECT_EQ(Null().renderStates[kGfxStateZFunc], 8u);
    // State 1 is not in the default table: unknown, so the first set always reaches the device.
    qvRenderStateCache::InitRenderStateCache();
    mark = Mark();
    qvRenderStateCache::SetRenderStateCached(1, 0);
    qvRenderStateCache::SetRenderStateCached(1, 0);
    EXPECT_EQ(CallsSince(mark, kGfxNullSetRenderState), 1);
}

// For settings 0 to 2 mirroring swaps modes 2 and 3; for setting 3 it makes no difference and the
// mode stays 1. Both the shadow and the device are compared, since a setter that updated just one
// of them would make later redundant-change checks wrong.
TEST_F(StateCacheTest, CullModeComesFromTheTable) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    struct Case {
        uint32_t setting;
        bool mirrored;
        uint32_t mode;
    } cases[] = {{0, false, 2}, {0, true, 3}, {1, false, 3}, {1, true, 2}, {2, false, 2}, {2, true, 3}, {3, false, 1},
                 {3, true, 1}};
    for (const Case& c : cases) {
        qvRenderStateCache::SetCullMode(c.setting, c.mirrored);
        EXPECT_EQ(qvRenderStateCache::RenderState(kGfxStateCullMode), c.mode) << c.setting << " " << c.mirrored;
        EXPECT_EQ(Null().renderStates[kGfxStateCullMode], c.mode);
    }
    // The last case left mode 1 in place, and setting 3 maps to mode 1 again, so the cull setter
    // goes through the same redundancy check as the other states.
    const size_t mark = Mark();
    qvRenderStateCache::SetCullMode(3, false);
    EXPECT_EQ(CallsSince(mark, kGfxNullSetRenderState), 0);
}

// The caller passes four values, two filters and two address modes, yet six states are set: the W
// address is clamped and the mip filter is written as well.
TEST_F(StateCacheTest, SamplersSetAddressFiltersAndClampW) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    const size_t mark = Mark();
    // After the reset: wrap, linear, no mip filter; every state below differs.
    qvRenderStateCache::SetSamplerStates(2, kGfxFilterPoint, kGfxFilterPoint, kGfxAddressMirror, kGfxAddressClamp);
    EXPECT_EQ(CallsSince(mark, kGfxNullSetSamplerState), 6);
    std::vector<int32_t> order;
    // Field b of a sampler call holds the sampler state. The loop does not look at the kind of
    // call, so a stray call of another kind after the mark would make the list longer than six and
    // fail the comparison.
    for (size_t i = mark; i < Null().calls.size(); ++i) {
        order.push_back(Null().calls[i].b);
    }
    EXPECT_EQ(order, (std::vector<int32_t>{kGfxSampAddressU, kGfxSampAddressV, kGfxSampAddressW, kGfxSampMinFilter,
                                           kGfxSampMagFilter, kGfxSampMipFilter}));
    const size_t again = Mark();
    qvRenderStateCache::SetSamplerStates(2, kGfxFilterPoint, kGfxFilterPoint, kGfxAddressMirror, kGfxAddressClamp);
    EXPECT_EQ(CallsSince(again, kGfxNullSetSamplerState), 0);
    EXPECT_EQ(Null().samplerStates[2][kGfxSampAddressW], kGfxAddressClamp);
}

// The checked setter takes the format from the bitmap header and looks up the caps recorded for
// it. With caps 0 a request for linear ends as point; once the filterable bit is set, the same
// request goes through.
TEST_F(StateCacheTest, LinearFilteringNeedsAFilterableFormat) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    uint8_t chunk[kBitmapPixels] = {};
    qvSysWriteLE32(chunk + kBitmapFormat, 20);  // R32F
    qvRenderStateCache::SetFormatCaps(20, 0);
    // The reset leaves the min filter linear, so point is set first. Without this line a refused
    // request would still read back as linear and look like an accepted one.
    qvRenderStateCache::SetSamplerState(1, kGfxSampMinFilter, kGfxFilterPoint);
    qvRenderStateCache::SetSamplerFilterChecked(chunk, 1, kGfxSampMinFilter, kGfxFilterLinear);
    EXPECT_EQ(qvRenderStateCache::SamplerState(1, kGfxSampMinFilter), kGfxFilterPoint);
    qvRenderStateCache::SetFormatCaps(20, kRenderFormatFilterable);
    qvRenderStateCache::SetSamplerFilterChecked(chunk, 1, kGfxSampMinFilter, kGfxFilterLinear);
    EXPECT_EQ(qvRenderStateCache::SamplerState(1, kGfxSampMinFilter), kGfxFilterLinear);
    qvRenderStateCache::SetSamplerFilterChecked(chunk, 1, kGfxSampMinFilter, kGfxFilterPoint);
    EXPECT_EQ(Null().samplerStates[1][kGfxSampMinFilter], kGfxFilterPoint);
}

TEST_F(StateCacheTest, AfterTheResetUnbindingAnyStageMakesNoCall) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    // Stage 5 gets a made-up texture id so that the reset has something to unbind. If the reset
    // cleared the device but not the shadow, the null set for stage 5 below would count as a
    // change and reach the device.
    qvRenderStateCache::SetTexture(5, GfxTexture{77});
    qvRenderStateCache::ResetDeviceState();
    const size_t mark = Mark();
    for (int32_t stage = 0; stage < kGfxTextureStages; ++stage) {
        qvRenderStateCache::SetTextureCached(stage, nullptr);
    }
    EXPECT_EQ(CallsSince(mark, kGfxNullSetTexture), 0);
}

// Checks the order by kinds of call and the amount of work by counts. The start and the end of the
// sequence are compared exactly; the alternating stream calls between them are covered by their
// count.
TEST_F(StateCacheTest, TheDeviceResetRunsInItsOrder) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    const size_t mark = Mark();
    qvRenderStateCache::ResetDeviceState();
    std::vector<GfxNullCall> kinds;
    for (size_t i = mark; i < Null().calls.size(); ++i) {
        // A run of calls of one kind folds into one entry, so the 102 render states become a
        // single element, while the stream source and frequency calls, which take turns, stay
        // separate entries.
        if (kinds.empty() || kinds.back() != Null().calls[i].call) {
            kinds.push_back(Null().calls[i].call);
        }
    }
    const std::vector<GfxNullCall> expected = {
        kGfxNullSetRenderState, kGfxNullSetStreamSource, kGfxNullSetStreamFreq,  // alternating per stream
    };
    // Stops the test before the iterator arithmetic below, which would run past the end of a
    // shorter list.
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(std::vector<GfxNullCall>(kinds.begin(), kinds.begin() + 3), expected);
    // The reset sends the whole table, including values the cache already holds after Start(). It
    // does not skip them as the cached setter does, so the device ends in a known state whatever
    // the shadow believed.
    EXPECT_EQ(CallsSince(mark, kGfxNullSetRenderState), kRenderDefaultStateCount);
    EXPECT_EQ(CallsSince(mark, kGfxNullSetStreamSource), kGfxStreams);
    EXPECT_EQ(CallsSince(mark, kGfxNullSetSamplerState), 6 * kGfxTextureStages);
    EXPECT_EQ(CallsSince(mark, kGfxNullSetTexture), kGfxTextureStages);
    EXPECT_EQ(CallsSince(mark, kGfxNullSetRenderTarget), kGfxRenderTargets - 1) << "index 0 is never unbound";
    const std::vector<GfxNullCall> tail = {kGfxNullSetIndices,       kGfxNullSetSamplerState, kGfxNullSetTexture,
                                           kGfxNullSetVertexShader,  kGfxNullSetPixelShader,  kGfxNullSetRenderTarget};
    EXPECT_EQ(std::vector<GfxNullCall>(kinds.end() - 6, kinds.end()), tail);
    EXPECT_EQ(Null().samplerStates[15][kGfxSampMinFilter], kGfxFilterLinear);
    EXPECT_EQ(Null().samplerStates[15][kGfxSampMipFilter], kGfxFilterNone);
}

TEST_F(StateCacheTest, AFailedShaderUnbindIsTriedOnceMore) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    struct Case {
        const char* name;
        void (*unbind)();
    };
    const Case cases[] = {
        {"the state reset", [] { qvRenderStateCache::ResetShaders(); }},
        {"the end of a frame", [] { qvRenderGetRenderer().UnbindAll(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the next shader call fail. The vertex shader is unbound first, so it uses up the
        // failure and is sent twice, while the pixel shader is then accepted at its first try.
        Null().setShaderFailures = 1;
        const size_t mark = Mark();
        c.unbind();
        EXPECT_EQ(CallsSince(mark, kGfxNullSetVertexShader), 2);
        EXPECT_EQ(CallsSince(mark, kGfxNullSetPixelShader), 1);
        EXPECT_EQ(qvRenderStateCache::VertexShader().id, 0u);
    }
}

// The cached setter returns true both when it binds and when it skips a shader that is bound
// already. A refusal returns false and leaves no shader bound, on the device and in the shadow,
// and not the previous one.
TEST_F(StateCacheTest, ShaderSettersSkipTheBoundShaderAndUnbindARefusedOne) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    GfxShader shader;
    ASSERT_EQ(Renderer().device->CreateVertexShader("x", 1, &shader), kGfxOk);
    EXPECT_TRUE(qvRenderStateCache::SetVertexShaderCached(shader));
    size_t mark = Mark();
    EXPECT_TRUE(qvRenderStateCache::SetVertexShaderCached(shader));
    EXPECT_EQ(CallsSince(mark, kGfxNullSetVertexShader), 0);
    GfxShader other;
    ASSERT_EQ(Renderer().device->CreateVertexShader("y", 1, &other), kGfxOk);
    Null().setShaderFailures = 1;
    mark = Mark();
    EXPECT_FALSE(qvRenderStateCache::SetVertexShaderCached(other));
    EXPECT_EQ(CallsSince(mark, kGfxNullSetVertexShader), 2) << "the refused shader, then none";
    EXPECT_EQ(qvRenderStateCache::VertexShader().id, 0u);
    // Saved shaders come back; none saved: nothing.
    EXPECT_TRUE(qvRenderStateCache::SetVertexShaderCached(shader));
    qvRenderStateCache::SaveShaders();
    // Another shader is bound between the save and the restore; with the saved one still in place,
    // the check below would pass even if the restore did nothing.
    qvRenderStateCache::SetVertexShaderCached(other);
    qvRenderStateCache::RestoreShaders();
    EXPECT_EQ(qvRenderStateCache::VertexShader().id, shader.id);
    mark = Mark();
    qvRenderStateCache::RestoreShaders();
    EXPECT_EQ(CallsSince(mark, kGfxNullSetVertexShader), 0);
}

// Shared between a test and the target callbacks: the lambdas capture nothing, so they reach the
// event list and the source texture through the global below. The test that uses it assigns a
// fresh value first, so no events carry over.
struct TargetLog {
    std::vector<std::string> events;
    uint8_t* source = nullptr;
};
TargetLog g_targets;

TEST_F(StateCacheTest, BindRenderTargetStaysWithinTheCountAndCopiesTheSource) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    g_targets = TargetLog{};
    g_targets.source = qvRenderTextureWhite();
    qvRenderTargetOps ops;
    ops.bindSurface = [](const void*, int32_t index) {
        g_targets.events.push_back("bind " + std::to_string(index));
        return true;
    };
    ops.sourceTexture = [](const void*) { return g_targets.source; };
    ops.drawSource = [](const void*) {
        // The filter is read from the device at the moment of the draw, because it has been put
        // back by the time BindRenderTarget returns.
        g_targets.events.push_back("draw filter " + std::to_string(Null().samplerStates[0][kGfxSampMinFilter]));
    };
    qvRenderStateCache::SetTargetOps(ops);
    // Serves purely as an address. The callbacks installed above ignore the target pointer they
    // are given, so nothing reads an int as a target record.
    int target = 0;
    // With a count of 2 the valid indices are 0 and 1. Binding index 2 is dropped whole: the
    // shadow stays null and no callback runs.
    qvRenderStateCache::SetRenderTargetCount(2);
    qvRenderStateCache::BindRenderTarget(2, &target, 0);
    EXPECT_EQ(qvRenderStateCache::GetRenderTarget(2), nullptr);
    EXPECT_TRUE(g_targets.events.empty());
    qvRenderStateCache::SetSamplerStates(0, kGfxFilterLinear, kGfxFilterLinear, kGfxAddressWrap, kGfxAddressWrap);
    qvRenderStateCache::BindRenderTarget(1, &target, 1);
    EXPECT_EQ(g_targets.events, (std::vector<std::string>{"bind 1", "draw filter 1"}));
    EXPECT_EQ(qvRenderStateCache::GetRenderTarget(1), &target);
    // The copy puts the min filter back but leaves the source texture bound at stage 0, so code
    // that draws after a copying bind cannot count on its earlier texture there.
    EXPECT_EQ(qvRenderStateCache::Texture(0).id, qvRenderBitmap::DeviceTexture(g_targets.source).id);
    EXPECT_EQ(qvRenderStateCache::SamplerState(0, kGfxSampMinFilter), kGfxFilterLinear) << "put back";
    EXPECT_EQ(qvRenderStateCache::SamplerState(0, kGfxSampAddressW), kGfxAddressClamp);
    qvRenderStateCache::BindRenderTarget(1, &target, 1);
    EXPECT_EQ(g_targets.events.size(), 2u) << "the bound target again: nothing";
    // Unbinding clears the shadow without calling the bind callback, which is why the event list
    // stays at two entries.
    qvRenderStateCache::BindRenderTarget(1, nullptr, 0);
    EXPECT_EQ(qvRenderStateCache::GetRenderTarget(1), nullptr);
    EXPECT_EQ(g_targets.events.size(), 2u);
    // The callbacks are static state that outlives the test; default ones replace them so that
    // later binds do not write into this test's log.
    qvRenderStateCache::SetTargetOps(qvRenderTargetOps{});
}

// A target record that goes and a new one made at the same address: the new one must reach the device.
TEST_F(StateCacheTest, ATargetMadeWhereADeletedOneWasIsBound) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    // Placement into one local buffer guarantees that both records share an address, which two
    // heap allocations would not. The shadow identifies a target by its pointer, so a stale entry
    // would make the second bind look redundant and leave the device on the old surface.
    alignas(qvRenderTarget) unsigned char storage[sizeof(qvRenderTarget)];
    qvRenderTarget* first = new (storage) qvRenderTarget;
    ASSERT_TRUE(first->InitFromData(64, 32, kRenderFormatA8R8G8B8, 0, kRenderTargetNoDepth));
    qvRenderStateCache::BindRenderTarget(0, first, 0);
    ASSERT_EQ(Null().renderTarget, first->colour.id);
    // Saves the bound target for the post passes, so a second pointer to the record now exists.
    // Both this one and the bound entry have to be null after the record is gone.
    qvRenderStateCache::PreparePostPasses();
    first->ReleaseSurfaces();
    first->~qvRenderTarget();
    EXPECT_EQ(qvRenderStateCache::GetRenderTarget(0), nullptr);
    EXPECT_EQ(qvRenderStateCache::SavedPostTarget(0), nullptr);
    qvRenderTarget* second = new (storage) qvRenderTarget;
    ASSERT_TRUE(second->InitFromData(16, 16, kRenderFormatA8R8G8B8, 0, kRenderTargetNoDepth));
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    qvRenderStateCache::BindRenderTarget(0, second, 0);
    EXPECT_EQ(Null().renderTarget, second->colour.id);
    // The width changes from the first target's 64 to 16, so the bind also gave the device a
    // viewport of the new target's size.
    EXPECT_EQ(Null().viewport.width, 16);
    // The default target takes over before the surfaces are released, so neither the device nor
    // the shadow is left with a target whose storage ends with this scope.
    qvRenderStateCache::BindRenderTarget(0, qvRenderGetDefaultTarget(), 0);
    second->ReleaseSurfaces();
    second->~qvRenderTarget();
}

// A reset device and a new one hold their back buffer at index 0: a target the shadow named there
// before must be bound again.
TEST_F(StateCacheTest, ResetAndNewDevicesForgetTheTargetAtIndexZero) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderTarget* target = qvRenderTarget::Create(64, 32, kRenderFormatA8R8G8B8, 0, kRenderTargetNoDepth);
    ASSERT_NE(target, nullptr);
    qvRenderStateCache::BindRenderTarget(0, target, 0);
    // This state makes CheckDevice reset the device and then report it usable. The reset puts the
    // device back on its back buffer, so the shadow has to drop the target as well, or the next
    // bind of the same pointer would be skipped.
    Null().cooperative = kGfxDeviceNotReset;
    ASSERT_EQ(Renderer().CheckDevice(), QV_RENDER_DEVICE_USABLE);
    Renderer().EndScene(false);
    EXPECT_EQ(Null().renderTarget, 0u) << "the reset device draws into its back buffer";
    EXPECT_EQ(qvRenderStateCache::GetRenderTarget(0), nullptr);
    qvRenderStateCache::BindRenderTarget(0, target, 0);
    EXPECT_EQ(Null().renderTarget, target->colour.id);
    qvRenderTarget::Delete(target);

    int handle = 0;
    qvRenderStateCache::SetTargetOps(qvRenderTargetOps{});
    // Leaves an arbitrary pointer at index 0 before the library is ended and started again. The
    // shadow is static and survives the device, so the new start has to clear it.
    qvRenderStateCache::BindRenderTarget(0, &handle, 0);
    qvRenderGetLibrary().Term();
    qvMemFree(arena);
    ASSERT_EQ(Start(), QV_RENDER_READY);
    EXPECT_EQ(qvRenderStateCache::GetRenderTarget(0), nullptr) << "a new device";
}

// Bound with the copy flag, a target whose source texture is not its own surface gets the source drawn
// over it by the screen quad's copy; the quad's own settings are put back. A target that draws straight
// into its source texture is left alone.
TEST_F(StateCacheTest, BindingWithTheCopyFlagDrawsTheSourceTextureOverTheTarget) {
    qvRenderInstallEffectLayer();
    ASSERT_EQ(Start(), QV_RENDER_READY);
    const uint32_t size = qvRenderTextureGetSize(16, 8, 1, 1, kRenderFormatA8R8G8B8, kBitmapRenderTarget);
    std::vector<uint8_t> memory(size + 16);
    qvRenderTexture texture;
    // The builder returns the start of the whole image, and the bitmap header follows the root
    // header. The texture cache and DeviceTexture take the address of the bitmap, hence the
    // offset.
    texture.bitmap = qvRenderTextureBuild(memory.data(), static_cast<uint32_t>(memory.size()), 16, 8, 1, 1,
                                          kRenderFormatA8R8G8B8, kBitmapRenderTarget, 1) +
                     kRenderRootHeaderSize;
    ASSERT_NE(qvRenderGetTextureCache().CreateTexture2D(texture.bitmap).id, 0u);
    qvRenderTarget* own = qvRenderTarget::Create(16, 8, kRenderFormatA8R8G8B8, 0, kRenderTargetNoDepth);
    ASSERT_NE(own, nullptr);
    // This target keeps a surface of its own and merely names the texture as its source, so a copy
    // is needed. The next one is made from the texture and renders straight into it, so there is
    // nothing to copy.
    own->sourceTexture = &texture;
    qvRenderTarget* direct = qvRenderTarget::CreateFromTexture(&texture, kRenderTargetNoDepth);
    ASSERT_NE(direct, nullptr);
    qvRenderScreenQuad& quad = qvRenderGetScreenQuad();
    // Recognisable values, so that the check after the bind can tell whether the copy, which uses
    // the quad's size itself, restored what it found.
    quad.SetParam(3.0f, 4.0f);
    ASSERT_EQ(Renderer().CheckDevice(), QV_RENDER_DEVICE_USABLE);

    qvRenderStateCache::SetSamplerStates(0, kGfxFilterLinear, kGfxFilterLinear, kGfxAddressWrap, kGfxAddressWrap);
    Null().draws.clear();
    qvRenderStateCache::BindRenderTarget(0, own, 1);
    ASSERT_EQ(Null().draws.size(), 1u);
    const GfxNullDraw& draw = Null().draws[0];
    EXPECT_EQ(draw.renderTarget, own->colour.id);
    EXPECT_EQ(draw.type, kGfxTriangleStrip);
    // Two triangles in a strip use four vertices, enough for one rectangle over the target.
    EXPECT_EQ(draw.primitives, 2u);
    EXPECT_EQ(draw.vertexBuffer, quad.vertexBuffer.id);
    EXPECT_EQ(Null().stageTextures[0].id, qvRenderBitmap::DeviceTexture(texture.bitmap).id);
    EXPECT_EQ(Null().vertexShader.id, quad.defaultVertex.id);
    EXPECT_EQ(Null().pixelShader.id, quad.defaultPixel.id);
    EXPECT_EQ(qvRenderStateCache::SamplerState(0, kGfxSampMinFilter), kGfxFilterLinear) << "put back";
    EXPECT_FLOAT_EQ(quad.param.x, 3.0f) << "the quad's size is put back";

    qvRenderStateCache::BindRenderTarget(0, direct, 1);
    EXPECT_EQ(Null().draws.size(), 1u) << "a target drawing into its source holds it already";
    EXPECT_EQ(Null().renderTarget, direct->colour.id);
    Renderer().EndScene(false);
    // Teardown goes from user to used: the default target is bound first, then both targets are
    // deleted, and the texture they refer to is released last.
    qvRenderStateCache::BindRenderTarget(0, qvRenderGetDefaultTarget(), 0);
    qvRenderTarget::Delete(direct);
    qvRenderTarget::Delete(own);
    qvRenderGetTextureCache().ReleaseTexture2D(texture.bitmap);
}

// The screen quad applies its own state before it clears: a clear obeys the colour mask and the
// scissor, so a mask or a scissor a previous draw left must not cut the clear.
TEST_F(StateCacheTest, TheScreenQuadClearsUnderItsOwnState) {
    qvRenderInstallEffectLayer();
    ASSERT_EQ(Start(), QV_RENDER_READY);
    ASSERT_EQ(Renderer().CheckDevice(), QV_RENDER_DEVICE_USABLE);
    qvRenderScreenQuad& quad = qvRenderGetScreenQuad();
    ASSERT_TRUE(quad.IsCreated());
    // In each row the leftover differs from the wanted value, so the cached setter cannot skip the
    // change and a call has to appear before the clear.
    const struct Case {
        uint32_t state;
        uint32_t left;    // what a previous draw left
        uint32_t wanted;  // what the clear must see
    } cases[] = {
        {kGfxStateColorWriteEnable, 0x1, 0xF},
        {kGfxStateScissorTestEnable, 1, 0},
        {kGfxStateStencilEnable, 1, 0},
    };
    for (const Case& c : cases) {
        qvRenderStateCache::SetRenderStateCached(c.state, c.left);
        Null().calls.clear();
        EXPECT_TRUE(quad.Draw(true, false, false, kRenderQuadNoStencil)) << c.state;
        // Stays -1 if the state is not set before the clear. The wider signed type keeps that
        // apart from the wanted values, and a later set overwrites an earlier one, so the value in
        // force at the clear is what remains.
        int64_t seen = -1;
        bool cleared = false;
        for (const GfxNullCallRecord& call : Null().calls) {
            if (call.call == kGfxNullClear) {
                cleared = true;
                // Scanning stops at the first clear, because a state set after it has no effect on
                // what was cleared.
                break;
            }
            if (call.call == kGfxNullSetRenderState && static_cast<uint32_t>(call.a) == c.state) {
                seen = call.c;
            }
        }
        EXPECT_TRUE(cleared) << c.state;
        EXPECT_EQ(seen, static_cast<int64_t>(c.wanted)) << "state " << c.state << " at the clear";
    }
    Renderer().EndScene(false);
}

// The post passes switch stages 0 to 7 to point filtering and clamping; the stages from 8 on keep
// the linear and wrap settings given here, so a pass that samples from them has to set them
// itself.
TEST_F(StateCacheTest, PostPassesTouchTheFirstEightStagesOnly) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    for (int32_t stage = 0; stage < kGfxTextureStages; ++stage) {
        qvRenderStateCache::SetSamplerStates(stage, kGfxFilterLinear, kGfxFilterLinear, kGfxAddressWrap, kGfxAddressWrap);
    }
    qvRenderStateCache::SetMultisampleState(0);
    qvRenderStateCache::PreparePostPasses();
    for (int32_t stage = 0; stage < kGfxTextureStages; ++stage) {
        const uint32_t expected = stage < 8 ? kGfxFilterPoint : kGfxFilterLinear;
        EXPECT_EQ(qvRenderStateCache::SamplerState(stage, kGfxSampMinFilter), expected) << stage;
        EXPECT_EQ(Null().samplerStates[stage][kGfxSampAddressU], stage < 8 ? kGfxAddressClamp : kGfxAddressWrap);
    }
    qvRenderStateCache::SetMultisampleState(1);
    // Brings back the 0 that was in force when the post passes were prepared, not the 1 set since.
    qvRenderStateCache::RestoreMultisampleState();
    EXPECT_EQ(qvRenderStateCache::RenderState(kGfxStateMultisampleAntialias), 0u);
}

// The result is the position between two keys. For x 2 in keys 0, 1, 3 the segment runs from index
// 1 to 2 and the fraction is (2 - 1) / (3 - 1) = 0.5. A value equal to an inner key starts the
// segment above it. Past the last key the lower index is the last one, the upper wraps to 0 and
// the fraction is 0; before the first key the first segment is used with fraction 0.
TEST(DeviceHelpers, KeySegmentsAndFractions) {
    const float keys[] = {0.0f, 1.0f, 3.0f};
    struct Case {
        float x;
        int32_t lower;
        int32_t upper;
        float fraction;
    } cases[] = {
        {2.0f, 1, 2, 0.5f}, {0.5f, 0, 1, 0.5f}, {5.0f, 2, 0, 0.0f}, {0.0f, 0, 1, 0.0f}, {1.0f, 1, 2, 0.0f},
        {-1.0f, 0, 1, 0.0f},
    };
    for (const Case& c : cases) {
        int32_t lower = -1;
        int32_t upper = -1;
        EXPECT_FLOAT_EQ(qvRenderFindKeySegment(3, keys, c.x, &lower, &upper), c.fraction) << c.x;
        EXPECT_EQ(lower, c.lower) << c.x;
        EXPECT_EQ(upper, c.upper) << c.x;
    }
    const float many[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    int32_t lower = 0;
    int32_t upper = 0;
    EXPECT_FLOAT_EQ(qvRenderFindKeySegment(9, many, 1.25f, &lower, &upper), 0.25f);
    EXPECT_EQ(lower, 1);
    const float one[] = {0.0f};
    // A single key has no segment to divide by: the fraction is 0 and the upper index stays at 0,
    // inside the array.
    EXPECT_FLOAT_EQ(qvRenderFindKeySegment(1, one, -2.0f, &lower, &upper), 0.0f);
    EXPECT_EQ(upper, 0);
}

TEST(DeviceHelpers, DeclarationsAreSupportedUpToTheirEndMarker) {
    // The second and third elements carry the type count as their type, which is one past the
    // valid types. They pass only while the marker in the second one ends the scan, even though a
    // length of 3 is given.
    GfxVertexElement elements[3] = {{0, 0, kGfxDeclFloat3, kGfxUsagePosition, 0},
                                    {kRenderDeclarationEnd, 0, kGfxDeclTypeCount, kGfxUsagePosition, 0},
                                    {0, 0, kGfxDeclTypeCount, kGfxUsagePosition, 0}};
    EXPECT_TRUE(qvRenderIsDeclarationSupported(elements, 3)) << "nothing after the marker is read";
    // Stream 0 turns the marker into an ordinary element, so its invalid type is now examined and
    // the declaration is refused.
    elements[1].stream = 0;
    EXPECT_FALSE(qvRenderIsDeclarationSupported(elements, 3));
}

TEST(DeviceHelpers, TheInstanceColourIsConvertedOncePerDraw) {
    uint8_t colour[4] = {255, 128, 0, 255};
    qvRenderSetCurrentInstanceColour(colour);
    qvRenderBeginDrawColour();
    const float* value = qvRenderGetInstanceColour();
    EXPECT_FLOAT_EQ(value[0], 1.0f);
    EXPECT_FLOAT_EQ(value[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(value[2], 0.0f);
    // Changing the bytes in the middle of a draw has no effect; a new colour is seen after the
    // next qvRenderBeginDrawColour.
    colour[0] = 1;
    EXPECT_FLOAT_EQ(qvRenderGetInstanceColour()[0], 1.0f) << "converted already in this draw";
    uint8_t initial[4] = {1, 1, 1, 1};
    qvRenderSetCurrentInstanceColour(initial);
    qvRenderBeginDrawColour();
    EXPECT_FLOAT_EQ(qvRenderGetInstanceColour()[3], 1.0f / 255.0f);
    // The current colour was given as a pointer to a local array, so it is cleared before that
    // array goes out of scope.
    qvRenderSetCurrentInstanceColour(nullptr);
}

TEST_F(StateCacheTest, ConstantsGoWhereTheMapSays) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    qvRenderConstantEntry table[kRenderConstantSemantics];
    // The table is indexed by semantic, and only entry 12 gets a register; the default entries
    // count as having none. The map's second field chooses the shader: 1 sends to the pixel
    // constants, 0 to the vertex constants.
    table[12].reg = 40;
    qvRenderConstantMap pixel{0, 1, table};
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const size_t mark = Mark();
    EXPECT_FALSE(qvRenderSetShaderConstantBySemantic(pixel, 13, values, 2, 0));
    EXPECT_EQ(Mark(), mark) << "no register: nothing sent";
    // The last argument is an offset in registers: 40 + 1 = 41 takes values 1 to 4 and register 42
    // takes 5 to 8, so the eight floats fill exactly two registers.
    EXPECT_TRUE(qvRenderSetShaderConstantBySemantic(pixel, 12, values, 2, 1));
    EXPECT_FLOAT_EQ(Null().pixelConstants[41][0], 1.0f);
    EXPECT_FLOAT_EQ(Null().pixelConstants[42][3], 8.0f);
    qvRenderConstantMap vertex{0, 0, table};
    EXPECT_TRUE(qvRenderSetShaderConstantBySemantic(vertex, 12, values, 1, 0));
    EXPECT_FLOAT_EQ(Null().vertexConstants[40][2], 3.0f);
}

std::vector<int32_t> g_steps;
bool g_failAt = false;

// A hook takes no arguments and cannot be told its step, so the template makes one function for
// each step number. The number is logged before the result is decided, which makes a failing step
// the last entry in the list.
template <int N>
bool Step() {
    g_steps.push_back(N);
    return !(g_failAt && N == kLifeFontRestore);
}

// Expands to Set(0, Step<0>), Set(1, Step<1>) and so on for the whole sequence, so a step added to
// the enumeration before its count is covered without a change here.
template <int... N>
void SetSteps(qvRenderLifecycle& lifecycle, std::integer_sequence<int, N...>) {
    (lifecycle.Set(static_cast<qvRenderLifecycleStep>(N), Step<N>), ...);
}

TEST(Lifecycle, HooksRunTheirStepsInOrderAndStopAtAFailure) {
    // A local lifecycle, so the logging steps do not replace those of the shared one that the
    // renderer runs.
    qvRenderLifecycle lifecycle;
    SetSteps(lifecycle, std::make_integer_sequence<int, kLifeStepCount>{});
    g_steps.clear();
    g_failAt = false;
    ASSERT_TRUE(lifecycle.Run(kLifeRestoreObjects));
    EXPECT_EQ(g_steps, (std::vector<int32_t>{kLifeResetDeviceState, kLifeRendererStateTable, kLifeFullScreenRestore,
                                            kLifeFontRestore, kLifeShaderRestore, kLifeRendererRestore, kLifeRestore1,
                                            kLifeRestore2, kLifeRestore3, kLifeRestore4}));
    g_steps.clear();
    ASSERT_TRUE(lifecycle.Run(kLifeCreateObjects));
    EXPECT_EQ(g_steps, (std::vector<int32_t>{kLifeFallbackTargetCreate, kLifeReadCaps, kLifeCreate, kLifeShaderCreate,
                                            kLifeFontTextureCreate}));
    g_steps.clear();
    ASSERT_TRUE(lifecycle.Run(kLifeInvalidateObjects));
    EXPECT_EQ(g_steps, (std::vector<int32_t>{kLifeFontInvalidate, kLifeFullScreenInvalidate, kLifePassReleaseAll,
                                            kLifeRendererInvalidate, kLifeInvalidate1, kLifeInvalidate2,
                                            kLifeInvalidate3, kLifeInvalidate4}));
    // Teardown mirrors creation where the two share objects: the fallback target is created first
    // and deleted last, after the font texture.
    g_steps.clear();
    ASSERT_TRUE(lifecycle.Run(kLifeDeleteObjects));
    EXPECT_EQ(g_steps, (std::vector<int32_t>{kLifeRendererDelete, kLifeFontTextureDelete, kLifeFallbackTargetDelete}));
    g_steps.clear();
    ASSERT_TRUE(lifecycle.Run(kLifeInitialise));
    EXPECT_EQ(g_steps, (std::vector<int32_t>{kLifeSetup1, kLifePassSetupPool, kLifeSetup2, kLifeSetup3}));
    g_steps.clear();
    ASSERT_TRUE(lifecycle.Run(kLifeShaderReload));
    EXPECT_EQ(g_steps, (std::vector<int32_t>{kLifePassReleaseShaders, kLifeRelease1, kLifeRelease2, kLifeRelease3}));
    g_steps.clear();
    ASSERT_TRUE(lifecycle.Run(kLifeTerminate));
    EXPECT_EQ(g_steps, (std::vector<int32_t>{kLifeFullScreenShutdown}));

    g_steps.clear();
    g_failAt = true;
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_FALSE(lifecycle.Run(kLifeRestoreObjects));
    EXPECT_EQ(g_steps.back(), kLifeFontRestore) << "the steps after the failing one do not run";
    // Steps are counted from 0 within the hook: device state 0, state table 1, full screen 2, font
    // 3.
    EXPECT_TRUE(log.channel.Contains("the restore hook failed at its step 3"));
}

TEST_F(StateCacheTest, ARestoreFailureAfterAResetMakesTheDeviceUnusable) {
    ASSERT_EQ(Start(), QV_RENDER_READY);
    // Fails the last of the restore steps, so everything before it has already run. Even then
    // CheckDevice reports failure, where the same reset with working steps gives a usable device.
    qvRenderGetLifecycle().Set(kLifeRestore4, [] { return false; });
    Null().cooperative = kGfxDeviceNotReset;
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_EQ(Renderer().CheckDevice(), QV_RENDER_DEVICE_FAILED);
}

}  // namespace

// Render targets on the null device: the creation rules and their refusals, the multisample fall-back,
// binding through the cached surfaces, fills of a texture target, the resolve after a scene that asks it,
// and the re-creation after a reset.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/TestLog.h"
#include "RenderNullFixture.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderEffect.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderLifecycle.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderStateCache.h"
#include "qvRender/qvRenderTarget.h"
#include "qvRender/qvRenderTextureCache.h"

namespace {

// Runs the render target code against a null device that records its calls, so a test can check
// the target object, the surfaces still alive and the calls made. A test starts the renderer
// through the fixture with a device size, makes targets, clears or samples the record, acts and
// counts. It deletes its targets itself, before the textures they use go out of scope. The format
// number here is the one handed to target creation; textures and the null device have constants of
// their own.
constexpr int32_t kA8R8G8B8 = 1;

// A texture image built in memory with the given flags, and its device texture when asked.
struct BuiltTexture {
    // Build returns the image's root, and adding the root header's size makes the handle point at
    // the bitmap chunk, with no load or install in between. The pointer leads into memory, so the
    // vector must not be resized afterwards.
    BuiltTexture(uint32_t flags, bool device) {
        const uint32_t size = qvRenderTextureGetSize(16, 8, 1, 1, kRenderFormatA8R8G8B8, flags);
        memory.resize(size + 16);
        handle.bitmap = qvRenderTextureBuild(memory.data(), static_cast<uint32_t>(memory.size()), 16, 8, 1, 1,
                                             kRenderFormatA8R8G8B8, flags, 1) +
                        kRenderRootHeaderSize;
        if (device) {
            qvRenderGetTextureCache().CreateTexture2D(handle.bitmap);
        }
    }
    ~BuiltTexture() {
        // The field is zero while the bitmap has no device texture, and then there is nothing to
        // give back to the cache.
        if (qvSysReadLE32(handle.bitmap + kBitmapDeviceTexture) != 0) {
            qvRenderGetTextureCache().ReleaseTexture2D(handle.bitmap);
        }
    }
    std::vector<uint8_t> memory;
    qvRenderTexture handle;
};

class RenderTargetTest : public RenderNullTest {
protected:
    // The size goes into the device settings before the base Start runs, because relative targets
    // are measured against it. This overload hides the base's Start, hence the qualified call; the
    // bare name would not find it.
    int32_t Start(int32_t width, int32_t height) {
        qvRenderGetDeviceSettings().width = width;
        qvRenderGetDeviceSettings().height = height;
        return RenderNullTest::Start();
    }
};

TEST_F(RenderTargetTest, CreationFollowsItsSizeRules) {
    ASSERT_EQ(Start(1024, 768), QV_RENDER_READY);
    qvRenderTarget* relative = qvRenderTarget::CreateRelative(0.5f, 0.5f, kA8R8G8B8, 0, 0);
    ASSERT_NE(relative, nullptr);
    EXPECT_EQ(qvRenderTarget::GetWidth(relative), 512u);
    EXPECT_EQ(qvRenderTarget::GetHeight(relative), 384u);
    EXPECT_EQ(relative->stateFlags, kRenderTargetStateRelative);
    EXPECT_EQ(relative->depth.id != 0, true) << "a depth surface of its own";
    // Taken after the relative target is made, so the comparison below shows any surface left over
    // from the refused calls.
    const int32_t live = Null().liveSurfaces;
    ScopedLogCapture log(qvRenderGetLibrary());
    // Each call has one bad argument: a factor of 0, a width of 0, then a null first argument
    // twice. All must return null instead of a smaller or default target.
    EXPECT_EQ(qvRenderTarget::CreateRelative(0.0f, 0.5f, kA8R8G8B8, 0, 0), nullptr);
    EXPECT_EQ(qvRenderTarget::Create(0, 256, kA8R8G8B8, 0, 0), nullptr);
    EXPECT_EQ(qvRenderTarget::CreateFor(nullptr, 16, 16, kA8R8G8B8, 0, 0), nullptr);
    EXPECT_EQ(qvRenderTarget::CreateFromDescription(nullptr, 0), nullptr);
    EXPECT_EQ(Null().liveSurfaces, live) << "nothing made for a refused target";
    EXPECT_TRUE(log.channel.Contains("qvRenderTarget::Create"));
    const qvRenderTargetDesc description{64, 32, kA8R8G8B8, 0};
    qvRenderTarget* described = qvRenderTarget::CreateFromDescription(&description, kRenderTargetNoDepth);
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->width, 64u);
    EXPECT_EQ(described->depth.id, 0u);
    // Without a common depth configured, a target asking to share depth takes the default target's
    // surface; TheCommonDepthIsMadeAtEveryResetAndShared covers the other case.
    qvRenderTarget* shared = qvRenderTarget::Create(32, 32, kA8R8G8B8, 0, kRenderTargetSharedDepth);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->depth.id, qvRenderGetDefaultTarget()->depth.id);
    EXPECT_EQ(qvRenderTargetCount(), 4);
    qvRenderTarget::Delete(nullptr);
    qvRenderTarget::Delete(shared);
    qvRenderTarget::Delete(described);
    qvRenderTarget::Delete(relative);
    EXPECT_EQ(qvRenderTargetCount(), 1) << "the default target stays";
    // The default target still exists here, so its surfaces are not among those the null device
    // counts as live.
    EXPECT_EQ(Null().liveSurfaces, 0);
}

TEST_F(RenderTargetTest, AMultisampleTheFormatRefusesFallsBackToNone) {
    Null().multisampleCounts = 1u << 2;  // two samples only
    ASSERT_EQ(Start(640, 480), QV_RENDER_READY);
    struct Case {
        int32_t asked;
        int32_t made;
    };
    // Mode 1 gets the two samples the device offers and is kept. Mode 2 needs a count whose bit is
    // not set, so the target is still made but reports 0.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 0}}) {
        qvRenderTarget* target = qvRenderTarget::Create(16, 16, kA8R8G8B8, c.asked, 0);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(qvRenderTarget::GetMultisample(target), c.made) << "asked " << c.asked;
        qvRenderTarget::Delete(target);
    }
    // Begins again from an unstarted fixture, so that the format table can be changed before
    // Start. The two calls must stay paired, since the test framework runs TearDown once more at
    // the end.
    TearDown();
    SetUp();
    Null().formatUsage[kGfxFormatA8R8G8B8] = 0;  // not a target at all
    ASSERT_EQ(Start(640, 480), QV_RENDER_READY);
    // Falling back to no multisampling cannot help when the format is no render target, so mode 0
    // is refused like the others.
    for (int32_t multisample = 0; multisample < 3; ++multisample) {
        EXPECT_EQ(qvRenderTarget::Create(16, 16, kA8R8G8B8, multisample, 0), nullptr);
    }
}

TEST_F(RenderTargetTest, BindingCallsTheDeviceOnlyForSurfacesNotBound) {
    ASSERT_EQ(Start(640, 480), QV_RENDER_READY);
    qvRenderTarget* target = qvRenderTarget::Create(64, 32, kA8R8G8B8, 0, kRenderTargetNoDepth);
    ASSERT_NE(target, nullptr);
    Null().calls.clear();
    target->Bind(0);
    target->Bind(0);
    EXPECT_EQ(Null().Count(kGfxNullSetRenderTarget), 1);
    EXPECT_EQ(Null().Count(kGfxNullSetDepthStencil), 0) << "a target without depth keeps the bound one";
    EXPECT_EQ(Null().Count(kGfxNullSetViewport), 2);
    int32_t multisampleStates = 0;
    for (const GfxNullCallRecord& call : Null().calls) {
        multisampleStates += call.call == kGfxNullSetRenderState && call.a == kGfxStateMultisampleAntialias ? 1 : 0;
    }
    EXPECT_EQ(multisampleStates, 2) << "written at every bind";
    // The cache now holds 1 and the bind writes 0. If the bind bypassed the cache's shadow copy,
    // the shadow would still say 1, the next set to 1 would be skipped and the device would stay
    // at 0.
    qvRenderStateCache::SetMultisampleState(1);
    target->Bind(0);
    EXPECT_EQ(qvRenderStateCache::RenderState(kGfxStateMultisampleAntialias), 0u) << "the bind's value is shadowed";
    qvRenderStateCache::SetMultisampleState(1);
    EXPECT_EQ(Null().renderStates[kGfxStateMultisampleAntialias], 1u) << "so a later set is not taken as done";
    EXPECT_EQ(Null().viewport.width, 64);
    EXPECT_EQ(target->boundIndex, 0);
    qvRenderGetDefaultTarget()->Bind(0);
    EXPECT_EQ(Null().renderTarget, 0u);
    qvRenderTarget::Delete(target);
}

TEST_F(RenderTargetTest, AResetGivesEveryTargetNewSurfacesAliasesLast) {
    ASSERT_EQ(Start(1280, 720), QV_RENDER_READY);
    qvRenderTarget* relative = qvRenderTarget::CreateRelative(0.5f, 0.5f, kA8R8G8B8, 0, 0);
    ASSERT_NE(relative, nullptr);
    qvRenderTarget* alias = qvRenderTarget::CreateAliasOf(relative, 0);
    ASSERT_NE(alias, nullptr);
    qvRenderTarget* apart = qvRenderTarget::CreateAliasOf(relative, kRenderTargetOwnColour);
    ASSERT_NE(apart, nullptr);
    EXPECT_EQ(relative->width, 640u);
    EXPECT_EQ(relative->height, 360u);
    EXPECT_EQ(alias->colour.id, relative->colour.id);
    const uint32_t before = relative->colour.id;
    // An alias with a colour of its own draws apart from the source's picture over the source's depth;
    // the surface is made when it is first bound.
    const auto expectApart = [&] {
        EXPECT_EQ(apart->colour.id, 0u) << "before the alias is bound";
        apart->Bind(0);
        EXPECT_NE(apart->colour.id, 0u);
        EXPECT_NE(apart->colour.id, relative->colour.id);
        EXPECT_EQ(apart->depth.id, relative->depth.id);
        EXPECT_EQ(apart->width, relative->width);
        EXPECT_EQ(apart->format, relative->format);
    };
    // Run once here and once after the reset, so the second run also proves that the reset drops
    // the alias's own colour back to id 0 until the next bind.
    expectApart();
    qvRenderDeviceSettings settings = qvRenderGetDeviceSettings();
    settings.width = 1024;
    settings.height = 768;
    // The relative target is measured again: half of 1024 by 768 is 512 by 384. An alias has to
    // follow its source, because it copies ids that exist only once the source has been remade.
    ASSERT_TRUE(Renderer().ResetDevice(settings, nullptr));
    EXPECT_EQ(relative->width, 512u);
    EXPECT_EQ(relative->height, 384u);
    EXPECT_NE(relative->colour.id, before);
    EXPECT_EQ(alias->colour.id, relative->colour.id) << "the alias shares the source's new surfaces";
    EXPECT_EQ(alias->width, 512u);
    expectApart();
    qvRenderTarget::Delete(alias);
    const int32_t released = Null().Count(kGfxNullReleaseSurface);
    qvRenderTarget::Delete(apart);
    EXPECT_EQ(Null().Count(kGfxNullReleaseSurface) - released, 1) << "its own colour, not the source's depth";
    qvRenderTarget::Delete(relative);
}

// With the common depth configured, the screen quad's reset hook makes a D24S8 surface of the largest
// surface's size; targets asking to share depth take it, and a reset makes it (and them) anew.
TEST_F(RenderTargetTest, TheCommonDepthIsMadeAtEveryResetAndShared) {
    qvRenderGetLifecycle().Clear();
    qvRenderInstallDeviceLayer();
    qvRenderInstallEffectLayer();
    qvRenderConfig& config = qvRenderGetLibrary().config;
    config.commonDepth = true;
    config.maxSurfaceWidth = 1024;
    config.maxSurfaceHeight = 512;
    config.deviceStateBytes = 614400;
    ASSERT_EQ(Start(800, 600), QV_RENDER_READY);
    const GfxSurface common = qvRenderTargetCommonDepth();
    ASSERT_NE(common.id, 0u);
    EXPECT_NE(common.id, qvRenderGetDefaultTarget()->depth.id) << "not the back buffer's";
    qvRenderTarget* shared = qvRenderTarget::Create(256, 128, kA8R8G8B8, 0, kRenderTargetSharedDepth);
    qvRenderTarget* own = qvRenderTarget::Create(256, 128, kA8R8G8B8, 0, 0);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(shared->depth.id, common.id);
    // Not owning the depth means that deleting this target leaves the common surface alone for
    // whoever else uses it.
    EXPECT_EQ(shared->ownsDepth, 0);
    EXPECT_NE(own->depth.id, common.id);
    const int32_t surfaces = Null().liveSurfaces;

    qvRenderDeviceSettings settings = qvRenderGetDeviceSettings();
    ASSERT_TRUE(Renderer().ResetDevice(settings, nullptr));
    const GfxSurface again = qvRenderTargetCommonDepth();
    EXPECT_NE(again.id, 0u);
    EXPECT_EQ(shared->depth.id, again.id) << "the shared target takes the new surface";
    EXPECT_EQ(Null().liveSurfaces, surfaces) << "the old common surface was released at the loss";

    qvRenderTarget::Delete(shared);
    qvRenderTarget::Delete(own);
    // With the common surface released and no memory left, the reset has to make it anew and
    // fails; the log check ties the failure to that step.
    qvRenderCommonDepthRelease();
    Null().videoMemory = 0;  // nothing more fits: the reset cannot make the common depth
    ScopedLogCapture log(qvRenderGetLibrary());
    EXPECT_FALSE(Renderer().ResetDevice(settings, nullptr));
    EXPECT_TRUE(log.channel.Contains("qvRenderCommonDepthCreate"));
    EXPECT_EQ(qvRenderTargetCommonDepth().id, 0u);
}

TEST_F(RenderTargetTest, OnlyRenderTargetTexturesMakeTargetsAndTakeFills) {
    ASSERT_EQ(Start(640, 480), QV_RENDER_READY);
    BuiltTexture plain(0, true);
    EXPECT_EQ(qvRenderTarget::CreateFromTexture(&plain.handle, 0), nullptr) << "no 0x200 flag";
    // The flag alone is not enough: the target draws into the texture's device surface, so one
    // must have been made.
    BuiltTexture bare(kBitmapRenderTarget, false);
    EXPECT_EQ(qvRenderTarget::CreateFromTexture(&bare.handle, 0), nullptr) << "no device texture";
    EXPECT_EQ(qvRenderTarget::CreateFromTexture(nullptr, 0), nullptr);
    BuiltTexture texture(kBitmapRenderTarget, true);
    qvRenderTarget* target = qvRenderTarget::CreateFromTexture(&texture.handle, kRenderTargetNoDepth);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->width, 16u);
    EXPECT_EQ(target->height, 8u);
    EXPECT_EQ(qvRenderTarget::GetTexture(target), &texture.handle);
    EXPECT_EQ(target->sourceTexture, &texture.handle);
    EXPECT_FALSE(qvRenderTarget::AttachTexture(target, &plain.handle));
    Null().calls.clear();
    // The bytes are red, green, blue, alpha, and the device takes alpha in the top byte: 11 22 33
    // 44 becomes 0x44112233.
    const uint8_t colour[4] = {0x11, 0x22, 0x33, 0x44};
    const GfxRect rect{1, 2, 3, 4};
    target->Fill(colour, &rect);
    ASSERT_EQ(Null().Count(kGfxNullColorFill), 1) << "the texture's level is the target's own surface here";
    for (const GfxNullCallRecord& call : Null().calls) {
        if (call.call == kGfxNullColorFill) {
            EXPECT_EQ(call.c, 0x44112233u);
            EXPECT_EQ(call.a, 1);
            EXPECT_EQ(call.b, 2);
        }
    }
    // This target has a surface of its own besides the attached texture, so one fill must reach
    // both or they would differ until the next resolve.
    qvRenderTarget* offscreen = qvRenderTarget::Create(16, 8, kA8R8G8B8, 0, kRenderTargetNoDepth);
    ASSERT_TRUE(qvRenderTarget::AttachTexture(offscreen, &texture.handle));
    Null().calls.clear();
    offscreen->Fill(colour, nullptr);
    EXPECT_EQ(Null().Count(kGfxNullColorFill), 2) << "the texture's level and the surface of its own";
    offscreen->ResolveToTexture(0);
    EXPECT_EQ(Null().Count(kGfxNullStretchRect), 1);
    // Attaching null detaches the texture and counts as success. A later fill then does nothing at
    // all, not even to the target's own surface.
    EXPECT_TRUE(qvRenderTarget::AttachTexture(offscreen, nullptr));
    Null().calls.clear();
    offscreen->Fill(colour, nullptr);
    EXPECT_EQ(Null().Count(kGfxNullColorFill), 0) << "nothing attached: nothing filled";
    qvRenderTarget::Delete(offscreen);
    qvRenderTarget::Delete(target);
}

TEST_F(RenderTargetTest, AScenesTargetsAreBoundForItsDraw) {
    ASSERT_EQ(Start(640, 480), QV_RENDER_READY);
    qvRenderTarget* target = qvRenderTarget::Create(128, 64, kA8R8G8B8, 0, 0);
    ASSERT_NE(target, nullptr);
    qvRenderTarget* targets[kRenderSceneTargets] = {target, nullptr, nullptr, nullptr};
    qvRenderCamera camera;
    qvRenderViewportClear viewport;
    viewport.x = 0.5f;
    viewport.width = 0.5f;
    viewport.clearFlags = 0x1;
    qvRenderScene offscreen;
    qvRenderScene screen;
    // The offscreen scene is set up first and is expected to be drawn first; the second scene
    // passes no targets and so draws to the default one.
    ASSERT_TRUE(offscreen.Setup(&camera, &viewport, targets, 0, "Off", 0, true, nullptr));
    ASSERT_TRUE(screen.Setup(&camera, nullptr, nullptr, 0, "Screen", 0, true, nullptr));
    std::vector<GfxViewport> viewports;
    ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    std::vector<uint32_t> bound;
    for (const GfxNullCallRecord& call : Null().calls) {
        if (call.call == kGfxNullSetRenderTarget && call.a == 0) {
            bound.push_back(call.c);
        }
    }
    // Must stop the test here, since size() - 2 would wrap for a shorter list. Only the last two
    // binds are compared, as the record was not cleared and may hold earlier ones.
    ASSERT_GE(bound.size(), 2u);
    EXPECT_EQ(bound[bound.size() - 2], target->colour.id);
    EXPECT_EQ(bound.back(), qvRenderGetDefaultTarget()->colour.id) << "the next scene is back on the back buffer";
    screen.Destroy();
    offscreen.Destroy();
    qvRenderTarget::Delete(target);
}

TEST_F(RenderTargetTest, AResolvingScenesSurfacesAreCopiedIntoTheirTexturesOnceItIsDrawn) {
    ASSERT_EQ(Start(640, 480), QV_RENDER_READY);
    BuiltTexture texture(kBitmapRenderTarget, true);
    qvRenderTarget* target = qvRenderTarget::Create(16, 8, kA8R8G8B8, 0, 0);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(qvRenderTarget::AttachTexture(target, &texture.handle));
    qvRenderTarget* targets[kRenderSceneTargets] = {target, nullptr, nullptr, nullptr};
    qvRenderCamera camera;
    qvRenderScene scene;
    ASSERT_TRUE(scene.Setup(&camera, nullptr, targets, 0, "Map", 0, true, nullptr));
    // The same scene is drawn without and with the flag, and the record is cleared each round, so
    // the single copy can come only from the flag.
    for (const bool resolving : {false, true}) {
        scene.flags = resolving ? kRenderSceneResolve : 0;
        Null().calls.clear();
        ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
        int32_t copies = 0;
        for (const GfxNullCallRecord& call : Null().calls) {
            if (call.call == kGfxNullStretchRect) {
                ++copies;
                EXPECT_EQ(static_cast<uint32_t>(call.a), target->colour.id) << "the target's own surface is copied";
            }
        }
        EXPECT_EQ(copies, resolving ? 1 : 0) << (resolving ? "resolving" : "plain");
    }
    scene.Destroy();
    qvRenderTarget::Delete(target);
}

}  // namespace

// The sample car's blueprint on OpenGL under the offscreen driver (llvmpipe where there is no GPU): the
// widget loads the sample data's blueprint bank, the draw hook paints the drawing over the clip
// "car_infos/lure_bp" of a test movie, and the presented pixels show its white lines inside that
// clip's screen rectangle and nowhere else.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../qvRender/RenderGLFixture.h"
#include "FlashPlaneView.h"
#include "data/GSFile.h"
#include "flash/BluePrint.h"
#include "flash/FlashLoader.h"
#include "flash/FlashRenderHost.h"
#include "flash/FlashTextures.h"
#include "flash/GServiceFlash.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderStateCache.h"
#include "vmfbank/VMFBank.h"

namespace {

// Takes one movie frame from a bank file to pixels and counts the lit ones. SetUp connects the
// parts: the file hooks point at the sample data, and the Flash host supplies the clock and passes
// draw hooks on to the Flash service, which reaches the widget. The test then builds a small
// movie, loads it from a scratch folder, advances it, draws it into a batch, adds that batch to a
// scene and reads the front buffer. The widget must be shown before the movie is drawn, since its
// lines are painted from the hook during that draw.
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr float kDistance = 10.0f;
// The player's clock, in seconds. It moves when the test adds to it, so the frames played do not
// depend on the speed of the machine.
float g_now = 0.0f;

const char* SampleRoot() { return MRV_SAMPLE_DATA_DIR; }

class BluePrintGLTest : public RenderGLFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Start(kWidth, kHeight, kDeviceLayer, [](qvRenderConfig& c) { c.nameHash = true; }));
        qvRenderStateCache::SetRenderStateCached(kGfxStateCullMode, 1);
        GSFileHooks hooks;
        hooks.dataRoot = &SampleRoot;
        GSFile::SetHooks(hooks);
        ASSERT_TRUE(GetFileService().Init(nullptr));
        qvFlashHost host;
        host.GetTime = [] { return g_now; };
        // The context's depth and batch go along with the hook name, so the drawing joins the
        // movie's own batch at the clip's place in the drawing order.
        host.drawHooks = [](qvFlashHandle player, const char* name) {
            qvFlashRenderContext* context = qvFlashGetRenderContext(player);
            GetFlashService().DispatchDrawHook(name, context, context->depth, context->batch, player);
        };
        qvFlashInstallHost(&host);
        FlashSetMaterialProvider(&FlashMaterialOf);
        FlashSet2DScene(nullptr);
        // The test later expects exactly one frame batch, so any batch still waiting from earlier
        // is taken and dropped here.
        FlashTakeFrameBatches(nullptr, 0);
        const char* home = getenv("XDG_DATA_HOME");
        // An unset or empty XDG_DATA_HOME falls back on a relative folder. TearDown removes this
        // folder with its contents, so nothing but the test's own files belongs in it.
        folder = std::string(home && home[0] ? home : "testhome") + "/blueprintgl/";
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // The widget and the movie go first, while the host, the material provider and the file
        // service they were loaded with are still in place.
        widget.Release();
        loader.Unload();
        FlashSetMaterialProvider(nullptr);
        qvFlashInstallHost(nullptr);
        GetFileService().Term();
        GSFile::SetHooks(GSFileHooks{});
        std::filesystem::remove_all(folder);
        RenderGLFixture::TearDown();
    }

    // Pixels whose red passes 0x80 (the drawing's white lines on the dark stage) within a rectangle.
    static int32_t Bright(const std::vector<uint8_t>& pixels, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        int32_t n = 0;
        // The rectangle is cut to the frame, so one that reaches past it does not read outside the
        // buffer. The right and bottom bounds are exclusive.
        for (int32_t y = std::max(y0, 0); y < std::min(y1, kHeight); ++y) {
            for (int32_t x = std::max(x0, 0); x < std::min(x1, kWidth); ++x) {
                // A pixel takes four bytes with red in the third: pixel (200, 150) starts at byte
                // (150 * 640 + 200) * 4 = 384800 and its red is byte 384802.
                n += pixels[(static_cast<size_t>(y) * kWidth + x) * 4 + 2] > 0x80;
            }
        }
        return n;
    }

    BluePrint widget;
    FlashLoader loader;
    std::string folder;
};

TEST_F(BluePrintGLTest, TheSampleCarsBlueprintShowsInsideItsClipAndNowhereElse) {
    widget.Load(101);
    ASSERT_TRUE(widget.IsLoaded());
    // A dark stage with the clip car_infos/lure_bp: a dark box of 256 x 128 at (200, 150).
    ByteBuffer bank;
    std::string error;
    // The box is filled with grey 10, far below the 0x80 that Bright counts, so the clip's own
    // shape adds nothing to the count.
    ASSERT_TRUE(VMFBuildMovieBank("dealer",
                                  "stage 640 480\nrate 12\nshape 1\n fill solid 10 10 10 255\n rect 1 0,0 256,128\nend\n"
                                  "sprite 4\n place 1 1\n frame\nend\n"
                                  "sprite 2\n place 1 4 name=lure_bp x=200 y=150\n frame\nend\n"
                                  "place 1 2 name=car_infos\nframe\n",
                                  "", bank, &error))
        << error;
    ASSERT_TRUE(WriteFileBytes(folder + "dealer.bnk", bank));
    loader.SetBatchCapacities(16, 256);
    loader.SetFiles(folder.c_str(), "dealer");
    ASSERT_EQ(loader.Load(false), kFlashLoadDone);
    widget.Show(kBlueprintHookName);
    qvFlashAdvance(loader.GetPlayer(), 0, true, false);
    // At 12 frames a second a frame lasts about 0.083 s, so a step of 0.1 s is enough for the
    // movie to move on.
    g_now += 0.1f;
    qvFlashAdvance(loader.GetPlayer(), 0, false, false);
    g_now += 0.1f;
    qvFlashAdvance(loader.GetPlayer(), 0, false, false);

    qvRenderCamera camera = FlashPlaneView(loader.GetPlayer(), kWidth, kHeight, kDistance);
    qvRenderViewportClear viewport;
    viewport.clearFlags = 0x3;
    viewport.colour[3] = 255;
    qvRenderScene scene;
    ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "2D", 0, true, nullptr));
    ASSERT_TRUE(FlashDrawMovie(loader));
    // Room for two batches where one is expected, so that a surplus batch would show in the
    // returned count.
    qvRenderBatch* batches[2] = {};
    ASSERT_EQ(FlashTakeFrameBatches(batches, 2), 1);
    ASSERT_TRUE(scene.AddBatch(batches[0], true));
    ASSERT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));
    scene.Destroy();
    // The clip starts at (200, 150) and measures 256 x 128, which puts its far corner at (456,
    // 278).
    const int32_t inside = Bright(pixels, 200, 150, 456, 278);
    EXPECT_GT(inside, 200) << "the drawing's lines inside the clip";
    // The count over the whole frame includes the clip, so equal counts mean that no lit pixel
    // lies outside it.
    const int32_t all = Bright(pixels, 0, 0, kWidth, kHeight);
    EXPECT_EQ(all, inside) << "lit pixels outside the clip";
}

}  // namespace

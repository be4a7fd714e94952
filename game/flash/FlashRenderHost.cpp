/*
 * Connects the Flash players to the game's clock, lock, log and renderer. FlashDrawMovie fills a
 * movie's batch and hands it to the 2-D scene when there is one; otherwise it queues the batch in
 * a fixed list that FlashTakeFrameBatches empties. FlashSet2DScene switches between the two ways
 * and makes or releases the materials. A helper lays a texture over a clip's screen rectangle.
 */
#include "flash/FlashRenderHost.h"

#include "flash/FlashLoader.h"
#include "flash/FlashMovieBatch.h"
#include "flash/FlashTextures.h"
#include "flash/GServiceFlash.h"
#include "frame/GGameLibrary.h"
#include "frame/Render2DSceneLink.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"

#include <cstdio>

namespace {

qvRenderBatch* g_frameBatches[kFlashFrameBatches] = {};
int32_t g_frameBatchCount = 0;
bool g_fullLogged = false;
qvRenderScene* g_scene2D = nullptr;

// The render service hands its "2D" list to the movies from the start: the sink is in place before
// any service starts.
[[maybe_unused]] const bool g_sinkInstalled = (SetRender2DSceneSink(&FlashSet2DScene), true);

}  // namespace

float FlashClockSeconds() {
    const int64_t frequency = qvSysClockFrequency();
    if (frequency <= 0) {
        return static_cast<float>(qvSysTickCount()) / 1000.0f;
    }
    // Divided as double and narrowed last to keep precision: 25,000,000 ticks at 10,000,000 a
    // second give 2.5.
    return static_cast<float>(static_cast<double>(qvSysReadCounter() - qvSysClockStart()) / static_cast<double>(frequency));
}

void FlashInstallRenderHost(GServiceFlash& service) {
    // Starting from the current host keeps the fields not set here. The host points at the
    // service's flashLock, so the service has to outlive its installation.
    qvFlashHost host = qvFlashGetHost();
    host.GetTime = &FlashClockSeconds;
    host.flashLock = &service.flashLock;
    host.logChannel = g_gameLibrary.logChannel;
    qvFlashInstallHost(&host);
    FlashSetMaterialProvider(&FlashMaterialFor);
    g_frameBatchCount = 0;
    g_fullLogged = false;
}

void FlashRemoveRenderHost() {
    qvFlashInstallHost(nullptr);
    FlashSetMaterialProvider(nullptr);
    g_frameBatchCount = 0;
}

void FlashSet2DScene(qvRenderScene* scene) {
    // Only a change between no scene and a scene makes or releases materials; replacing one scene
    // by another keeps them.
    if (scene && !g_scene2D) {
        FlashCreateMaterials();
    } else if (!scene && g_scene2D) {
        FlashPictureCache::ReleaseAll();
        FlashReleaseMaterials();
    }
    g_scene2D = scene;
    g_frameBatchCount = 0;
}

qvRenderScene* FlashGet2DScene() { return g_scene2D; }

bool FlashDrawMovie(FlashLoader& movie) {
    qvFlashHandle player = movie.GetPlayer();
    qvRenderBatch* batch = movie.GetBatch();
    if (!player || !batch) {
        return false;
    }
    // Only the list used without a 2-D scene has a limit, tested before any drawing is done.
    if (!g_scene2D && g_frameBatchCount >= kFlashFrameBatches) {
        if (!g_fullLogged) {
            QV_LOG_ERR(g_gameLibrary, "FlashDrawMovie: more than %d movies (kFlashFrameBatches) drawn in a frame",
                       kFlashFrameBatches);
            g_fullLogged = true;
        }
        return false;
    }
    FlashMovieBatch& writer = movie.GetMovieBatch();
    // Called once, outside the loop, because a retry still belongs to the same frame.
    writer.BeginFrame();
    for (int32_t attempt = 0;; ++attempt) {
        // Each attempt draws the whole movie again into an emptied batch, at most
        // kFlashGrowRetries + 1 times. If primitives are still refused after that, the batch goes
        // out with what fitted.
        batch->Clear();
        writer.ResetRefused();
        qvFlashDraw(player);
        writer.FlushFrame();
        if (writer.Refused() == 0 || attempt >= kFlashGrowRetries ||
            !movie.GrowBatch(writer.Refused(), writer.RefusedVertices())) {
            break;
        }
        // Growing may have replaced the batch, so the pointer is fetched again.
        batch = movie.GetBatch();
        if (!batch) {
            return false;
        }
    }
    if (g_scene2D) {
        g_scene2D->enabled = 1;
        g_scene2D->AddBatchFront(batch, true);
    } else {
        g_frameBatches[g_frameBatchCount++] = batch;
    }
    return true;
}

int32_t FlashTakeFrameBatches(qvRenderBatch** out, int32_t room) {
    // With 5 batches waiting and room for 3, the first 3 are returned and the list is emptied all
    // the same. A null out only empties it.
    const int32_t n = out ? (g_frameBatchCount < room ? g_frameBatchCount : room) : 0;
    for (int32_t i = 0; i < n; ++i) {
        out[i] = g_frameBatches[i];
    }
    g_frameBatchCount = 0;
    return n;
}

bool FlashDrawPictureInClip(qvFlashHandle player, qvFlashBatch* batch, const char* clipPath, uint32_t texture) {
    if (!player || !batch || !clipPath) {
        return false;
    }
    char path[kFlashPicturePathSize];
    snprintf(path, sizeof path, "/%s", clipPath);
    qvFlashClipHandle clip;
    if (!qvFlashGetTarget(&clip, player, path)) {
        return false;
    }
    qvFlashRect r{};
    qvFlashClipGetRect(clip, kFlashPropScreenRect, &r);
    if (r.width == 0.0f || r.height == 0.0f) {  // a context whose y runs downwards has a negative height
        return false;
    }
    batch->SetTexture(texture);
    if (!qvFlashBeginPrimitive(player, 4, kFlashPrimQuads)) {
        return false;
    }
    qvFlashSetColor(player, 0xFF, 0xFF, 0xFF, 0xFF);
    // The corners run around the rectangle, as a quad needs, unlike the strip order in
    // FlashRender.
    const float corners[4][4] = {{r.x, r.y, 0.0f, 0.0f},
                                 {r.x + r.width, r.y, 1.0f, 0.0f},
                                 {r.x + r.width, r.y + r.height, 1.0f, 1.0f},
                                 {r.x, r.y + r.height, 0.0f, 1.0f}};
    for (const auto& c : corners) {
        qvFlashEmitVertex(player, c[0], c[1], c[2], c[3]);
    }
    qvFlashEndPrimitive(player);
    return true;
}

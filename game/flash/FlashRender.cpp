/*
 * Adds textured quads to a movie's batch, each in a sub-batch of its own or in one the caller
 * holds open. The overload taking a player looks up that movie's context and mode for the other.
 */
#include "flash/FlashRender.h"

namespace FlashRender {

bool subBatchOpen = false;

void DrawQuad(qvFlashRenderContext& context, int32_t mode, float tu0, float tv0, float tu1, float tv1, float x0,
              float y0, float x1, float y1) {
    qvFlashBatch* batch = context.batch;
    if (!batch) {
        return;
    }
    const bool own = mode != kCollecting && !subBatchOpen;
    if (own) {
        // Stepping first puts this quad one step beyond the last depth used; quads in a shared
        // sub-batch stay at the current depth.
        context.depth += context.depthStep;
        if (!batch->Begin(mode == kOutlined ? kFlashPrimLineStrip : kFlashPrimTriangleStrip, 4)) {
            return;
        }
    }
    // As a strip these make triangles 0-1-2 and 1-2-3, sharing the diagonal.
    const float corners[4][4] = {{x0, y1, tu0, tv1}, {x1, y1, tu1, tv1}, {x0, y0, tu0, tv0}, {x1, y0, tu1, tv0}};
    for (const auto& c : corners) {
        batch->SetUV(c[2], c[3]);
        batch->AddVertex(c[0], c[1], context.depth);
    }
    if (own) {
        batch->End();
    }
}

void DrawQuad(qvFlashHandle player, float tu0, float tv0, float tu1, float tv1, float x0, float y0, float x1,
              float y1) {
    qvFlashRenderContext* context = qvFlashGetRenderContext(player);
    const qvFlashSettings* settings = qvFlashGetSettings(player);
    // A movie that draws nothing (its drawing mode 2) draws no quad either.
    if (!context || !settings || settings->renderMode == kCollecting) {
        return;
    }
    DrawQuad(*context, settings->renderMode, tu0, tv0, tu1, tv1, x0, y0, x1, y1);
}

}  // namespace FlashRender

#pragma once
// Textured rectangles for the draw hooks: a hook drawing its own picture into a movie adds it to the
// movie's batch as one quad (two triangles, or its outline in the outlined drawing mode) at the next
// depth of the movie's context. The caller sets the batch's texture and colour first.

#include <cstdint>

#include "qvFlash/qvFlash.h"

namespace FlashRender {

enum Mode : int32_t { kFilled = 0, kOutlined = 1, kCollecting = 2 };

// While set, quads are added to the sub-batch their caller keeps open: nothing is opened or closed per
// quad (as in the collecting mode).
extern bool subBatchOpen;

// The four corners in the order (x0, y1), (x1, y1), (x0, y0), (x1, y0), each with its texture
// coordinates; unless collecting, the quad is a sub-batch of its own one depth step further. Nothing
// without a batch, or when the batch has no room for the sub-batch.
void DrawQuad(qvFlashRenderContext& context, int32_t mode, float tu0, float tv0, float tu1, float tv1, float x0,
              float y0, float x1, float y1);
// The same with the movie's own context and drawing mode.
void DrawQuad(qvFlashHandle player, float tu0, float tv0, float tu1, float tv1, float x0, float y0, float x1,
              float y1);

}  // namespace FlashRender

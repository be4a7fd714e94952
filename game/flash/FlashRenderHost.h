#pragma once
// The movie player's host on the game's side: its clock (the monotonic counter since the clock's
// start, in seconds), the service's "Flash" mutex and the game's log channel, and each frame's
// drawing of a movie into its "FlashRes" batch, queued at the front of the render service's 2-D list.

#include <cstdint>

#include "qvFlash/qvFlash.h"

class FlashLoader;
class GServiceFlash;
class qvRenderBatch;
class qvRenderScene;

constexpr int32_t kFlashFrameBatches = 64;  // movies drawn in one frame
constexpr int32_t kFlashGrowRetries = 4;    // redraws of a frame whose batch had to grow
constexpr int32_t kFlashPicturePathSize = 128;

float FlashClockSeconds();
void FlashInstallRenderHost(GServiceFlash& service);
void FlashRemoveRenderHost();

// The render service's 2-D list (its "2D" pass), set while the render library runs: the plain and mask
// materials are made from the 2-D template when it is set and released when it is cleared (null).
void FlashSet2DScene(qvRenderScene* scene);
qvRenderScene* FlashGet2DScene();

// Clears the movie's batch and draws its frame into it; a frame the batch has no room for makes the
// batch grow and is drawn again. The batch is then queued at the front of the 2-D list for this frame
// (the pass is switched on), or, without a 2-D list, listed for the caller. False when the movie has no
// player or batch, or the caller's list is full (logged).
bool FlashDrawMovie(FlashLoader& movie);
// The batches listed since the last call, in drawing order; the list is emptied.
int32_t FlashTakeFrameBatches(qvRenderBatch** out, int32_t room);

// A draw hook's picture: the texture stretched over the screen rectangle of the clip at the path
// ("/" + path) of the movie being drawn. False when the clip is missing or has no area.
bool FlashDrawPictureInClip(qvFlashHandle player, qvFlashBatch* batch, const char* clipPath, uint32_t texture);

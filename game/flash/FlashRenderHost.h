#pragma once
// The movie player's host on the game's side: its clock (the monotonic counter since the clock's
// start, in seconds), the service's "Flash" mutex and the game's log channel, and each frame's
// drawing of a movie into its "FlashRes" batch. The batches drawn in a frame are listed for the render
// service, which queues them at the front of its 2-D list.

#include <cstdint>

class FlashLoader;
class GServiceFlash;
class qvRenderBatch;
class qvRenderScene;

constexpr int32_t kFlashFrameBatches = 64;  // movies drawn in one frame
constexpr int32_t kFlashGrowRetries = 4;    // redraws of a frame whose batch had to grow

float FlashClockSeconds();
void FlashInstallRenderHost(GServiceFlash& service);
void FlashRemoveRenderHost();

// The render service's 2-D list (its "2D" pass), set while the render library runs: the plain and mask
// materials are made from the 2-D template when it is set and released when it is cleared (null).
void FlashSet2DScene(qvRenderScene* scene);
qvRenderScene* FlashGet2DScene();

// Clears the movie's batch, draws its frame into it, lists the batch and queues it at the front of the
// 2-D list (for this frame; the pass is switched on). A frame the batch has no room for makes the batch
// grow and is drawn again. False when the movie has no player or batch, or the list is full (logged).
bool FlashDrawMovie(FlashLoader& movie);
// The batches drawn since the last call, in drawing order; the list is emptied.
int32_t FlashTakeFrameBatches(qvRenderBatch** out, int32_t room);

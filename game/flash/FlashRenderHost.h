#pragma once
// The movie player's host on the game's side: its clock (the monotonic counter since the clock's
// start, in seconds), the service's "Flash" mutex and the game's log channel, and each frame's
// drawing of a movie into its "FlashRes" batch. The batches drawn in a frame are listed for the render
// service, which queues them at the front of its 2-D list.

#include <cstdint>

class FlashLoader;
class GServiceFlash;
class qvRenderBatch;

constexpr int32_t kFlashFrameBatches = 64;  // movies drawn in one frame

float FlashClockSeconds();
void FlashInstallRenderHost(GServiceFlash& service);
void FlashRemoveRenderHost();

// Clears the movie's batch, draws its frame into it and lists the batch; false when the movie has no
// player or batch, or the list is full (logged).
bool FlashDrawMovie(FlashLoader& movie);
// The batches drawn since the last call, in drawing order; the list is emptied.
int32_t FlashTakeFrameBatches(qvRenderBatch** out, int32_t room);

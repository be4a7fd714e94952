// The supersampled screenshot: the frame is drawn once per sample position with the projection moved
// by a fraction of a pixel, and the frames of each tile are averaged in a float buffer.

#include <cmath>
#include <ctime>

#include "qvMath/qvCRand.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderAccumBuffer.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int32_t kCaptureMaxSamples = 1000;  // sample positions accepted at most
constexpr int32_t kCaptureMaxRejects = 1000;  // consecutive refused throws that end the search
// Capture takes this off the accepted count, so at least three positions must be accepted before
// anything is drawn.
constexpr int32_t kCaptureUnusedSamples = 2;  // accepted positions that are not drawn

}  // namespace

// Throws random points in the unit square and keeps those at least minDistance from each point
// already kept. The first throw always passes, having nothing to be compared with. A distance of
// 1.5 exceeds the square's diagonal, so just one point is kept and Capture then draws nothing.
int32_t qvRenderer::ThrowSamples(float minDistance, float* xs, float* ys, int32_t capacity) {
    const float limit = minDistance * minDistance;
    int32_t accepted = 0;
    int32_t rejected = 0;
    while (accepted < capacity && rejected < kCaptureMaxRejects) {
        const float x = static_cast<float>(qvCRand()) / static_cast<float>(kCRandMax);
        const float y = static_cast<float>(qvCRand()) / static_cast<float>(kCRandMax);
        bool apart = true;
        for (int32_t j = 0; j < accepted && apart; ++j) {
            const float dx = x - xs[j];
            const float dy = y - ys[j];
            // Squared distances are compared, which spares a square root per pair; a pair exactly
            // minDistance apart passes.
            apart = dx * dx + dy * dy >= limit;
        }
        if (apart) {
            xs[accepted] = x;
            ys[accepted] = y;
            ++accepted;
            // Restarting the count makes the limit one of consecutive refusals, so the search ends
            // when the square is nearly full and not after 1000 refusals overall.
            rejected = 0;
        } else {
            ++rejected;
        }
    }
    return accepted;
}

// Adds one screen per sample position to `sum`, which must be empty on entry. `shot` runs on
// across tiles and serves the progress log only. A failed read or add ends the tile at once,
// leaving a partial sum that Capture does not output.
bool qvRenderer::CaptureTile(int32_t tile, int32_t side, int32_t samples, const float* xs, const float* ys,
                             double spread, int32_t width, int32_t height, int32_t* shot, uint8_t* screen,
                             qvRenderAccumBuffer& sum) {
    qvRender& library = qvRenderGetLibrary();
    captureSide = side;
    // Tiles are numbered row by row: with a side of 3, tile 5 is column 2, row 1.
    captureTileX = tile % side;
    captureTileY = tile / side;
    const int32_t total = side * side * samples;
    for (int32_t i = 0; i < samples; ++i) {
        qvLogInfo(library, "CAPTURING SCREEN #%d on %d\n", ++*shot, total);
        // The offsets must be in place before the scenes are drawn, as the projection is moved by
        // them.
        captureOffsetX = static_cast<float>(xs[i] * spread);
        captureOffsetY = static_cast<float>(ys[i] * spread);
        if (CheckDevice() == QV_RENDER_DEVICE_USABLE) {
            qvRenderLibraryDrawScenes(true);
            EndScene(true);
            Present();
            UnbindAll();
        }
        if (!ReadFrontBuffer(width, height, screen) ||
            !sum.Add(screen, static_cast<int64_t>(width) * static_cast<int64_t>(height))) {
            QV_LOG_ERR(library, "qvRenderer::Capture: screen %d of tile %d could not be read", i, tile);
            return false;
        }
    }
    return true;
}

bool qvRenderer::Capture(int32_t width, int32_t height, int32_t tiles, float minDistance, double spread,
                         qvRenderCaptureOutput output, void* context) {
    qvRender& library = qvRenderGetLibrary();
    QV_GUARD_RET(library, device && output && width > 0 && height > 0 && tiles > 0, false,
                 "qvRenderer::Capture %dx%d in %d tiles: nothing to capture with", width, height, tiles);
    qvLogInfo(library, "STARTING CAPTURE!\n");
    qvCRandSeed(static_cast<uint32_t>(time(nullptr)));
    float* xs = static_cast<float*>(qvMemAlloc(sizeof(float) * kCaptureMaxSamples));
    float* ys = static_cast<float*>(qvMemAlloc(sizeof(float) * kCaptureMaxSamples));
    // Four bytes per A8R8G8B8 texel; widening before the multiplication keeps the product out of
    // 32-bit arithmetic.
    uint8_t* screen = static_cast<uint8_t*>(qvMemAlloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
    qvRenderAccumBuffer sum;
    bool done = false;
    if (xs && ys && screen && sum.Create(width, height)) {
        const int32_t samples = ThrowSamples(minDistance, xs, ys, kCaptureMaxSamples) - kCaptureUnusedSamples;
        qvLogInfo(library, "USING %d SAMPLES PER PIX\n", samples);
        if (samples <= 0) {
            QV_LOG_WARN(library, "qvRenderer::Capture: no sample %f apart is left to draw; nothing captured",
                        static_cast<double>(minDistance));
        } else {
            // The root is cut to a whole number, so a count that is not square loses tiles: 10
            // gives a side of 3 and 9 tiles.
            const int32_t side = static_cast<int32_t>(std::sqrt(static_cast<double>(tiles)));
            int32_t shot = 0;
            done = true;
            for (int32_t tile = 0; done && tile < side * side; ++tile) {
                done = CaptureTile(tile, side, samples, xs, ys, spread, width, height, &shot, screen, sum);
                if (done) {
                    sum.Scale(static_cast<float>(samples));
                    // The callback gets the accumulation buffer itself, which is cleared for the
                    // next tile right afterwards, so it must copy what it keeps. Tiles delivered
                    // before a later failure are not withdrawn.
                    output(sum.Data(), width, height, tile, context);
                    sum.Clear();
                }
            }
        }
    } else {
        QV_LOG_ERR(library, "qvRenderer::Capture: no memory for a %dx%d capture", width, height);
    }
    // Reached after success and failure alike; a side of 0 marks that no capture runs, so later
    // frames are drawn with the projection unmoved.
    captureSide = 0;
    captureOffsetX = 0.0f;
    captureOffsetY = 0.0f;
    qvMemFree(xs);
    qvMemFree(ys);
    qvMemFree(screen);
    return done;
}

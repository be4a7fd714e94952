/*
 * Keeps a fixed table of watched chunks, each with a mark that a bind sets and TakeSampled reads
 * and clears. Entries 0 to count - 1 are in use, and every search is a linear scan over them by
 * pointer, so the chunk itself is not read.
 */
#include "qvRender/qvRenderSampleWatch.h"

#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"

qvRenderSampleWatchEntry qvRenderSampleWatch::watches[kRenderSampleWatches] = {};
int32_t qvRenderSampleWatch::count = 0;

bool qvRenderSampleWatch::Watch(const uint8_t* chunk) {
    QV_GUARD_RET(qvRenderGetLibrary(), chunk != nullptr, false, "qvRenderSampleWatch::Watch of a null texture");
    for (int32_t i = 0; i < count; ++i) {
        if (watches[i].chunk == chunk) {
            watches[i].sampled = true;
            return true;
        }
    }
    QV_GUARD_RET(qvRenderGetLibrary(), count < kRenderSampleWatches, false,
                 "qvRenderSampleWatch::Watch: kRenderSampleWatches (%d) textures are watched", kRenderSampleWatches);
    watches[count++] = qvRenderSampleWatchEntry{chunk, true};
    return true;
}

void qvRenderSampleWatch::Unwatch(const uint8_t* chunk) {
    for (int32_t i = 0; i < count; ++i) {
        if (watches[i].chunk == chunk) {
            // The last entry fills the gap, so the used part has no holes but loses its order:
            // removing A from A, B, C leaves C, B.
            watches[i] = watches[--count];
            watches[count] = qvRenderSampleWatchEntry{};
            return;
        }
    }
}

bool qvRenderSampleWatch::TakeSampled(const uint8_t* chunk) {
    for (int32_t i = 0; i < count; ++i) {
        if (watches[i].chunk == chunk) {
            const bool sampled = watches[i].sampled;
            watches[i].sampled = false;
            return sampled;
        }
    }
    return true;
}

void qvRenderSampleWatch::Reset() {
    for (qvRenderSampleWatchEntry& entry : watches) {
        entry = qvRenderSampleWatchEntry{};
    }
    count = 0;
}

/*
 * Builds one model in scratch memory, clones it into a single aligned block and lends the clones
 * out through a bit mask, bit i standing for copies[i]. Load publishes the pool only once every
 * clone is valid, and Unload withdraws it before the block is freed.
 */
#include "effects/TileModelPool.h"

#include <new>
#include <vector>

#include "frame/GGameLibrary.h"
#include "qvRender/qvRenderResource.h"
#include "qvSys/qvSysLog.h"

namespace {
constexpr uint32_t kTileModelAlignment = 16;
}

bool CTileModelPool::Load() {
    Unload();
    const uint32_t buildSize = qvRenderMaterialGetSizeLayers(kTileModelLayers) + kTileModelAlignment;
    std::vector<uint8_t> scratch(buildSize);
    const qvRenderModel model = qvRenderMaterialBuildLayers(scratch.data(), buildSize, kTileModelKeyLow,
                                                            kTileModelKeyHigh, kTileModelLayers);
    copySize = model.Valid() ? qvRenderModel::GetLayerCloneSize(model) : 0;
    if (copySize == 0) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the terrain tiles' model cannot be built");
        return false;
    }
    // Rounded up to a multiple of 16 so that every clone starts aligned, not just the first: 100
    // bytes become 112.
    copySize = (copySize + kTileModelAlignment - 1) / kTileModelAlignment * kTileModelAlignment;
    const size_t total = static_cast<size_t>(copySize) * kTileModelCopies + kTileModelAlignment;
    memory.reset(new (std::nothrow) uint8_t[total]);
    if (!memory) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: no memory for the terrain tiles' %d models", kTileModelCopies);
        copySize = 0;
        return false;
    }
    const uintptr_t raw = reinterpret_cast<uintptr_t>(memory.get());
    // Moves up to the next multiple of 16, at most 15 bytes, which the spare 16 in the total
    // cover; a remainder of 8 adds 8, a remainder of 0 adds nothing.
    uint8_t* base = memory.get() + (kTileModelAlignment - raw % kTileModelAlignment) % kTileModelAlignment;
    for (int32_t i = 0; i < kTileModelCopies; ++i) {
        copies[i] = qvRenderModel::CloneLayers(base + static_cast<size_t>(i) * copySize, copySize, model);
        if (!copies[i].Valid()) {
            Unload();
            return false;
        }
    }
    g_terrainTileModels = this;
    return true;
}

void CTileModelPool::Unload() {
    // Withdraws only its own registration; another pool published since then stays.
    if (g_terrainTileModels == this) {
        g_terrainTileModels = nullptr;
    }
    for (qvRenderModel& copy : copies) {
        copy = qvRenderModel{};
    }
    memory.reset();
    copySize = 0;
    // All loans are forgotten, and pointers handed out earlier now lead to emptied models.
    inUse = 0;
}

qvRenderModel* CTileModelPool::Acquire() {
    if (!loaded) {
        return nullptr;
    }
    for (int32_t i = 0; i < kTileModelCopies; ++i) {
        // With copies 0, 1 and 3 out (mask 1011 in binary), copy 2 is taken and the mask becomes
        // 1111.
        if (!(inUse & (1u << i))) {
            inUse |= 1u << i;
            return &copies[i];
        }
    }
    return nullptr;
}

void CTileModelPool::Release(const qvRenderModel* model) {
    for (int32_t i = 0; i < kTileModelCopies; ++i) {
        if (model == &copies[i]) {
            inUse &= ~(1u << i);
            return;
        }
    }
}

#pragma once
// The terrain tiles' model copies: eleven clones of one generated five-layer model, handed out lowest
// first and given back by address. While loaded, the pool is the terrain tiles' source of copies.

#include <cstdint>
#include <memory>

#include "effects/TypedResource.h"
#include "frame/TerrainTileModels.h"
#include "qvRender/qvRenderMaterial.h"

constexpr int32_t kTileModelCopies = 11;
constexpr uint32_t kTileModelLayers = 5;
constexpr uint32_t kTileModelKeyLow = 0x30C13B48;
constexpr uint32_t kTileModelKeyHigh = 0x948A3573;

class CTileModelPool : public CTypedResource, public TerrainTileModelSource {
public:
    ~CTileModelPool() override { Unload(); }
    // False when the model cannot be built or the copies' memory cannot be had.
    bool Load() override;
    void Unload() override;

    // The lowest free copy, marked in use; null when not loaded or all are in use.
    qvRenderModel* Acquire() override;
    // The copy at that address becomes free; any other model is ignored.
    void Release(const qvRenderModel* model) override;
    uint32_t InUseMask() const { return inUse; }
    uint32_t CopySize() const { return copySize; }

private:
    std::unique_ptr<uint8_t[]> memory;
    uint32_t copySize = 0;
    qvRenderModel copies[kTileModelCopies];
    uint32_t inUse = 0;
};

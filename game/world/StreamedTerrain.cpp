/*
 * Guards the calls that could reach the heightmap with a bad corner index, a null camera or no
 * installed tile grid, and builds the terrain for the factory.
 */
#include "world/StreamedTerrain.h"

#include "qvRender/qvRenderScene.h"

qvMathVec StreamedTerrain::GetCorner(int32_t index) const {
    return index >= 0 && index < 4 ? map.corners[index] : qvMathVec{};
}

WorldTileGrid StreamedTerrain::TileLevels() {
    const qvRenderHeightGrid& grid = map.grids[0];
    if (!map.IsInstalled() || grid.tileBytes == nullptr || grid.stride < 2 || grid.rows < 2) {
        return WorldTileGrid{};
    }
    // Width and depth are two less than stride and rows: a grid of 18 by 18 is reported as 16 by
    // 16.
    const int32_t stride = static_cast<int32_t>(grid.stride);
    return WorldTileGrid{grid.tileBytes, stride, stride - 2, static_cast<int32_t>(grid.rows) - 2};
}

std::unique_ptr<WorldHeightmap> MakeStreamedTerrain(uint32_t) { return std::make_unique<StreamedTerrain>(); }

void StreamedTerrain::Update(const qvRenderCamera* camera) {
    if (camera != nullptr) {
        map.Update(*camera);
    }
}

bool StreamedTerrain::Submit(qvRenderScene& scene) { return map.Submit(scene); }

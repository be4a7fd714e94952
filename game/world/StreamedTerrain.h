/*
 * Puts one Heightmap behind the WorldHeightmap interface: calls go on to the map, which holds all
 * the state, and its results come back unchanged. GetCorner, TileLevels and Update add a check of
 * their own first and are defined out of line. The object keeps nothing beside the map, so any
 * order of calls that matters is the one the map itself needs.
 */
#pragma once
// The terrain of a streamed piece (sector, area or the world level): its Heightmap, seen through what
// the pieces ask of their terrain. The game installs MakeStreamedTerrain as the world's factory.

#include <cstdint>
#include <memory>

#include "world/Heightmap.h"
#include "world/WorldHeightmap.h"

class StreamedTerrain final : public WorldHeightmap {
public:
    void SetSource(const char* name, float areaOriginX, float areaOriginZ, float originX, float originZ, float cell,
                   int32_t loadParameter) override {
        map.SetSource(name, areaOriginX, areaOriginZ, originX, originZ, cell, loadParameter);
    }
    bool Install(GSBankFile& bank, const qvMathVec& position, float originX, float originZ, float cell) override {
        return map.Install(bank, position, originX, originZ, cell);
    }
    void Uninstall() override { map.Uninstall(); }
    bool IsInstalled() const override { return map.IsInstalled(); }
    float GetHeight(const qvMathVec& position) const override { return map.GetHeight(position); }
    qvMathVec SampleColour(uint32_t flags, const qvMathVec& position) const override {
        return map.SampleColour(flags, position);
    }
    void Rebase(const qvMathVec& newOrigin) override { map.Rebase(newOrigin); }
    qvMathVec GetCorner(int32_t index) const override;
    WorldTileGrid TileLevels() override;
    // Hands out the member itself, so the pointer must not outlive this object.
    Heightmap* GetTerrainMap() override { return &map; }
    uint8_t* LightMapTexture() const override { return map.lightMapTexture; }
    float GetLodFactor(int32_t index) const override { return map.GetLodFactor(index); }
    void SetLodFactor(int32_t index, float factor) override { map.SetLodFactor(index, factor); }
    void Update(const qvRenderCamera* camera) override;
    void CopyMaterialToThird() override { map.CopyMaterialToThird(); }
    bool Submit(qvRenderScene& scene) override;

    Heightmap map;
};

// `kind` is accepted but not read: each kind gets the same class, and the caller owns the result.
std::unique_ptr<WorldHeightmap> MakeStreamedTerrain(uint32_t kind);

#pragma once
// Where the streamed terrain tiles take the material of their far (third) instance: copies of the
// world's layered terrain material that the shared render resources keep, handed out lowest free first
// and taken back by address. The pool installs itself while it is loaded; without one a tile makes a
// copy of its own.

class qvRenderModel;

class TerrainTileModelSource {
public:
    virtual ~TerrainTileModelSource() = default;
    // A free copy, marked in use; null when none is left.
    virtual qvRenderModel* Acquire() = 0;
    // The copy at that address is free again; any other model is ignored.
    virtual void Release(const qvRenderModel* model) = 0;
};

inline TerrainTileModelSource* g_terrainTileModels = nullptr;

#pragma once
// Writer of geometry records and object banks. A "PRIM" chunk holds a 264-byte primitive record and its
// vertex and index data (streams one after the other: positions, then the extra streams by kind), the
// record's data offsets counted from the chunk's start. An object bank holds, after the root header:
//   "MBNA" { "HASH" (empty), "MBNK" lists of object hashcodes }
//   "OBJA" { "HASH", then "OBJ." objects (each with its meshes, "PRIM" chunks, as children) and "HMAP"
//            height maps (each with its ground, a "PRIM" chunk carrying the samples, as child) }
//   "INSA" { "HASH", "INS." instance templates (each with its material index, a "HASH" chunk of material
//            hashcodes with empty values, as child when it names materials) }
//   "HIEA" { "HASH", "HIE." hierarchies }
//   "REAL" relocation lists naming every offset stored from the image's start.
// Field layouts are the engine's (qvRender/qvRenderPrimitive.h, qvRenderInstance.h, qvRenderHeightGrid.h,
// qvRenderResourceSet.h); this writer spells them out on its own. Keys are hashcodes given by the caller.

#include <cstdint>
#include <optional>
#include <vector>

#include "resimagebuilder/GeometryImageWriter.h"
#include "resimagebuilder/ResImageBuilder.h"

constexpr uint32_t kPrimRecordSize = 264;
constexpr uint16_t kPrimNoMaterial = 0xFFFF;
constexpr uint32_t kPrimTriangleList = 4;
constexpr uint8_t kSamplesFloat = 15;
constexpr uint8_t kSamplesTenths = 0;

struct MeshDesc {
    uint32_t primitiveType = kPrimTriangleList;
    std::vector<float> positions;    // x, y, z per vertex
    std::vector<float> normals;      // kind A: x, y, z per vertex; empty for none
    std::vector<uint32_t> colours;   // kind B: an ARGB word per vertex; empty for none
    std::vector<float> texCoords;    // kind D: u, v per vertex; empty for none
    std::vector<uint32_t> indices;   // empty: drawn without indices
    bool index16 = true;
    uint16_t material = kPrimNoMaterial;
    // When set, the mesh is written as a geometry record on the 56-byte vertex format instead.
    std::optional<FormatMeshDesc> formatted;
};

struct ObjectDesc {
    uint64_t key = 0;
    float centre[3] = {};
    float radius = 1.0f;
    std::vector<MeshDesc> meshes;
};

struct TileDesc {
    float errors[4] = {};  // a first error below 0 marks a hole
    float height = 0.0f;
};

// A height map of tilesX x tilesZ tiles of cellsPerTile cells: (tilesX c + 1) x (tilesZ c + 1) samples,
// row by row along z, stored as f32 or as u16 tenths of a unit. Its ground mesh is made from the samples,
// each vertex coloured `colour`.
struct HeightMapDesc {
    uint64_t key = 0;
    uint32_t cellsPerTile = 1;
    uint32_t tilesX = 1;
    uint32_t tilesZ = 1;
    float cellSize = 1.0f;
    uint8_t sampleFormat = kSamplesFloat;
    std::vector<float> samples;
    std::vector<TileDesc> tiles;  // x fastest
    uint32_t colour = 0xFFFFFFFF;
    uint16_t material = kPrimNoMaterial;
    // Cells between two vertices of the ground mesh (a divisor of cellsPerTile): above 1 the mesh is a
    // coarse level of the samples, which keep the full detail the height queries read.
    uint32_t groundStep = 1;
};

struct LevelDesc {
    uint64_t object = 0;  // the key of an object or height map of the same bank
    float threshold = 0.0f;
    uint32_t words[3] = {};
};

struct TemplateDesc {
    uint64_t key = 0;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint8_t colour[4] = {255, 255, 255, 255};
    std::vector<LevelDesc> levels;
    // Hashcodes of the materials its meshes draw with, stored as the template's material index in key
    // order: a mesh names one by TemplateMaterialNumber. Empty: no index (meshes take the default).
    std::vector<uint64_t> materials;
};

// The material number a mesh stores for `key` of a template's material list (kPrimNoMaterial when absent).
uint16_t TemplateMaterialNumber(const std::vector<uint64_t>& materials, uint64_t key);

struct HierarchyElementDesc {
    uint32_t word = 0;
    uint64_t templateKey = 0;
    uint16_t descendants = 0;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct HierarchyDesc {
    uint64_t key = 0;
    std::vector<HierarchyElementDesc> elements;
};

// Writes a "PRIM" chunk at the builder's position (samples of a height map's ground after the data);
// answers the chunk's offset. False in `ok` when the mesh is not consistent (stream lengths, indices).
uint32_t WritePrimitive(ResImageBuilder& builder, const MeshDesc& mesh, bool* ok,
                        const std::vector<uint8_t>* samples = nullptr, uint8_t sampleFormat = kSamplesTenths);
// The ground mesh of a height map: one vertex per sample, two triangles per cell split along the
// engine's diagonal rule.
MeshDesc HeightMapGround(const HeightMapDesc& map);

// A geometry image (version 3): "GEOA" holding one "PRIM" chunk per mesh. Empty when a mesh is not consistent.
std::vector<uint8_t> BuildGeometryImage(const std::vector<MeshDesc>& meshes);

class ObjectBankWriter {
public:
    void AddObject(const ObjectDesc& object) { objects.push_back(object); }
    void AddHeightMap(const HeightMapDesc& map) { heightMaps.push_back(map); }
    void AddTemplate(const TemplateDesc& templ) { templates.push_back(templ); }
    // The object and a template of its key drawing it at its one level, without a material index.
    void AddTemplatedObject(const ObjectDesc& object) {
        AddObject(object);
        TemplateDesc templ;
        templ.key = object.key;
        templ.levels.push_back(LevelDesc{object.key, 0.0f, {}});
        AddTemplate(templ);
    }
    void AddHierarchy(const HierarchyDesc& hierarchy) { hierarchies.push_back(hierarchy); }
    void AddMeshList(const std::vector<uint64_t>& keys) { meshLists.push_back(keys); }
    // The image; empty when a record is not consistent (a level naming no object of the bank, a mesh whose
    // streams or indices do not match, a height map whose samples or tiles do not match its size).
    std::vector<uint8_t> Build(uint16_t major = 1, uint16_t minor = 0) const;

private:
    std::vector<ObjectDesc> objects;
    std::vector<HeightMapDesc> heightMaps;
    std::vector<TemplateDesc> templates;
    std::vector<HierarchyDesc> hierarchies;
    std::vector<std::vector<uint64_t>> meshLists;
};

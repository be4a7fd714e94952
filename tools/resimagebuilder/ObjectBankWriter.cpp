/*
 * Builds geometry images and object banks from mesh, height map, template and hierarchy
 * descriptions. WritePrimitive is the shared core: it lays out one mesh as a fixed record followed
 * by its vertex, index and optional height data. ObjectBankWriter::Build writes mesh lists,
 * objects, height maps, templates and hierarchies in that order, and objects must precede
 * templates because a template stores the offsets of the objects it uses. An inconsistent mesh
 * clears a flag that is examined at the end, while other faults that are tested for return an
 * empty image at once.
 */
#include "resimagebuilder/ObjectBankWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

constexpr uint32_t kChunkHeader = 16;
constexpr uint32_t kObjectBody = 32;
constexpr uint32_t kHeightMapHeader = 48;
// Also the size of a template's level record, which Build uses to zero the unused levels, so the
// two layouts must keep the same length.
constexpr uint32_t kTileRecord = 20;
constexpr uint32_t kTemplateBody = 160;
constexpr uint32_t kListHeader = 16;
constexpr uint32_t kElementSize = 88;
constexpr int kMaxLevels = 4;
constexpr int kMaxStreams = 10;
constexpr uint32_t kMaxVertices16 = 65536;
constexpr int kDiagonalBlock = 16;
constexpr uint64_t kMaxGroundVertices = 1u << 22;  // a ground mesh of 2048 x 2048 cells at most

// Element bytes and semantic numbers of the position and the six extra stream kinds.
constexpr uint32_t kElementBytes[7] = {12, 12, 4, 4, 8, 12, 12};
constexpr uint32_t kSemantics[7] = {0, 6, 2, 2, 12, 21, 6};

// Stores the low byte first whatever the host's byte order. The four bytes must already exist in
// the vector, as it is not grown here.
void Put32(std::vector<uint8_t>& out, uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void PutF32(std::vector<uint8_t>& out, uint32_t at, float value) {
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    Put32(out, at, bits);
}

void AppendFloats(std::vector<uint8_t>& out, const std::vector<float>& values) {
    for (float value : values) {
        out.resize(out.size() + 4);
        PutF32(out, static_cast<uint32_t>(out.size() - 4), value);
    }
}

// Appends the low `width` bytes of each value, low byte first. With width 2 the upper half is
// dropped, which loses nothing for indices because MeshConsistent limits a 16-bit mesh to 65536
// vertices.
void AppendWords(std::vector<uint8_t>& out, const std::vector<uint32_t>& values, uint32_t width) {
    for (uint32_t value : values) {
        for (uint32_t i = 0; i < width; ++i) {
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
}

// The positions set the vertex count, and each optional stream is either empty or has exactly one
// element per vertex. A mesh without indices passes. With 16-bit indices 65536 vertices are still
// allowed, since the highest index is then 65535.
bool MeshConsistent(const MeshDesc& mesh) {
    const size_t v = mesh.positions.size() / 3;
    if (v == 0 || mesh.positions.size() % 3 != 0 || (!mesh.normals.empty() && mesh.normals.size() != 3 * v) ||
        (!mesh.colours.empty() && mesh.colours.size() != v) || (!mesh.texCoords.empty() && mesh.texCoords.size() != 2 * v) ||
        (mesh.index16 && v > kMaxVertices16) || mesh.primitiveType < 1 || mesh.primitiveType > 6) {
        return false;
    }
    return std::all_of(mesh.indices.begin(), mesh.indices.end(), [v](uint32_t index) { return index < v; });
}

// Picks which way a ground cell is split. Within each block of 16 by 16 cells the inner 14 by 14
// take the first diagonal, and the cells on the rim alternate like a chessboard: column 5, row 6
// is inner and gives true, column 0, row 1 has an odd sum and gives false, column 15, row 15 gives
// true.
bool FirstDiagonal(int32_t col, int32_t row) {
    const int32_t a = row % kDiagonalBlock;
    const int32_t b = col % kDiagonalBlock;
    return (a >= 1 && a <= kDiagonalBlock - 2 && b >= 1 && b <= kDiagonalBlock - 2) || (a + b) % 2 == 0;
}

uint32_t SampleCount(const HeightMapDesc& map) {
    return (map.tilesX * map.cellsPerTile + 1) * (map.tilesZ * map.cellsPerTile + 1);
}

// The vertex limit is tested in 64 bits, and before SampleCount is called. It counts samples and
// not cells, so a square map of 2047 by 2047 cells reaches it exactly (2048 * 2048 = 4194304). A
// map that passes has at least one cell and therefore at least four samples.
bool HeightMapConsistent(const HeightMapDesc& map) {
    const uint64_t w = static_cast<uint64_t>(map.tilesX) * map.cellsPerTile;
    const uint64_t h = static_cast<uint64_t>(map.tilesZ) * map.cellsPerTile;
    return map.cellsPerTile > 0 && map.tilesX > 0 && map.tilesZ > 0 && (w + 1) * (h + 1) <= kMaxGroundVertices &&
           map.samples.size() == SampleCount(map) && map.tiles.size() == static_cast<size_t>(map.tilesX) * map.tilesZ;
}

// Heights are kept as floats or, for any other format, as 16-bit tenths with the low byte first:
// 300.0 becomes 3000, stored as B8 0B. Clamping to 0..6553.5 keeps the tenths within 65535, so
// negative heights are stored as 0.
std::vector<uint8_t> StoredSamples(const HeightMapDesc& map) {
    std::vector<uint8_t> out;
    if (map.sampleFormat == kSamplesFloat) {
        AppendFloats(out, map.samples);
        return out;
    }
    for (float value : map.samples) {
        const long tenths = std::lround(std::clamp(value, 0.0f, 6553.5f) * 10.0f);
        out.push_back(static_cast<uint8_t>(tenths));
        out.push_back(static_cast<uint8_t>(tenths >> 8));
    }
    return out;
}

}  // namespace

// Answers the chunk's offset. For an inconsistent mesh it clears `ok`, writes nothing and answers
// 0. It does not set `ok` to true, so a caller can pass one flag through many calls and test it
// once. A formatted mesh goes to the other writer, and `samples` are not passed on with it.
uint32_t WritePrimitive(ResImageBuilder& b, const MeshDesc& mesh, bool* ok, const std::vector<uint8_t>* samples,
                        uint8_t sampleFormat) {
    if (mesh.formatted) {
        return WriteFormatPrimitive(b, *mesh.formatted, ok);
    }
    if (!MeshConsistent(mesh)) {
        *ok = false;
        return 0;
    }
    const uint32_t v = static_cast<uint32_t>(mesh.positions.size() / 3);
    // Stream counts of the six extra kinds in record order. Positions are not among them, which is
    // why the stream total below starts at 1.
    const uint8_t counts[6] = {static_cast<uint8_t>(mesh.normals.empty() ? 0 : 1),
                               static_cast<uint8_t>(mesh.colours.empty() ? 0 : 1), 0,
                               static_cast<uint8_t>(mesh.texCoords.empty() ? 0 : 1), 0, 0};
    // The streams must be appended in the order of their kinds, because the offsets further down
    // are worked out by adding up sizes and not by noting where each stream begins.
    std::vector<uint8_t> data;
    AppendFloats(data, mesh.positions);
    AppendFloats(data, mesh.normals);
    AppendWords(data, mesh.colours, 4);
    AppendFloats(data, mesh.texCoords);
    const uint32_t vertexBytes = static_cast<uint32_t>(data.size());
    AppendWords(data, mesh.indices, mesh.index16 ? 2 : 4);
    const uint32_t indexBytes = static_cast<uint32_t>(data.size()) - vertexBytes;
    // Both sizes are taken before this padding, so it belongs to neither. Three 16-bit indices
    // give 6 index bytes and two zeros, and the samples then start on a multiple of 4 within the
    // data.
    while (data.size() % 4 != 0) {
        data.push_back(0);
    }
    // Offsets in the record count from the start of the chunk, so they include its header as well
    // as the record.
    const uint32_t vertexAt = kChunkHeader + kPrimRecordSize;
    const uint32_t samplesAt = vertexAt + static_cast<uint32_t>(data.size());
    if (samples) {
        data.insert(data.end(), samples->begin(), samples->end());
    }

    std::vector<uint8_t> record(kPrimRecordSize, 0);
    Put32(record, 0, ResImageTag("PRIM"));
    Put32(record, 4, vertexAt);
    // Offset 0 marks a mesh without indices, as it does for missing samples at byte 120.
    Put32(record, 8, mesh.indices.empty() ? 0 : vertexAt + vertexBytes);
    Put32(record, 12, mesh.primitiveType);
    Put32(record, 16, v);
    Put32(record, 20, static_cast<uint32_t>(mesh.indices.size()));
    record[26] = static_cast<uint8_t>(mesh.material);
    record[27] = static_cast<uint8_t>(mesh.material >> 8);
    uint32_t streams = 1;
    for (int kind = 0; kind < 6; ++kind) {
        record[33 + kind] = counts[kind];
        streams += counts[kind];
    }
    Put32(record, 28, streams);
    record[32] = mesh.index16 ? 1 : 0;
    Put32(record, 40, vertexBytes);
    Put32(record, 44, indexBytes);
    record[49] = samples ? sampleFormat : 0;
    // One word per kind: the stream count in the low byte, the semantic number in the next and the
    // element size in the top byte. Present normals give 0x0C000601. Kinds without a stream still
    // get their word, with a count of 0.
    Put32(record, 52, 1 | kSemantics[0] << 8 | kElementBytes[0] << 24);
    for (int kind = 1; kind <= 6; ++kind) {
        Put32(record, 52 + 4 * kind, counts[kind - 1] | kSemantics[kind] << 8 | kElementBytes[kind] << 24);
    }
    // Start of each present stream within the vertex data, with no gaps for absent kinds. For 100
    // vertices with normals and texture coordinates the entries are 0, 1200 and 2400. The table
    // has room for ten entries, from byte 80 up to the sample offset at byte 120.
    uint32_t start = 0;
    int stream = 0;
    Put32(record, 80, start);
    start += kElementBytes[0] * v;
    for (int kind = 1; kind <= 6 && stream < kMaxStreams; ++kind) {
        for (uint8_t n = 0; n < counts[kind - 1]; ++n) {
            Put32(record, 80 + 4 * ++stream, start);
            start += kElementBytes[kind] * v;
        }
    }
    Put32(record, 120, samples ? samplesAt : 0);

    const uint32_t chunk = b.BeginChunk(ResImageTag("PRIM"));
    b.Append(record.data(), record.size());
    b.Append(data.data(), data.size());
    b.EndChunk();
    return chunk;
}

// Builds the triangle mesh of a height map. The map must already have passed HeightMapConsistent,
// since the samples are indexed without a check and the texture coordinates divide by the cell
// counts.
MeshDesc HeightMapGround(const HeightMapDesc& map) {
    MeshDesc mesh;
    mesh.material = map.material;
    // A ground step thins the mesh only if it divides the cells of a tile, so that tile edges keep
    // their vertices. With 16 cells per tile a step of 4 is used, while 3 falls back to 1.
    const int32_t step = map.groundStep > 1 && map.cellsPerTile % map.groundStep == 0 ? static_cast<int32_t>(map.groundStep) : 1;
    const int32_t samplesW = static_cast<int32_t>(map.tilesX * map.cellsPerTile);
    const int32_t w = samplesW / step;
    const int32_t h = static_cast<int32_t>(map.tilesZ * map.cellsPerTile) / step;
    // A grid of 255 by 255 cells has 65536 vertices and still takes 16-bit indices. At 256 by 256
    // it has 66049 and needs 32-bit ones.
    mesh.index16 = static_cast<uint32_t>((w + 1) * (h + 1)) <= kMaxVertices16;
    for (int32_t row = 0; row <= h; ++row) {
        for (int32_t col = 0; col <= w; ++col) {
            mesh.positions.push_back(static_cast<float>(col * step) * map.cellSize);
            // The row stride is that of the full sample grid, not of the thinned mesh: with 64
            // cells across and a step of 4, row 1, column 2 reads sample 4 * 65 + 8 = 268.
            mesh.positions.push_back(map.samples[static_cast<size_t>(row * step) * (samplesW + 1) + col * step]);
            mesh.positions.push_back(static_cast<float>(row * step) * map.cellSize);
            mesh.colours.push_back(map.colour);
            // The material's layers span the map's square once.
            mesh.texCoords.push_back(static_cast<float>(col) / static_cast<float>(w));
            mesh.texCoords.push_back(static_cast<float>(row) / static_cast<float>(h));
        }
    }
    for (int32_t row = 0; row < h; ++row) {
        for (int32_t col = 0; col < w; ++col) {
            const uint32_t v00 = static_cast<uint32_t>(row * (w + 1) + col);
            const uint32_t v10 = v00 + 1;
            const uint32_t v01 = v00 + static_cast<uint32_t>(w + 1);
            const uint32_t v11 = v01 + 1;
            // The first split runs from v10 to v01, the second from v00 to v11. All four triangles
            // wind the same way, which must hold after any change or some cells would face the
            // other side.
            const std::vector<uint32_t> cell = FirstDiagonal(col, row)
                                                   ? std::vector<uint32_t>{v00, v01, v10, v10, v01, v11}
                                                   : std::vector<uint32_t>{v01, v11, v00, v00, v11, v10};
            mesh.indices.insert(mesh.indices.end(), cell.begin(), cell.end());
        }
    }
    return mesh;
}

namespace {

// A template's material index: a "HASH" chunk of (material hashcode, 0, 0) entries in key order. The
// values name chunks of the material image the bank is linked to, so they are stored empty and are not
// relocated. Answers the chunk's offset.
uint32_t WriteMaterialIndex(ResImageBuilder& b, const std::vector<uint64_t>& sortedKeys) {
    const uint32_t chunk = b.BeginChunk(ResImageTag("HASH"));
    for (uint64_t key : sortedKeys) {
        b.AppendU64(key);
        b.AppendZeros(8);
    }
    b.EndChunk();
    return chunk;
}

}  // namespace

std::vector<uint8_t> BuildGeometryImage(const std::vector<MeshDesc>& meshes) {
    // The lambda supplies the default arguments of WritePrimitive, which a plain function pointer
    // would not carry.
    return BuildGeometryImageOf(meshes, [](ResImageBuilder& b, const MeshDesc& mesh, bool* ok) {
        return WritePrimitive(b, mesh, ok);
    });
}

// A material's number is its place among the sorted keys, the order in which Build writes a
// template's index. For the keys 30, 10, 20 the key 20 gives 1, and a key not in the list gives
// kPrimNoMaterial. The caller's list is left unsorted.
uint16_t TemplateMaterialNumber(const std::vector<uint64_t>& materials, uint64_t key) {
    std::vector<uint64_t> keys = materials;
    std::sort(keys.begin(), keys.end());
    const auto found = std::lower_bound(keys.begin(), keys.end(), key);
    return found != keys.end() && *found == key ? static_cast<uint16_t>(found - keys.begin()) : kPrimNoMaterial;
}

std::vector<uint8_t> ObjectBankWriter::Build(uint16_t major, uint16_t minor) const {
    ResImageBuilder b(major, minor, 0);
    bool ok = true;
    // Chunk offsets by key for the template levels. Objects and height maps share it, so a height
    // map with an object's key replaces that object here, although both are entered in the index.
    std::map<uint64_t, uint32_t> objectAt;

    b.BeginChunk(ResImageTag("MBNA"));
    b.BeginChildren();
    // Mesh lists have no key of their own, so this index is reserved with no entries and is not
    // filled later.
    b.ReserveIndex(ResImageTag("HASH"), 0);
    for (const std::vector<uint64_t>& list : meshLists) {
        b.BeginChunk(ResImageTag("MBNK"));
        b.AppendU32(static_cast<uint32_t>(list.size()));
        b.AppendZeros(kListHeader - 4);
        for (uint64_t key : list) {
            b.AppendU64(key);
            b.AppendZeros(8);
        }
        b.EndChunk();
    }
    b.EndChunk();

    b.BeginChunk(ResImageTag("OBJA"));
    b.BeginChildren();
    const uint32_t objectIndex = b.ReserveIndex(ResImageTag("HASH"), static_cast<uint32_t>(objects.size() + heightMaps.size()));
    std::vector<std::pair<uint64_t, uint32_t>> objectEntries;
    for (const ObjectDesc& object : objects) {
        const uint32_t chunk = b.BeginChunk(ResImageTag("OBJ."));
        b.AppendZeros(8);
        // Points to the first mesh before it is written, 16 + 32 = 48 bytes past the chunk's
        // start. The fields up to the radius must therefore add up to kObjectBody.
        b.AppendOffset(chunk + kChunkHeader + kObjectBody);
        b.AppendU32(static_cast<uint32_t>(object.meshes.size()));
        for (float c : object.centre) {
            b.AppendF32(c);
        }
        b.AppendF32(object.radius);
        b.BeginChildren();
        for (const MeshDesc& mesh : object.meshes) {
            WritePrimitive(b, mesh, &ok);
        }
        b.EndChunk();
        objectEntries.emplace_back(object.key, chunk);
        objectAt[object.key] = chunk;
    }
    for (const HeightMapDesc& map : heightMaps) {
        if (!HeightMapConsistent(map)) {
            return {};
        }
        const uint32_t chunk = b.BeginChunk(ResImageTag("HMAP"));
        const uint32_t tileCount = map.tilesX * map.tilesZ;
        const float width = static_cast<float>(map.tilesX * map.cellsPerTile) * map.cellSize;
        const float depth = static_cast<float>(map.tilesZ * map.cellsPerTile) * map.cellSize;
        const auto [low, high] = std::minmax_element(map.samples.begin(), map.samples.end());
        b.AppendZeros(8);
        // The ground mesh follows the tile records, so its place depends on their number: four
        // tiles put it at 16 + 48 + 80 = 144 bytes past the chunk's start.
        b.AppendOffset(chunk + kChunkHeader + kHeightMapHeader + tileCount * kTileRecord);
        b.AppendU32(0);
        b.AppendF32(width * 0.5f);
        b.AppendF32((*low + *high) * 0.5f);
        b.AppendF32(depth * 0.5f);
        // Half the diagonal of the map's bounding box, whose centre was written just above. A flat
        // map of 30 by 40 gives 25.
        b.AppendF32(0.5f * std::sqrt(width * width + depth * depth + (*high - *low) * (*high - *low)));
        b.AppendU32(map.cellsPerTile);
        b.AppendU32(map.tilesX);
        b.AppendU32(map.tilesZ);
        b.AppendF32(map.cellSize);
        for (const TileDesc& tile : map.tiles) {
            for (float error : tile.errors) {
                b.AppendF32(error);
            }
            b.AppendF32(tile.height);
        }
        b.BeginChildren();
        // The samples are stored at full resolution even when the ground step thins the mesh.
        const std::vector<uint8_t> stored = StoredSamples(map);
        WritePrimitive(b, HeightMapGround(map), &ok, &stored, map.sampleFormat);
        b.EndChunk();
        objectEntries.emplace_back(map.key, chunk);
        objectAt[map.key] = chunk;
    }
    b.EndChunk();
    b.FillIndex(objectIndex, objectEntries);

    b.BeginChunk(ResImageTag("INSA"));
    b.BeginChildren();
    const uint32_t templateIndex = b.ReserveIndex(ResImageTag("HASH"), static_cast<uint32_t>(templates.size()));
    std::vector<std::pair<uint64_t, uint32_t>> templateEntries;
    for (const TemplateDesc& templ : templates) {
        if (templ.levels.size() > static_cast<size_t>(kMaxLevels)) {
            return {};
        }
        const uint32_t chunk = b.BeginChunk(ResImageTag("INS."));
        for (float m : templ.matrix) {
            b.AppendF32(m);
        }
        b.AppendU32(0);
        // The material index, a child of the template, is placed once the body is written.
        const uint32_t materialsField = templ.materials.empty() ? b.AppendU32(0) : b.AppendOffset(0);
        b.Append(templ.colour, sizeof templ.colour);
        b.AppendU16(0);
        b.AppendU16(static_cast<uint16_t>(templ.levels.size()));
        // Four level records are written in every case, with zeros for unused ones, so the body
        // keeps its fixed size.
        for (int i = 0; i < kMaxLevels; ++i) {
            if (i >= static_cast<int>(templ.levels.size())) {
                b.AppendZeros(kTileRecord);
                continue;
            }
            const LevelDesc& level = templ.levels[i];
            // A level can refer to objects and height maps of this bank only. An unknown key ends
            // the build with an empty image.
            const auto found = objectAt.find(level.object);
            if (found == objectAt.end()) {
                return {};
            }
            b.AppendOffset(found->second);
            b.AppendF32(level.threshold);
            for (uint32_t word : level.words) {
                b.AppendU32(word);
            }
        }
        if (!templ.materials.empty()) {
            std::vector<uint64_t> keys = templ.materials;
            std::sort(keys.begin(), keys.end());
            // Duplicate keys would leave a material with two numbers. The size limit keeps the
            // highest number below kPrimNoMaterial, so the marker is not mistaken for a material.
            if (std::adjacent_find(keys.begin(), keys.end()) != keys.end() || keys.size() > kPrimNoMaterial) {
                return {};
            }
            b.BeginChildren();
            // The field was appended as an offset above, so only its value is replaced here.
            b.PatchU32(materialsField, WriteMaterialIndex(b, keys));
        }
        b.EndChunk();
        templateEntries.emplace_back(templ.key, chunk);
    }
    b.EndChunk();
    b.FillIndex(templateIndex, templateEntries);

    b.BeginChunk(ResImageTag("HIEA"));
    b.BeginChildren();
    const uint32_t hierarchyIndex = b.ReserveIndex(ResImageTag("HASH"), static_cast<uint32_t>(hierarchies.size()));
    std::vector<std::pair<uint64_t, uint32_t>> hierarchyEntries;
    for (const HierarchyDesc& hierarchy : hierarchies) {
        const uint32_t chunk = b.BeginChunk(ResImageTag("HIE."));
        b.AppendU32(static_cast<uint32_t>(hierarchy.elements.size()));
        b.AppendZeros(kListHeader - 4);
        for (const HierarchyElementDesc& element : hierarchy.elements) {
            b.AppendU32(element.word);
            b.AppendU32(0);
            // The template is stored by key, not by offset, and is not looked up among this bank's
            // templates.
            b.AppendU64(element.templateKey);
            b.AppendU16(element.descendants);
            b.AppendU16(0);
            b.AppendU32(0);
            for (float m : element.matrix) {
                b.AppendF32(m);
            }
        }
        b.EndChunk();
        hierarchyEntries.emplace_back(hierarchy.key, chunk);
    }
    b.EndChunk();
    b.FillIndex(hierarchyIndex, hierarchyEntries);
    // These compare the constants with the sums of the field sizes and do not measure the bytes
    // appended above, so a change of layout has to be made in both places.
    static_assert(kElementSize == 4 + 4 + 8 + 2 + 2 + 4 + 64);
    static_assert(kTemplateBody == 64 + 4 + 4 + 4 + 2 + 2 + kMaxLevels * kTileRecord);
    return ok ? b.Finish() : std::vector<uint8_t>{};
}

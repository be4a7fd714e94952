// The island's named places: the spot table and the sectors' spot data of the level's spot bank, and a
// bank of its own for each spot that is not a challenge.

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "cinwriter/CinSource.h"
#include "islandbuilder/IslandBuilder.h"
#include "qvRender/qvRenderHash.h"
#include "resimagebuilder/ObjectBankWriter.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricRecords.h"
#include "worldbankwriter/MapScreenBankWriter.h"
#include "worldbankwriter/SpotBankWriter.h"
#include "worldbankwriter/SpotTableWriter.h"

namespace {

std::string MarkerName(int32_t type, int32_t subType) {
    return "SpotMesh_" + std::to_string(type) + "_" + std::to_string(subType);
}

constexpr float kSpotSector = 768.0f;
constexpr float kSpotSectorHalf = 384.0f;
constexpr int32_t kSpotSectorsPerArea = 8;
constexpr int32_t kSpotChallengeType = 7;
constexpr int32_t kSpotHouseType = 0;
constexpr int32_t kSpotShopType = 1;
constexpr uint64_t kMarkerKeyBase = 0x5B07000000000000ull;

constexpr int32_t kMarkerRingSegments = 32;
constexpr float kMarkerRingInner = 20.0f;
constexpr float kMarkerRingOuter = 25.0f;
constexpr float kMarkerRingHeight = 1.5f;
constexpr float kMarkerBeaconHalfWidth = 1.5f;
constexpr float kMarkerBeaconHeight = 14.0f;

// The colour a marker of that kind is drawn in (ARGB): a for-sale house orange, an owned one white,
// a challenge yellow, any other place magenta.
uint32_t MarkerColour(int32_t type, int32_t subType) {
    if (type == kSpotHouseType) {
        return subType == 1 ? 0xFFFF8000u : 0xFFFFFFFFu;
    }
    return type == kSpotChallengeType ? 0xFFFFFF00u : 0xFFFF00FFu;
}

// A marker's model: a flat ring of the spot's detection size lying on the ground around the spot, and a
// beacon of two crossed boards standing at its centre, both seen from either side.
ObjectDesc MarkerObject(const std::string& name, uint32_t colour) {
    MeshDesc mesh;
    const auto vertex = [&](float x, float y, float z) {
        mesh.positions.insert(mesh.positions.end(), {x, y, z});
        mesh.colours.push_back(colour);
        return static_cast<uint32_t>(mesh.colours.size() - 1);
    };
    const auto quad = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        mesh.indices.insert(mesh.indices.end(), {a, b, c, a, c, d, a, c, b, a, d, c});
    };
    for (int32_t i = 0; i < kMarkerRingSegments; ++i) {
        const float a0 = 6.2831853f * static_cast<float>(i) / kMarkerRingSegments;
        const float a1 = 6.2831853f * static_cast<float>(i + 1) / kMarkerRingSegments;
        quad(vertex(kMarkerRingInner * std::cos(a0), kMarkerRingHeight, kMarkerRingInner * std::sin(a0)),
             vertex(kMarkerRingOuter * std::cos(a0), kMarkerRingHeight, kMarkerRingOuter * std::sin(a0)),
             vertex(kMarkerRingOuter * std::cos(a1), kMarkerRingHeight, kMarkerRingOuter * std::sin(a1)),
             vertex(kMarkerRingInner * std::cos(a1), kMarkerRingHeight, kMarkerRingInner * std::sin(a1)));
    }
    const float w = kMarkerBeaconHalfWidth;
    const float h = kMarkerBeaconHeight;
    quad(vertex(-w, 0.0f, 0.0f), vertex(w, 0.0f, 0.0f), vertex(w, h, 0.0f), vertex(-w, h, 0.0f));
    quad(vertex(0.0f, 0.0f, -w), vertex(0.0f, 0.0f, w), vertex(0.0f, h, w), vertex(0.0f, h, -w));
    ObjectDesc object;
    object.key = qvRenderHashName(name.c_str());
    object.centre[1] = h * 0.5f;
    object.radius = kMarkerRingOuter + 1.0f;
    object.meshes.push_back(mesh);
    return object;
}

// The pack's object bank: one marker model for each template, keyed by the template's name.
ByteBuffer MarkerObjectBank(const std::set<std::pair<int32_t, int32_t>>& kinds) {
    ObjectBankWriter writer;
    for (const auto& [type, subType] : kinds) {
        writer.AddObject(MarkerObject(MarkerName(type, subType), MarkerColour(type, subType)));
    }
    return writer.Build();
}

// One marker template for each (type, sub-type) of the spots; houses get both their for-sale (1) and
// owned (0) markers.
bool BuildMarkerPack(const IslandSources& sources, ByteBuffer& out, std::string* error) {
    std::set<std::pair<int32_t, int32_t>> kinds;
    for (const IslandSources::SpotSource& s : sources.spots) {
        kinds.insert({s.type, s.type == kSpotHouseType ? 0 : s.subType});
        if (s.type == kSpotHouseType) {
            kinds.insert({s.type, 1});
        }
    }
    ScenaricBankWriter writer;
    writer.key = kMarkerKeyBase;
    for (const auto& [type, subType] : kinds) {
        ScenaricObjectSpec marker;
        marker.name = MarkerName(type, subType);
        marker.typeCode = ScenaricTypeCode("SPTM");
        marker.key = kMarkerKeyBase | static_cast<uint64_t>(type) << 8 | static_cast<uint64_t>(subType);
        marker.record = EncodeSpotMesh(static_cast<uint8_t>(type), static_cast<uint8_t>(subType), writer.version);
        writer.Add(marker);
    }
    ScenaricObjectBankSpec models;
    models.key = kMarkerKeyBase | 0xFFFFu;
    models.image = MarkerObjectBank(kinds);
    if (models.image.empty()) {
        if (error != nullptr) {
            *error = "pack_spots.bnk: the marker models are not consistent";
        }
        return false;
    }
    writer.AddObjectBank(models);
    std::string why;
    if (!writer.Build(out, &why)) {
        if (error != nullptr) {
            *error = "pack_spots.bnk: " + why;
        }
        return false;
    }
    return true;
}

// The world grid's cell of a position: area column and row, sector x and z (odd rows start half a
// sector further along x).
std::tuple<int32_t, int32_t, int32_t, int32_t> CellOfPosition(float x, float z) {
    const int32_t row = static_cast<int32_t>(z / kSpotSector);
    const float shifted = (row & 1) ? x - kSpotSectorHalf : x;
    const int32_t column = static_cast<int32_t>(shifted / kSpotSector);
    return {column / kSpotSectorsPerArea, row / kSpotSectorsPerArea, column % kSpotSectorsPerArea,
            row % kSpotSectorsPerArea};
}

// The id of a spot known by a database name: that name's hashcode in the summed form the game keys
// its names with; 0 (the id of the spot's own name) for the others.
uint64_t SpotKey(const IslandSources::SpotSource& s) {
    return s.keyName.empty() ? 0 : qvRenderHashSum(s.keyName.data(), static_cast<int32_t>(s.keyName.size()));
}

}  // namespace

bool IslandSpotsScreen(ByteBuffer& out, std::string* error) {
    MapScreenSpec undefined;
    undefined.name = "undf";
    undefined.colour = 0xFF505050u;
    return BuildMapScreenBank(undefined, out, error);
}

namespace {

// The shop's entry cut-scene built from its sources: the cinematic file, then its scene files.
bool BuildEntryCinematic(const IslandSources::CinematicSource& source, std::vector<IslandCinematicFile>& out,
                         std::string* error) {
    out.clear();
    if (source.name.empty()) {
        return true;  // no entry cut-scene
    }
    std::string why;
    IslandCinematicFile cinematic;
    cinematic.name = source.name + ".cin";
    if (!CinBuildFromSource(source.source, cinematic.bytes, &why)) {
        if (error != nullptr) {
            *error = "cinematics/" + source.name + ".cin.txt: " + why;
        }
        return false;
    }
    out.push_back(std::move(cinematic));
    for (const auto& [name, text] : source.scenes) {
        IslandCinematicFile scene;
        scene.name = name + ".sce";
        if (!CinBuildFromSource(text, scene.bytes, &why)) {
            if (error != nullptr) {
                *error = "cinematics/" + name + ".sce.txt: " + why;
            }
            return false;
        }
        out.push_back(std::move(scene));
    }
    return true;
}

}  // namespace

bool IslandSpots(const IslandSources& sources, const IslandTerrain& terrain, IslandSpotFiles& out,
                 std::string* error) {
    out = IslandSpotFiles{};
    std::vector<IslandCinematicFile> entryCinematic;
    if (!BuildEntryCinematic(sources.shopEntryCinematic, entryCinematic, error)) {
        return false;
    }
    std::vector<SpotSpec> table;
    std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, std::vector<SpotDataSpec>> sectors;
    if (!IslandSpotsScreen(out.spotsScreen, error)) {
        return false;
    }
    for (const IslandSources::SpotSource& s : sources.spots) {
        const float y = terrain.Height(s.x, s.z);
        SpotSpec spec;
        spec.name = s.name;
        spec.id = SpotKey(s);
        spec.bankName = s.name;
        spec.x = s.x;
        spec.y = y;
        spec.z = s.z;
        spec.type = static_cast<uint8_t>(s.type);
        spec.subType = static_cast<uint8_t>(s.subType);
        table.push_back(spec);
        SpotDataSpec data;
        data.name = s.name;
        data.id = spec.id;
        data.marker[0] = s.x;
        data.marker[1] = y;
        data.marker[2] = s.z;
        data.place[12] = s.x;
        data.place[13] = y;
        data.place[14] = s.z;
        const auto cell = CellOfPosition(s.x, s.z);
        sectors[cell].push_back(data);
        MapScreenSpec picture;
        picture.name = s.name + "_" + std::to_string(std::get<0>(cell)) + std::to_string(std::get<1>(cell)) +
                       std::to_string(std::get<2>(cell)) + std::to_string(std::get<3>(cell));
        picture.colour = 0xFF000000u | (static_cast<uint32_t>(s.type * 30 + 40) << 16) | 0x8060u;
        ByteBuffer pictureBank;
        if (!BuildMapScreenBank(picture, pictureBank, error)) {
            return false;
        }
        out.pictures.emplace_back(picture.name, std::move(pictureBank));
        if (s.type != kSpotChallengeType) {
            SpotBankSpec bank;
            bank.logos = s.logos;
            ByteBuffer bytes;
            std::string why;
            IslandSpotFrame frame;
            frame.x = s.x;
            frame.y = y;
            frame.z = s.z;
            frame.shop = s.type == kSpotShopType;
            if (frame.shop) {
                frame.entryCinematic = entryCinematic;
            }
            frame.ground = [&terrain](float x, float z) { return terrain.Height(x, z); };
            if (!IslandSpotContent(bank.content, frame, &why) || !BuildSpotContentBank(bank, bytes, &why)) {
                if (error != nullptr) {
                    *error = "Spots/" + s.name + ".bnk: " + why;
                }
                return false;
            }
            out.banks.emplace_back(s.name, std::move(bytes));
        }
    }
    ByteBuffer tableBytes;
    if (!BuildSpotTable(table, tableBytes, error)) {
        return false;
    }
    std::vector<SpotSectorSpec> cells;
    for (const auto& [cell, records] : sectors) {
        SpotSectorSpec spec;
        std::tie(spec.column, spec.row, spec.x, spec.y) = cell;
        if (!BuildSpotData(records, spec.data, error)) {
            return false;
        }
        cells.push_back(std::move(spec));
    }
    if (!BuildMarkerPack(sources, out.markerPack, error)) {
        return false;
    }
    std::string why;
    if (!BuildSpotBank(tableBytes, cells, out.spotBank, &why)) {
        if (error != nullptr) {
            *error = "IsleSpt.bnk: " + why;
        }
        return false;
    }
    return true;
}

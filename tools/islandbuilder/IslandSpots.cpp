// The island's named places: the spot table and the sectors' spot data of the level's spot bank, and a
// bank of its own for each spot that is not a challenge.

#include <map>
#include <set>
#include <tuple>

#include "islandbuilder/IslandBuilder.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricRecords.h"
#include "worldbankwriter/MapScreenBankWriter.h"
#include "worldbankwriter/SpotBankWriter.h"
#include "worldbankwriter/SpotTableWriter.h"

namespace {

constexpr float kSpotSector = 768.0f;
constexpr float kSpotSectorHalf = 384.0f;
constexpr int32_t kSpotSectorsPerArea = 8;
constexpr int32_t kSpotChallengeType = 7;
constexpr int32_t kSpotHouseType = 0;
constexpr uint64_t kMarkerKeyBase = 0x5B07000000000000ull;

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
        marker.name = "SpotMesh_" + std::to_string(type) + "_" + std::to_string(subType);
        marker.typeCode = ScenaricTypeCode("SPTM");
        marker.key = kMarkerKeyBase | static_cast<uint64_t>(type) << 8 | static_cast<uint64_t>(subType);
        marker.record = EncodeSpotMesh(static_cast<uint8_t>(type), static_cast<uint8_t>(subType), writer.version);
        writer.Add(marker);
    }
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

}  // namespace

bool IslandSpots(const IslandSources& sources, const IslandTerrain& terrain, IslandSpotFiles& out,
                 std::string* error) {
    out = IslandSpotFiles{};
    std::vector<SpotSpec> table;
    std::map<std::tuple<int32_t, int32_t, int32_t, int32_t>, std::vector<SpotDataSpec>> sectors;
    for (const IslandSources::SpotSource& s : sources.spots) {
        const float y = terrain.Height(s.x, s.z);
        SpotSpec spec;
        spec.name = s.name;
        spec.bankName = s.name;
        spec.x = s.x;
        spec.y = y;
        spec.z = s.z;
        spec.type = static_cast<uint8_t>(s.type);
        spec.subType = static_cast<uint8_t>(s.subType);
        table.push_back(spec);
        SpotDataSpec data;
        data.name = s.name;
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
            if (!BuildSpotContentBank(bank, bytes, &why)) {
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

/*
 * Builds the banks of a generated level and writes them to disk. The quantisers turn floats into
 * the 16-bit fields of a placement image, other builders make the bounds, spot, sector and
 * district tables, and BuildWorldBank packs such pieces into a bank, with a size check where an
 * arena is given. WriteGeneratedLevel drives it all: for each bank it gathers entries, builds into
 * one reused buffer and hands that to WriteBank. It stops at the first failure, and banks already
 * written stay on disk.
 */
#include "worldbankwriter/WorldBankWriter.h"

#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

// 65535 steps span 1024 units, so with the bias a stored coordinate covers -128 to 896.
constexpr float kCoordinateStep = 0.0156252384f;
constexpr float kCoordinateBias = 128.0f;
constexpr float kScaleStep = 4.0f / 65535.0f;
constexpr float kTwoPi = 6.28318530718f;
constexpr float kPlacementTile = 48.0f;
constexpr int32_t kPlacementColumns = 18;  // 16 tiles and a border
constexpr int32_t kPlacementTilesPerSide = 16;
constexpr uint32_t kPlacementHeader = 464;
constexpr uint32_t kPlacementCells = 409;
constexpr uint32_t kPlacementGroupHeader = 32;
constexpr uint32_t kPlacementInstance = 32;
constexpr uint32_t kBoundsHeader = 16;
constexpr uint32_t kBoundsRecord = 32;

// The negated test also sends NaN to 0. The upper bound is checked before rounding, so the
// narrowing cast cannot wrap.
uint16_t Clamp16(float value) {
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 65535.0f) {
        return 65535;
    }
    return static_cast<uint16_t>(std::lround(value));
}

void Put16(ByteBuffer& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(ByteBuffer& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
void PutFloat(ByteBuffer& b, size_t at, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, at, v);
}
void Append32(ByteBuffer& b, uint32_t v) {
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, v);
}

}  // namespace

// Local 24 gives 152 / 0.0156252384, about 9727.85, stored as 9728. Positions outside -128 to 896
// stick to the nearest end.
uint16_t QuantisePlacementCoordinate(float local) { return Clamp16((local + kCoordinateBias) / kCoordinateStep); }

// The grid's column (or row) of a quantised coordinate, computed as the game files its instances.
int32_t PlacementTileOf(uint16_t stored) {
    const float local = static_cast<float>(stored) * kCoordinateStep - kCoordinateBias;
    // Truncation is towards zero, so locals between -48 and 48 share tile 0 and tile -1 starts at
    // -48. The result is then held to -1 to 16, the sixteen tiles and the border on either side.
    const int32_t tile = -static_cast<int32_t>(std::trunc(local * (-1.0f / kPlacementTile)));
    return tile < -1 ? -1 : (tile > kPlacementTilesPerSide ? kPlacementTilesPerSide : tile);
}

// Both coordinates go through the stored form first, so rounding near a tile edge falls as it does
// for a reader of the image. The +1 makes room for the border: x 72, z 24 is column 1, row 0,
// hence cell 1 * 18 + 1 + 1 = 20. Results run from 0 to 323.
uint16_t PlacementTileCell(float localX, float localZ) {
    const int32_t column = PlacementTileOf(QuantisePlacementCoordinate(localX));
    const int32_t row = PlacementTileOf(QuantisePlacementCoordinate(localZ));
    return static_cast<uint16_t>((row + 1) * kPlacementColumns + column + 1);
}

// Stores the height as a fraction of the image's own range: 20 within 0 to 100 gives 13107. An
// empty or reversed range gives 0, which also avoids dividing by zero.
uint16_t QuantisePlacementHeight(float y, float yMin, float yMax) {
    const float range = yMax - yMin;
    return range > 0.0f ? Clamp16((y - yMin) / (range / 65535.0f)) : 0;
}

// Scales from 0 to 4 fit; 1.0 is stored as 16384, negative ones as 0 and larger ones as 65535.
uint16_t QuantisePlacementScale(float scale) { return Clamp16(scale / kScaleStep); }

uint16_t QuantisePlacementAngle(float radians) {
    float a = std::fmod(radians, kTwoPi);
    // fmod keeps the sign of its input, so negative angles are moved up a turn; otherwise Clamp16
    // would make them 0. Minus a quarter turn becomes three quarters, stored as 49151.
    if (a < 0.0f) {
        a += kTwoPi;
    }
    return Clamp16(a / (kTwoPi / 65535.0f));
}

// Appends each group's header and then its instances straight after the fixed header. The yMin and
// yMax stored here are the ones the heights are quantised against, so a reader needs them to
// recover y.
ByteBuffer BuildPlacementImage(const std::vector<PlacementGroupSpec>& groups, float yMin, float yMax) {
    ByteBuffer image(kPlacementHeader, 0);
    Put16(image, 0, 0);
    Put16(image, 2, 6);
    std::memcpy(image.data() + 12, ".PMI", 4);
    Put32(image, 32, static_cast<uint32_t>(groups.size()));
    PutFloat(image, 36, yMin);
    PutFloat(image, 40, yMax);
    uint32_t counts[kPlacementCells] = {};
    for (const PlacementGroupSpec& g : groups) {
        // Rounds up to a multiple of 16, so 20 becomes 32. The rounded size is what the group
        // header stores, as it sets the step from one instance to the next.
        const uint32_t extra = (g.extraSize + 15u) & ~15u;
        const size_t at = image.size();
        image.resize(at + kPlacementGroupHeader, 0);
        Put32(image, at + 16, static_cast<uint32_t>(g.key));
        Put32(image, at + 20, static_cast<uint32_t>(g.key >> 32));
        Put16(image, at + 24, static_cast<uint16_t>(g.instances.size()));
        Put16(image, at + 26, static_cast<uint16_t>(extra));
        image[at + 30] = g.mode;
        for (const PlacementInstanceSpec& s : g.instances) {
            // An offset is kept rather than a pointer, because a resize can move the buffer.
            const size_t i = image.size();
            image.resize(i + kPlacementInstance + extra, 0);
            Put16(image, i + 0, QuantisePlacementCoordinate(s.x));
            Put16(image, i + 2, QuantisePlacementHeight(s.y, yMin, yMax));
            Put16(image, i + 4, QuantisePlacementCoordinate(s.z));
            Put16(image, i + 6, QuantisePlacementScale(s.scaleX));
            Put16(image, i + 8, QuantisePlacementScale(s.scaleY));
            Put16(image, i + 10, QuantisePlacementScale(s.scaleZ));
            Put16(image, i + 12, QuantisePlacementAngle(s.angleX));
            Put16(image, i + 14, QuantisePlacementAngle(s.angleY));
            Put16(image, i + 16, QuantisePlacementAngle(s.angleZ));
            Put16(image, i + 18, s.cell);
            image[i + 20] = s.shade;
            // The group's size rules: longer extra data is cut to it, and shorter data leaves
            // zeros behind it.
            if (!s.extra.empty() && extra != 0) {
                std::memcpy(image.data() + i + kPlacementInstance, s.extra.data(),
                            s.extra.size() < extra ? s.extra.size() : extra);
            }
            // The caller's cell is used as given, not worked out from x and z. An instance with a
            // cell of 409 or more is still written but not counted.
            if (s.cell < kPlacementCells) {
                ++counts[s.cell];
            }
        }
    }
    for (uint32_t c = 0; c < kPlacementCells; ++c) {
        // The counts are single bytes over all groups together, so 300 instances in a cell are
        // stored as 255.
        image[48 + c] = static_cast<uint8_t>(counts[c] > 255 ? 255 : counts[c]);
    }
    return image;
}

ByteBuffer BuildBoundsTable(const std::vector<BoundsSpec>& records, uint32_t version) {
    ByteBuffer table(kBoundsHeader + kBoundsRecord * records.size(), 0);
    // The fourth byte copied is the literal's terminating zero.
    std::memcpy(table.data(), "PST", 4);
    Put32(table, 4, static_cast<uint32_t>(records.size()));
    Put32(table, 8, version);
    size_t at = kBoundsHeader;
    for (const BoundsSpec& r : records) {
        Put32(table, at, static_cast<uint32_t>(r.key));
        Put32(table, at + 4, static_cast<uint32_t>(r.key >> 32));
        Put32(table, at + 8, r.value);
        for (int i = 0; i < 4; ++i) {
            PutFloat(table, at + 16 + 4 * i, r.extent[i]);
        }
        at += kBoundsRecord;
    }
    return table;
}

// Adds the entries in the order given. The total with slack must stay strictly below the arena,
// and the sum is done in 64 bits so it cannot wrap; kWorldWriterNoArena skips the check. A bank
// that is too large is cleared from out, so the caller is not left with it.
bool BuildWorldBank(const std::vector<WorldBankEntry>& entries, uint32_t arena, ByteBuffer& out, std::string* error) {
    BankWriter writer;
    for (const WorldBankEntry& e : entries) {
        writer.Add(e.name, e.data.data(), e.data.size(), e.kind, e.type);
    }
    if (!writer.Build(out, error)) {
        return false;
    }
    // The file service wants its slack inside a caller's arena, and the arena larger still.
    if (arena != kWorldWriterNoArena && uint64_t{out.size()} + kWorldWriterLoadSlack >= arena) {
        if (error) {
            *error = "the bank takes " + std::to_string(out.size()) + " bytes: more than its arena of " +
                     std::to_string(arena) + " less " + std::to_string(kWorldWriterLoadSlack);
        }
        out.clear();
        return false;
    }
    return true;
}

// The same bytes BuildSpotTable gives for an empty list: kind 6 and a chunk size of 16, the chunk
// header alone.
ByteBuffer BuildSpotTableStub() {
    ByteBuffer t(32, 0);
    std::memcpy(t.data(), ".SPT", 4);
    Put32(t, 4, 1);
    Put32(t, 8, 6);
    std::memcpy(t.data() + 16, "SPTA", 4);
    Put32(t, 20, 16);
    return t;
}

// The level's table goes in first, then one entry per sector, named from its four numbers.
bool BuildSpotBank(const ByteBuffer& table, const std::vector<SpotSectorSpec>& sectors, ByteBuffer& out,
                   std::string* error) {
    std::vector<WorldBankEntry> entries;
    entries.push_back({8, 19, "Spots\\SpotTable.spt", table});
    for (const SpotSectorSpec& s : sectors) {
        entries.push_back({8, 19,
                           "Spots\\Spot-" + std::to_string(s.column) + "-" + std::to_string(s.row) + "-" +
                               std::to_string(s.x) + "-" + std::to_string(s.y) + ".spt",
                           s.data});
    }
    return BuildWorldBank(entries, kWorldWriterNoArena, out, error);
}

// Sector 3, 4 of area 1, 2 gives "Area-1\Area-1-2\Sector-1-2-3-4". The backslashes stay until
// WriteBank turns them into path separators.
std::string SectorBankName(int32_t ax, int32_t az, int32_t sx, int32_t sz) {
    const std::string a = std::to_string(ax);
    const std::string z = std::to_string(az);
    return "Area-" + a + "\\Area-" + a + "-" + z + "\\Sector-" + a + "-" + z + "-" + std::to_string(sx) + "-" +
           std::to_string(sz);
}

std::string AreaBankName(int32_t ax, int32_t az) {
    const std::string a = std::to_string(ax);
    const std::string z = std::to_string(az);
    return "Area-" + a + "\\Area-" + a + "-" + z + "\\Area-" + a + "-" + z;
}

namespace {

// The name is taken by value because its separators are rewritten in place.
bool WriteBank(const std::string& folder, std::string name, const ByteBuffer& bank, std::string* error) {
    for (char& c : name) {
        if (c == '\\') {
            c = '/';
        }
    }
    const std::filesystem::path path = std::filesystem::path(folder) / (name + ".bnk");
    std::error_code code;
    // The error code form does not throw on a file system error; whether the folder is usable
    // shows in the write that follows.
    std::filesystem::create_directories(path.parent_path(), code);
    if (!WriteFileBytes(path.string(), bank)) {
        if (error) {
            *error = "cannot write " + path.string();
        }
        return false;
    }
    return true;
}

// Without a callback the list is empty, and the callers still build and write their banks. They
// pass kind 4 for the common bank, 2 for an area and 1 for a sector.
std::vector<WorldBankEntry> Heightmap(const GeneratedLevelSpec& spec, uint32_t kind, float x, float z) {
    return spec.heightmapEntries ? spec.heightmapEntries(kind, x, z) : std::vector<WorldBankEntry>{};
}

// The sector values: one little-endian word per cell of a 9 x 11 x 8 x 8 grid, its index + 1.
ByteBuffer SectorValueTable() {
    ByteBuffer t;
    // 704 is 11 * 8 * 8, so there are 6336 words, holding 1 to 6336.
    for (uint32_t i = 0; i < 9u * 704u; ++i) {
        Append32(t, i + 1);
    }
    return t;
}

// The district table: 11 area columns, 8 sectors a row, 99 lists of 64 indices, two names.
ByteBuffer DistrictTable() {
    ByteBuffer t;
    Append32(t, 11);
    Append32(t, 8);
    Append32(t, 99);
    Append32(t, 64);
    Append32(t, 2);
    for (uint32_t l = 0; l < 99; ++l) {
        for (uint32_t s = 0; s < 64; ++s) {
            // Rows of eight alternate between 0 and 1, so the indices stay below the name count of
            // 2.
            Append32(t, (s / 8) % 2);
        }
    }
    for (const char* name : {"Harbour", "Hills"}) {
        // The +1 takes in the terminating zero, which parts one name from the next.
        t.insert(t.end(), name, name + std::strlen(name) + 1);
    }
    return t;
}

}  // namespace

bool WriteGeneratedLevel(const GeneratedLevelSpec& spec, std::string* error) {
    // Plain joining: a dataRoot that names a folder must end with its separator.
    const std::string folder = spec.dataRoot + "Level/" + spec.levelName;
    std::vector<WorldBankEntry> common = Heightmap(spec, 4, 0.0f, 0.0f);
    std::vector<BoundsSpec> bounds(3);
    for (size_t i = 0; i < bounds.size(); ++i) {
        bounds[i].key = 0x1000 + i;
        bounds[i].value = static_cast<uint32_t>(i);
        bounds[i].extent[0] = 3.0f;
        bounds[i].extent[2] = 4.0f;
    }
    common.push_back({14, 22, "Bounds.pst", BuildBoundsTable(bounds)});
    common.push_back({18, 0, "SectorValues.bin", SectorValueTable()});
    common.push_back({18, 1, "Districts.bin", DistrictTable()});
    ByteBuffer bank;
    // One common image is written under two names, so both files hold the same bytes.
    if (!BuildWorldBank(common, kWorldWriterNoArena, bank, error) || !WriteBank(folder, "CommonWorld", bank, error) ||
        !WriteBank(folder, "CommonWorldDiv2", bank, error)) {
        return false;
    }
    std::vector<WorldBankEntry> level = {{4, 26, "Level.bin", ByteBuffer(16, 0)}};
    level.insert(level.end(), spec.levelEntries.begin(), spec.levelEntries.end());
    if (!BuildWorldBank(level, kWorldWriterNoArena, bank, error) ||
        !WriteBank(folder, "Isle", bank, error)) {
        return false;
    }
    std::vector<SpotSectorSpec> spots;
    for (const GeneratedLevelSpec::SectorCell& c : spec.sectors) {
        spots.push_back({c.ax, c.az, c.sx, c.sz, BuildSpotTableStub()});
    }
    if (!BuildSpotBank(BuildSpotTableStub(), spots, bank, error) || !WriteBank(folder, "IsleSpt", bank, error)) {
        return false;
    }
    for (const auto& [ax, az] : spec.areas) {
        // An area is 8 sectors of 768 units, hence 6144 a side.
        std::vector<WorldBankEntry> entries = Heightmap(spec, 2, ax * 6144.0f, az * 6144.0f);
        if (!BuildWorldBank(entries, kWorldWriterAreaArena, bank, error) ||
            !WriteBank(folder, AreaBankName(ax, az), bank, error)) {
            return false;
        }
    }
    for (const GeneratedLevelSpec::SectorCell& c : spec.sectors) {
        // Odd sector rows are shifted by half a sector. Area column 1 with sx 2, sz 1 gives 10 *
        // 768 + 384 = 8064.
        const float x = static_cast<float>(c.ax * 8 + c.sx) * 768.0f + ((c.sz & 1) ? 384.0f : 0.0f);
        const float z = static_cast<float>(c.az * 8 + c.sz) * 768.0f;
        std::vector<WorldBankEntry> entries = Heightmap(spec, 1, x, z);
        if (spec.placementsPerSector > 0) {
            PlacementGroupSpec group;
            // The first record of the bounds table above has this key too.
            group.key = 0x1000;
            for (int32_t i = 0; i < spec.placementsPerSector; ++i) {
                PlacementInstanceSpec s;
                // Instances fill the tile centres row by row, and after 256 the positions repeat.
                // For i = 17 both x and z are 72 and the cell is 2 * 18 + 1 + 1 = 38, the value
                // PlacementTileCell gives for that point.
                s.x = 24.0f + 48.0f * static_cast<float>(i % 16);
                s.z = 24.0f + 48.0f * static_cast<float>((i / 16) % 16);
                s.y = 10.0f;
                s.cell = static_cast<uint16_t>(((i / 16) % 16 + 1) * 18 + (i % 16) + 1);
                group.instances.push_back(s);
            }
            entries.push_back({5, 10, "Placements.pmi", BuildPlacementImage({group}, 0.0f, 100.0f)});
        }
        if (!BuildWorldBank(entries, kWorldWriterSectorArena, bank, error) ||
            !WriteBank(folder, SectorBankName(c.ax, c.az, c.sx, c.sz), bank, error)) {
            return false;
        }
    }
    return true;
}

/*
 * Loads the common, level and spot banks in that order, and keeps raw pointers into them for the
 * tables, entries and terrain that the rest of the world asks for. LoadBanks opens the banks,
 * OnOpen takes what it needs from the common and level banks, and IndexSpotBank files the spot
 * entries by cell. Lookups by cell then read bank memory directly, so their pointers hold only
 * until Unload, which drops every user of a bank before the bank itself. BindSectorValues must
 * succeed before GetSectorValue returns anything but 0.
 */
#include "world/WorldLevel.h"

#include <cstdio>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "frame/GSConfigSettings.h"
#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"
#include "sys/SysInfo.h"
#include "world/CSpot.h"
#include "world/CWorldPosTracker.h"
#include "world/RoadNetworkSeam.h"
#include "world/WorldRenderScene.h"
#include "world/Sector.h"

namespace {

// Both pointers are kept as given, not copied, so what they point to must outlive its use here;
// null restores the defaults.
const WorldMachineFigures* g_figures = nullptr;
const GSConfigSettings* g_settings = nullptr;
constexpr int32_t kCommonPhysicsKind = 16;
constexpr int32_t kTablesKind = 18;
constexpr uint32_t kDistrictHeader = 20;

// Builds the value low byte first, so it needs no alignment and does not depend on the machine's
// byte order: bytes 01 02 00 00 give 513.
uint32_t Read32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void SetWorldMachineFigures(const WorldMachineFigures* figures) { g_figures = figures; }

WorldMachineFigures GetWorldMachineFigures() {
    if (g_figures != nullptr) {
        return *g_figures;
    }
    WorldMachineFigures figures;
    // Shifting right by 20 turns bytes into whole megabytes: 134217728 becomes 128.
    figures.videoMemoryMB = static_cast<uint32_t>(qvRenderGetDeviceSettings().videoMemory >> 20);
    SysMemoryStatus status;
    // When the query fails, the figure stays 0, which ChooseCommonWorldBank takes as not known.
    if (SysGetMemoryStatus(&status)) {
        figures.physicalMemoryMB = static_cast<uint32_t>(status.totalPhysical >> 20);
    }
    return figures;
}

// Either figure alone is enough to choose the reduced bank, and the limits are inclusive: 128 MB
// of video memory with 2048 MB of physical memory gives "CommonWorldDiv2", while 0 with 2048 gives
// "CommonWorld".
const char* ChooseCommonWorldBank(const WorldMachineFigures& f) {
    // A figure that is not known does not choose the reduced bank.
    const bool smallVideo = f.videoMemoryMB != 0 && f.videoMemoryMB <= kCommonDiv2VideoMB;
    const bool smallMemory = f.physicalMemoryMB != 0 && f.physicalMemoryMB <= kCommonDiv2MemoryMB;
    return smallVideo || smallMemory ? "CommonWorldDiv2" : "CommonWorld";
}

void SetWorldConfigSettings(const GSConfigSettings* settings) { g_settings = settings; }
const GSConfigSettings* GetWorldConfigSettings() { return g_settings; }
const char* WorldLevelName() { return g_settings != nullptr ? g_settings->levelName : "Level_0"; }

// False for a null name, a missing '-', an empty number or a character that is no digit; out may
// then be partly written. For example "a-b/Spt-3-10-7-0.x" gives 3, 10, 7, 0. The numbers are not
// checked against the grid here; IndexSpotBank does that.
bool ParseSpotEntryName(const char* name, int32_t out[4]) {
    if (name == nullptr) {
        return false;
    }
    // Step past the last slash of either kind first, so that a '-' in a folder name is not taken
    // for the start of the numbers.
    const char* last = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            last = p + 1;
        }
    }
    const char* p = std::strchr(last, '-');
    if (p == nullptr) {
        return false;
    }
    ++p;
    for (int32_t i = 0; i < 4; ++i) {
        int32_t digits = 0;
        int32_t value = 0;
        while (*p != '\0' && *p != '-' && *p != '.') {
            if (*p < '0' || *p > '9') {
                return false;
            }
            value = *p - '0';
            ++digits;
            ++p;
        }
        if (digits == 0) {
            return false;
        }
        out[i] = digits == 1 ? value : 10;  // a longer number counts as 10
        // The first three numbers must be followed by '-'; the fourth may end at '-', '.' or the
        // end of the name, and what follows it is ignored.
        if (i < 3) {
            if (*p != '-') {
                return false;
            }
            ++p;
        }
    }
    return true;
}

WorldLevel::WorldLevel() {
    // Null when no factory is installed, which is why each use of the heightmap tests it first.
    heightmap = MakeWorldHeightmap(kWorldHeightmapWorld);
    common[0].SetKind(kCommonKindFirst);
    common[1].SetKind(kCommonKindSecond);
}

WorldLevel::~WorldLevel() { Unload(); }

void WorldLevel::LoadBanks() {
    char name[64];
    snprintf(commonBankName, sizeof commonBankName, "%s", ChooseCommonWorldBank(GetWorldMachineFigures()));
    char path[260];
    // A bank that fails to load is logged and the rest go on. The common bank comes before the
    // level bank because OnOpen, run for the level bank, installs from it.
    if (FormatLevelPath(path, sizeof path, commonBankName) && !commonBank.Load(path)) {
        QV_LOG_WARN(g_gameLibrary, "WorldLevel::LoadBanks: no common bank %s", path);
    }
    if (heightmap) {
        // The source is set before the level bank loads, since OnOpen installs the terrain.
        heightmap->SetSource("Isle", 0.0f, 0.0f, 0.0f, 0.0f, kWorldCellSize, 0);
    }
    snprintf(name, sizeof name, "Isle");
    if (FormatLevelPath(path, sizeof path, name) && !Load(path)) {
        QV_LOG_WARN(g_gameLibrary, "WorldLevel::LoadBanks: no level bank %s", path);
    }
    snprintf(name, sizeof name, "IsleSpt");
    if (FormatLevelPath(path, sizeof path, name)) {
        if (spots.Load(path)) {
            IndexSpotBank();
        } else {
            QV_LOG_WARN(g_gameLibrary, "WorldLevel::LoadBanks: no spot bank %s", path);
        }
    }
}

void WorldLevel::OnOpen() {
    uint32_t entrySize = 0;
    // Without the common bank the terrain, resources and tables stay absent, but the level bank's
    // own entries below are still looked up.
    if (commonBank.IsOpen()) {
        if (heightmap) {
            heightmap->Install(commonBank, CWorldPosTracker::GetOrigin(), 0.0f, 0.0f, kWorldCellSize);
        }
        common[0].Install(&commonBank);
        common[1].Install(&commonBank);
        physicsPiece = commonBank.FindFirst(kCommonPhysicsKind, 0, &entrySize);
        valueEntry = commonBank.FindFirst(kTablesKind, 0, &valueEntrySize);
        districtEntry = commonBank.FindFirst(kTablesKind, 1, &districtEntrySize);
        entry19 = commonBank.FindFirst(19, 0, &entrySize);
        // Needs districtEntry and its size, both set just above.
        DecodeDistricts();
    }
    // The road network's owner reads the network from the open level bank.
    RoadNetworkLevelBankOpened(this);
    levelEntries[0] = FindFirst(5, 21, &entrySize);
    levelEntries[1] = FindFirst(4, 26, &entrySize);
    levelEntries[2] = FindFirst(4, 28, &entrySize);
}

// The first matching entry is the spot table itself; the ones after it each belong to one cell,
// which their name gives. A badly named entry is logged and skipped, and when two name the same
// cell the later one stays.
void WorldLevel::IndexSpotBank() {
    std::memset(spotEntries, 0, sizeof spotEntries);
    std::memset(spotEntrySizes, 0, sizeof spotEntrySizes);
    uint32_t entrySize = 0;
    firstSpotEntry = spots.FindFirst(kSpotBankKind, kSpotBankType, &entrySize);
    if (firstSpotEntry == nullptr) {
        return;
    }
    // Installed before the loop, because FindNext overwrites entrySize with the size of each
    // following entry.
    spotTableInstalled = CSpotTable::Install(firstSpotEntry, entrySize);
    for (const uint8_t* d = spots.FindNext(kSpotBankKind, kSpotBankType, &entrySize); d != nullptr;
         d = spots.FindNext(kSpotBankKind, kSpotBankType, &entrySize)) {
        int32_t n[4];
        const char* entryName = spots.GetCurrentName();
        if (!ParseSpotEntryName(entryName, n)) {
            QV_LOG_ERR(g_gameLibrary, "WorldLevel::IndexSpotBank: %s names no cell", entryName ? entryName : "(none)");
            continue;
        }
        const int32_t c = n[0], r = n[1], x = n[2], y = n[3];
        // The parser yields 0 to 10 and never a negative number, so only the upper bounds need a
        // test. 10 is valid only as an area column.
        if (c >= kWorldAreaColumns || r >= kWorldAreaRows || x >= kWorldSectorsPerSide || y >= kWorldSectorsPerSide) {
            QV_LOG_ERR(g_gameLibrary, "WorldLevel::IndexSpotBank: %s lies outside the grid (%d %d %d %d)", entryName,
                       c, r, x, y);
            continue;
        }
        // Area row, area column, sector row, sector column, the last running fastest: c 2, r 1, x
        // 3, y 4 gives ((11 + 2) * 8 + 4) * 8 + 3 = 867.
        const int32_t index = ((r * kWorldAreaColumns + c) * 8 + y) * 8 + x;
        spotEntries[index] = d;
        spotEntrySizes[index] = entrySize;
    }
}

// Null for a cell outside the grid, with outSize left untouched, and also for a cell in the grid
// that has no entry.
const uint8_t* WorldLevel::GetSpotEntry(int32_t c, int32_t r, int32_t x, int32_t y, uint32_t* outSize) const {
    if (c < 0 || c >= kWorldAreaColumns || r < 0 || r >= kWorldAreaRows || x < 0 || x >= 8 || y < 0 || y >= 8) {
        return nullptr;
    }
    const int32_t index = ((r * kWorldAreaColumns + c) * 8 + y) * 8 + x;
    if (outSize != nullptr) {
        *outSize = spotEntrySizes[index];
    }
    return spotEntries[index];
}

bool WorldLevel::BindSectorValues(const WorldAreaGrid& grid) {
    // Cleared first, so that after a refused grid GetSectorValue returns 0 instead of reading with
    // strides that do not fit.
    sectorValuesUsable = false;
    if (valueEntry == nullptr || grid.sectorsPerArea == nullptr) {
        return false;
    }
    // Whole area rows are counted at the full stride, even for a grid with fewer columns: 9 rows
    // need 9 * 704 * 4 = 25344 bytes.
    const int64_t needed = int64_t{grid.areaRows} * kSectorValueStrideRow * 4;
    if (grid.areaColumns * kSectorValueStrideColumn > kSectorValueStrideRow || grid.sectorsPerArea[0] > 8 ||
        grid.sectorsPerArea[1] > 8 || needed > valueEntrySize) {
        QV_LOG_ERR(g_gameLibrary,
                   "WorldLevel::BindSectorValues: a grid of %d x %d areas of %d x %d sectors does not fit the value "
                   "table (%u bytes, strides %d %d %d 1)",
                   grid.areaRows, grid.areaColumns, grid.sectorsPerArea[0], grid.sectorsPerArea[1], valueEntrySize,
                   kSectorValueStrideRow, kSectorValueStrideColumn, kSectorValueStrideSectorRow);
        return false;
    }
    sectorValuesUsable = true;
    return true;
}

int32_t WorldLevel::GetSectorValue(const WorldCell& area, const WorldCell& sector) const {
    if (!sectorValuesUsable || area.x < 0 || area.z < 0 || sector.x < 0 || sector.z < 0 || sector.x >= 8 ||
        sector.z >= 8) {
        return 0;
    }
    // Area (2, 1) and sector (3, 4) give 704 + 128 + 32 + 3 = 867, the same order as the spot
    // entries, read at byte 3468.
    const int64_t index = int64_t{area.z} * kSectorValueStrideRow + area.x * kSectorValueStrideColumn +
                          sector.z * kSectorValueStrideSectorRow + sector.x;
    if ((index + 1) * 4 > valueEntrySize) {
        return 0;
    }
    return static_cast<int32_t>(Read32(valueEntry + index * 4));
}

// (18, 1): area columns, sectors a row, list count, entries a list, name count (32-bit each), then the
// lists of 32-bit district indices, then the names, each ended by a zero.
void WorldLevel::DecodeDistricts() {
    // Stays false until the whole entry is decoded, so GetDistricts hands out null, not a
    // half-filled table, after an early return.
    districtsValid = false;
    districtIndices.clear();
    districtLists.clear();
    districtNames.clear();
    if (districtEntry == nullptr || districtEntrySize < kDistrictHeader) {
        return;
    }
    const uint32_t columns = Read32(districtEntry);
    const uint32_t perRow = Read32(districtEntry + 4);
    const uint32_t lists = Read32(districtEntry + 8);
    const uint32_t perList = Read32(districtEntry + 12);
    const uint32_t names = Read32(districtEntry + 16);
    // Computed in 64 bits so that large counts in the entry cannot wrap and pass the size test. 99
    // lists of 64 take 25344 bytes, and the names then start at byte 25364.
    const uint64_t indexBytes = uint64_t{lists} * perList * 4;
    if (lists > 4096 || perList > 4096 || names > 4096 || kDistrictHeader + indexBytes > districtEntrySize) {
        QV_LOG_ERR(g_gameLibrary, "WorldLevel::DecodeDistricts: %u lists of %u do not fit %u bytes", lists, perList,
                   districtEntrySize);
        return;
    }
    districtIndices.resize(static_cast<size_t>(lists) * perList);
    for (size_t i = 0; i < districtIndices.size(); ++i) {
        districtIndices[i] = static_cast<int32_t>(Read32(districtEntry + kDistrictHeader + 4 * i));
    }
    for (uint32_t l = 0; l < lists; ++l) {
        // These point into districtIndices, which must therefore have its final size before this
        // loop and not be resized while the table is in use.
        districtLists.push_back(districtIndices.data() + static_cast<size_t>(l) * perList);
    }
    const char* text = reinterpret_cast<const char*>(districtEntry + kDistrictHeader + indexBytes);
    const char* end = reinterpret_cast<const char*>(districtEntry + districtEntrySize);
    for (uint32_t n = 0; n < names; ++n) {
        // The search is bounded by the entry's end, so a name without its closing zero, or a count
        // larger than the names present, refuses the table.
        const void* zero = std::memchr(text, 0, static_cast<size_t>(end - text));
        if (zero == nullptr) {
            QV_LOG_ERR(g_gameLibrary, "WorldLevel::DecodeDistricts: name %u runs past the entry", n);
            return;
        }
        // The names are not copied; they point into the common bank and go with it.
        districtNames.push_back(text);
        text = static_cast<const char*>(zero) + 1;
    }
    districts.areaColumns = static_cast<int32_t>(columns);
    districts.sectorsPerRow = static_cast<int32_t>(perRow);
    districts.areaLists = districtLists.data();
    districts.areaListCount = static_cast<int32_t>(lists);
    districts.sectorsPerList = static_cast<int32_t>(perList);
    districts.nameCount = static_cast<int32_t>(names);
    districts.names = districtNames.data();
    districtsValid = true;
}

// Everything that points into a bank is cleared or uninstalled before that bank is released. The
// destructor runs it too.
void WorldLevel::Unload() {
    physicsPiece = nullptr;
    // The spot table reads the spot bank's memory, so it is cleared before that bank unloads.
    if (spotTableInstalled) {
        CSpotTable::Clear();
        spotTableInstalled = false;
    }
    if (spots.IsOpen() || spots.data != nullptr) {
        spots.Unload();
    }
    std::memset(spotEntries, 0, sizeof spotEntries);
    firstSpotEntry = nullptr;
    common[0].Uninstall();
    common[1].Uninstall();
    // The road network points into the level bank: it goes before the bank is released.
    if (RoadNetworkGetLevelBank() == this) {
        RoadNetworkLevelUnload();
    }
    valueEntry = districtEntry = entry19 = nullptr;
    valueEntrySize = districtEntrySize = 0;
    sectorValuesUsable = false;
    districtsValid = false;
    // The world terrain was installed from the common bank and reads it while it uninstalls.
    if (heightmap) {
        heightmap->Uninstall();
    }
    commonBank.Unload();
    for (const uint8_t*& e : levelEntries) {
        e = nullptr;
    }
    GSBankFile::Unload();
}

void WorldLevel::Update() {
    // The camera may be null here, which the terrain accepts as no camera this frame.
    if (heightmap && heightmap->IsInstalled()) {
        heightmap->Update(GetWorldRenderCamera());
    }
}

// Only the new origin matters: the terrain is placed from it afresh, not moved by the shift.
void WorldLevel::OnOriginShift(qvMathVec*, qvMathVec*, qvMathVec* newOrigin) {
    if (heightmap) {
        heightmap->Rebase(*newOrigin);
    }
}

bool WorldLevel::Draw() {
    qvRenderScene* scene = GetWorldRenderScene();
    return heightmap && heightmap->IsInstalled() && scene != nullptr && heightmap->Submit(*scene);
}

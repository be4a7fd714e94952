#pragma once
// The world-level unit: the level bank (its base), the common world bank with the world terrain and
// the two common resource sets, and the spot bank whose per-sector entries are filed by cell. Also
// the sector value and district tables, read from the common bank's entries (18, 0) and (18, 1).

#include <cstdint>
#include <memory>
#include <vector>

#include "data/GSBankFile.h"
#include "frame/CWorldOriginListener.h"
#include "world/World.h"
#include "world/WorldCommon.h"
#include "world/WorldHeightmap.h"

struct GSConfigSettings;

constexpr int32_t kWorldAreaRows = 9;
constexpr int32_t kWorldAreaColumns = 11;
constexpr int32_t kWorldSectorsPerSide = 8;
constexpr int32_t kSpotEntryTableSize = kWorldAreaRows * kWorldAreaColumns * 8 * 8;  // 6,336
constexpr int32_t kSectorValueStrideRow = 704;  // area row: 11 area columns of 8 x 8 sectors
constexpr int32_t kSectorValueStrideColumn = 64;
constexpr int32_t kSectorValueStrideSectorRow = 8;
constexpr int32_t kCommonKindFirst = 14;
constexpr int32_t kCommonKindSecond = 13;
constexpr uint32_t kCommonDiv2VideoMB = 128;    // at most this much video memory: the reduced bank
constexpr uint32_t kCommonDiv2MemoryMB = 512;   // or at most this much physical memory
constexpr int32_t kSpotBankKind = 8;
constexpr int32_t kSpotBankType = 19;

// Machine figures the common bank's choice reads; tests set them.
struct WorldMachineFigures {
    uint32_t videoMemoryMB = 0;     // 0: not known
    uint32_t physicalMemoryMB = 0;  // 0: not known
};
void SetWorldMachineFigures(const WorldMachineFigures* figures);  // null: from the gfx and sys layers
WorldMachineFigures GetWorldMachineFigures();
const char* ChooseCommonWorldBank(const WorldMachineFigures& figures);

void SetWorldConfigSettings(const GSConfigSettings* settings);
const GSConfigSettings* GetWorldConfigSettings();
const char* WorldLevelName();  // the configured level name, "Level_0" without a configuration

// Reads the four cell numbers after the first '-' of a spot entry name's last part: c, r, x, y.
bool ParseSpotEntryName(const char* name, int32_t out[4]);

class WorldLevel : public GSBankFile, public CWorldOriginListener {
public:
    WorldLevel();
    ~WorldLevel() override;

    void LoadBanks();
    void Unload();
    void Update();
    bool Draw();  // the world terrain into the world scene; false when nothing was put
    void OnOpen() override;  // the level bank's opened operation
    void OnOriginShift(qvMathVec* shift, qvMathVec* previousOrigin, qvMathVec* newOrigin) override;

    void IndexSpotBank();
    const uint8_t* GetSpotEntry(int32_t column, int32_t row, int32_t x, int32_t y, uint32_t* outSize = nullptr) const;
    // The sector value of a cell; 0 when the table is absent or the cell lies outside its strides.
    int32_t GetSectorValue(const WorldCell& area, const WorldCell& sector) const;
    // The district table decoded from (18, 1); null when absent or refused.
    const MngDistrictTable* GetDistricts() const { return districtsValid ? &districts : nullptr; }
    // Refuses (logged) a value table that the grid's strides do not fit.
    bool BindSectorValues(const WorldAreaGrid& grid);

    GSBankFile commonBank;
    GSBankFile spots;
    std::unique_ptr<WorldHeightmap> heightmap;
    WorldCommon common[2];
    const uint8_t* spotEntries[kSpotEntryTableSize] = {};
    uint32_t spotEntrySizes[kSpotEntryTableSize] = {};
    const uint8_t* firstSpotEntry = nullptr;
    const uint8_t* physicsPiece = nullptr;
    const uint8_t* valueEntry = nullptr;
    uint32_t valueEntrySize = 0;
    const uint8_t* districtEntry = nullptr;
    uint32_t districtEntrySize = 0;
    const uint8_t* entry19 = nullptr;
    const uint8_t* levelEntries[3] = {};
    bool sectorValuesUsable = false;
    bool spotTableInstalled = false;  // the spot table reads the spot bank's first entry
    char commonBankName[32] = {};

private:
    void DecodeDistricts();
    MngDistrictTable districts;
    std::vector<int32_t> districtIndices;
    std::vector<const int32_t*> districtLists;
    std::vector<const char*> districtNames;
    bool districtsValid = false;
};

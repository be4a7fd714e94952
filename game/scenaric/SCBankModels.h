#pragma once
// The models a scenaric bank draws its actors with: the object banks its key tables block names (each
// a key and the index of the archive entry holding the object-bank image), installed from private
// copies of those entries (an image is relocated in place, and the bank's own image stays read-only)
// and registered in the bank's instance set.
//
// Key tables block (entry kind 8, type 6): magic 0x8A58C0DE, its size, then the tables textures,
// models, geometries, object banks, data records, animations, data blocks and sounds, from format
// version 4 texture animations, from version 7 two tables of cinematic data; each a u32 count n, n u32
// archive entry indexes, then n u64 keys (low word first), without padding.

#include <cstdint>
#include <memory>
#include <vector>

#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderResourceSet.h"

class SCBankReader;
class qvBank;

constexpr uint32_t kSCBankKeyTablesMagic = 0x8A58C0DEu;
constexpr int32_t kSCBankEntryKeyTables = 6;
constexpr int32_t kSCKeyTablesBase = 8;
constexpr uint32_t kSCVersionTextureAnimations = 4;
constexpr uint32_t kSCVersionCinematicTables = 7;
constexpr int32_t kSCKeyTableCount = 11;
// The key tables in block order.
enum SCKeyTableIndex : int32_t {
    kSCKeyTableTextures = 0,
    kSCKeyTableModels = 1,
    kSCKeyTableGeometries = 2,
    kSCKeyTableObjectBanks = 3,
    kSCKeyTableDataRecords = 4,
    kSCKeyTableAnimations = 5,
    kSCKeyTableDataBlocks = 6,
    kSCKeyTableSounds = 7,
    kSCKeyTableTextureAnimations = 8,
    kSCKeyTableCinematicData = 9,
    kSCKeyTableCinematicExtras = 10,
};

// One key table: archive entry indexes and their keys, pointing into the bank image.
struct SCKeyTable {
    uint32_t count = 0;
    const uint8_t* values = nullptr;
    const uint8_t* keys = nullptr;
    uint32_t ValueAt(uint32_t i) const;
    uint64_t KeyAt(uint32_t i) const;
};

// Frees a private image copy (16-byte aligned).
struct SCImageFree {
    void operator()(uint8_t* p) const;
};

class SCBankModels {
public:
    SCBankModels() = default;
    ~SCBankModels() { Release(); }
    SCBankModels(const SCBankModels&) = delete;
    SCBankModels& operator=(const SCBankModels&) = delete;

    // The key tables block of a bank of that version; a block of another magic is skipped (true). False
    // when a table runs past the entry.
    bool ParseKeyTables(SCBankReader& reader, uint32_t version);
    // Installs the object banks the tables name; an index outside the archive or an image the renderer
    // refuses is logged and skipped. Answers the banks installed.
    int32_t Install(const qvBank& archive);
    void Release();

    // The object chunk keyed `key` in the installed banks; null when none holds it.
    const uint8_t* FindObject(uint64_t key) const;
    qvRenderInstanceSet* GetInstanceSet() { return &instances; }
    // A key table as read (empty when absent from the bank or its version).
    const SCKeyTable& GetKeyTable(int32_t table) const { return tables[table]; }
    int32_t GetInstalledCount() const { return static_cast<int32_t>(installed.size()); }

private:
    struct Installed {
        qvRenderObjectBank bank;
        std::unique_ptr<uint8_t[], SCImageFree> copy;
    };
    SCKeyTable tables[kSCKeyTableCount];
    std::vector<std::unique_ptr<Installed>> installed;
    qvRenderInstanceSet instances;
};

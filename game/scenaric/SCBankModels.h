#pragma once
// The render resources of a scenaric bank, which its key tables block names (each a key and the index
// of the archive entry holding the image): textures (".2DB"), models (".2DM" material banks), geometry
// banks, object banks and texture animations, each installed into a handle of its kind, from a private
// copy of its entry (an image is relocated in place, and the bank's own image stays read-only). The
// textures, texture animations and models are registered in the bank's resource set, the geometry
// banks and the object banks (the models its actors draw with) in its instance set. An entry that does
// not install leaves its key without a handle (logged).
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
#include "qvRender/qvRenderTexAnim.h"

class SCBankReader;
struct SCModelInstance;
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
    // Installs the resources the tables name, in the order textures, models, geometry banks, object banks,
    // texture animations; an index outside the archive or an image the renderer refuses is logged and
    // skipped. Then registers them: textures, texture animations and models in the resource set, then
    // geometry banks and object banks in the instance set. A bank of a version before model instances
    // name their geometry registers every geometry bank; a later one only the geometry bank keyed by the
    // last model instance's geometry key (none without a model instance). Answers the object banks
    // installed.
    int32_t Install(const qvBank& archive, uint32_t version, const SCModelInstance* lastInstance);
    // Takes the registrations back, then unloads the handles: texture animations, object banks, geometry
    // banks, models, textures, each last to first.
    void Release();

    // The handle a resource table's key resolved to (a qvRenderTexture, qvRenderMaterialBank,
    // qvRenderGeometryBank, qvRenderObjectBank or qvRenderTexAnim); null for a key absent or not
    // installed, the key 0, or a table of data.
    const void* FindResource(int32_t table, uint64_t key) const;
    qvRenderResourceSet* GetResourceSet() { return &resources; }
    // The handles installed of a resource table.
    int32_t GetResourceCount(int32_t table) const;

    // The object chunk keyed `key` in the installed banks; null when none holds it.
    const uint8_t* FindObject(uint64_t key) const;
    // The hierarchy chunk keyed `key` in the installed banks; null when none holds it.
    const uint8_t* FindHierarchy(uint64_t key) const;
    qvRenderInstanceSet* GetInstanceSet() { return &instances; }
    // A key table as read (empty when absent from the bank or its version).
    const SCKeyTable& GetKeyTable(int32_t table) const { return tables[table]; }
    int32_t GetInstalledCount() const { return static_cast<int32_t>(installed.size()); }

private:
    // A handle over the private copy of its image; `slot` is its place in its key table.
    template <class Handle>
    struct Installed {
        Handle bank;
        std::unique_ptr<uint8_t[], SCImageFree> copy;
        uint32_t slot = 0;
    };
    template <class Handle>
    using InstalledList = std::vector<std::unique_ptr<Installed<Handle>>>;
    // The entry keyed `key` of one container of the installed object banks; null when none holds it.
    const uint8_t* FindEntry(uint8_t* qvRenderObjectBank::*container, uint64_t key) const;
    // The private copy of a table's entry i, null (logged) when the archive lacks it.
    std::unique_ptr<uint8_t[], SCImageFree> CopyEntry(const qvBank& archive, int32_t table, uint32_t i,
                                                      uint32_t* size) const;
    void RegisterResources();
    void RegisterInstances(uint32_t version, const SCModelInstance* lastInstance);
    template <class Handle>
    void InstallTable(const qvBank& archive, int32_t table, InstalledList<Handle>& list,
                      bool (*load)(Handle& handle, uint8_t* image, uint32_t size));

    SCKeyTable tables[kSCKeyTableCount];
    InstalledList<qvRenderTexture> textures;
    InstalledList<qvRenderMaterialBank> materials;
    InstalledList<qvRenderGeometryBank> geometries;
    InstalledList<qvRenderObjectBank> installed;  // the object banks
    InstalledList<qvRenderTexAnim> animations;
    std::vector<const void*> handles[kSCKeyTableCount];  // by key-table slot; null when not installed
    qvRenderResourceSet resources;
    qvRenderInstanceSet instances;
};

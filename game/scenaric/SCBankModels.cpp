/*
 * Loads a bank's render resources and makes them findable by key. ParseKeyTables records where
 * each table lies in the bank image; Install then copies each named entry, loads a handle over the
 * copy and registers the handles in the two sets. Row numbers tie it together: a key's row in its
 * table is also its row in the handle list. Release undoes it all in reverse and also runs on
 * destruction. The key tables are read in place, so the bank image must outlive their use.
 */
#include "scenaric/SCBankModels.h"

#include <cstring>
#include <new>

#include "frame/GGameLibrary.h"
#include "qvFile/qvBank.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCModelInstance.h"

namespace {
constexpr size_t kImageAlignment = 16;  // render images are read in place from 16-byte boundaries
constexpr size_t kKeyTableRow = 12;     // a value and a key
}  // namespace

// Memory from the aligned form of new must go back through the aligned form of delete with the
// same alignment, which the default deleter of unique_ptr would not do here.
void SCImageFree::operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{kImageAlignment}); }

// Past the end this gives 0, which is also a possible entry index, so callers have to keep to
// count themselves.
uint32_t SCKeyTable::ValueAt(uint32_t i) const { return i < count ? qvSysReadLE32(values + 4 * i) : 0; }

uint64_t SCKeyTable::KeyAt(uint32_t i) const { return i < count ? qvSysReadLE64(keys + 8 * i) : 0; }

bool SCBankModels::ParseKeyTables(SCBankReader& reader, uint32_t version) {
    uint32_t magic = 0;
    if (!reader.OpenBlock(&magic)) {
        return false;
    }
    if (magic != kSCBankKeyTablesMagic) {
        return true;
    }
    int32_t tableCount = kSCKeyTablesBase;
    // Versions below 4 have 8 tables, 4 to 6 have 9, and from 7 on 11, which fills the tables
    // array exactly.
    tableCount += version >= kSCVersionTextureAnimations ? 1 : 0;
    tableCount += version >= kSCVersionCinematicTables ? 2 : 0;
    for (int32_t t = 0; t < tableCount; ++t) {
        SCKeyTable table;
        // Dividing avoids the overflow that count * 12 could cause. With 100 bytes left, 100 / 12
        // allows at most 8 rows.
        if (!reader.ReadU32(table.count) || table.count > reader.Remaining() / kKeyTableRow) {
            return false;
        }
        table.values = reader.Take(static_cast<size_t>(table.count) * 4);
        table.keys = reader.Take(static_cast<size_t>(table.count) * 8);
        if (table.values == nullptr || table.keys == nullptr) {
            return false;
        }
        // Stored only once both columns were read. Tables read before a failure stay set, although
        // the parse answers false.
        tables[t] = table;
    }
    return true;
}

// Refuses an empty entry as well as a missing one. The size is written only on success.
std::unique_ptr<uint8_t[], SCImageFree> SCBankModels::CopyEntry(const qvBank& archive, int32_t table, uint32_t i,
                                                                uint32_t* size) const {
    const uint32_t index = tables[table].ValueAt(i);
    qvBankEntry entry;
    entry.namesWanted = 0;
    if (index >= archive.GetEntryCount() || archive.GetEntry(static_cast<int32_t>(index), entry) != QV_BANK_OK ||
        entry.size == 0) {
        QV_LOG_ERR(g_gameLibrary, "SCBankModels: key table %d's resource %u names entry %u, which the bank lacks", table,
                   i, index);
        return nullptr;
    }
    std::unique_ptr<uint8_t[], SCImageFree> copy(new (std::align_val_t{kImageAlignment}) uint8_t[entry.size]);
    std::memcpy(copy.get(), entry.data, entry.size);
    *size = entry.size;
    return copy;
}

template <class Handle>
void SCBankModels::InstallTable(const qvBank& archive, int32_t table, InstalledList<Handle>& list,
                                bool (*load)(Handle& handle, uint8_t* image, uint32_t size)) {
    // One handle slot per table row, null from the start, so a resource that fails keeps its row
    // and later rows still line up with their keys.
    handles[table].assign(tables[table].count, nullptr);
    for (uint32_t i = 0; i < tables[table].count; ++i) {
        uint32_t size = 0;
        // Allocated on its own so that the handle's address stays fixed while the list grows; the
        // handle table and the resource sets keep that address.
        auto made = std::make_unique<Installed<Handle>>();
        made->copy = CopyEntry(archive, table, i, &size);
        if (made->copy == nullptr) {
            continue;
        }
        if (!load(made->bank, made->copy.get(), size)) {
            QV_LOG_ERR(g_gameLibrary, "SCBankModels: key table %d's resource %u (entry %u) does not install", table, i,
                       tables[table].ValueAt(i));
            // Leaving the turn here destroys the handle and its image copy together, and nothing
            // has recorded them yet.
            continue;
        }
        made->slot = i;
        handles[table][i] = &made->bank;
        list.push_back(std::move(made));
    }
}

int32_t SCBankModels::Install(const qvBank& archive, uint32_t version, const SCModelInstance* lastInstance) {
    InstallTable<qvRenderTexture>(archive, kSCKeyTableTextures, textures, &qvRenderResource::Load2DB);
    InstallTable<qvRenderMaterialBank>(archive, kSCKeyTableModels, materials, &qvRenderResource::Load2DM);
    InstallTable<qvRenderGeometryBank>(archive, kSCKeyTableGeometries, geometries, &qvRenderResource::LoadGeometry);
    InstallTable<qvRenderObjectBank>(archive, kSCKeyTableObjectBanks, installed, &qvRenderResource::LoadObjects);
    // Load is a member function here, so a lambda without captures adapts it to the plain function
    // pointer that InstallTable takes.
    InstallTable<qvRenderTexAnim>(archive, kSCKeyTableTextureAnimations, animations,
                                  [](qvRenderTexAnim& handle, uint8_t* image, uint32_t size) {
                                      return handle.Load(image, size);
                                  });
    // Registration waits until the tables are installed, because choosing the geometry bank needs
    // the finished handle table.
    RegisterResources();
    RegisterInstances(version, lastInstance);
    return GetInstalledCount();
}

void SCBankModels::RegisterResources() {
    for (const auto& made : textures) {
        resources.AddTexture(&made->bank);
    }
    for (const auto& made : animations) {
        resources.AddAnimation(&made->bank);
    }
    for (const auto& made : materials) {
        resources.AddModel(&made->bank);
    }
}

// Geometry banks go in through the instance set's AddTexture and object banks through its
// AddModel.
void SCBankModels::RegisterInstances(uint32_t version, const SCModelInstance* lastInstance) {
    if (version < kSCModelInstanceItemsVersion) {
        for (const auto& made : geometries) {
            instances.AddTexture(&made->bank);
        }
    } else if (lastInstance != nullptr) {
        // The one the geometry table finds under the key: a key no geometry bank installed with gives none.
        const void* found = FindResource(kSCKeyTableGeometries, lastInstance->geometryKey);
        // FindResource gives an untyped address, so the list is searched for the handle at that
        // address to pass it on with its type. A null result matches nothing.
        for (const auto& made : geometries) {
            if (&made->bank == found) {
                instances.AddTexture(&made->bank);
            }
        }
    }
    for (const auto& made : installed) {
        instances.AddModel(&made->bank);
    }
}

// The registrations are all taken back before the first handle is freed, so neither set is left
// holding the address of a destroyed handle. A second call finds empty lists and does nothing,
// which lets the destructor follow an explicit Release.
void SCBankModels::Release() {
    for (auto it = installed.rbegin(); it != installed.rend(); ++it) {
        instances.RemoveModel(&(*it)->bank);
    }
    // Covers the whole list, including geometry banks that RegisterInstances passed over.
    for (auto it = geometries.rbegin(); it != geometries.rend(); ++it) {
        instances.RemoveTexture(&(*it)->bank);
    }
    for (auto it = materials.rbegin(); it != materials.rend(); ++it) {
        resources.RemoveModel(&(*it)->bank);
    }
    for (auto it = animations.rbegin(); it != animations.rend(); ++it) {
        resources.RemoveAnimation(&(*it)->bank);
    }
    for (auto it = textures.rbegin(); it != textures.rend(); ++it) {
        resources.RemoveTexture(&(*it)->bank);
    }
    // Texture animations get no unload call; destroying the handle and its copy is all that
    // happens to them.
    while (!animations.empty()) {
        animations.pop_back();
    }
    while (!installed.empty()) {
        // Unloading has to come before the pop, which frees both the handle and the image copy it
        // was loaded from.
        qvRenderResource::UnloadObjects(installed.back()->bank);
        installed.pop_back();
    }
    while (!geometries.empty()) {
        qvRenderResource::UnloadAndMark(geometries.back()->bank);
        geometries.pop_back();
    }
    while (!materials.empty()) {
        materials.back()->bank.Unload();
        materials.pop_back();
    }
    while (!textures.empty()) {
        textures.back()->bank.Unload();
        textures.pop_back();
    }
    // These point at the handles just destroyed.
    for (std::vector<const void*>& list : handles) {
        list.clear();
    }
    // With the counts back at 0, lookups by key in SCBankKeyValues through these tables also find
    // nothing.
    for (SCKeyTable& table : tables) {
        table = SCKeyTable{};
    }
}

// The first row with the key answers, even when its handle is null. Data tables never get a handle
// list, so the second bound stops the loop at once for them.
const void* SCBankModels::FindResource(int32_t table, uint64_t key) const {
    if (key == 0 || table < 0 || table >= kSCKeyTableCount) {
        return nullptr;
    }
    const std::vector<const void*>& list = handles[table];
    for (uint32_t i = 0; i < tables[table].count && i < list.size(); ++i) {
        if (tables[table].KeyAt(i) == key) {
            return list[i];
        }
    }
    return nullptr;
}

// Counts what loaded, not what the table names: five rows with two failures give 3.
int32_t SCBankModels::GetResourceCount(int32_t table) const {
    switch (table) {
    case kSCKeyTableTextures: return static_cast<int32_t>(textures.size());
    case kSCKeyTableModels: return static_cast<int32_t>(materials.size());
    case kSCKeyTableGeometries: return static_cast<int32_t>(geometries.size());
    case kSCKeyTableObjectBanks: return static_cast<int32_t>(installed.size());
    case kSCKeyTableTextureAnimations: return static_cast<int32_t>(animations.size());
    default: return 0;
    }
}

// The member pointer selects which container of each bank to search, so objects and hierarchies
// share one loop. A bank without that container is skipped, and the earliest installed bank with
// the key wins.
const uint8_t* SCBankModels::FindEntry(uint8_t* qvRenderObjectBank::*container, uint64_t key) const {
    for (const auto& made : installed) {
        const qvRenderObjectBank& bank = made->bank;
        if (bank.*container != nullptr) {
            if (const uint8_t* entry = bank.FindEntry(bank.*container, key)) {
                return entry;
            }
        }
    }
    return nullptr;
}

const uint8_t* SCBankModels::FindObject(uint64_t key) const { return FindEntry(&qvRenderObjectBank::objects, key); }

const uint8_t* SCBankModels::FindHierarchy(uint64_t key) const {
    return FindEntry(&qvRenderObjectBank::hierarchies, key);
}

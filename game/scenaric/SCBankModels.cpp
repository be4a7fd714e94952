#include "scenaric/SCBankModels.h"

#include <cstring>
#include <new>

#include "frame/GGameLibrary.h"
#include "qvFile/qvBank.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBankReader.h"

namespace {
constexpr size_t kImageAlignment = 16;  // render images are read in place from 16-byte boundaries
constexpr size_t kKeyTableRow = 12;     // a value and a key
}  // namespace

void SCImageFree::operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{kImageAlignment}); }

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
    tableCount += version >= kSCVersionTextureAnimations ? 1 : 0;
    tableCount += version >= kSCVersionCinematicTables ? 2 : 0;
    for (int32_t t = 0; t < tableCount; ++t) {
        SCKeyTable table;
        if (!reader.ReadU32(table.count) || table.count > reader.Remaining() / kKeyTableRow) {
            return false;
        }
        table.values = reader.Take(static_cast<size_t>(table.count) * 4);
        table.keys = reader.Take(static_cast<size_t>(table.count) * 8);
        if (table.values == nullptr || table.keys == nullptr) {
            return false;
        }
        tables[t] = table;
    }
    return true;
}

int32_t SCBankModels::Install(const qvBank& archive) {
    const SCKeyTable& objectBanks = tables[kSCKeyTableObjectBanks];
    for (uint32_t i = 0; i < objectBanks.count; ++i) {
        const uint32_t index = objectBanks.ValueAt(i);
        qvBankEntry entry;
        entry.namesWanted = 0;
        if (index >= archive.GetEntryCount() ||
            archive.GetEntry(static_cast<int32_t>(index), entry) != QV_BANK_OK || entry.size == 0) {
            QV_LOG_ERR(g_gameLibrary, "SCBankModels: object bank %u names entry %u, which the bank lacks", i, index);
            continue;
        }
        auto made = std::make_unique<Installed>();
        made->copy.reset(new (std::align_val_t{kImageAlignment}) uint8_t[entry.size]);
        std::memcpy(made->copy.get(), entry.data, entry.size);
        if (!qvRenderResource::LoadObjects(made->bank, made->copy.get(), entry.size)) {
            QV_LOG_ERR(g_gameLibrary, "SCBankModels: object bank %u (entry %u) does not install", i, index);
            continue;
        }
        instances.AddModel(&made->bank);
        installed.push_back(std::move(made));
    }
    return GetInstalledCount();
}

void SCBankModels::Release() {
    for (auto it = installed.rbegin(); it != installed.rend(); ++it) {
        instances.RemoveModel(&(*it)->bank);
        qvRenderResource::UnloadObjects((*it)->bank);
    }
    installed.clear();
    for (SCKeyTable& table : tables) {
        table = SCKeyTable{};
    }
}

const uint8_t* SCBankModels::FindObject(uint64_t key) const {
    for (const auto& made : installed) {
        const qvRenderObjectBank& bank = made->bank;
        if (bank.objects != nullptr) {
            if (const uint8_t* object = bank.FindEntry(bank.objects, key)) {
                return object;
            }
        }
    }
    return nullptr;
}

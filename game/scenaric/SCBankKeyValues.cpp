#include "scenaric/SCBankKeyValues.h"

#include "frame/GGameLibrary.h"
#include "qvFile/qvBank.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int32_t kDataTables[] = {kSCKeyTableDataRecords, kSCKeyTableSounds, kSCKeyTableCinematicData,
                                   kSCKeyTableCinematicExtras};

bool IsDataTable(int32_t table) {
    for (int32_t t : kDataTables) {
        if (t == table) {
            return true;
        }
    }
    return false;
}

// The entry's data, past the record head for data records; null when the entry is missing or short.
const uint8_t* EntryValue(const qvBank& archive, int32_t table, uint32_t index) {
    qvBankEntry entry;
    entry.namesWanted = 0;
    if (index >= archive.GetEntryCount() || archive.GetEntry(static_cast<int32_t>(index), entry) != QV_BANK_OK) {
        QV_LOG_ERR(g_gameLibrary, "SCBank: key table %d names entry %u, which the bank lacks", table, index);
        return nullptr;
    }
    if (table != kSCKeyTableDataRecords) {
        return entry.data;
    }
    if (entry.size < kSCDataRecordHeadSize) {
        QV_LOG_ERR(g_gameLibrary, "SCBank: data record entry %u is shorter than its head", index);
        return nullptr;
    }
    return entry.data + kSCDataRecordHeadSize;
}

}  // namespace

void SCBankKeyValues::Resolve(const SCBankModels& tables, const qvBank& archive) {
    Clear();
    for (int32_t t : kDataTables) {
        const SCKeyTable& table = tables.GetKeyTable(t);
        values[t].resize(table.count);
        for (uint32_t i = 0; i < table.count; ++i) {
            values[t][i] = EntryValue(archive, t, table.ValueAt(i));
        }
    }
}

void SCBankKeyValues::Clear() {
    for (std::vector<const uint8_t*>& slots : values) {
        slots.clear();
    }
}

const uint8_t* SCBankKeyValues::Find(const SCBankModels& tables, int32_t table, uint64_t key) const {
    if (key == 0 || table < 0 || table >= kSCKeyTableCount || !IsDataTable(table)) {
        return nullptr;
    }
    const SCKeyTable& keys = tables.GetKeyTable(table);
    for (uint32_t i = 0; i < keys.count && i < values[table].size(); ++i) {
        if (keys.KeyAt(i) == key) {
            return values[table][i];
        }
    }
    return nullptr;
}

/*
 * Keeps a fixed table that maps message ids to a name and an optional reader, searched from the
 * front, with id 0 marking a free slot. The public methods hold one mutex while they touch the
 * table. That mutex is not recursive, so none of them may call another while holding it.
 */
#include "qvStore/qvStoreBank.h"

#include <mutex>

#include "qvStore/NetLog.h"

namespace {

struct Bank {
    std::mutex lock;  // the bank is the main thread's, but a registration may come from a loader
    qvStoreBankEntry entries[kStoreBankEntries];
};

// Built on the first call, so a registration made by a static initialiser elsewhere still finds a
// constructed bank.
Bank& TheBank() {
    static Bank bank;
    return bank;
}

// The caller must already hold the bank's lock.
qvStoreBankEntry* FindLocked(Bank& bank, uint16_t id) {
    // Free entries carry id 0, so without this test a search for 0 would return the first free
    // slot as a match.
    if (id == 0) {
        return nullptr;
    }
    for (qvStoreBankEntry& entry : bank.entries) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

bool qvStoreBank::RegisterWellknownCRC(uint16_t id, const char* name, qvStoreReader reader) {
    if (id == 0) {
        return false;
    }
    // A null name becomes an empty text, so the %s in the logs never receives null.
    const char* kept = name ? name : "";
    Bank& bank = TheBank();
    std::lock_guard<std::mutex> guard(bank.lock);
    // The whole table is searched before a free slot is taken, because unregistering leaves holes:
    // with ids 5 and 7 in slots 0 and 1, removing 5 and registering 7 again would otherwise store
    // 7 twice.
    if (qvStoreBankEntry* entry = FindLocked(bank, id)) {
        NetLogPrintf("**WARNING** in qvStoreBank::RegisterWellknownCRC(0x%04X,%s) => Already existing , updating", id, kept);
        entry->name = kept;
        entry->reader = reader;
        return true;
    }
    for (qvStoreBankEntry& entry : bank.entries) {
        if (entry.id == 0) {
            entry.id = id;
            entry.name = kept;
            entry.reader = reader;
            NetLogPrintf("qvStoreBank::RegisterWellknownCRC(0x%04X,%s) Done", id, kept);
            return true;
        }
    }
    return false;
}

bool qvStoreBank::UnregisterWellknownCRC(uint16_t id) {
    Bank& bank = TheBank();
    std::lock_guard<std::mutex> guard(bank.lock);
    qvStoreBankEntry* entry = FindLocked(bank, id);
    if (!entry) {
        return false;
    }
    // Logged before the entry is cleared, while its name is still there.
    NetLogPrintf("qvStoreBank::UnregisterWellknownCRC(0x%04X,%s) Done", id, entry->name);
    *entry = qvStoreBankEntry{};
    return true;
}

const qvStoreBankEntry* qvStoreBank::Find(uint16_t id) {
    Bank& bank = TheBank();
    std::lock_guard<std::mutex> guard(bank.lock);
    return FindLocked(bank, id);
}

void qvStoreBank::Dump() {
    Bank& bank = TheBank();
    std::lock_guard<std::mutex> guard(bank.lock);
    NetLogPrintf("======qvStoreBank::Dump()===========================================");
    for (const qvStoreBankEntry& entry : bank.entries) {
        if (entry.id != 0) {
            NetLogPrintf("CRC=0x%04X   Name=%s  Reader=%s", entry.id, entry.name, entry.reader ? "YES" : "NO");
        }
    }
    NetLogPrintf("====================================================================");
}

int qvStoreBank::Count() {
    Bank& bank = TheBank();
    std::lock_guard<std::mutex> guard(bank.lock);
    int count = 0;
    for (const qvStoreBankEntry& entry : bank.entries) {
        count += entry.id != 0 ? 1 : 0;
    }
    return count;
}

void qvStoreBank::Reset() {
    Bank& bank = TheBank();
    std::lock_guard<std::mutex> guard(bank.lock);
    for (qvStoreBankEntry& entry : bank.entries) {
        entry = qvStoreBankEntry{};
    }
}

/*
 * Reads a table of animation keys by action identifier and searches it. Load checks the entry
 * count against the bytes left, fills a new heap table through ReadEntry and installs it only when
 * each entry has been read. The table is owned by the set, while the keys it points to stay in the
 * bank image, which must outlive it.
 */
#include "scenaric/AnmSet.h"

#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBankReader.h"

namespace {

constexpr size_t kSkippedAfterKey = 8;  // from version 16, after the entry's key
constexpr size_t kSmallestOldEntry = 8;  // identifier and animation count
constexpr size_t kSmallestNewEntry = 4 + kSCReferenceKeySize + kSkippedAfterKey;

bool ReadEntry(SCBankReader& reader, uint32_t version, AnmSetEntry& entry) {
    if (!reader.ReadU32(entry.id)) {
        return false;
    }
    if (version >= kSCVersionAnmSetSingleKey) {
        entry.animations = reader.Take(kSCReferenceKeySize);
        if (entry.animations == nullptr || !reader.Skip(kSkippedAfterKey)) {
            return false;
        }
        // A key with a zero first word still takes its place in the element but counts as no
        // animation.
        entry.animationCount = qvSysReadLE32(entry.animations) != 0 ? 1 : 0;
        return true;
    }
    // Dividing the remaining bytes, instead of multiplying the count, keeps a huge count from
    // overflowing; the product below is then known to fit.
    if (!reader.ReadU32(entry.animationCount) || entry.animationCount > reader.Remaining() / kSCReferenceKeySize) {
        return false;
    }
    entry.animations = entry.animationCount != 0 ? reader.Take(entry.animationCount * kSCReferenceKeySize) : nullptr;
    return entry.animationCount == 0 || entry.animations != nullptr;
}

}  // namespace

AnmSet::~AnmSet() { qvMemFree(entries); }

bool AnmSet::Load(SCBankReader& reader) {
    uint32_t n = 0;
    if (!Entity::Load(reader) || !reader.ReadU32(n)) {
        return false;
    }
    const uint32_t version = SCGetCurrentBankVersion();
    const size_t smallest = version >= kSCVersionAnmSetSingleKey ? kSmallestNewEntry : kSmallestOldEntry;
    // Rejects an impossible count before any memory is requested. With 8-byte keys a new entry
    // takes 4 + 8 + 8 = 20 bytes, so 100 remaining bytes allow at most 5 entries.
    if (n > reader.Remaining() / smallest) {
        QV_LOG_ERR(g_gameLibrary, "AnmSet %s: %u entries run past the element", name != nullptr ? name : "", n);
        return false;
    }
    if (n == 0) {
        return true;
    }
    auto* table = static_cast<AnmSetEntry*>(qvMemGetGlobalHeap().Alloc(n * sizeof(AnmSetEntry), 0));
    if (table == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        table[i] = AnmSetEntry{};
        if (!ReadEntry(reader, version, table[i])) {
            qvMemFree(table);
            return false;
        }
    }
    // The former table is replaced only now, so a failed read leaves it in use.
    qvMemFree(entries);
    entries = table;
    count = static_cast<int32_t>(n);
    return true;
}

const AnmSetEntry* AnmSet::Find(const AnmSet* set, uint32_t id) {
    return set != nullptr ? Find(set->entries, set->count, id) : nullptr;
}

const AnmSetEntry* AnmSet::Find(const AnmSetEntry* entries, int32_t count, uint32_t id) {
    // The loop condition also covers a null table, which then gives null like an unknown
    // identifier.
    for (int32_t i = 0; entries != nullptr && i < count; ++i) {
        if (entries[i].id == id) {
            return &entries[i];
        }
    }
    return nullptr;
}

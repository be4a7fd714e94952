// The key map's "KMAP" chunk in the player's save.

#include <new>

#include "frame/GGameLibrary.h"
#include "player/CPlayerInput.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvStore/qvStore.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int32_t kGuidTailBytes = 8;

// The order and width of these pushes are the chunk's format, with no field names or lengths per
// record. ReadEntry pops the same sequence, so a field added, moved or widened here has to change
// there too, and earlier saves would then no longer line up.
void SaveEntry(qvStore& store, const CPlayerInputEntry& entry) {
    store.push_string(entry.actionName);
    store.push_string(entry.controlName);
    store.push_string(entry.displayText);
    store.push_byte(entry.deviceKind);
    store.push_byte(entry.deviceSubKind);
    store.push_byte(entry.deviceNumber);
    store.push_uint(entry.deviceGuid.data1);
    store.push_ushort(entry.deviceGuid.data2);
    store.push_ushort(entry.deviceGuid.data3);
    for (int32_t i = 0; i < kGuidTailBytes; ++i) {
        store.push_byte(entry.deviceGuid.data4[i]);
    }
    store.push_byte(entry.invert ? 1 : 0);
    store.push_byte(entry.fullAxis ? 1 : 0);
}

}  // namespace

void CPlayerInput::Save(qvStore& store) const {
    store.push_uint(kKeyMapTag);
    store.push_uint(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        SaveEntry(store, entries[i]);
    }
}

// One record into an entry; false when the chunk ended before it.
bool CPlayerInput::ReadEntry(qvStore& store, CPlayerInputEntry& entry) const {
    // Clearing first matters for the texts: the limits below are one less than the arrays (31 of
    // 32 for a name), which leaves the last byte zero.
    entry = CPlayerInputEntry{};
    store.pop_string_noalloc(entry.actionName, kKeyMapNameSize - 1);
    store.pop_string_noalloc(entry.controlName, kKeyMapNameSize - 1);
    store.pop_string_noalloc(entry.displayText, kKeyMapTextSize - 1);
    entry.deviceKind = store.pop_byte();
    entry.deviceSubKind = store.pop_byte();
    entry.deviceNumber = store.pop_byte();
    entry.deviceGuid.data1 = store.pop_uint();
    entry.deviceGuid.data2 = store.pop_ushort();
    entry.deviceGuid.data3 = store.pop_ushort();
    for (int32_t i = 0; i < kGuidTailBytes; ++i) {
        entry.deviceGuid.data4[i] = store.pop_byte();
    }
    // Only 1 counts as set.
    entry.invert = store.pop_byte() == 1 ? 1 : 0;
    entry.fullAxis = store.pop_byte() == 1 ? 1 : 0;
    // The error is tested once, after all the pops, so on false the entry can hold half a record
    // and must not be used.
    return !store.has_error();
}

bool CPlayerInput::Load(qvStore& store) {
    const uint32_t tag = store.pop_uint();
    if (store.has_error() || tag != kKeyMapTag) {
        QV_LOG_WARN(g_gameLibrary, "CPlayerInput::Load: no KMAP chunk here (tag 0x%08X)", tag);
        return false;
    }
    // The chunk is read into a scratch map so that a chunk cut short leaves this one as it was.
    void* memory = qvMemAlloc(sizeof(CPlayerInput));
    QV_GUARD_RET(g_gameLibrary, memory != nullptr, false, "CPlayerInput::Load: no memory for %zu bytes",
                 sizeof(CPlayerInput));
    // The allocation is raw memory, so placement new has to run the member initialisers. For the
    // same reason both exits below call the destructor by hand before qvMemFree.
    CPlayerInput* loaded = new (memory) CPlayerInput();
    const uint32_t records = store.pop_uint();
    uint32_t read = 0;
    CPlayerInputEntry dropped;
    for (; read < records && !store.has_error(); ++read) {
        if (read >= static_cast<uint32_t>(kKeyMapCapacity)) {
            ReadEntry(store, dropped);  // past the map's capacity: read, never stored
            continue;
        }
        // The slot is taken at loaded->count, which moves on only for a kept record, so the next
        // one overwrites a dropped one. Records A, X, B with X undefined end up as entries A, B.
        CPlayerInputEntry& entry = loaded->entries[loaded->count];
        if (!ReadEntry(store, entry)) {
            break;
        }
        RefreshDisplayText(entry);
        if (GetActionDefinitions().Exists(entry.actionName)) {
            ++loaded->count;
        } else {
            // Matters when the last record is dropped, since no later read would clear the slot
            // just past count.
            entry = CPlayerInputEntry{};
        }
    }
    if (store.has_error()) {
        QV_LOG_ERR(g_gameLibrary, "CPlayerInput::Load: the KMAP chunk ends inside record %u of %u", read, records);
        loaded->~CPlayerInput();
        qvMemFree(memory);
        return false;
    }
    const CActionDefinitions& definitions = GetActionDefinitions();
    // Presence is judged by name alone, so an action saved without a binding counts as present and
    // stays unbound instead of getting its default back.
    for (int32_t i = 0; i < definitions.count; ++i) {
        if (!loaded->FindEntry(definitions.definitions[i].actionName)) {
            loaded->AddEntryFromDefinition(definitions.definitions[i]);
        }
    }
    // The page counts are not in the chunk, so they are rebuilt once the entries are final and
    // before the whole map is copied over this one.
    loaded->RecountPages();
    *this = *loaded;
    loaded->~CPlayerInput();
    qvMemFree(memory);
    return true;
}

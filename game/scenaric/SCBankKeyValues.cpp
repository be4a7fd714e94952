/*
 * Resolves the key tables that name plain data into pointers, so that a key can be looked up
 * without going back to the archive. Resolve walks the data tables in a fixed order and fills one
 * slot per table row; the find methods later match a key to its row and read the slot beside it.
 * Data blocks are copied and patched with indexes into one shared reference list, which
 * ReadReference turns back into pointers. Other values point straight into the archive's entry
 * data, so that memory must stay in place until Clear or the next Resolve.
 */
#include "scenaric/SCBankKeyValues.h"

#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvFile/qvBank.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {

// In the order they resolve: a data block's references look up the animations.
constexpr int32_t kDataTables[] = {kSCKeyTableDataRecords, kSCKeyTableAnimations, kSCKeyTableDataBlocks,
                                   kSCKeyTableSounds, kSCKeyTableCinematicData, kSCKeyTableCinematicExtras};
constexpr uint32_t kChunkHead = 8;
constexpr uint32_t kRefsRecordHead = 8;

struct Chunks {
    const uint8_t* data = nullptr;
    uint32_t dataSize = 0;
    const uint8_t* refs = nullptr;
    uint32_t refsSize = 0;
    bool whole = true;  // no chunk runs past the entry
};

bool TagIs(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// The DATA and REFS chunks of a chunk image.
Chunks ReadChunks(const uint8_t* p, uint32_t size) {
    Chunks out;
    uint32_t at = 0;
    // The cursor stays at or below size, so the unsigned subtraction cannot wrap, and eight bytes
    // are known to remain before a tag or length is read.
    while (size - at >= kChunkHead && !TagIs(p + at, "EOF!")) {
        const uint8_t* head = p + at;
        const bool known = TagIs(head, "ANM!") || TagIs(head, "BAS!") || TagIs(head, "DATA") || TagIs(head, "REFS");
        if (!known) {
            break;
        }
        const uint32_t length = qvSysReadLE32(head + 4);
        // Subtracting keeps a huge length from wrapping. In a 20-byte entry a first chunk of 12
        // bytes just fits (20 - 0 - 8 = 12); one of 13 clears the flag.
        if (length > size - at - kChunkHead) {
            out.whole = false;
            break;
        }
        // When a tag repeats, the later chunk replaces the earlier one.
        if (TagIs(head, "DATA")) {
            out.data = head + kChunkHead;
            out.dataSize = length;
        } else if (TagIs(head, "REFS")) {
            out.refs = head + kChunkHead;
            out.refsSize = length;
        }
        at += kChunkHead + length;
    }
    return out;
}

// The archive entry of a key table's value; false (logged) when the archive lacks it.
bool TableEntry(const qvBank& archive, int32_t table, uint32_t index, qvBankEntry& entry) {
    entry.namesWanted = 0;
    // The unsigned index is checked against the count before it is narrowed to a signed one.
    if (index >= archive.GetEntryCount() || archive.GetEntry(static_cast<int32_t>(index), entry) != QV_BANK_OK) {
        QV_LOG_ERR(g_gameLibrary, "SCBank: key table %d names entry %u, which the bank lacks", table, index);
        return false;
    }
    return true;
}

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
    if (!TableEntry(archive, table, index, entry)) {
        return nullptr;
    }
    if (table != kSCKeyTableDataRecords) {
        return entry.data;
    }
    // A record of exactly 32 bytes passes, and its value then points at the entry's end with
    // nothing to read there.
    if (entry.size < kSCDataRecordHeadSize) {
        QV_LOG_ERR(g_gameLibrary, "SCBank: data record entry %u is shorter than its head", index);
        return nullptr;
    }
    return entry.data + kSCDataRecordHeadSize;
}

}  // namespace

// Needs the key tables already parsed, since the row counts come from them; a table absent from
// the bank has count 0 and gets no slots.
void SCBankKeyValues::Resolve(const SCBankModels& tables, const qvBank& archive) {
    Clear();
    for (int32_t t : kDataTables) {
        const SCKeyTable& table = tables.GetKeyTable(t);
        // Slots start null and sizes 0, so a row that fails below is simply left as it is. The
        // slots must exist before the first row because ResolveDataBlock reads those of earlier
        // rows.
        values[t].assign(table.count, nullptr);
        if (t == kSCKeyTableDataBlocks) {
            blockSizes.assign(table.count, 0);
        } else if (t == kSCKeyTableAnimations) {
            animationSizes.assign(table.count, 0);
        }
        for (uint32_t i = 0; i < table.count; ++i) {
            if (t != kSCKeyTableAnimations && t != kSCKeyTableDataBlocks) {
                values[t][i] = EntryValue(archive, t, table.ValueAt(i));
                continue;
            }
            qvBankEntry entry;
            if (!TableEntry(archive, t, table.ValueAt(i), entry)) {
                continue;
            }
            values[t][i] = t == kSCKeyTableAnimations ? ResolveAnimation(entry.data, entry.size, i)
                                                      : ResolveDataBlock(tables, entry.data, entry.size, i);
        }
    }
}

// The start of the DATA chunk's content; null without one.
const uint8_t* SCBankKeyValues::ResolveAnimation(const uint8_t* entry, uint32_t size, uint32_t index) {
    const Chunks chunks = ReadChunks(entry, size);
    if (!chunks.whole) {
        QV_LOG_ERR(g_gameLibrary, "SCBank: animation %u has a chunk running past its entry", index);
        return nullptr;
    }
    // An animation without a DATA chunk is no error: it gets a null value and size 0 without a log
    // line.
    animationSizes[index] = chunks.data ? chunks.dataSize : 0;
    return chunks.data;
}

// Copies the DATA content, then applies the REFS records to the copy one by one. A failure drops
// the copy, and the row keeps its null value and size 0.
const uint8_t* SCBankKeyValues::ResolveDataBlock(const SCBankModels& tables, const uint8_t* entry, uint32_t size,
                                                 uint32_t index) {
    const Chunks chunks = ReadChunks(entry, size);
    if (!chunks.whole || chunks.data == nullptr) {
        QV_LOG_ERR(g_gameLibrary, "SCBank: data block %u has a chunk running past its entry, or no DATA", index);
        return nullptr;
    }
    std::unique_ptr<uint8_t[]> copy(new uint8_t[chunks.dataSize + 1]);  // never zero-sized
    std::memcpy(copy.get(), chunks.data, chunks.dataSize);
    const SCKeyTable& animations = tables.GetKeyTable(kSCKeyTableAnimations);
    const SCKeyTable& blocks = tables.GetKeyTable(kSCKeyTableDataBlocks);
    // A REFS chunk too short for the leading word starts at its own end, so the loop's subtraction
    // gives 0 and no record is read.
    uint32_t at = chunks.refs != nullptr && chunks.refsSize >= 4 ? 4 : chunks.refsSize;  // past the leading word
    while (chunks.refs != nullptr && chunks.refsSize - at >= kRefsRecordHead) {
        const uint8_t* record = chunks.refs + at;
        const uint32_t word = qvSysReadLE32(record);
        const uint32_t kind = word & 0xFF;
        const uint32_t length = word >> 16;
        const uint32_t count = qvSysReadLE32(record + 4);
        const bool keyed = ((kind == kSCRefsKindAnimation || kind == kSCRefsKindDataBlock) && (word & kSCRefsKeyFlag)) ||
                           kind == kSCRefsKindKeyed;
        // Summed in 64 bits so a large count cannot wrap. A keyed record of kind 1 with two
        // offsets needs 8 + 8 + 8 = 24 bytes, so its first word is at least 0x00180101. As length
        // must reach this sum, the cursor moves by 8 or more each turn and the loop ends.
        const uint64_t needed = kRefsRecordHead + uint64_t{count} * 4 + (keyed ? 8 : 0);
        if (length < needed || length > chunks.refsSize - at) {
            QV_LOG_ERR(g_gameLibrary, "SCBank: data block %u: a REFS record runs past its chunk", index);
            return nullptr;
        }
        const uint64_t key = keyed ? qvSysReadLE64(record + kRefsRecordHead + count * 4) : 0;
        const uint8_t* target = nullptr;
        if (kind == kSCRefsKindAnimation && keyed) {
            // A matching row whose value is null does not stop the search, so a later row with the
            // same key can still supply the target.
            for (uint32_t i = 0; i < animations.count && target == nullptr; ++i) {
                target = animations.KeyAt(i) == key ? values[kSCKeyTableAnimations][i] : nullptr;
            }
        } else if (kind == kSCRefsKindDataBlock && keyed) {
            // Only an earlier block holds its value yet: a later one, or one that is absent, gives null.
            for (uint32_t i = 0; i < index && i < blocks.count && target == nullptr; ++i) {
                const uint8_t* found = blocks.KeyAt(i) == key ? values[kSCKeyTableDataBlocks][i] : nullptr;
                // The u32 at the start of the found block says how far to move in: a 64-byte block
                // starting with 16 gives its byte 16. A block under 4 bytes is not moved, and a
                // distance beyond the block's size counts as not found.
                const uint32_t moved = found != nullptr && blockSizes[i] >= 4 ? qvSysReadLE32(found) : 0;
                target = found != nullptr && moved <= blockSizes[i] ? found + moved : nullptr;
            }
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t offset = qvSysReadLE32(record + kRefsRecordHead + i * 4);
            // The size test comes first because dataSize - 4 would wrap below 4. With 16 bytes of
            // DATA, offset 12 is the last accepted.
            if (chunks.dataSize < 4 || offset > chunks.dataSize - 4) {
                QV_LOG_ERR(g_gameLibrary, "SCBank: data block %u: a REFS offset %u lies outside DATA", index, offset);
                return nullptr;
            }
            // Offsets are checked for any kind, but only these two write. A null target, as for a
            // record without the key flag, writes 0 over the field.
            if (kind == kSCRefsKindAnimation || kind == kSCRefsKindDataBlock) {
                qvSysWriteLE32(copy.get() + offset, AddReference(target));
            }
        }
        at += length;
    }
    blockSizes[index] = chunks.dataSize;
    // Growing the vector moves the owning pointers, not the arrays, so pointers already stored in
    // slots and references stay valid.
    copies.push_back(std::move(copy));
    return copies.back().get();
}

// Each call with a value appends, even for a value already listed, so the first one gets index 1
// and no index is shared between fields.
uint32_t SCBankKeyValues::AddReference(const uint8_t* value) {
    if (value == nullptr) {
        return 0;
    }
    references.push_back(value);
    return static_cast<uint32_t>(references.size() - 1);
}

const uint8_t* SCBankKeyValues::ReadReference(const uint8_t* field) const {
    const uint32_t index = field != nullptr ? qvSysReadLE32(field) : 0;
    return index < references.size() ? references[index] : nullptr;
}

uint32_t SCBankKeyValues::GetDataBlockSize(uint32_t index) const {
    return index < blockSizes.size() ? blockSizes[index] : 0;
}

// Frees the relocated blocks, so pointers obtained from Find or ReadReference for them end here.
void SCBankKeyValues::Clear() {
    for (std::vector<const uint8_t*>& slots : values) {
        slots.clear();
    }
    blockSizes.clear();
    animationSizes.clear();
    copies.clear();
    // Index 0 must stay null, because AddReference writes 0 for a missing target.
    references.assign(1, nullptr);
}

// The tables must be those given to Resolve, since a key's row number selects the size. After
// Clear the size list is empty and the answer is 0.
uint32_t SCBankKeyValues::FindAnimationSize(const SCBankModels& tables, uint64_t key) const {
    const SCKeyTable& keys = tables.GetKeyTable(kSCKeyTableAnimations);
    for (uint32_t i = 0; key != 0 && i < keys.count && i < animationSizes.size(); ++i) {
        if (keys.KeyAt(i) == key) {
            return values[kSCKeyTableAnimations][i] ? animationSizes[i] : 0;
        }
    }
    return 0;
}

// The first row with the key decides, even if its value is null; a duplicate further down is not
// tried.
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

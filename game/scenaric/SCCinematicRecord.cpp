/*
 * Reads a cut-scene record field by field, in stored order, through one bank reader. The bank
 * version decides which groups of fields are present, and a group that is absent keeps the default
 * the record starts with. A single running result stops the reading at the first failure, while
 * the helpers handle the parts of varying length: hashcode lists, optional hashcodes and named
 * columns.
 */
#include "scenaric/SCCinematicRecord.h"

#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/Entity.h"
#include "scenaric/SCBankReader.h"

namespace {

// The size test is made in 64 bits: 0x20000000 keys of 8 bytes would wrap to 0 in 32 bits and
// pass. A refused count leaves both the cursor and the output list as they were.
bool ReadKeys(SCBankReader& reader, uint32_t count, std::vector<uint64_t>& out) {
    // A count the entry cannot hold is refused before anything is allocated.
    if (static_cast<uint64_t>(count) * kSCReferenceKeySize > reader.Remaining()) {
        return false;
    }
    out.resize(count);
    for (uint64_t& key : out) {
        reader.ReadU64(key);
    }
    return true;
}

// A music sample of the older records: a present flag, then the hashcode when it is nonzero.
bool ReadOptionalKey(SCBankReader& reader, uint64_t& out) {
    uint32_t present = 0;
    out = 0;
    return reader.ReadU32(present) && (present == 0 || reader.ReadU64(out));
}

// A column's name, then its values from the first 4-byte boundary (of the image) that lies at least
// four bytes after the name's terminator.
bool ReadColumn(SCBankReader& reader, uint32_t rows, SCCinematicRecord& out) {
    const size_t room = reader.Remaining();
    const char* name = reinterpret_cast<const char*>(reader.position);
    // The search is bounded by the bytes left, so a name without a terminator fails here and
    // strcmp below can rely on one.
    const void* terminator = memchr(name, 0, room);
    if (!terminator) {
        return false;
    }
    const size_t terminatorOffset = static_cast<size_t>(reader.position - reader.base) +
                                    static_cast<size_t>(static_cast<const char*>(terminator) - name);
    // Offsets count from the image base, not from the cursor. A terminator at offset 8 puts the
    // values at 12, one at offset 9 puts them at 16.
    const size_t valuesOffset = (terminatorOffset + 4 + 3) & ~size_t{3};
    if (valuesOffset > static_cast<size_t>(reader.end - reader.base) || !reader.Seek(reader.base + valuesOffset)) {
        return false;
    }
    // Values are read even for a name the game doesn't know, because the next column starts right
    // after them. If a known name comes twice, the later column replaces the earlier.
    std::vector<uint64_t> values;
    if (!ReadKeys(reader, rows, values)) {
        return false;
    }
    for (int32_t column = 0; column < kSCCinematicSubstitutionColumns; ++column) {
        if (strcmp(name, kSCCinematicColumnNames[column]) == 0) {
            out.substitutionColumns[column] = std::move(values);
            break;
        }
    }
    return true;
}

}  // namespace

bool SCReadCinematicRecord(SCBankReader& reader, uint32_t version, SCCinematicRecord& out) {
    // Clears what an earlier read left in a reused record; after a failure it holds the fields
    // read so far.
    out = SCCinematicRecord();
    bool ok = reader.ReadU32(out.flags);
    if (ok && version >= kSCVersionCinematicEndMode) {
        ok = reader.ReadU32(out.endMode);
    }
    ok = ok && reader.ReadU64(out.subject) && reader.ReadU64(out.secondReference);
    if (ok && version >= kSCVersionCinematicClips) {
        ok = reader.ReadFloat(out.nearClip) && reader.ReadFloat(out.farClip);
    }
    if (ok && version >= kSCVersionCinematicMusicKeys) {
        ok = reader.ReadU64(out.musicA) && reader.ReadU64(out.musicB);
    } else if (ok && version >= kSCVersionCinematicClips) {
        ok = ReadOptionalKey(reader, out.musicA) && ReadOptionalKey(reader, out.musicB);
    }
    if (ok && version >= kSCVersionCinematicFocus) {
        ok = reader.ReadU64(out.focus);
    }
    if (ok && version >= kSCVersionCinematicSpot) {
        ok = reader.ReadU64(out.spot);
    }
    uint32_t fileCount = 0;
    ok = ok && reader.ReadU32(fileCount) && ReadKeys(reader, fileCount, out.files);
    if (ok && version >= kSCVersionCinematicSubstitution) {
        // The one row count sizes the keys and every column, so index i means the same row in all
        // of them.
        uint32_t rows = 0;
        uint32_t columns = 0;
        ok = reader.ReadU32(rows) && ReadKeys(reader, rows, out.substitutionKeys) && reader.ReadU32(columns);
        for (uint32_t column = 0; ok && column < columns; ++column) {
            ok = ReadColumn(reader, rows, out);
        }
    }
    if (!ok) {
        QV_LOG_ERR(g_gameLibrary, "SCCinematic: the cut-scene record runs past its entry");
    }
    return ok;
}

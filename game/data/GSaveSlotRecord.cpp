/*
 * Keeps the list of a slot's files in memory and turns it into a fixed byte layout and back. Put
 * builds the list and Find searches it by name; Encode writes it with a closing CRC-32, and Decode
 * accepts just what has a fitting size, tag, version and CRC. Numbers pass through PutU32 and
 * GetU32, so the stored form does not depend on the machine's byte order or on the width of
 * wchar_t.
 */
#include "data/GSaveSlotRecord.h"

#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvFile/qvFileCrc.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint8_t kTag[4] = {'S', 'L', 'O', 'T'};
constexpr uint32_t kSequenceAt = 8;
constexpr uint32_t kCountAt = 12;
constexpr uint32_t kDescriptionAt = 16;
constexpr uint32_t kEntrySizeAt = 32;
constexpr uint32_t kEntryCrcAt = 36;

// Lowest byte first: 0x12345678 is stored as 78 56 34 12.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint32_t GetU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// A name of at least one character, its zero, and zeros up to the field's end.
bool IsStoredName(const uint8_t* field) {
    // The search is bounded by the field, so a name without a zero is found out without reading
    // into the size behind it.
    const uint8_t* end = static_cast<const uint8_t*>(memchr(field, 0, kSaveSlotFileNameSize));
    if (!end || end == field) {
        return false;
    }
    for (const uint8_t* p = end; p < field + kSaveSlotFileNameSize; ++p) {
        if (*p) {
            return false;
        }
    }
    return true;
}

// The last 4 bytes are the CRC: no files give 148 bytes, two give 144 + 80 + 4 = 228, eight give
// 468.
uint32_t RecordSize(uint32_t files) { return kSaveSlotRecordHeaderSize + files * kSaveSlotRecordEntrySize + 4; }

}  // namespace

const GSaveSlotFile* GSaveSlotRecord::Find(const char* name) const {
    for (int32_t i = 0; name && i < fileCount; ++i) {
        if (strcmp(files[i].name, name) == 0) {
            return &files[i];
        }
    }
    return nullptr;
}

bool GSaveSlotRecord::Put(const char* name, uint32_t size, uint32_t crc) {
    if (!name || !name[0] || strlen(name) >= static_cast<size_t>(kSaveSlotFileNameSize)) {
        QV_LOG_ERR(g_gameLibrary, "GSaveSlotRecord: \"%s\" does not fit a name of kSaveSlotFileNameSize=%d",
                   name ? name : "", kSaveSlotFileNameSize);
        return false;
    }
    // Find is const, but the entry lies in this object's own array, which Put may change. A known
    // name is updated in place, so it takes no second entry and works even when the list is full.
    GSaveSlotFile* entry = const_cast<GSaveSlotFile*>(Find(name));
    if (!entry) {
        QV_GUARD_RET(g_gameLibrary, fileCount < kSaveSlotFiles, false,
                     "GSaveSlotRecord: \"%s\" refused, kSaveSlotFiles=%d files listed", name, kSaveSlotFiles);
        entry = &files[fileCount++];
        *entry = GSaveSlotFile{};
        memcpy(entry->name, name, strlen(name));
    }
    entry->size = size;
    entry->crc = crc;
    return true;
}

uint32_t GSaveSlotRecordEncode(const GSaveSlotRecord& record, uint8_t (&out)[kSaveSlotRecordMaxSize]) {
    // The count is clamped to 0 to 8, which keeps the writes below inside out.
    const uint32_t count =
        record.fileCount < 0 ? 0 : (record.fileCount > kSaveSlotFiles ? kSaveSlotFiles : record.fileCount);
    // The zeros serve as padding for the description and the names, so equal records give equal
    // bytes.
    memset(out, 0, sizeof out);
    memcpy(out, kTag, sizeof kTag);
    PutU32(out + 4, kSaveSlotRecordVersion);
    PutU32(out + kSequenceAt, record.sequence);
    PutU32(out + kCountAt, count);
    // At most 63 units are written, so the 64th stays zero. Each takes two bytes, low byte first:
    // unit 1 goes to offsets 18 and 19.
    for (int32_t i = 0; i < kSaveSlotDescriptionSize - 1 && record.description[i]; ++i) {
        // Code points past the 16-bit range are not part of any description the game makes.
        const uint32_t unit = static_cast<uint32_t>(record.description[i]) <= 0xFFFF
                                  ? static_cast<uint32_t>(record.description[i]) : '?';
        out[kDescriptionAt + 2 * i] = static_cast<uint8_t>(unit);
        out[kDescriptionAt + 2 * i + 1] = static_cast<uint8_t>(unit >> 8);
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* entry = out + kSaveSlotRecordHeaderSize + i * kSaveSlotRecordEntrySize;
        // At most 31 characters are copied, which leaves the zero IsStoredName asks for.
        memcpy(entry, record.files[i].name, strnlen(record.files[i].name, kSaveSlotFileNameSize - 1));
        PutU32(entry + kEntrySizeAt, record.files[i].size);
        PutU32(entry + kEntryCrcAt, record.files[i].crc);
    }
    // With two files body is 224: the CRC covers bytes 0 to 223 and is stored at 224 to 227.
    const uint32_t body = RecordSize(count) - 4;
    PutU32(out + body, qvFileCrc32(out, body));
    return body + 4;
}

bool GSaveSlotRecordDecode(const uint8_t* bytes, uint32_t size, GSaveSlotRecord& out) {
    out = GSaveSlotRecord{};
    // 148 bytes cover the whole header, so the fixed offsets below can be read.
    QV_GUARD_RET(g_gameLibrary, bytes && size >= RecordSize(0), false,
                 "GSaveSlotRecord: a record of %u bytes is cut", size);
    QV_GUARD_RET(g_gameLibrary, memcmp(bytes, kTag, sizeof kTag) == 0 && GetU32(bytes + 4) == kSaveSlotRecordVersion,
                 false, "GSaveSlotRecord: not a slot record of version %u", kSaveSlotRecordVersion);
    const uint32_t count = GetU32(bytes + kCountAt);
    // Must come before RecordSize(count), where a huge count could wrap the multiplication and
    // seem to fit the size.
    QV_GUARD_RET(g_gameLibrary, count <= static_cast<uint32_t>(kSaveSlotFiles), false,
                 "GSaveSlotRecord: %u files listed, past kSaveSlotFiles=%d", count, kSaveSlotFiles);
    QV_GUARD_RET(g_gameLibrary, size == RecordSize(count), false,
                 "GSaveSlotRecord: %u bytes for a record of %u files", size, count);
    const uint32_t body = size - 4;
    QV_GUARD_RET(g_gameLibrary, GetU32(bytes + body) == qvFileCrc32(bytes, body), false,
                 "GSaveSlotRecord: the record fails its check");
    out.sequence = GetU32(bytes + kSequenceAt);
    // Reads 63 units at most; the last element keeps the zero from the reset.
    for (int32_t i = 0; i < kSaveSlotDescriptionSize - 1; ++i) {
        out.description[i] = static_cast<wchar_t>(bytes[kDescriptionAt + 2 * i] | bytes[kDescriptionAt + 2 * i + 1] << 8);
        if (!out.description[i]) {
            break;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = bytes + kSaveSlotRecordHeaderSize + i * kSaveSlotRecordEntrySize;
        // Checked before the copy, because Find later runs strcmp on the name and needs its zero.
        QV_GUARD_RET(g_gameLibrary, IsStoredName(entry), false,
                     "GSaveSlotRecord: file entry %u holds no name padded with zeros", i);
        GSaveSlotFile& file = out.files[i];
        memcpy(file.name, entry, kSaveSlotFileNameSize);
        file.size = GetU32(entry + kEntrySizeAt);
        file.crc = GetU32(entry + kEntryCrcAt);
    }
    // Set last, so a record refused at a bad entry lists no files, though its sequence and
    // description are already filled in.
    out.fileCount = static_cast<int32_t>(count);
    return true;
}

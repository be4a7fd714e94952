/*
 * Reads a packed archive from an image in memory and answers its entries by index, by name or one
 * after another. Open checks the chunks and table sizes before it fills any member; the lookups
 * then read the caller's image in place, and a record's data points into it, so the image must
 * outlive both. A name is rewritten to the stored order, matched against the leaves of the name
 * tree, and the leaf's position is turned by table A into an entry index for GetEntry. To name an
 * entry, GetEntry goes the same way backwards.
 */
#include "qvFile/qvBank.h"

#include <cstdio>
#include <cstring>

#include "qvFile/qvFileCrc.h"
#include "qvFile/qvFileLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int kTreeDepth = kBankStoredNameSize;  // each level adds at least a "\" to a stored name

// Built from single bytes, so it reads unaligned addresses and gives the same value on any host.
uint32_t LE32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Checks one chunk at an offset of the image; 0 and its payload and length, or the failure code.
int CheckChunk(const uint8_t* image, uint32_t size, uint32_t offset, bool checkCrc, const uint8_t*& payload,
               uint32_t& length) {
    if (uint64_t{offset} + kBankChunkHeaderSize > size) {
        return QV_BANK_TRUNCATED;
    }
    length = LE32(image + offset);
    if (uint64_t{offset} + kBankChunkHeaderSize + length > size) {
        return QV_BANK_TRUNCATED;
    }
    payload = image + offset + kBankChunkHeaderSize;
    if (checkCrc && qvFileCrc32Register(payload, length) != LE32(image + offset + 4)) {
        return QV_BANK_BAD_CRC;
    }
    return QV_BANK_OK;
}

int Refuse(int code, const char* what) {
    QV_LOG_ERR(qvFileGetLibrary(), "qvBank::Open=> %s (code %d)", what, code);
    return code;
}

// Walks the name tree in order and calls visit(position, name, length) at each leaf until it answers
// true. A malformed tree is logged and the walk stops.
template <typename Visit>
void WalkTree(const uint8_t* tree, uint32_t size, Visit visit) {
    // One open folder: the children still to read, and the length the name had before the folder's
    // text was added, to which it is cut back when the folder ends.
    struct Frame {
        uint32_t children;
        size_t nameLength;
    };
    Frame stack[kTreeDepth];
    int depth = 0;
    char name[kBankStoredNameSize];
    size_t nameLength = 0;
    uint32_t pos = 0;
    uint32_t leaves = 0;
    auto malformed = [](const char* why) { QV_LOG_ERR(qvFileGetLibrary(), "qvBank: name tree malformed: %s", why); };
    for (;;) {
        // The top level has no child count and ends with a zero byte. Inside a folder the count
        // decides the end, so a zero byte there is a leaf with empty text.
        if (depth == 0) {
            if (pos >= size) {
                return malformed("no end byte");
            }
            if (tree[pos] == 0) {
                return;
            }
        } else if (stack[depth - 1].children == 0) {
            nameLength = stack[--depth].nameLength;
            continue;
        } else {
            --stack[depth - 1].children;
        }
        if (pos >= size) {
            return malformed("node past the end");
        }
        // The sign tells folder from leaf and the magnitude gives the text length: 0x05 is a leaf
        // with 5 characters, 0xFB, or -5, a folder with 5.
        const int8_t c = static_cast<int8_t>(tree[pos++]);
        int length = c < 0 ? -c : c;
        // The extreme values take a second signed byte that is added on: 127 and then 10 make 137.
        // That byte may be negative, 127 and -128 making -1, hence the test that follows.
        if (c == -128 || c == 127) {
            if (pos >= size) {
                return malformed("length past the end");
            }
            length += static_cast<int8_t>(tree[pos++]);
        }
        if (length < 0) {
            return malformed("negative text length");
        }
        uint32_t children = 0;
        if (c < 0) {
            // The child count comes in groups of 7 bits, lowest first, with the top bit set while
            // more follow: 0x85 0x01 is 5 + 128 = 133. The shift limit allows five bytes.
            for (int shift = 0;; shift += 7) {
                if (pos >= size || shift > 28) {
                    return malformed("bad child count");
                }
                const uint8_t b = tree[pos++];
                children |= uint32_t{b & 0x7Fu} << shift;
                if (!(b & 0x80)) {
                    break;
                }
            }
        }
        if (pos + static_cast<uint32_t>(length) > size) {
            return malformed("text past the end");
        }
        // A folder adds its text and a backslash, a leaf its text: either way one byte is left for the zero.
        if (nameLength + static_cast<size_t>(length) + (c < 0 ? 1 : 0) + 1 > sizeof name) {
            return malformed("name longer than kBankStoredNameSize");
        }
        memcpy(name + nameLength, tree + pos, static_cast<size_t>(length));
        pos += static_cast<uint32_t>(length);
        if (c < 0) {
            if (depth >= kTreeDepth) {
                return malformed("too deep");
            }
            stack[depth++] = Frame{children, nameLength};
            nameLength += static_cast<size_t>(length);
            name[nameLength++] = '\\';
        } else {
            name[nameLength + static_cast<size_t>(length)] = '\0';
            // Leaves are numbered in walk order, and that number is the position IndexA takes. The
            // text sits in a buffer the walk goes on using, so a visitor has to copy what it
            // keeps.
            if (visit(leaves++, name, nameLength + static_cast<size_t>(length))) {
                return;
            }
        }
    }
}

// Compares from the end, so a search text without its leading folders still matches. The mask 0xDF
// clears the bit that parts ASCII lower from upper case, 0x61 becoming 0x41; it folds some other
// characters too, such as { with [.
bool EndsWithFolded(const char* built, size_t builtLength, const char* search, size_t searchLength) {
    if (searchLength > builtLength) {
        return false;
    }
    // Any name ends with an empty text, so an empty search is made to match only an empty name.
    if (searchLength == 0) {
        return builtLength == 0;
    }
    const char* b = built + builtLength;
    for (size_t i = searchLength; i > 0; --i) {
        if ((static_cast<uint8_t>(*--b) & 0xDF) != (static_cast<uint8_t>(search[i - 1]) & 0xDF)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Bytes per index in table A: 255 entries take 1, 256 take 2, 65536 take 4.
uint32_t qvBankIndexWidth(uint32_t entryCount) {
    return entryCount < 256 ? 1 : (entryCount < 65536 ? 2 : 4);
}

// Leaves namesWanted as the caller set it, since GetEntry resets the record before it reads that
// field.
void qvBankEntry::Reset() {
    kind = type = 0;
    size = allocationSize = 0;
    year = month = day = hour = minute = second = 0;
    data = nullptr;
    index = -1;
    name[0] = '\0';
    dateText[0] = '\0';
}

bool qvBankRewriteName(const char* name, char (&out)[kBankStoredNameSize]) {
    size_t length = 0;
    out[0] = '\0';
    const char* seg = name ? name : "";
    if (strnlen(seg, kBankNameSize) >= static_cast<size_t>(kBankNameSize)) {
        return false;
    }
    while (*seg) {
        const char* end = strchr(seg, '\\');
        const size_t count = end ? static_cast<size_t>(end - seg) : strlen(seg);
        const char* dot = static_cast<const char*>(memchr(seg, '.', count));
        // The segment, the backslash a dot adds, the one that ends it and the zero.
        if (length + count + (dot ? 1 : 0) + (end ? 1 : 0) + 1 > sizeof out) {
            out[0] = '\0';
            return false;
        }
        if (dot) {
            const size_t base = static_cast<size_t>(dot - seg);
            memcpy(out + length, dot, count - base);
            length += count - base;
            out[length++] = '\\';
            memcpy(out + length, seg, base);
            length += base;
        } else {
            memcpy(out + length, seg, count);
            length += count;
        }
        if (end) {
            out[length++] = '\\';
        }
        out[length] = '\0';
        if (!end) {
            break;
        }
        seg = end + 1;
    }
    return true;
}

// Undoes qvBankRewriteName: data\.tar.gz\pic becomes data\pic.tar.gz. A name too long for the
// result comes back empty, with no other sign of failure.
void qvBankRestoreName(const char* stored, char (&out)[kBankNameSize]) {
    size_t length = 0;
    out[0] = '\0';
    const char* p = stored ? stored : "";
    if (*p == '\\') {
        ++p;
    }
    while (*p) {
        const char* end = strchr(p, '\\');
        size_t count = end ? static_cast<size_t>(end - p) : strlen(p);
        const char* extension = nullptr;
        size_t extensionLength = 0;
        // A segment with a leading dot is an extension only if another segment follows to carry
        // it; as the last one it is copied as it stands.
        if (p[0] == '.' && end) {
            extension = p;
            extensionLength = count;
            p = end + 1;
            end = strchr(p, '\\');
            count = end ? static_cast<size_t>(end - p) : strlen(p);
        }
        // The backslash before every segment but the first, the segment and the zero.
        if (length + (length > 0 ? 1 : 0) + count + extensionLength + 1 > sizeof out) {
            out[0] = '\0';
            return;
        }
        if (length > 0) {
            out[length++] = '\\';
        }
        memcpy(out + length, p, count);
        length += count;
        if (extension) {
            memcpy(out + length, extension, extensionLength);
            length += extensionLength;
        }
        out[length] = '\0';
        if (!end) {
            break;
        }
        p = end + 1;
    }
}

uint32_t qvBank::HeaderWord(uint32_t offset) const { return LE32(header + offset); }

uint32_t qvBank::GetEntryCount() const { return header ? HeaderWord(QV_BANK_HDR_COUNT) : 0; }

uint32_t qvBank::GetHeaderValue() const { return header ? HeaderWord(QV_BANK_HDR_VALUE) : 0; }

// Needs table A and a position below the entry count, for which Open has checked the table's
// length. The value read is not compared with the count here; GetEntryByName does that itself.
uint32_t qvBank::IndexA(uint32_t position) const {
    const uint32_t width = qvBankIndexWidth(GetEntryCount());
    const uint8_t* p = indexA + position * width;
    return width == 1 ? p[0] : (width == 2 ? LE16(p) : LE32(p));
}

int qvBank::Open(const void* data, uint32_t size, bool crc) {
    Close();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size < kBankChunkHeaderSize + 4) {
        return Refuse(QV_BANK_TRUNCATED, "image too short for a header");
    }
    // The magic is compared before the chunk is checked: a byte-swapped length would probably be
    // refused as truncated and hide the real reason.
    if (memcmp(bytes + 8, kBankSwappedMagic, 4) == 0) {
        return Refuse(QV_BANK_SWAPPED, "big-endian bank");
    }
    if (memcmp(bytes + 8, kBankMagic, 4) != 0) {
        return Refuse(QV_BANK_BAD_CRC, "unknown magic");
    }
    const uint8_t* root = nullptr;
    uint32_t rootLength = 0;
    if (int code = CheckChunk(bytes, size, 0, crc, root, rootLength)) {
        return Refuse(code, "root chunk");
    }
    if (rootLength < kBankHeaderSize) {
        return Refuse(QV_BANK_TRUNCATED, "root chunk shorter than the header");
    }
    if (LE16(root + QV_BANK_HDR_FORMAT) != 0) {
        return Refuse(QV_BANK_BAD_FORMAT, "format word");
    }
    struct Table {
        uint32_t field;
        const uint8_t* payload;
        uint32_t length;
    } tables[] = {{QV_BANK_HDR_NAME_TREE, nullptr, 0}, {QV_BANK_HDR_ENTRY_TABLE, nullptr, 0},
                  {QV_BANK_HDR_TYPE_TABLE, nullptr, 0}, {QV_BANK_HDR_INDEX_A, nullptr, 0},
                  {QV_BANK_HDR_INDEX_B, nullptr, 0}};
    for (Table& t : tables) {
        const uint32_t offset = LE32(root + t.field);
        // Offset 0 marks a table as absent; its payload stays null, and the lookups test for that.
        if (offset != 0) {
            if (int code = CheckChunk(bytes, size, offset, crc, t.payload, t.length)) {
                return Refuse(code, "sub-table chunk");
            }
        }
    }
    // Every table a lookup reads must hold a record for each entry. Table B is never read: writers
    // fill it as they like, so only its chunk is checked.
    const uint64_t count = LE32(root + QV_BANK_HDR_COUNT);
    const uint64_t width = qvBankIndexWidth(static_cast<uint32_t>(count));
    // One entry record more than the count, since GetEntry reads the start of the next entry even
    // for the last one. The order follows tables[], and the name tree has no fixed need because
    // WalkTree tests its bounds as it reads. For 300 entries table A needs 600 bytes.
    const uint64_t needed[] = {0, (count + 1) * kBankEntryRecordSize, count * kBankTypeRecordSize, count * width, 0};
    for (size_t i = 1; i < sizeof tables / sizeof tables[0]; ++i) {
        if (tables[i].payload && tables[i].length < needed[i]) {
            return Refuse(QV_BANK_TRUNCATED, "sub-table shorter than the entry count");
        }
    }
    image = bytes;
    imageSize = size;
    checkCrc = crc;
    header = root;
    nameTree = tables[0].payload;
    nameTreeSize = tables[0].length;
    entryTable = tables[1].payload;
    typeTable = tables[2].payload;
    indexA = tables[3].payload;
    indexB = tables[4].payload;
    return QV_BANK_OK;
}

bool qvBank::LeafName(uint32_t position, char (&out)[kBankStoredNameSize]) const {
    bool found = false;
    WalkTree(nameTree, nameTreeSize, [&](uint32_t leaf, const char* name, size_t length) {
        if (leaf != position) {
            return false;
        }
        memcpy(out, name, length + 1);
        found = true;
        return true;
    });
    return found;
}

// The first match in walk order wins. The 64-bit answer has room for -1 beside the full range of
// 32-bit positions.
int64_t qvBank::FindLeaf(const char* stored) const {
    int64_t found = -1;
    const size_t searchLength = strlen(stored);
    WalkTree(nameTree, nameTreeSize, [&](uint32_t leaf, const char* name, size_t length) {
        if (!EndsWithFolded(name, length, stored, searchLength)) {
            return false;
        }
        found = leaf;
        return true;
    });
    return found;
}

int qvBank::GetEntry(int32_t index, qvBankEntry& record) const {
    record.Reset();
    if (!header) {
        return QV_BANK_NOT_OPEN;
    }
    const uint32_t count = GetEntryCount();
    if (index < 0 || static_cast<uint32_t>(index) >= count) {
        return QV_BANK_NO_ENTRY;
    }
    if (imageSize < HeaderWord(QV_BANK_HDR_MIN_SIZE)) {
        return QV_BANK_TRUNCATED;
    }
    const uint32_t i = static_cast<uint32_t>(index);
    if (entryTable) {
        const uint8_t* r = entryTable + i * kBankEntryRecordSize;
        const uint32_t offset = LE32(r);
        const uint32_t size = LE32(r + 4);
        if (uint64_t{offset} + size > imageSize) {
            QV_LOG_ERR(qvFileGetLibrary(), "qvBank::GetEntry(%d)=> data at %u+%u runs past the image of %u bytes", index,
                       static_cast<unsigned>(offset), static_cast<unsigned>(size), static_cast<unsigned>(imageSize));
            return QV_BANK_TRUNCATED;
        }
        // Packed from the lowest bit: 6 bits each for second and minute, 5 each for hour and day,
        // 4 for month, 6 for years past the base. A value of 0x785 gives second 5 and minute 30.
        // Ranges are not checked, so a second of 63 can come out.
        const uint32_t date = LE32(r + 8);
        record.second = static_cast<int32_t>(date & 0x3F);
        record.minute = static_cast<int32_t>((date >> 6) & 0x3F);
        record.hour = static_cast<int32_t>((date >> 12) & 0x1F);
        record.day = static_cast<int32_t>((date >> 17) & 0x1F);
        record.month = static_cast<int32_t>((date >> 22) & 0x0F);
        // 32-bit arithmetic: a base year near the top of the range wraps instead of overflowing.
        record.year = static_cast<int32_t>(((date >> 26) & 0x3F) + HeaderWord(QV_BANK_HDR_BASE_YEAR));
        char text[64];
        snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", record.day, record.month, record.year, record.hour,
                 record.minute, record.second);
        memcpy(record.dateText, text, kBankDateTextSize - 1);
        record.dateText[kBankDateTextSize - 1] = '\0';
        record.size = size;
        // The distance to the next entry's data, capped at size: with offset 100 and size 50, a
        // next offset of 140 gives 40 and one of 200 gives 50. A next offset below this one wraps
        // to a large span, so size is taken.
        const uint32_t span = LE32(r + kBankEntryRecordSize) - offset;
        record.allocationSize = span < size ? span : size;
        record.data = image + offset;
    }
    if (record.namesWanted && nameTree && indexA) {
        // Table A leads from leaf to entry, so the way back is a search followed by a walk of the
        // tree. That makes names costly, and they are fetched only on request.
        for (uint32_t position = 0; position < count; ++position) {
            if (IndexA(position) != i) {
                continue;
            }
            char stored[kBankStoredNameSize];
            if (LeafName(position, stored)) {
                qvBankRestoreName(stored, record.name);
            }
            break;
        }
    }
    if (typeTable) {
        record.type = LE16(typeTable + i * kBankTypeRecordSize);
        record.kind = LE16(typeTable + i * kBankTypeRecordSize + 2);
    } else {
        record.type = LE16(header + QV_BANK_HDR_DEFAULT_TYPE);
        record.kind = LE16(header + QV_BANK_HDR_DEFAULT_KIND);
    }
    // Set last: a record from a failed call keeps -1, which GetNextEntry takes as the end.
    record.index = index;
    return QV_BANK_OK;
}

// A failed search still calls GetEntry with -1, which resets the record and picks the code, not
// open or no entry. The value from table A is tested while unsigned, as a large one would turn
// negative in the cast.
int qvBank::GetEntryByName(const char* name, qvBankEntry& record) const {
    int32_t index = -1;
    char stored[kBankStoredNameSize];
    if (header && nameTree && indexA && qvBankRewriteName(name, stored)) {
        const int64_t position = FindLeaf(stored);
        if (position >= 0 && static_cast<uint64_t>(position) < GetEntryCount()) {
            const uint32_t value = IndexA(static_cast<uint32_t>(position));
            index = value < GetEntryCount() ? static_cast<int32_t>(value) : -1;
        }
    }
    return GetEntry(index, record);
}

void qvBank::GetFirstEntry(qvBankEntry& record) const { GetEntry(0, record); }

// A loop starts with GetFirstEntry and runs while record.index is not negative; past the last
// entry the record is reset, and further calls keep it so.
void qvBank::GetNextEntry(qvBankEntry& record) const {
    const int32_t next = record.index < 0 ? -1 : record.index + 1;
    if (next < 0) {
        record.Reset();
        return;
    }
    if (GetEntry(next, record) != QV_BANK_OK) {
        record.Reset();
    }
}

// Tries the rows in order for each entry; -1 in a row matches any kind or type, and a row without
// a handler ends the table. Answer 0 ends the whole run with false, 1 goes on to the next entry,
// and anything else lets later rows have the entry too. One record serves all entries, so a
// handler must copy what it wants to keep.
bool qvBank::ForEachEntry(const HandlerRow* table, void* user) {
    qvBankEntry record;
    const uint32_t count = GetEntryCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (GetEntry(static_cast<int32_t>(i), record) != QV_BANK_OK) {
            return false;
        }
        for (const HandlerRow* row = table; row && row->handler; ++row) {
            if ((row->kind != -1 && row->kind != record.kind) || (row->type != -1 && row->type != record.type)) {
                continue;
            }
            const int answer = row->handler(this, static_cast<int32_t>(i), &record, user);
            if (answer == 0) {
                return false;
            }
            if (answer == 1) {
                break;
            }
        }
    }
    return true;
}

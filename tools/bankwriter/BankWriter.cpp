/*
 * Builds bank images, ZC streams, maps and packs in memory, and reads and writes whole files. A
 * bank is made in one pass over the added entries: their stored names become a trie, the trie is
 * flattened into bytes and an entry order, the tables follow as chunks, then the data. Offsets
 * known only late are patched in afterwards, so the entry table and the header are finished last,
 * each with a new CRC. Bank fields are little-endian, while ZC streams and maps are big-endian.
 * Failures return false through a shared helper that fills an optional reason.
 */
#include "bankwriter/BankWriter.h"

#include "toolinput/ToolInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <zlib.h>

#include "qvFile/qvFile.h"

namespace {

// Overwrites bytes in place and never grows the buffer: at + 1 must already be inside it. Bits
// above the low 16 are dropped.
void PutLE16(ByteBuffer& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutLE32(ByteBuffer& b, size_t at, uint32_t v) {
    PutLE16(b, at, v & 0xFFFF);
    PutLE16(b, at + 2, v >> 16);
}

void AppendBE32(ByteBuffer& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        b.push_back(static_cast<uint8_t>(v >> shift));
    }
}

// Returns false so that a caller can set the reason and leave in one statement; a null error is
// allowed.
bool Fail(std::string* error, const std::string& why) {
    if (error) {
        *error = why;
    }
    return false;
}

// A trie of stored names: inner nodes are folder segments, leaves the last segment.
struct TreeNode {
    // The maps keep their keys sorted, so the emitted tree does not depend on the order in which
    // entries were added.
    std::map<std::string, TreeNode> folders;
    std::map<std::string, int> leaves;  // text -> entry index
};

// The first byte, read as signed, tells the two kinds apart: negative for a folder, zero or more
// for a leaf. A folder of 5 characters gives 0xFB, one of 200 gives 0x80 0x48; a leaf of 5 gives
// 0x05, one of 200 gives 0x7F 0x49. An empty folder segment takes the two-byte form, 0x80 0x80,
// since a plain 0 would read as a leaf.
bool EmitLength(ByteBuffer& out, size_t length, bool inner) {
    if (inner) {
        if (length >= 1 && length <= 127) {
            out.push_back(static_cast<uint8_t>(-static_cast<int>(length)));
        } else if (length <= 255) {
            out.push_back(0x80);
            out.push_back(static_cast<uint8_t>(static_cast<int>(length) - 128));
        } else {
            return false;
        }
        return true;
    }
    if (length <= 126) {
        out.push_back(static_cast<uint8_t>(length));
    } else if (length <= 254) {
        out.push_back(127);
        out.push_back(static_cast<uint8_t>(length - 127));
    } else {
        return false;
    }
    return true;
}

// Walks depth first, a node's leaves before its folders. Each leaf pushes its entry index as its
// text is written, so a place in order is the leaf's position in the tree.
bool EmitNode(const TreeNode& node, ByteBuffer& out, std::vector<int>& order, bool top, std::string* error) {
    for (const auto& [text, index] : node.leaves) {
        // At the top level an empty leaf would be a lone 0 byte, the same as the byte that ends
        // the tree. Inside a folder the child count bounds the list, so an empty leaf is allowed
        // there.
        if (top && text.empty()) {
            return Fail(error, "an empty top-level name");
        }
        if (!EmitLength(out, text.size(), false)) {
            return Fail(error, "a name segment longer than 254 characters");
        }
        out.insert(out.end(), text.begin(), text.end());
        order.push_back(index);
    }
    for (const auto& [text, child] : node.folders) {
        if (!EmitLength(out, text.size(), true)) {
            return Fail(error, "a folder segment longer than 255 characters");
        }
        // The child count stands between the length and the text, seven bits at a time, low group
        // first, with the high bit set while more follow: 300 becomes 0xAC 0x02.
        uint32_t children = static_cast<uint32_t>(child.folders.size() + child.leaves.size());
        do {
            const uint8_t low = children & 0x7F;
            children >>= 7;
            out.push_back(static_cast<uint8_t>(low | (children ? 0x80 : 0)));
        } while (children);
        out.insert(out.end(), text.begin(), text.end());
        if (!EmitNode(child, out, order, false, error)) {
            return false;
        }
    }
    return true;
}

// The returned offset is that of the chunk's 8-byte header (size, then CRC), not of its payload.
void AppendChunk(ByteBuffer& image, const ByteBuffer& payload, uint32_t& offset) {
    offset = static_cast<uint32_t>(image.size());
    const size_t at = image.size();
    image.resize(at + 8);
    PutLE32(image, at, static_cast<uint32_t>(payload.size()));
    PutLE32(image, at + 4, BankChunkCrc(payload.data(), payload.size()));
    image.insert(image.end(), payload.begin(), payload.end());
}

void AppendIndex(ByteBuffer& b, uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) {
        b.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

}  // namespace

uint32_t BankChunkCrc(const uint8_t* payload, size_t size) { return qvFileCrc32Register(payload, size); }

// The bytes are copied, so the caller may release data once this returns.
void BankWriter::Add(const std::string& name, const void* data, size_t size, uint16_t kind, uint16_t type,
                     const BankDate& date) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    entries.push_back(Entry{name, ByteBuffer(bytes, bytes + size), kind, type, date});
}

// The image is replaced, not appended to. After a failure it may hold a partly built bank, so it
// is usable only when this returns true.
bool BankWriter::Build(ByteBuffer& image, std::string* error) const {
    const uint32_t count = static_cast<uint32_t>(entries.size());
    const uint32_t width = qvBankIndexWidth(count);

    ByteBuffer tree;
    std::vector<int> order;  // tree position -> entry index
    TreeNode root;
    for (uint32_t i = 0; i < count; ++i) {
        char stored[kBankStoredNameSize];
        if (entries[i].name.empty() || !qvBankRewriteName(entries[i].name.c_str(), stored)) {
            return Fail(error, "bad entry name: '" + entries[i].name + "'");
        }
        TreeNode* node = &root;
        std::string rest = stored;
        // Each part before a backslash becomes a folder node and the remainder the leaf: a stored
        // name A\B\C gives folders A and B and leaf C.
        for (size_t slash; (slash = rest.find('\\')) != std::string::npos; rest.erase(0, slash + 1)) {
            node = &node->folders[rest.substr(0, slash)];
        }
        // Duplicates are judged on the stored form, so two names that differ as given but are
        // rewritten alike are refused too.
        if (!node->leaves.emplace(rest, static_cast<int>(i)).second) {
            return Fail(error, "two entries named '" + entries[i].name + "'");
        }
    }
    if (!EmitNode(root, tree, order, true, error)) {
        return false;
    }
    tree.push_back(0);

    // One record more than there are entries: the extra one takes the offset where the data ends.
    ByteBuffer entryTable((count + 1) * kBankEntryRecordSize, 0);
    ByteBuffer typeTable(count * kBankTypeRecordSize, 0);
    ByteBuffer indexA;
    ByteBuffer indexB;
    std::vector<uint32_t> positionOf(count, 0);
    // Index A maps tree position to entry and index B is its inverse. Stored names C, A, B added
    // in that order give A = 1, 2, 0 and B = 2, 0, 1.
    for (uint32_t position = 0; position < order.size(); ++position) {
        AppendIndex(indexA, static_cast<uint32_t>(order[position]), width);
        positionOf[static_cast<size_t>(order[position])] = position;
    }
    for (uint32_t i = 0; i < count; ++i) {
        AppendIndex(indexB, positionOf[i], width);
        PutLE16(typeTable, i * kBankTypeRecordSize, entries[i].type);
        PutLE16(typeTable, i * kBankTypeRecordSize + 2, entries[i].kind);
    }

    // Room for the header chunk is kept at the front. It also means no table can start at offset
    // 0, which is left to mark a table that was not written.
    image.assign(kBankChunkHeaderSize + kBankHeaderSize, 0);
    uint32_t offsets[5] = {};
    const ByteBuffer* tables[5] = {withNameTree ? &tree : nullptr, withEntryTable ? &entryTable : nullptr,
                                   withTypeTable ? &typeTable : nullptr, withNameTree ? &indexA : nullptr,
                                   withIndexB ? &indexB : nullptr};
    for (int t = 0; t < 5; ++t) {
        if (tables[t]) {
            // The entry table goes in as zeros here: its size fixes where the data starts, and the
            // data offsets are not known yet.
            AppendChunk(image, *tables[t], offsets[t]);
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const Entry& e = entries[i];
        // The year has six bits, so base year 2000 reaches 2063. An earlier year wraps in the
        // unsigned subtraction and is caught by the signed comparison.
        const uint32_t years = static_cast<uint32_t>(e.date.year) - baseYear;
        if (e.date.year < static_cast<int>(baseYear) || years > 63) {
            return Fail(error, "a date outside the base year's 64 years: '" + e.name + "'");
        }
        // Padding counts from the start of the image: with 16, data due at 0x1234 moves to 0x1240.
        // An alignment of 0 or 1 adds none, and the first test keeps 0 out of the modulo.
        while (dataAlignment > 1 && image.size() % dataAlignment) {
            image.push_back(0);
        }
        // Offsets and sizes are 32-bit: a bank ends within 4 GiB.
        if (image.size() > UINT32_MAX || e.data.size() > UINT32_MAX - image.size()) {
            return Fail(error, "the bank would pass 4 GiB at '" + e.name + "'");
        }
        // The masks keep a field from spilling into its neighbour. With base year 2000, 2007-01-18
        // 13:57:15 packs to 0x1C64DE4F.
        const uint32_t date = (static_cast<uint32_t>(e.date.second) & 0x3F) |
                              ((static_cast<uint32_t>(e.date.minute) & 0x3F) << 6) |
                              ((static_cast<uint32_t>(e.date.hour) & 0x1F) << 12) |
                              ((static_cast<uint32_t>(e.date.day) & 0x1F) << 17) |
                              ((static_cast<uint32_t>(e.date.month) & 0x0F) << 22) | (years << 26);
        PutLE32(entryTable, i * kBankEntryRecordSize, static_cast<uint32_t>(image.size()));
        PutLE32(entryTable, i * kBankEntryRecordSize + 4, static_cast<uint32_t>(e.data.size()));
        PutLE32(entryTable, i * kBankEntryRecordSize + 8, date);
        image.insert(image.end(), e.data.begin(), e.data.end());
    }
    PutLE32(entryTable, count * kBankEntryRecordSize, static_cast<uint32_t>(image.size()));
    if (withEntryTable) {
        // The entry table now knows the data offsets: write its payload and CRC again in place.
        std::copy(entryTable.begin(), entryTable.end(), image.begin() + offsets[1] + kBankChunkHeaderSize);
        PutLE32(image, offsets[1] + 4, BankChunkCrc(entryTable.data(), entryTable.size()));
    }

    // Built last because it needs the table offsets and the final image size; it is then stored as
    // an ordinary chunk at offset 0, with its own size and CRC.
    ByteBuffer header(kBankHeaderSize, 0);
    memcpy(header.data(), kBankMagic, 4);
    PutLE16(header, QV_BANK_HDR_DEFAULT_TYPE, defaultType);
    PutLE16(header, QV_BANK_HDR_DEFAULT_KIND, defaultKind);
    PutLE32(header, QV_BANK_HDR_VALUE, headerValue);
    PutLE32(header, QV_BANK_HDR_COUNT, count);
    PutLE32(header, QV_BANK_HDR_BASE_YEAR, baseYear);
    PutLE32(header, QV_BANK_HDR_NAME_TREE, offsets[0]);
    PutLE32(header, QV_BANK_HDR_ENTRY_TABLE, offsets[1]);
    PutLE32(header, QV_BANK_HDR_TYPE_TABLE, offsets[2]);
    PutLE32(header, QV_BANK_HDR_INDEX_A, offsets[3]);
    PutLE32(header, QV_BANK_HDR_INDEX_B, offsets[4]);
    PutLE32(header, QV_BANK_HDR_MIN_SIZE, static_cast<uint32_t>(image.size()));
    PutLE32(image, 0, kBankHeaderSize);
    PutLE32(image, 4, BankChunkCrc(header.data(), header.size()));
    std::copy(header.begin(), header.end(), image.begin() + kBankChunkHeaderSize);
    return true;
}

// Empty input gives just the magic and a zero size, with no chunk.
bool ZCCompress(const void* data, size_t size, ByteBuffer& out, uint32_t chunkSize, std::string* error) {
    if (size > UINT32_MAX) {
        return Fail(error, "data larger than 4 GiB");
    }
    if (chunkSize == 0 || chunkSize > kZCChunkMax) {
        chunkSize = kZCChunkMax;
    }
    out.assign(kZCMagic, kZCMagic + 4);
    AppendBE32(out, static_cast<uint32_t>(size));
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Sized for the worst case of the largest chunk, so compress2 does not run out of room and an
    // oversized result can be measured below.
    ByteBuffer packed(compressBound(kZCChunkMax));
    for (size_t at = 0; at < size;) {
        uLong take = static_cast<uLong>(std::min<size_t>(chunkSize, size - at));
        uLongf length = 0;
        // The length is reset on each try because compress2 overwrites it. A stream too long for
        // its 16-bit length field is tried again with half the input; the next chunk starts from
        // the full chunk size again.
        for (;;) {
            length = static_cast<uLongf>(packed.size());
            if (compress2(packed.data(), &length, bytes + at, take, Z_BEST_COMPRESSION) != Z_OK) {
                return Fail(error, "zlib refused a chunk");
            }
            if (length <= kZCChunkMax) {
                break;
            }
            take /= 2;  // incompressible: fewer bytes per chunk
        }
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(length));
        out.insert(out.end(), packed.begin(), packed.begin() + static_cast<ptrdiff_t>(length));
        at += take;
    }
    return true;
}

// A record takes 24 bytes: five 32-bit words, the second of them zero, then the compressed flag
// and three zero bytes. The tag takes five bytes, so record n starts at 5 + 24n.
ByteBuffer BuildMap(const std::vector<MapWriterEntry>& entries, bool sorted) {
    struct Keyed {
        uint32_t key;
        const MapWriterEntry* entry;
    };
    std::vector<Keyed> keyed;
    for (const MapWriterEntry& e : entries) {
        char text[kFileMapTextSize];
        keyed.push_back({qvFileMapKey(e.name.c_str(), "", text), &e});
    }
    if (sorted) {
        // Being stable, the sort keeps entries with equal keys in the order given.
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    }
    ByteBuffer out(sorted ? kFileMapSorted : kFileMapUnsorted, (sorted ? kFileMapSorted : kFileMapUnsorted) + 5);
    for (const Keyed& k : keyed) {
        AppendBE32(out, k.key);
        AppendBE32(out, 0);
        AppendBE32(out, k.entry->offset);
        AppendBE32(out, k.entry->size);
        AppendBE32(out, k.entry->revision);
        out.push_back(k.entry->compressed ? 1 : 0);
        out.insert(out.end(), 3, 0);
    }
    return out;
}

// The offset is taken before the pack grows, and size stays the inflated size even when a stream
// is stored. If compression fails, neither the pack nor the map entries change.
bool BigWriter::Add(const std::string& name, const void* data, size_t size, uint32_t revision, bool compress,
                    std::string* error) {
    MapWriterEntry entry;
    entry.name = name;
    entry.offset = static_cast<uint32_t>(pack.size());
    entry.size = static_cast<uint32_t>(size);
    entry.revision = revision;
    entry.compressed = compress;
    if (compress) {
        ByteBuffer stream;
        if (!ZCCompress(data, size, stream, kZCChunkMax, error)) {
            return false;
        }
        pack.insert(pack.end(), stream.begin(), stream.end());
    } else {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        pack.insert(pack.end(), bytes, bytes + size);
    }
    mapEntries.push_back(entry);
    return true;
}

bool ReadFileBytes(const std::string& path, ByteBuffer& out, std::string* error, uint64_t limit) {
    std::string why;
    const bool read = ToolReadInput(path.c_str(), limit, out, why);
    if (!read && error) {
        *error = why;
    }
    return read;
}

bool WriteFileBytes(const std::string& path, const ByteBuffer& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    // The file is closed whether or not the write succeeded, and a failing close counts as a
    // failure because buffered bytes may only reach the disk then.
    const bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

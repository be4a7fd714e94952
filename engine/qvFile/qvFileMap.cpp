/*
 * Turns a file name into a CRC-32 key and finds that key in a map held in memory. Attach takes
 * over the loaded buffer and notes where its whole entries lie; Search normalises the name with
 * the map's prefix and decodes entries one at a time until a key matches. Attach empties the map
 * first, so the prefix and the archive name must be set after it. Search and ComposePath answer
 * from buffers inside the map, which later calls overwrite.
 */
#include "qvFile/qvFileMap.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "qvFile/qvFileCrc.h"
#include "qvFile/qvFileLibrary.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvSys/qvSysLog.h"

namespace {

uint32_t BE32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

const char* StripPrefix(const char* name, const char* prefix) {
    const size_t length = prefix ? strlen(prefix) : 0;
    return (length && strncasecmp(name, prefix, length) == 0) ? name + length : name;
}

}  // namespace

uint32_t qvFileMapKey(const char* name, const char* prefix, char (&keyText)[kFileMapTextSize]) {
    const char* p = StripPrefix(name ? name : "", prefix);
    size_t length = 0;
    // The limit counts characters taken from the name, not those written, so length never passes
    // taken and the zero fits. With the prefix "data/", "Data/A\\\\B.TXT" loses five characters
    // and becomes "a/b.txt".
    for (size_t taken = 0; p[taken] && taken < kFileMapTextSize - 1; ++taken) {
        const char c = p[taken] == '\\' ? '/' : static_cast<char>(tolower(static_cast<unsigned char>(p[taken])));
        if (c == '/' && length > 0 && keyText[length - 1] == '/') {
            continue;
        }
        keyText[length++] = c;
    }
    keyText[length] = '\0';
    return qvFileCrc32(keyText, length);
}

bool qvFileMap::Attach(uint8_t* data, uint32_t size) {
    Empty();
    const bool sorted = size >= kFileMapHeaderSize && memcmp(data, kFileMapSorted, 5) == 0;
    const bool scanned = size >= kFileMapHeaderSize && memcmp(data, kFileMapUnsorted, 5) == 0;
    if (!sorted && !scanned) {
        QV_LOG_ERR(qvFileGetLibrary(), "qvFileMap::Attach=> not a map (no MAP3/MAP4 signature)");
        qvMemFree(data);
        return false;
    }
    file = data;
    entries = data + kFileMapHeaderSize;
    // Rounded down to whole entries: a 60-byte file leaves 55 bytes after the header, so 48 are
    // kept (two entries) and 7 ignored.
    entryBytes = (size - kFileMapHeaderSize) / kFileMapEntrySize * kFileMapEntrySize;
    unsorted = scanned;
    return true;
}

void qvFileMap::Empty() {
    qvMemFree(file);
    file = nullptr;
    entries = nullptr;
    entryBytes = 0;
    archiveSet = false;
    archiveName[0] = '\0';
    prefix[0] = '\0';
    prefixLength = 0;
    storage = qvFileStorageItemRecord{};
}

void qvFileMap::SetPrefix(const char* text) {
    qvFileCopyText(prefix, sizeof prefix, text);
    prefixLength = static_cast<uint32_t>(strlen(prefix));
}

void qvFileMap::SetArchive(const char* name) {
    archiveSet = name != nullptr;
    qvFileCopyText(archiveName, sizeof archiveName, name);
}

void qvFileMap::Decode(uint32_t index) {
    const uint8_t* p = entries + index * kFileMapEntrySize;
    decoded.key = BE32(p);
    decoded.reserved = BE32(p + 4);
    decoded.offset = BE32(p + 8);
    decoded.size = BE32(p + 12);
    decoded.revision = BE32(p + 16);
    decoded.compressed = p[20];
}

// Only keys are compared, so two names with the same CRC-32 find the same entry. After a miss,
// decoded still holds the last entry looked at.
const qvFileMapEntry* qvFileMap::Search(const char* name) {
    if (IsFree() || !name) {
        return nullptr;
    }
    const uint32_t key = qvFileMapKey(name, prefix, keyText);
    const uint32_t count = GetEntryCount();
    if (unsorted) {
        for (uint32_t i = 0; i < count; ++i) {
            Decode(i);
            if (decoded.key == key) {
                return &decoded;
            }
        }
        return nullptr;
    }
    // Signed, because high becomes -1 when the wanted key is below the first one; an unsigned
    // value would wrap and the loop would run on.
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(count) - 1;
    while (low <= high) {
        const int64_t middle = low + (high - low) / 2;
        Decode(static_cast<uint32_t>(middle));
        if (decoded.key == key) {
            return &decoded;
        }
        if (decoded.key < key) {
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return nullptr;
}

const char* qvFileMap::ComposePath(const char* name, bool compressed) {
    const int n = snprintf(composed, sizeof composed, "%s%s%s", prefix, StripPrefix(name ? name : "", prefix),
                           compressed ? ".zc" : "");
    // snprintf answers the length the full text needs, so 260 or more means it was cut; an empty
    // path is given rather than a shortened one that names another file.
    if (n < 0 || n >= static_cast<int>(sizeof composed)) {
        QV_LOG_ERR(qvFileGetLibrary(), "qvFileMap::ComposePath(%s)=> longer than kFileMapTextSize=%d", name,
                   kFileMapTextSize);
        composed[0] = '\0';
    }
    return composed;
}

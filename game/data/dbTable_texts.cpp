// The language texts: a scan that counts the entries and sizes the buffer, then a parse that fills
// the text list. Both walk the same region with the same state machine, so the parse stores exactly
// what the scan counted.

#include <climits>
#include <strings.h>

#include "data/dbTable.h"
#include "data/dbTableLocal.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvString/qvString.h"

namespace {

constexpr const char* kScanFunction = "dbScanTexts";
constexpr const char* kTextsFunction = "dbParseTexts";
constexpr uint8_t kByteOrderMark[2] = {0xFF, 0xFE};
constexpr uint16_t kRightQuote = 0x92;  // becomes an apostrophe in 8-bit texts

// Code units of a language text: bytes, or UTF-16 LE units after the byte-order mark.
class UnitReader {
public:
    explicit UnitReader(const dbTable& table)
        : base(table.languageText), size(table.languageTextSize), step((table.flags & kDbLanguageUtf16) ? 2 : 1) {}

    bool Has(uint32_t pos) const { return pos + step <= size; }
    uint16_t At(uint32_t pos) const {
        if (!Has(pos)) {
            return 0;
        }
        return step == 2 ? static_cast<uint16_t>(base[pos] | base[pos + 1] << 8) : base[pos];
    }
    bool IsUtf16() const { return step == 2; }
    // "\n" and "/n" stand for a line break.
    bool IsBreak(uint32_t pos) const {
        const uint16_t unit = At(pos);
        return (unit == '\\' || unit == '/') && Has(pos + step) && At(pos + step) == 'n';
    }
    // Moves to the next unit equal to one of two values (or to the end).
    uint32_t SkipTo(uint32_t pos, uint16_t a, uint16_t b) const {
        while (Has(pos) && At(pos) != a && At(pos) != b) {
            pos += step;
        }
        return pos;
    }

    const uint8_t* base;
    uint32_t size;
    uint32_t step;
};

// Reads the first line's name and finds where the entries start; false when the name differs or a
// brace stands in the lines skipped.
bool FindEntries(dbTable& table, const UnitReader& text, uint32_t start) {
    uint32_t pos = text.SkipTo(start, '/', '/');
    pos = text.SkipTo(pos, ' ', ' ');
    if (text.Has(pos)) {
        pos += text.step;
    }
    char name[kDbNameSize];
    size_t length = 0;
    while (text.Has(pos) && text.At(pos) != '.' && text.At(pos) != '\n' && length + 1 < sizeof name) {
        name[length++] = static_cast<char>(text.At(pos));
        pos += text.step;
    }
    name[length] = '\0';
    pos = text.SkipTo(pos, ' ', '\n');
    if (text.Has(pos)) {
        pos += text.step;
    }
    if (strcasecmp(name, table.name) != 0) {
        DB_LOG(kScanFunction, "%s: the language text names \"%s\"\n", table.name, name);
        return false;
    }
    pos = text.SkipTo(pos, '\n', '\n');
    if (text.Has(pos)) {
        pos += text.step;
    }
    for (uint32_t p = start; p < pos && text.Has(p); p += text.step) {
        if (text.At(p) == '{') {
            DB_LOG(kScanFunction, "%s: a brace in the language text's first lines\n", table.name);
            return false;
        }
    }
    table.textStart = pos;
    return true;
}

// The id after "}" and one separator: the digits that follow, modulo 2^64 (none gives 0).
uint64_t ReadId(const UnitReader& text, uint32_t& pos) {
    pos += 2 * text.step;
    uint64_t id = 0;
    while (text.Has(pos) && text.At(pos) >= '0' && text.At(pos) <= '9') {
        id = id * 10 + (text.At(pos) - '0');
        pos += text.step;
    }
    return id;
}

// Writes the entries' texts: escapes rewritten, 8-bit bytes as they are, UTF-16 as UTF-8.
class TextWriter {
public:
    TextWriter(char* buffer, uint32_t size) : buffer(buffer), size(size) {}

    bool Put(const UnitReader& text, uint16_t unit) {
        if (!text.IsUtf16()) {
            return PutByte(static_cast<char>(unit == kRightQuote ? '\'' : unit));
        }
        const int room = static_cast<int>(size - used);
        if (qvStringUtf8Size(unit) > room) {
            return false;
        }
        used += static_cast<uint32_t>(qvStringUtf16ToUtf8(room, &unit, buffer + used, 1));
        return true;
    }
    bool PutByte(char byte) {
        if (used >= size) {
            return false;
        }
        buffer[used++] = byte;
        return true;
    }
    uint32_t Used() const { return used; }

private:
    char* buffer;
    uint32_t size;
    uint32_t used = 0;
};

}  // namespace

bool dbStringList::Release() {
    const bool had = buffer != nullptr;
    qvMemFree(buffer);
    qvMemFree(entries);
    buffer = nullptr;
    entries = nullptr;
    count = 0;
    bufferSize = 0;
    return had;
}

bool dbScanTexts(dbTable& table) {
    table.textCount = 0;
    table.flags &= ~kDbLanguageUtf16;
    if (!table.languageText || table.languageTextSize == 0) {
        DB_LOG(kScanFunction, "%s: no language text\n", table.name);
        return false;
    }
    uint32_t start = 0;
    if (table.languageTextSize >= 2 && table.languageText[0] == kByteOrderMark[0] &&
        table.languageText[1] == kByteOrderMark[1]) {
        table.flags |= kDbLanguageUtf16;
        start = 2;
    }
    const UnitReader text(table);
    if (!FindEntries(table, text, start)) {
        return false;
    }
    uint64_t bytes = 0;
    int32_t count = 0;
    bool inside = false;
    for (uint32_t pos = table.textStart; text.Has(pos); pos += text.step) {
        const uint16_t unit = text.At(pos);
        if (!inside) {
            inside = unit == '{';
        } else if (unit == '}') {
            ++count;
            ++bytes;
            inside = false;
        } else if (text.IsBreak(pos)) {
            bytes += 2;
            pos += text.step;
        } else {
            bytes += text.IsUtf16() ? static_cast<uint64_t>(qvStringUtf8Size(unit)) : 1u;
        }
    }
    if (bytes > INT32_MAX) {
        DB_LOG(kScanFunction, "%s: the texts need too much room\n", table.name);
        return false;
    }
    table.textCount = count;
    table.languageSize = static_cast<int32_t>(bytes);
    return true;
}

bool dbParseTexts(qvMemHeap& heap, dbTable& table, dbStringList& list) {
    list.Release();
    snprintf(list.name, sizeof list.name, "%s", table.name);
    if (table.categoryCount == 0) {
        return true;
    }
    if (!table.languageText || table.textCount <= 0) {
        DB_LOG(kTextsFunction, "%s: no language text entries\n", table.name);
        return false;
    }
    const uint32_t size = static_cast<uint32_t>(table.languageSize);
    list.buffer = static_cast<char*>(heap.Alloc(size ? size : 1, 0));
    list.entries = static_cast<dbStringEntry*>(heap.Alloc(sizeof(dbStringEntry) * static_cast<size_t>(table.textCount), 0));
    if (!list.buffer || !list.entries) {
        DB_LOG(kTextsFunction, "%s: no memory for %d texts of %u bytes\n", table.name, table.textCount, size);
        list.Release();
        return false;
    }
    list.bufferSize = size;
    const UnitReader text(table);
    TextWriter writer(list.buffer, size);
    bool inside = false;
    uint32_t textOffset = 0;
    for (uint32_t pos = table.textStart; text.Has(pos) && list.count < table.textCount; pos += text.step) {
        const uint16_t unit = text.At(pos);
        bool written = true;
        if (!inside) {
            inside = unit == '{';
            textOffset = writer.Used();
        } else if (unit == '}') {
            written = writer.PutByte('\0');
            list.entries[list.count].id = ReadId(text, pos);
            list.entries[list.count].offset = textOffset;
            ++list.count;
            inside = false;
            pos -= text.step;  // the loop steps onto the character after the id
        } else if (text.IsBreak(pos)) {
            written = writer.PutByte(' ') && writer.PutByte('\n');
            pos += text.step;
        } else {
            written = writer.Put(text, unit);
        }
        if (!written) {
            DB_LOG(kTextsFunction, "%s: the texts do not fit the %u bytes counted\n", table.name, size);
            list.Release();
            return false;
        }
    }
    return true;
}

const char* dbFindText(const dbStringList& list, uint64_t id) {
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.entries[i].id == id) {
            return list.TextAt(i);
        }
    }
    return nullptr;
}

/*
 * Reads a table text in two passes, both walking a cursor that stops at the text's end. The header
 * pass fills the descriptor with the counts, the field letters, the referenced tables' ids and the
 * offset where the rows begin. The row pass returns to that offset and lets the letters decide how
 * a value is read and how many bytes it takes. The table text is used in place, so it must outlive
 * both passes. The string list has to be filled before the rows are read, because h and u ids are
 * swapped for text addresses on the way.
 */
#include "data/dbTable.h"

#include <climits>
#include <strings.h>

#include "data/dbTableLocal.h"
#include "frame/GGameLibrary.h"
#include "qvMemMaster/qvMemHeap.h"

// An address is written over the id it replaces, in the same field, so both must have the same
// size.
static_assert(sizeof(void*) == 8, "references are stored in 8-byte fields");

namespace {

constexpr const char* kHeaderFunction = "dbParseHeader";
constexpr const char* kParseFunction = "dbParse";

// ---- header ----

// A header number (%d, %I64d): blanks, an optional sign, at least one digit, no overflow.
bool ReadHeaderNumber(dbCursor& c, int64_t minimum, int64_t maximum, int64_t& out) {
    c.SkipBlanks();
    bool negative = false;
    if (c.Peek() == '-' || c.Peek() == '+') {
        negative = c.Peek() == '-';
        ++c.p;
    }
    if (c.Peek() < '0' || c.Peek() > '9') {
        return false;
    }
    uint64_t magnitude = 0;
    while (c.Peek() >= '0' && c.Peek() <= '9') {
        const uint64_t digit = static_cast<uint64_t>(*c.p++ - '0');
        // Tested before multiplying, since the unsigned product would wrap unnoticed. With
        // 1844674407370955161 read so far, a next digit 5 still gives UINT64_MAX, while 6 is
        // refused.
        if (magnitude > (UINT64_MAX - digit) / 10) {
            return false;
        }
        magnitude = magnitude * 10 + digit;
    }
    // The negative side reaches one further: 2^63 is accepted after a minus sign and refused
    // without one.
    if (magnitude > (negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX})) {
        return false;
    }
    // Negated as unsigned, because 2^63 has no positive int64_t that could be negated.
    const int64_t value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    if (value < minimum || value > maximum) {
        return false;
    }
    out = value;
    return true;
}

bool ReadInt32(dbCursor& c, int32_t& out) {
    int64_t value = 0;
    if (!ReadHeaderNumber(c, INT32_MIN, INT32_MAX, value)) {
        return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

// Characters up to `stop` on the current line (at least one, at most size - 1).
bool ReadUntil(dbCursor& c, char stop, char* out, size_t size) {
    // The cursor is not put back on failure; callers go on with NextLine. With a 64-byte buffer a
    // name of 63 characters fits and one of 64 is refused.
    const char* start = c.p;
    while (!c.AtLineEnd() && *c.p != stop) {
        ++c.p;
    }
    const size_t length = static_cast<size_t>(c.p - start);
    if (c.Peek() != stop || length == 0 || length >= size) {
        return false;
    }
    memcpy(out, start, length);
    out[length] = '\0';
    ++c.p;
    return true;
}

// "// <literal>" and a number on one line.
bool ReadCommentNumber(dbCursor& c, const char* literal, int32_t& out) {
    // A line without "//" is left where it is. Past this test the cursor moves to the next line
    // whether the number was good or not, and text after the number is skipped.
    if (!c.Expect("//")) {
        return false;
    }
    c.SkipBlanks();
    const bool read = c.Expect(literal) && ReadInt32(c, out);
    c.NextLine();
    return read;
}

// "// NAME.db", the name and the extension compared without regard to case.
bool ReadTitle(dbCursor& c, const char* tableName) {
    char name[kDbNameSize];
    if (!c.Expect("//")) {
        return false;
    }
    c.SkipBlanks();
    const bool read =
        ReadUntil(c, '.', name, sizeof name) && c.ExpectNoCase("db") && strcasecmp(name, tableName) == 0;
    c.NextLine();
    return read;
}

// "{NAME} ID": the table's own id.
bool ReadTableLine(dbCursor& c, dbTable& table) {
    char name[kDbNameSize];
    int64_t id = 0;
    const bool read = c.Expect("{") && ReadUntil(c, '}', name, sizeof name) &&
                      strcasecmp(name, table.name) == 0 && ReadHeaderNumber(c, INT64_MIN, INT64_MAX, id);
    c.NextLine();
    // On a bad line this stores 0. A negative id keeps its bits in the unsigned field: -1 becomes
    // 2^64 - 1.
    table.tableId = static_cast<uint64_t>(id);
    return read;
}

// "{FIELD} T", and for `r` and `l` the referenced table's id as the third blank-separated token.
bool ReadFieldLine(dbCursor& c, dbTable& table, int32_t field, int32_t& references) {
    const char* lineStart = c.p;
    // The name is read only to get past it; it must have 1 to 255 characters.
    char fieldName[kDbNameSize * 4];
    bool read = c.Expect("{") && ReadUntil(c, '}', fieldName, sizeof fieldName);
    c.SkipBlanks();
    read = read && !c.AtLineEnd();
    const char type = read ? *c.p : '\0';
    // The letter is not checked here: an unknown one is kept and later counts as a field of width
    // 0.
    table.fieldTypes[field] = type;
    if (read && (type == 'r' || type == 'l')) {
        if (references >= kDbMaxReferences) {
            DB_LOG(kHeaderFunction, "%s: more than kDbMaxReferences=%d reference fields\n", table.name, kDbMaxReferences);
            read = false;
        } else {
            // Counts tokens again from the line's start: in "{Car} r 77002" the first round passes
            // "{Car}", the second passes "r", and the cursor lands on 77002. The name of a
            // reference field must therefore hold no space.
            dbCursor token{lineStart, c.end};
            for (int blanks = 0; blanks < 2 && read; ++blanks) {
                while (!token.AtLineEnd() && *token.p != ' ') {
                    ++token.p;
                }
                read = token.Peek() == ' ';
                token.SkipBlanks();
            }
            int64_t id = 0;
            read = read && ReadHeaderNumber(token, INT64_MIN, INT64_MAX, id);
            // The n-th r or l field gets the n-th id. dbFillExternals counts in the same order, so
            // both letters must share this one counter.
            table.referenceTableIds[references++] = static_cast<uint64_t>(id);
        }
    }
    c.NextLine();
    return read;
}

// The lines have a fixed order: title, version, categories, fields, table, one line per field,
// items. Each step leaves the cursor on the line after its own, so a new header line has to be
// read at its exact place.
bool ReadHeaderLines(dbCursor& c, dbTable& table) {
    if (!ReadTitle(c, table.name)) {
        DB_LOG(kHeaderFunction, "%s: the first line does not name the table\n", table.name);
        return false;
    }
    bool read = c.Expect("//");
    c.SkipBlanks();
    read = read && c.Expect("Version:") && ReadInt32(c, table.version[0]) && c.Expect(",") &&
           ReadInt32(c, table.version[1]);
    c.NextLine();
    if (!read || !ReadCommentNumber(c, "Categories:", table.categoryCount)) {
        DB_LOG(kHeaderFunction, "%s: bad version or categories line\n", table.name);
        return false;
    }
    if (!dbScanTexts(table)) {
        return false;
    }
    if (!ReadCommentNumber(c, "Fields:", table.fieldCount) || table.fieldCount < 0 || table.fieldCount > kDbMaxFields) {
        DB_LOG(kHeaderFunction, "%s: bad field count (kDbMaxFields=%d)\n", table.name, kDbMaxFields);
        return false;
    }
    if (!ReadTableLine(c, table)) {
        DB_LOG(kHeaderFunction, "%s: bad table line\n", table.name);
        return false;
    }
    // Clears what an earlier use of the descriptor may have left, so unused slots read as 0.
    memset(table.fieldTypes, 0, sizeof table.fieldTypes);
    memset(table.referenceTableIds, 0, sizeof table.referenceTableIds);
    int32_t references = 0;
    for (int32_t field = 0; field < table.fieldCount; ++field) {
        if (!ReadFieldLine(c, table, field, references)) {
            DB_LOG(kHeaderFunction, "%s: bad line for field %d\n", table.name, field + 1);
            return false;
        }
    }
    // Taken before the items line is read, so the offset points at that line and not at the first
    // row. dbParse relies on this, as it skips a line before each row.
    table.rowTextStart = static_cast<uint32_t>(c.p - table.tableText);
    // Every row is a line of its own: a count above the lines left cannot be right.
    if (!ReadCommentNumber(c, "items:", table.itemCount) || table.itemCount < 0 || table.itemCount > kDbMaxItems ||
        table.itemCount > c.end - c.p + 1) {
        DB_LOG(kHeaderFunction, "%s: bad item count (kDbMaxItems=%d)\n", table.name, kDbMaxItems);
        return false;
    }
    return true;
}

// ---- rows ----

// The value text at the cursor, up to its ";" on the same line.
bool ValueSpan(const dbCursor& c, const char*& stop) {
    // A line feed ends the search, so a value cannot borrow the separator of the next row.
    stop = c.p;
    while (stop < c.end && *stop != ';' && *stop != '\n') {
        ++stop;
    }
    return stop < c.end && *stop == ';';
}

bool IsDigits(const char* from, const char* to) {
    if (from == to) {
        return false;
    }
    for (; from < to; ++from) {
        if (*from < '0' || *from > '9') {
            return false;
        }
    }
    return true;
}

// Decimal digits modulo 2^64, after an optional sign that the caller reads or skips.
uint64_t Accumulate(const char* from, const char* to) {
    // Digits are not checked here; both callers run IsDigits first.
    uint64_t value = 0;
    for (; from < to; ++from) {
        value = value * 10 + static_cast<uint64_t>(*from - '0');
    }
    return value;
}

bool ReadInteger(const char*& from, const char* stop, int32_t& out) {
    bool negative = false;
    if (from < stop && (*from == '-' || *from == '+')) {
        negative = *from++ == '-';
    }
    if (!IsDigits(from, stop)) {
        return false;
    }
    // There is no range check: the low 32 bits are kept, so 4294967295 reads as -1 and 4294967297
    // as 1.
    const uint32_t magnitude = static_cast<uint32_t>(Accumulate(from, stop));
    out = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
    return true;
}

bool ReadUnsigned64(const char* from, const char* stop, uint64_t& out) {
    if (from < stop && (*from == '-' || *from == '+')) {
        ++from;  // a sign is read and ignored
    }
    if (!IsDigits(from, stop)) {
        return false;
    }
    out = Accumulate(from, stop);
    return true;
}

// Sign, integer digits, "." or ",", fraction digits; summed in single precision, no exponent.
bool ReadFloat(const char* from, const char* stop, float& out) {
    float sign = 1.0f;
    if (from < stop && (*from == '-' || *from == '+')) {
        sign = *from++ == '-' ? -1.0f : 1.0f;
    }
    const char* integerEnd = from;
    while (integerEnd < stop && *integerEnd >= '0' && *integerEnd <= '9') {
        ++integerEnd;
    }
    const char* fraction = integerEnd;
    if (fraction < stop && (*fraction == '.' || *fraction == ',')) {
        ++fraction;
    } else if (fraction != stop) {
        return false;
    }
    // Refuses a value without any digit, such as "-" or ".", but takes "5." and ".5".
    if ((integerEnd == from && fraction == stop) || (fraction < stop && !IsDigits(fraction, stop))) {
        return false;
    }
    float integer = 0.0f;
    float scale = 1.0f;
    // Integer digits are added from the units upward, fraction digits from the left: "12,5" gives
    // 2 + 10 = 12, then 5 * 0.1 = 0.5, in total 12.5. Rounding depends on this order, so another
    // one may change the last bits of a value.
    for (const char* d = integerEnd; d > from; --d) {
        integer += static_cast<float>(d[-1] - '0') * scale;
        scale *= 10.0f;
    }
    float part = 0.0f;
    scale = 0.1f;
    for (const char* d = fraction; d < stop; ++d) {
        part += static_cast<float>(*d - '0') * scale;
        scale *= 0.1f;
    }
    out = (part + integer) * sign;
    return true;
}

// Decodes values by type letter for one dbParse call. It holds only references, so the table and
// the list must outlive it.
class RowReader {
public:
    RowReader(dbTable& table, const dbStringList& list) : table(table), list(list) {}

    // One value at the cursor into the row; the cursor ends past its ";".
    bool ReadField(char type, dbCursor& c, uint8_t* out, int32_t field, int32_t row) {
        // A field of width 0 must have no value in the row line, not even a lone ";", or the
        // following fields would read the wrong values.
        const int32_t width = dbFieldWidth(type);
        if (width == 0) {
            return true;  // takes no room and reads nothing
        }
        const char* stop = nullptr;
        if (!ValueSpan(c, stop)) {
            return Fail(field, row, "a value without its ';'");
        }
        const char* from = c.p;
        c.p = stop + 1;
        switch (type) {
        case 'c':
            *out = static_cast<uint8_t>(*from);  // an empty value reads its ';'
            return true;
        case 'b':
        case 'd':
        case 'i':
        case 't': {
            int32_t value = 0;
            if (!ReadInteger(from, stop, value)) {
                return Fail(field, row, "not a whole number");
            }
            // Copied as bytes because rows are packed: behind a single c field this value starts
            // at an odd offset.
            memcpy(out, &value, sizeof value);
            return true;
        }
        case 'f':
        case 'p': {
            float value = 0.0f;
            if (!ReadFloat(from, stop, value)) {
                return Fail(field, row, "not a number");
            }
            memcpy(out, &value, sizeof value);
            return true;
        }
        case 's': {
            const size_t length = static_cast<size_t>(stop - from);
            if (length == 0 || length >= static_cast<size_t>(kDbStringFieldSize)) {
                return Fail(field, row, "a text of 1 to 23 characters expected");
            }
            memcpy(out, from, length);
            out[length] = 0;
            return true;
        }
        default:
            // The 8-byte letters h, u, x, l and r arrive here. A letter added to dbFieldWidth
            // without its own case above would also be read as a 64-bit number and fill 8 bytes.
            break;
        }
        uint64_t value = 0;
        if (!ReadUnsigned64(from, stop, value)) {
            return Fail(field, row, "not a whole number");
        }
        memcpy(out, &value, sizeof value);
        // The id gives way to the address of its text, so the texts must stay in place as long as
        // the rows are used. An x value remains a number, while r and l keep theirs until
        // dbFillExternals.
        if (type == 'h' || type == 'u') {
            const char* text = dbFindText(list, value);
            if (!text) {
                DB_LOG(kParseFunction, "\n\t-->PARSING Error:Ref %llu not found in List \"%s\"\n",
                       static_cast<unsigned long long>(value), list.name);
                return false;
            }
            dbWriteRef(out, 0, text);
        }
        return true;
    }

private:
    bool Fail(int32_t field, int32_t row, const char* why) {
        DB_LOG(kParseFunction, "%s: row %d field %d: %s\n", table.name, row + 1, field + 1, why);
        return false;
    }

    dbTable& table;
    const dbStringList& list;
};

}  // namespace

qvLibrary& dbGetLibrary() {
    // Follows the game's channel unless someone (a test) gave it another.
    static qvPlainLibrary library("GameDB", 1, 0, 0, __DATE__, __TIME__);
    static qvLogChannel* followed = nullptr;
    // If the game's channel changes from A to B, the library still holds A, which equals followed,
    // so B is taken over on the next call. A channel set from outside differs from followed and
    // stays until it is reset to null.
    if (library.logChannel == nullptr || library.logChannel == followed) {
        library.logChannel = g_gameLibrary.logChannel;
        followed = library.logChannel;
    }
    return library;
}

// Parsing, row width and linking all step through a row with these widths, so each must equal the
// bytes ReadField fills for that letter.
int32_t dbFieldWidth(char type) {
    switch (type) {
    case 'c':
        return 1;
    case 'b':
    case 'd':
    case 'f':
    case 'i':
    case 'p':
    case 't':
        return 4;
    case 'h':
    case 'u':
    case 'x':
    case 'l':
    case 'r':
        return 8;
    case 's':
        return kDbStringFieldSize;
    default:
        return 0;
    }
}

// There is no padding: fields x, h and r give 8 + 8 + 8 = 24 bytes.
int32_t dbRowWidth(const dbTable& table) {
    int32_t width = 0;
    for (int32_t i = 0; i < table.fieldCount && i < kDbMaxFields; ++i) {
        width += dbFieldWidth(table.fieldTypes[i]);
    }
    return width;
}

bool dbOpenTable(dbTable& table, const char* tableName, const char* folder, const char* tableText,
                 uint32_t tableTextSize, const uint8_t* languageText, uint32_t languageSize) {
    // Longer names are cut to 63 characters, and the cut name is what the title line must match. A
    // null name becomes empty, which no title matches.
    snprintf(table.name, sizeof table.name, "%s", tableName ? tableName : "");
    snprintf(table.folder, sizeof table.folder, "%s", folder ? folder : "");
    table.tableText = tableText;
    table.tableTextSize = tableText ? tableTextSize : 0;
    table.languageText = languageText;
    table.languageTextSize = languageText ? languageSize : 0;
    table.languageSize = languageText && languageSize <= INT32_MAX ? static_cast<int32_t>(languageSize) : 0;
    return dbParseHeader(table);
}

// Zeroes the counts first and again on failure, so a refused table never shows rows or fields from
// a header read halfway.
bool dbParseHeader(dbTable& table) {
    table.itemCount = 0;
    table.fieldCount = 0;
    table.textCount = 0;
    dbCursor c{table.tableText, table.tableText + table.tableTextSize};
    if (!table.tableText || !ReadHeaderLines(c, table)) {
        table.itemCount = 0;
        table.fieldCount = 0;
        table.tableText = nullptr;
        table.languageText = nullptr;
        return false;
    }
    return true;
}

bool dbParse(dbTable& table, uint8_t* rows, int32_t rowSize, const dbStringList& list) {
    // Succeeds without touching rows, which may then be null. A table whose header was refused
    // also has no items, so the result of dbOpenTable must be checked on its own.
    if (table.itemCount == 0) {
        return true;
    }
    if (!table.tableText || !rows) {
        DB_LOG(kParseFunction, "%s: no text or no rows to parse\n", table.name);
        return false;
    }
    const int32_t width = dbRowWidth(table);
    // Rows may be wider than their fields; the spare bytes at the end stay zero.
    if (width > rowSize) {
        DB_LOG(kParseFunction, "%s: fields take %d bytes, rows have %d\n", table.name, width, rowSize);
        return false;
    }
    // Multiplied as size_t because kDbMaxItems rows of 2048 bytes already make 2^31, one more than
    // int32_t holds.
    memset(rows, 0, static_cast<size_t>(table.itemCount) * static_cast<size_t>(rowSize));
    RowReader reader(table, list);
    dbCursor c{table.tableText + table.rowTextStart, table.tableText + table.tableTextSize};
    for (int32_t row = 0; row < table.itemCount; ++row) {
        // The first call passes the items line, later ones whatever follows the last value of the
        // row before.
        c.NextLine();
        if (c.AtEnd()) {
            DB_LOG(kParseFunction, "%s: %d rows declared, the text ends at row %d\n", table.name, table.itemCount, row + 1);
            return false;
        }
        uint8_t* out = rows + static_cast<size_t>(row) * static_cast<size_t>(rowSize);
        for (int32_t field = 0; field < table.fieldCount; ++field) {
            const char type = table.fieldTypes[field];
            // Parsing ends at the first bad value; rows read before it stay filled, so the array
            // must not be used after a false.
            if (!reader.ReadField(type, c, out, field, row)) {
                return false;
            }
            out += dbFieldWidth(type);
        }
    }
    return true;
}

#pragma once
// Database tables. Each table comes as two texts: the table text declares the fields and holds the
// rows as lines of values ended by ";", and the language text holds every displayable text of the
// table with its 64-bit id. A parsed table is a packed binary row array plus a text list; linking
// turns the reference fields between tables into direct references.
//
// Table text (lines end with a line feed, a carriage return before it is ignored):
//   // MRV_Brands.db
//   // Version: 1,0
//   // Categories: 1
//   // Fields: 3
//   {MRV_Brands} 77001
//   {Id} x
//   {Name} h
//   {Car} r 77002          <- references name the referenced table's id
//   // items: 2
//   1;5001;10;
// Language text (8-bit, or UTF-16 LE after the mark FF FE): a first line naming the table
// ("// MRV_Brands.us"), then anywhere "{text}" followed by one separator character and the id.
//
// Row values by type letter (width in the row): b d i t: signed 32-bit (4); c: one character (1);
// f p: float (4); h u: a text of this table, referenced after parsing (8); l: a text id of another
// table, referenced after linking (8); r: the row key (first 8 bytes) of a row of another table,
// referenced after linking (8); x: unsigned 64-bit (8); s: 1 to 23 characters and a zero (24);
// any other letter takes no room and reads nothing. Every reference is stored as an 8-byte address.

#include <cstddef>
#include <cstdint>
#include <cstring>

class qvLibrary;
class qvMemHeap;

constexpr int32_t kDbTableCount = 18;
constexpr int32_t kDbNameSize = 64;          // table names: 63 characters and a zero
constexpr int32_t kDbFolderSize = 256;
constexpr int32_t kDbMaxFields = 256;        // the field-type area holds one letter per field
constexpr int32_t kDbMaxReferences = 23;     // reference fields per table; a 24th is refused
constexpr int32_t kDbReferenceSlots = 24;
constexpr int32_t kDbStringFieldSize = 24;   // an `s` value: 23 characters and its zero
constexpr int32_t kDbMaxItems = 1 << 20;     // rows of one table: far above any table of the game
constexpr uint32_t kDbLanguageUtf16 = 1u;    // descriptor flag: the language text is UTF-16 LE

// One table's descriptor: filled by the header, the text scan and the row parse.
struct dbTable {
    uint64_t referenceTableIds[kDbReferenceSlots] = {};
    char name[kDbNameSize] = {};
    char folder[kDbFolderSize] = {};
    char fieldTypes[kDbMaxFields] = {};
    const char* tableText = nullptr;  // cleared once the table is parsed
    uint32_t tableTextSize = 0;
    int32_t itemCount = 0;
    int32_t fieldCount = 0;
    const uint8_t* languageText = nullptr;  // cleared once the table is parsed
    int32_t categoryCount = 0;
    int32_t textCount = 0;
    int32_t languageSize = 0;  // the text's size in bytes; after the scan, the bytes the text buffer needs
    uint32_t languageTextSize = 0;
    uint32_t textStart = 0;    // where the scan and the parse of the entries start (after the header lines)
    uint64_t tableId = 0;
    int32_t version[2] = {};
    uint8_t* rows = nullptr;
    int32_t rowSize = 0;
    uint32_t flags = 0;
    uint32_t rowTextStart = 0;  // offset of the "// items:" line in the table text
};

struct dbStringEntry {
    uint64_t id = 0;
    uint32_t offset = 0;  // of the text in the list's buffer
};

// The texts of one table: zero-terminated texts (8-bit or UTF-8) in entry order.
struct dbStringList {
    char name[kDbNameSize] = {};
    dbStringEntry* entries = nullptr;
    int32_t count = 0;
    char* buffer = nullptr;
    uint32_t bufferSize = 0;

    const char* TextAt(int32_t index) const { return buffer + entries[index].offset; }
    // Frees the entries and the buffer; true when there was a buffer.
    bool Release();
};

// Width in the row of a type letter.
int32_t dbFieldWidth(char type);
// Sum of the widths of the declared fields.
int32_t dbRowWidth(const dbTable& table);

// Copies the name and the folder into the descriptor, takes both texts, and parses the header
// (which scans the language text). True when the header is valid.
bool dbOpenTable(dbTable& table, const char* tableName, const char* folder, const char* tableText,
                 uint32_t tableTextSize, const uint8_t* languageText, uint32_t languageSize);
// On failure both text references are cleared.
bool dbParseHeader(dbTable& table);
// First pass over the language text: the text count and the buffer size.
bool dbScanTexts(dbTable& table);
// Second pass: fills the text list from the text heap. True at once when the table has no categories.
bool dbParseTexts(qvMemHeap& heap, dbTable& table, dbStringList& list);
// Parses the rows into rows (itemCount x rowSize bytes). False at the first unreadable value, a text
// id missing from the table's own list, or fields wider than the row.
bool dbParse(dbTable& table, uint8_t* rows, int32_t rowSize, const dbStringList& list);
// Resolves the `r` and `l` fields of table `index`. True when every reference was resolved.
bool dbFillExternals(int32_t index, const dbStringList* lists, dbTable* tables, int32_t count);
// Index of the table with that id, or -1.
int32_t dbFindTableById(const dbTable* tables, int32_t count, uint64_t id);
// The text of an id in a list, or null.
const char* dbFindText(const dbStringList& list, uint64_t id);

// Field access in packed rows (no alignment).
inline uint64_t dbReadU64(const uint8_t* row, int32_t offset) {
    uint64_t v;
    memcpy(&v, row + offset, sizeof v);
    return v;
}
inline int32_t dbReadI32(const uint8_t* row, int32_t offset) {
    int32_t v;
    memcpy(&v, row + offset, sizeof v);
    return v;
}
inline uint32_t dbReadU32(const uint8_t* row, int32_t offset) {
    uint32_t v;
    memcpy(&v, row + offset, sizeof v);
    return v;
}
inline float dbReadF32(const uint8_t* row, int32_t offset) {
    float v;
    memcpy(&v, row + offset, sizeof v);
    return v;
}
template <class T>
inline T* dbReadRef(const uint8_t* row, int32_t offset) {
    T* v;
    memcpy(&v, row + offset, sizeof v);
    return v;
}
inline void dbWriteRef(uint8_t* row, int32_t offset, const void* reference) { memcpy(row + offset, &reference, sizeof reference); }

// "GameDB": the channel of every database message (the application's channel unless a test set one).
qvLibrary& dbGetLibrary();

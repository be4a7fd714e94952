// Database table texts: a table text and a language text joined by the part marker go through the
// header, the text scan, the text list and the row parse of the table the text names. What parses
// holds its texts inside the list's buffer and its rows' text references inside those texts.

#include <algorithm>
#include <cstring>
#include <string>

#include "FuzzHarness.h"
#include "bankwriter/BankWriter.h"
#include "data/GServiceDatabase.h"
#include "data/dbTable.h"
#include "dbwriter/DatabaseWriter.h"
#include "qvMemMaster/qvMemHeap.h"

namespace {

// The table a text names in its first "{...}", the first table otherwise.
int32_t TableOf(const FuzzBytes& text) {
    const auto open = std::find(text.begin(), text.end(), '{');
    const auto close = std::find(open, text.end(), '}');
    if (close == text.end()) {
        return 0;
    }
    const int32_t index = DatabaseTableIndex(std::string(open + 1, close));
    return index < 0 ? 0 : index;
}

bool InsideList(const dbStringList& list, const char* text) {
    return text >= list.buffer && text < list.buffer + list.bufferSize &&
           memchr(text, 0, static_cast<size_t>(list.buffer + list.bufferSize - text)) != nullptr;
}

void CheckList(const dbTable& table, const dbStringList& list) {
    FUZZ_CHECK(list.count >= 0 && (list.count == 0 || (list.entries && list.buffer)), "a list of %d texts", list.count);
    for (int32_t i = 0; i < list.count; ++i) {
        FUZZ_CHECK(list.entries[i].offset < list.bufferSize && InsideList(list, list.TextAt(i)),
                   "text %d of %s lies outside the list", i, table.name);
        FUZZ_CHECK(dbFindText(list, list.entries[i].id) != nullptr, "text %d of %s is not found by its id", i,
                   table.name);
    }
}

// Every text reference of every row points at a text of the list; every short text ends in its field.
void CheckRows(const dbTable& table, const uint8_t* rows, int32_t rowSize, const dbStringList& list) {
    for (int32_t r = 0; r < table.itemCount; ++r) {
        const uint8_t* row = rows + static_cast<size_t>(r) * static_cast<size_t>(rowSize);
        int32_t offset = 0;
        for (int32_t f = 0; f < table.fieldCount && f < kDbMaxFields; ++f) {
            const char type = table.fieldTypes[f];
            if (type == 'h' || type == 'u') {
                const char* text = dbReadRef<const char>(row, offset);
                FUZZ_CHECK(!text || InsideList(list, text), "row %d field %d of %s refers outside its texts", r, f,
                           table.name);
            } else if (type == 's') {
                FUZZ_CHECK(memchr(row + offset, 0, kDbStringFieldSize) != nullptr,
                           "row %d field %d of %s: a short text without its zero", r, f, table.name);
            }
            offset += dbFieldWidth(type);
        }
        FUZZ_CHECK(offset <= rowSize, "the fields of %s take %d bytes of a %d-byte row", table.name, offset, rowSize);
    }
}

}  // namespace

bool FuzzDbTable(const uint8_t* data, size_t size) {
    const std::vector<FuzzBytes> parts = FuzzSplit(data, size, 2);
    const FuzzBytes& text = parts[0];
    const FuzzBytes& language = parts[1];
    const GDatabaseTableInfo& info = kDatabaseTables[TableOf(text)];
    dbTable table;
    if (!dbOpenTable(table, info.name, "", reinterpret_cast<const char*>(text.data()), static_cast<uint32_t>(text.size()),
                     language.data(), static_cast<uint32_t>(language.size()))) {
        FUZZ_CHECK(!table.tableText && !table.languageText, "a refused header keeps its texts");
        return false;
    }
    FUZZ_CHECK(table.itemCount >= 0 && table.itemCount <= kDbMaxItems && table.fieldCount >= 0 &&
                   table.fieldCount <= kDbMaxFields,
               "%s: %d items of %d fields", info.name, table.itemCount, table.fieldCount);
    qvMemHeap heap;
    dbStringList list;
    if (!dbParseTexts(heap, table, list)) {
        list.Release();
        return false;
    }
    CheckList(table, list);
    // The rows take what the database service gives them: the row size of the table times its items.
    FuzzBytes rows(static_cast<size_t>(table.itemCount) * static_cast<size_t>(info.rowSize) + 1);
    const bool parsed = dbParse(table, rows.data(), info.rowSize, list);
    if (parsed) {
        CheckRows(table, rows.data(), info.rowSize, list);
        table.rows = rows.data();
        table.rowSize = info.rowSize;
        dbFillExternals(0, &list, &table, 1);  // references to other tables stay unresolved
    }
    list.Release();
    return parsed;
}

void SeedDbTable(FuzzSeeds& out) {
    // The sample tables with their English texts, in both stored forms of a language text.
    const std::string folder = MRV_SOURCE_DIR "/sample/database/";
    for (const char* name : {"MRV_Brands", "MRV_Menus", "MRV_CarColors", "MRV_Bots"}) {
        FuzzBytes text;
        FuzzBytes utf8;
        if (!ReadFileBytes(folder + name + ".db", text) || !ReadFileBytes(folder + "us/" + name + ".us", utf8)) {
            continue;
        }
        for (const bool utf16 : {false, true}) {
            ByteBuffer language;
            if (EncodeLanguageText(std::string(utf8.begin(), utf8.end()), utf16, language)) {
                out.push_back({std::string(name) + (utf16 ? "-utf16" : "") + ".txt", FuzzJoin({text, language})});
            }
        }
    }
}

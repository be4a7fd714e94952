// Enciphered database banks: a language bank and a table bank joined by the part marker are installed
// from the data folder by the database service. Every table it keeps answers its texts by id; the
// tables it keeps, enciphered again by the database writer, install again to the same rows and texts.

#include <cstring>
#include <string>
#include <vector>

#include "FuzzFileService.h"
#include "FuzzHarness.h"
#include "data/GServiceDatabase.h"
#include "data/dbTable.h"
#include "dbwriter/DatabaseWriter.h"
#include "qvFile/qvFile.h"

namespace {

constexpr const char* kLanguage = "us";

struct TableState {
    int32_t items = 0;
    std::vector<std::string> texts;  // id and text of each entry of the table's list
};

std::vector<TableState> Capture(const GServiceDatabase& db) {
    std::vector<TableState> out(kDbTableCount);
    for (int32_t t = 0; t < kDbTableCount; ++t) {
        out[t].items = db.GetItemCount(t);
        FUZZ_CHECK(out[t].items >= 0 && out[t].items <= kDbMaxItems, "table %d has %d items", t, out[t].items);
        const dbStringList* list = db.GetTextList(t);
        for (int32_t i = 0; list && out[t].items > 0 && i < list->count; ++i) {
            const char* text = db.GetTableString(t, list->entries[i].id);
            FUZZ_CHECK(text != nullptr, "text %d of table %d is not found by its id", i, t);
            out[t].texts.push_back(std::to_string(list->entries[i].id) + "=" + (text ? text : ""));
        }
    }
    return out;
}

std::vector<TableState> Install(GServiceDatabase& db, const FuzzBytes& languageBank, const FuzzBytes& tableBank) {
    FuzzInstallDataFiles({{std::string(kDbFolderName) + "/DB_" + kLanguage + ".bnk", languageBank},
                          {std::string(kDbFolderName) + "/DB.bnk", tableBank}});
    db.FreeTables();
    db.DB_db_BNK_Install(kLanguage);
    return Capture(db);
}

// The plain table texts of a table bank, by table, deciphered from a copy as the service does.
std::vector<std::string> PlainTexts(const FuzzBytes& tableBank) {
    std::vector<std::string> texts(kDbTableCount);
    FuzzBytes image = tableBank;
    qvBank bank;
    if (bank.Open(image.data(), static_cast<uint32_t>(image.size()), true) != QV_BANK_OK) {
        return texts;
    }
    qvBankEntry entry;
    entry.namesWanted = 0;
    for (uint32_t i = 0; i < bank.GetEntryCount(); ++i) {
        if (bank.GetEntry(static_cast<int32_t>(i), entry) != QV_BANK_OK || !entry.data) {
            continue;
        }
        uint8_t* bytes = const_cast<uint8_t*>(entry.data);
        uint32_t plain = 0;
        qvXteaDecipherChainedInPlace(kXteaTableKey, bytes, entry.size, &plain);
        for (int32_t t = 0; t < kDbTableCount; ++t) {
            if (entry.kind == kDbTableEntryKind && kDatabaseTables[t].bankType == entry.type) {
                texts[t].assign(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), plain));
            }
        }
    }
    return texts;
}

}  // namespace

bool FuzzDbBank(const uint8_t* data, size_t size) {
    static GServiceDatabase db;
    const std::vector<FuzzBytes> parts = FuzzSplit(data, size, 2);
    const std::vector<TableState> installed = Install(db, parts[0], parts[1]);

    // The kept tables, enciphered again, with the same language bank.
    const std::vector<std::string> plain = PlainTexts(parts[1]);
    DatabaseWriter writer;
    bool any = false;
    for (int32_t t = 0; t < kDbTableCount; ++t) {
        if (installed[t].items > 0 && !plain[t].empty()) {
            FUZZ_CHECK(writer.AddTable(kDatabaseTables[t].name, plain[t]), "the writer refused table %d", t);
            any = true;
        }
    }
    ByteBuffer again;
    if (!any || !writer.BuildTableBank(again)) {
        db.FreeTables();
        return false;
    }
    const std::vector<TableState> back = Install(db, parts[0], again);
    for (int32_t t = 0; t < kDbTableCount; ++t) {
        if (installed[t].items > 0 && !plain[t].empty()) {
            FUZZ_CHECK(back[t].items == installed[t].items && back[t].texts == installed[t].texts,
                       "table %d enciphered again installs otherwise (%d items, then %d)", t, installed[t].items,
                       back[t].items);
        }
    }
    db.FreeTables();
    return true;
}

void SeedDbBank(FuzzSeeds& out) {
    DatabaseWriter writer;
    if (!LoadDatabaseSources(MRV_SOURCE_DIR "/sample/database", writer, nullptr, nullptr)) {
        return;
    }
    ByteBuffer tables;
    ByteBuffer language;
    if (writer.BuildTableBank(tables) && writer.BuildLanguageBank(kLanguage, language)) {
        out.push_back({"sample.bin", FuzzJoin({language, tables})});
    }
    // One table alone.
    DatabaseWriter one;
    FuzzBytes text;
    FuzzBytes utf8;
    ByteBuffer encoded;
    if (ReadFileBytes(MRV_SOURCE_DIR "/sample/database/MRV_Brands.db", text) &&
        ReadFileBytes(MRV_SOURCE_DIR "/sample/database/us/MRV_Brands.us", utf8) &&
        one.AddTable("MRV_Brands", std::string(text.begin(), text.end())) &&
        EncodeLanguageText(std::string(utf8.begin(), utf8.end()), false, encoded) &&
        one.AddLanguageText(kLanguage, "MRV_Brands", encoded) && one.BuildTableBank(tables) &&
        one.BuildLanguageBank(kLanguage, language)) {
        out.push_back({"brands.bin", FuzzJoin({language, tables})});
    }
}

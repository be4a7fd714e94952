#pragma once
// Writers of the game database banks: "DB.bnk" holds every table text enciphered in the chained
// form under the table key (entry kind 6), "DB_<lang>.bnk" the language texts of one language
// (entry kind 7), 8-bit or UTF-16 LE; the entry type of both is the table's bank type.
// Shared by dbtool and the tests' fixtures.
//
// A source folder holds "<Table>.db" (table texts) and "<lang>/<Table>.<lang>" (language texts, in
// UTF-8; a text with any byte above 0x7F is stored in UTF-16 LE, any other as 8-bit text).

#include <map>
#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"

// The table index of a registered name (without regard to case), or -1.
int32_t DatabaseTableIndex(const std::string& name);

// 8-bit: the bytes as given; UTF-16: the mark FF FE, then the text in little-endian units.
bool EncodeLanguageText(const std::string& utf8, bool utf16, ByteBuffer& out, std::string* error = nullptr);
// The chained form under the table key: a random initial vector, then the text padded to whole blocks.
bool EncipherTableText(const std::string& text, ByteBuffer& out, std::string* error = nullptr);
// Runs the game's parser over one table and one of its language texts (no linking).
bool CheckTableText(const std::string& tableName, const std::string& text, const ByteBuffer& language,
                    std::string* error = nullptr);

class DatabaseWriter {
public:
    bool AddTable(const std::string& tableName, const std::string& text, std::string* error = nullptr);
    bool AddLanguageText(const std::string& language, const std::string& tableName, const ByteBuffer& text,
                         std::string* error = nullptr);
    // An entry as given (already enciphered or not), for banks of every shape.
    void AddRawTableEntry(const std::string& name, const ByteBuffer& data, uint16_t kind, uint16_t type);

    bool BuildTableBank(ByteBuffer& out, std::string* error = nullptr) const;
    bool BuildLanguageBank(const std::string& language, ByteBuffer& out, std::string* error = nullptr) const;
    std::vector<std::string> Languages() const;
    // "DB.bnk" and one "DB_<lang>.bnk" per language, into an existing folder.
    bool WriteFolder(const std::string& folder, std::string* error = nullptr) const;

private:
    BankWriter tableBank;
    std::map<std::string, BankWriter> languageBanks;
};

// Adds every table and language text of a source folder, each checked by the parser. The report
// gets one line per entry: bank, entry name and stored size, tab-separated.
bool LoadDatabaseSources(const std::string& folder, DatabaseWriter& writer, std::vector<std::string>* report,
                         std::string* error);

/*
 * Builds the database's banks from source texts: one bank of enciphered tables and one bank of
 * plain texts for each language. LoadDatabaseSources reads a folder and feeds a DatabaseWriter,
 * which gathers the entries in memory; WriteFolder then builds the banks and writes them out, so a
 * source that is refused leaves no bank behind if the caller stops there. Tables are added before
 * the languages, because each language text is checked by parsing it together with its table.
 * Functions that can fail answer false and put the reason in an optional error string.
 */
#include "dbwriter/DatabaseWriter.h"

#include <algorithm>
#include <filesystem>
#include <strings.h>

#include "data/GServiceDatabase.h"
#include "data/dbTable.h"
#include "qvFile/qvFile.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvString/qvString.h"
#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysLog.h"

namespace fs = std::filesystem;

namespace {

// The enciphered tables' first block is drawn from a fixed seed: the same sources give the same bytes.
constexpr uint32_t kTableCipherSeed = 1;

constexpr const char* kTableBankName = "DB.bnk";
// Serves both to pick the table texts in the source folder and to name their entries in the bank.
constexpr const char* kTableExtension = ".db";

// Always answers false, so a caller can report and leave in one return statement. A null error
// drops the reason.
bool Fail(std::string* error, const std::string& why) {
    if (error) {
        *error = why;
    }
    return false;
}

// Keeps the parser's messages while a table is checked, to report the first one.
class MessageCollector : public qvLogChannel {
public:
    // Puts itself in place of the parser's log channel and the destructor puts the old one back,
    // so collectors have to end in the reverse order of their making.
    MessageCollector() : library(dbGetLibrary()), previous(library.logChannel) { library.logChannel = this; }
    ~MessageCollector() override { library.logChannel = previous; }
    void Write(int, const char*, const char*, int, const char* text) override {
        // Later messages are dropped once one is held. A message made only of line breaks and tabs
        // may trim to nothing, and then the next one takes its place.
        if (first.empty()) {
            first = text;
            // Trims one character a turn, line breaks at both ends and tabs at the front: "\tbad
            // row\n" loses its end first, then its tab, and leaves "bad row".
            while (!first.empty() && (first.back() == '\n' || first.front() == '\n' || first.front() == '\t')) {
                first.erase(first.back() == '\n' ? first.size() - 1 : 0, 1);
            }
        }
    }
    std::string first;

private:
    qvLibrary& library;
    qvLogChannel* previous;
};

bool ReadText(const fs::path& path, std::string& out, std::string& why) {
    ByteBuffer bytes;
    if (!ReadFileBytes(path.string(), bytes, &why, kToolTextMax)) {
        return false;
    }
    // Copies by range, so zero bytes survive into the string and RefuseZeroByte can find them.
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// A text of the sources holds no zero byte: the parser reads texts up to their first zero, so the rest
// would vanish from the database without a word. Refused naming the file and the line.
bool RefuseZeroByte(const fs::path& path, const std::string& text, std::string* error) {
    const size_t zero = text.find('\0');
    if (zero == std::string::npos) {
        return true;
    }
    // Counts the line breaks before the zero byte and adds one: in "a\nb" followed by a zero, the
    // line is 2.
    const size_t line = static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(zero), '\n')) + 1;
    return Fail(error, path.string() + ":" + std::to_string(line) + ": the text holds a zero byte");
}

bool NeedsUtf16(const std::string& text) {
    // The cast matters where char is signed: bytes above 0x7F would be negative there and never
    // pass the test.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) > 0x7F; });
}

// A directory is listed in no particular order, so sorting keeps the result the same from run to
// run. A folder that cannot be opened gives an empty list, which the caller then reports as having
// no table text.
std::vector<fs::path> SortedEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code code;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, code)) {
        entries.push_back(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

// Ignores case and answers the index into kDatabaseTables, or -1 for an unknown name.
int32_t DatabaseTableIndex(const std::string& name) {
    for (int32_t i = 0; i < kDbTableCount; ++i) {
        if (strcasecmp(kDatabaseTables[i].name, name.c_str()) == 0) {
            return i;
        }
    }
    return -1;
}

// Without utf16 the bytes are stored as they are, with no mark. With it the text becomes the mark
// FF FE and then 16-bit units, low byte first, without a closing zero.
bool EncodeLanguageText(const std::string& utf8, bool utf16, ByteBuffer& out, std::string* error) {
    out.clear();
    if (!utf16) {
        out.assign(utf8.begin(), utf8.end());
        return true;
    }
    // The conversion works on zero-terminated strings and int lengths, so an inner zero would cut
    // the text and a huge one would not fit the counts.
    if (utf8.size() > INT32_MAX / 2 || utf8.find('\0') != std::string::npos) {
        return Fail(error, "the text holds a zero byte or is too long");
    }
    const int characters = qvStringUtf8Length(utf8.c_str());
    std::vector<uint16_t> units(static_cast<size_t>(characters) + 1);
    const int written = qvStringUtf8ToUtf16(static_cast<int>(units.size()), utf8.c_str(), units.data(), kStringWholeText);
    // The count includes the closing zero, so 5 characters must give 6. Any other number means a
    // character could not be converted whole.
    if (written != characters + 1) {
        return Fail(error, "a character outside the 16-bit range or a broken UTF-8 sequence");
    }
    out = {0xFF, 0xFE};
    // Leaves out the closing zero. A text of U+00E9 alone is stored as FF FE E9 00.
    for (int i = 0; i < characters; ++i) {
        out.push_back(static_cast<uint8_t>(units[i]));
        out.push_back(static_cast<uint8_t>(units[i] >> 8));
    }
    return true;
}

bool EncipherTableText(const std::string& text, ByteBuffer& out, std::string* error) {
    // Leaves room for two more cipher blocks, so the enciphered length still fits in 32 bits.
    if (text.size() > UINT32_MAX - 2 * kXteaBlockSize) {
        return Fail(error, "the table text is too long");
    }
    qvXteaContext context;
    context.SetKey(kXteaTableKey);
    if (!qvXteaEncipherChainedSeeded(context, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), kTableCipherSeed)) {
        return Fail(error, "no memory to encipher the table text");
    }
    // The result is copied out before the context's own buffer is freed on the next line.
    out.assign(context.data, context.data + context.GetLength());
    context.FreeData();
    return true;
}

// Parses the table with one language's text and throws the rows away; only success or the parser's
// first message is kept. The language bytes must be in their stored form, as EncodeLanguageText
// gives them.
bool CheckTableText(const std::string& tableName, const std::string& text, const ByteBuffer& language, std::string* error) {
    const int32_t index = DatabaseTableIndex(tableName);
    if (index < 0) {
        return Fail(error, tableName + ": not a table of the database");
    }
    if (text.size() > UINT32_MAX || language.size() > UINT32_MAX) {
        return Fail(error, tableName + ": too long");
    }
    // Has to exist before the table is opened, to catch messages from every step, and until the
    // error is put together below.
    MessageCollector messages;
    const GDatabaseTableInfo& info = kDatabaseTables[index];
    dbTable table;
    dbStringList list;
    qvMemHeap heap;
    // Texts are parsed only if the table opens, and rows only if both steps succeed, since each
    // step uses what the one before filled in.
    bool parsed = dbOpenTable(table, info.name, "", text.data(), static_cast<uint32_t>(text.size()), language.data(),
                              static_cast<uint32_t>(language.size())) &&
                  dbParseTexts(heap, table, list);
    // One row size for each item, plus a byte that keeps the buffer from being empty when the
    // table has no rows.
    std::vector<uint8_t> rows(static_cast<size_t>(table.itemCount) * static_cast<size_t>(info.rowSize) + 1);
    parsed = parsed && dbParse(table, rows.data(), info.rowSize, list);
    // Released before the result is looked at, so a failed parse frees the list too.
    list.Release();
    if (!parsed) {
        // Falls back to a general reason if the parser failed without a message.
        return Fail(error, tableName + ": " + (messages.first.empty() ? std::string("does not parse") : messages.first));
    }
    return true;
}

// Enciphers and stores the text without parsing it; CheckTableText is the separate step for that.
bool DatabaseWriter::AddTable(const std::string& tableName, const std::string& text, std::string* error) {
    const int32_t index = DatabaseTableIndex(tableName);
    if (index < 0) {
        return Fail(error, tableName + ": not a table of the database");
    }
    ByteBuffer enciphered;
    if (!EncipherTableText(text, enciphered, error)) {
        return false;
    }
    const GDatabaseTableInfo& info = kDatabaseTables[index];
    // The entry takes the spelling of the database's own table list, so a source name that differs
    // in case still gives the listed name.
    tableBank.Add(std::string(info.name) + kTableExtension, enciphered.data(), enciphered.size(), kDbTableEntryKind,
                  static_cast<uint16_t>(info.bankType));
    return true;
}

// Stores the bytes as given, so the caller encodes them first.
bool DatabaseWriter::AddLanguageText(const std::string& language, const std::string& tableName, const ByteBuffer& text,
                                     std::string* error) {
    const int32_t index = DatabaseTableIndex(tableName);
    if (index < 0) {
        return Fail(error, tableName + ": not a table of the database");
    }
    // The code becomes part of a file name and an entry name, so path separators and dots are
    // refused: "en.us" fails.
    if (language.empty() || language.find_first_of("/\\.") != std::string::npos) {
        return Fail(error, "\"" + language + "\" is not a language code");
    }
    const GDatabaseTableInfo& info = kDatabaseTables[index];
    // The first text of a language creates its bank. The checks come before this, so a refused
    // text never leaves an empty bank.
    languageBanks[language].Add(std::string(info.name) + "." + language, text.data(), text.size(), kDbLanguageEntryKind,
                                static_cast<uint16_t>(info.bankType));
    return true;
}

// No name check and no enciphering: bytes, kind and type go into the table bank exactly as passed.
void DatabaseWriter::AddRawTableEntry(const std::string& name, const ByteBuffer& data, uint16_t kind, uint16_t type) {
    tableBank.Add(name, data.data(), data.size(), kind, type);
}

bool DatabaseWriter::BuildTableBank(ByteBuffer& out, std::string* error) const { return tableBank.Build(out, error); }

// A language is known only once a text has been added for it; asking for any other is an error,
// not an empty bank.
bool DatabaseWriter::BuildLanguageBank(const std::string& language, ByteBuffer& out, std::string* error) const {
    const auto found = languageBanks.find(language);
    if (found == languageBanks.end()) {
        return Fail(error, "no text in the language \"" + language + "\"");
    }
    return found->second.Build(out, error);
}

std::vector<std::string> DatabaseWriter::Languages() const {
    std::vector<std::string> languages;
    for (const auto& bank : languageBanks) {
        languages.push_back(bank.first);
    }
    return languages;
}

// Writes the table bank first, then the languages, and stops at the first failure. Files written
// before that stay in the folder.
bool DatabaseWriter::WriteFolder(const std::string& folder, std::string* error) const {
    ByteBuffer image;
    if (!BuildTableBank(image, error)) {
        return false;
    }
    if (!WriteFileBytes(folder + "/" + kTableBankName, image)) {
        return Fail(error, folder + "/" + kTableBankName + ": cannot write");
    }
    for (const std::string& language : Languages()) {
        const std::string path = folder + "/DB_" + language + ".bnk";
        if (!BuildLanguageBank(language, image, error)) {
            return false;
        }
        if (!WriteFileBytes(path, image)) {
            return Fail(error, path + ": cannot write");
        }
    }
    return true;
}

// Needs at least one table and one language folder. On refusal the writer and the report may
// already hold earlier entries, so neither should be used then.
bool LoadDatabaseSources(const std::string& folder, DatabaseWriter& writer, std::vector<std::string>* report,
                         std::string* error) {
    // Keeps the tables in name order with one text a name. If "A.DB" and "A.db" both exist, the
    // second in sorted order, "A.db", replaces the first.
    std::map<std::string, std::string> tables;  // table name -> text
    std::vector<fs::path> languageFolders;
    for (const fs::path& path : SortedEntries(folder)) {
        // Every subfolder counts as a language, while files with other extensions are passed over
        // silently.
        if (fs::is_directory(path)) {
            languageFolders.push_back(path);
        } else if (strcasecmp(path.extension().c_str(), kTableExtension) == 0) {
            std::string text;
            std::string why;
            if (!ReadText(path, text, why)) {
                return Fail(error, path.string() + ": " + why);
            }
            if (!RefuseZeroByte(path, text, error)) {
                return false;
            }
            tables[path.stem().string()] = text;
        }
    }
    if (tables.empty()) {
        return Fail(error, folder + ": no table text (*.db)");
    }
    for (const auto& [name, text] : tables) {
        if (!writer.AddTable(name, text, error)) {
            return false;
        }
        if (report) {
            // Reports the size of the source text, not of the enciphered entry.
            report->push_back(std::string(kTableBankName) + "\t" + name + kTableExtension + "\t" + std::to_string(text.size()));
        }
    }
    for (const fs::path& languageFolder : languageFolders) {
        const std::string language = languageFolder.filename().string();
        // Each language must have a text for every table: folder "fr" needs "fr/NAME.fr" for each
        // NAME, and a missing one is refused. Other files in the folder are not looked at.
        for (const auto& [name, text] : tables) {
            const fs::path path = languageFolder / (name + "." + language);
            std::string utf8;
            ByteBuffer stored;
            std::string why;
            if (!ReadText(path, utf8, why)) {
                return Fail(error, path.string() + ": the language text of " + name + ": " + why);
            }
            if (!RefuseZeroByte(path, utf8, error)) {
                return false;
            }
            // The order matters: the check parses the encoded bytes, the same ones that go into
            // the bank, and nothing is added unless it passes.
            if (!EncodeLanguageText(utf8, NeedsUtf16(utf8), stored, error) || !CheckTableText(name, text, stored, error) ||
                !writer.AddLanguageText(language, name, stored, error)) {
                // Puts the file's path in front of the reason, since these three steps know only
                // the text or the table name.
                if (error) {
                    *error = path.string() + ": " + *error;
                }
                return false;
            }
            if (report) {
                // This size is of the stored form: "ab" with U+00E9 is 4 bytes of UTF-8 but 2 + 3
                // x 2 = 8 here.
                report->push_back("DB_" + language + ".bnk\t" + name + "." + language + "\t" + std::to_string(stored.size()));
            }
        }
    }
    // Tables are parsed only along with a language text, so without a language folder none of them
    // would have been checked.
    if (languageFolders.empty()) {
        return Fail(error, folder + ": no language folder");
    }
    return true;
}

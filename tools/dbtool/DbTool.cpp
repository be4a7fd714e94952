// dbtool build OUTDIR SRCDIR: makes "DB.bnk" and "DB_<lang>.bnk" from the table texts "<Table>.db" and
// the language texts "<lang>/<Table>.<lang>" of SRCDIR; prints one line per entry written: bank,
// entry and source size.
// dbtool dump BANK: prints the text of every entry, one line of text per output line: entry name,
// line number (from 1) and the line. Entries of kind 7 are language texts (UTF-16 ones printed in
// UTF-8); every other entry is deciphered as a table text.
// A bank with an entry of any other kind is not a database bank and is refused before anything is
// printed. On bad input one line names the file and the reason, and the exit code is non-zero (the
// bank reader's code where it has one).

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "qvFile/qvFile.h"
#include "toolinput/ToolInput.h"
#include "qvString/qvString.h"
#include "toolusage/ToolUsage.h"

namespace {

constexpr uint8_t kUtf16Mark[2] = {0xFF, 0xFE};

const ToolUsage kUsage = {
    "usage: dbtool build OUTDIR SRCDIR | dbtool dump BANK",
    "Builds the game database's banks (enciphered tables and language texts) from table texts, and prints "
    "them back."};

int Build(const char* outFolder, const char* sourceFolder) {
    DatabaseWriter writer;
    std::vector<std::string> report;
    std::string error;
    std::error_code code;
    std::filesystem::create_directories(outFolder, code);
    if (!LoadDatabaseSources(sourceFolder, writer, &report, &error) || !writer.WriteFolder(outFolder, &error)) {
        fprintf(stderr, "dbtool: %s\n", error.c_str());
        return kToolExitRefused;
    }
    for (const std::string& line : report) {
        printf("%s\n", line.c_str());
    }
    return 0;
}

// The entry as UTF-8 text: deciphered table texts, or language texts decoded from UTF-16.
std::string EntryText(const qvBankEntry& entry) {
    std::vector<uint8_t> data(entry.GetData(), entry.GetData() + entry.GetSize());
    if (entry.kind == kDbLanguageEntryKind) {
        if (data.size() < 2 || data[0] != kUtf16Mark[0] || data[1] != kUtf16Mark[1]) {
            return std::string(data.begin(), data.end());
        }
        std::vector<uint16_t> units((data.size() - 2) / 2 + 1, 0);
        for (size_t i = 0; i + 1 < units.size(); ++i) {
            units[i] = static_cast<uint16_t>(data[2 + 2 * i] | data[3 + 2 * i] << 8);
        }
        std::string text(units.size() * 3 + 1, '\0');
        qvStringUtf16ToUtf8(static_cast<int>(text.size()), units.data(), text.data(), kStringWholeText);
        text.resize(strlen(text.c_str()));
        return text;
    }
    uint32_t plain = 0;
    qvXteaDecipherChainedInPlace(kXteaTableKey, data.data(), static_cast<uint32_t>(data.size()), &plain);
    return std::string(reinterpret_cast<const char*>(data.data()), strnlen(reinterpret_cast<const char*>(data.data()), plain));
}

void PrintLines(const char* name, const std::string& text) {
    size_t start = 0;
    for (int line = 1; start < text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') {
            --stop;
        }
        printf("%s\t%d\t%.*s\n", name, line, static_cast<int>(stop - start), text.c_str() + start);
        start = end + 1;
    }
}

// Every entry readable and of a database kind; otherwise one line naming the file and the reason.
int CheckDatabaseBank(const char* path, const qvBank& bank) {
    qvBankEntry entry;
    for (uint32_t i = 0; i < bank.GetEntryCount(); ++i) {
        const int result = bank.GetEntry(static_cast<int32_t>(i), entry);
        char reason[160];
        if (result != QV_BANK_OK) {
            snprintf(reason, sizeof reason, "entry %u unreadable (bank code %d)", i, result);
            return ToolRefuse("dbtool", path, reason);
        }
        if (entry.kind != kDbTableEntryKind && entry.kind != kDbLanguageEntryKind) {
            snprintf(reason, sizeof reason,
                     "not a database bank: entry %u is of kind %d (tables are kind %d, language texts kind %d)", i,
                     static_cast<int>(entry.kind), kDbTableEntryKind, kDbLanguageEntryKind);
            return ToolRefuse("dbtool", path, reason);
        }
    }
    return 0;
}

int Dump(const char* path) {
    ByteBuffer image;
    std::string why;
    if (!ReadFileBytes(path, image, &why)) {
        fprintf(stderr, "dbtool: %s: %s\n", path, why.c_str());
        return 1;
    }
    qvBank bank;
    const int opened = bank.Open(image.data(), static_cast<uint32_t>(image.size()), true);
    if (opened != QV_BANK_OK) {
        char reason[64];
        snprintf(reason, sizeof reason, "not a readable bank (bank code %d)", opened);
        return ToolRefuse("dbtool", path, reason);
    }
    if (const int refused = CheckDatabaseBank(path, bank)) {
        return refused;
    }
    qvBankEntry entry;
    for (uint32_t i = 0; i < bank.GetEntryCount(); ++i) {
        bank.GetEntry(static_cast<int32_t>(i), entry);
        PrintLines(entry.GetName(), EntryText(entry));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (ToolAnswerHelp(argc, argv, kUsage)) {
        return kToolExitHelp;
    }
    ToolExitWhenMemoryRunsOut("dbtool");
    if (argc == 4 && strcmp(argv[1], "build") == 0) {
        return Build(argv[2], argv[3]);
    }
    if (argc == 3 && strcmp(argv[1], "dump") == 0) {
        return Dump(argv[2]);
    }
    return ToolUsageError(kUsage);
}

// bnk list FILE: one entry a line: index, kind, type, size and name (tab-separated; bytes of the name
// below 0x20 print as \xNN).
// bnk extract FILE DIR: writes every entry under DIR. A name's folders are split at "\" and "/"; empty,
// "." and ".." parts are dropped, so every file stays under DIR; an entry without a name is "entry<index>".
// bnk create OUT MANIFEST: builds a bank through the bank writer from manifest lines
// "<kind>\t<type>\t<name>\t<path>"; a relative path is taken from the manifest's folder.
// Wrong arguments exit 2. A bank the reader refuses prints one line naming the file, the reason and the
// reader's code, and exits 1, as every other failure does.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bankwriter/BankWriter.h"
#include "toolinput/ToolInput.h"
#include "qvFile/qvBank.h"
#include "toolusage/ToolUsage.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailed = 1;
constexpr int kManifestFields = 4;
constexpr unsigned long kMaxKindOrType = 0xFFFF;  // both are stored in 16 bits

const char* Describe(int code) {
    switch (code) {
    case QV_BANK_TRUNCATED:
        return "a chunk or an entry runs past the end of the file";
    case QV_BANK_BAD_CRC:
        return "a CRC does not match, or the file is not a bank";
    case QV_BANK_SWAPPED:
        return "a bank written for a big-endian machine";
    case QV_BANK_BAD_FORMAT:
        return "unknown format word";
    default:
        return "unreadable entry";
    }
}

// The bank file and its reader.
struct OpenedBank {
    ByteBuffer image;
    qvBank bank;
};

bool Open(const char* path, OpenedBank& opened) {
    std::string why;
    if (!ReadFileBytes(path, opened.image, &why)) {
        fprintf(stderr, "bnk: %s: %s\n", path, why.c_str());
        return false;
    }
    const int code = opened.bank.Open(opened.image.data(), static_cast<uint32_t>(opened.image.size()), true);
    if (code != QV_BANK_OK) {
        fprintf(stderr, "bnk: %s: %s (code %d)\n", path, Describe(code), code);
        return false;
    }
    return true;
}

// Every entry in index order; the first one the reader refuses ends the walk.
template <class Visit>
int ForEachEntry(const char* path, const OpenedBank& opened, Visit visit) {
    qvBankEntry entry;
    for (uint32_t i = 0; i < opened.bank.GetEntryCount(); ++i) {
        const int result = opened.bank.GetEntry(static_cast<int32_t>(i), entry);
        if (result != QV_BANK_OK) {
            fprintf(stderr, "bnk: %s: entry %u: %s (code %d)\n", path, i, Describe(result), result);
            return kExitFailed;
        }
        const int failed = visit(i, entry);
        if (failed != 0) {
            return failed;
        }
    }
    return 0;
}

std::string Printable(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02x", *p);
            out += escaped;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out;
}

int List(const char* path) {
    OpenedBank opened;
    if (!Open(path, opened)) {
        return kExitFailed;
    }
    return ForEachEntry(path, opened, [](uint32_t index, const qvBankEntry& entry) {
        printf("%u\t%d\t%d\t%u\t%s\n", index, entry.kind, entry.type, entry.GetSize(),
               Printable(entry.GetName()).c_str());
        return 0;
    });
}

// The entry's name as a path relative to the extraction folder: no root, no "..", no empty part.
fs::path SafeRelativePath(const char* name, uint32_t index) {
    fs::path relative;
    std::string part;
    for (const char* p = name;; ++p) {
        if (*p == '\\' || *p == '/' || *p == '\0') {
            if (!part.empty() && part != "." && part != "..") {
                relative /= part;
            }
            part.clear();
            if (*p == '\0') {
                break;
            }
        } else {
            part += *p;
        }
    }
    return relative.empty() ? fs::path("entry" + std::to_string(index)) : relative;
}

int Extract(const char* path, const char* folder) {
    OpenedBank opened;
    if (!Open(path, opened)) {
        return kExitFailed;
    }
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) {
        fprintf(stderr, "bnk: %s: cannot make the folder\n", folder);
        return kExitFailed;
    }
    std::set<fs::path> written;
    return ForEachEntry(path, opened, [&](uint32_t index, const qvBankEntry& entry) {
        const fs::path relative = SafeRelativePath(entry.GetName(), index);
        const fs::path target = fs::path(folder) / relative;
        if (!written.insert(relative).second) {
            fprintf(stderr, "bnk: %s: entry %u \"%s\" maps to %s, already written by another entry\n", path, index,
                    Printable(entry.GetName()).c_str(), target.c_str());
            return kExitFailed;
        }
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        const uint8_t* data = entry.GetData();
        const ByteBuffer bytes = data ? ByteBuffer(data, data + entry.GetSize()) : ByteBuffer{};
        if (error || !WriteFileBytes(target.string(), bytes)) {
            fprintf(stderr, "bnk: %s: cannot write the file\n", target.c_str());
            return kExitFailed;
        }
        return 0;
    });
}

// A decimal number of 0 to limit, digits only.
bool ParseNumber(const std::string& text, unsigned long limit, uint16_t& value) {
    if (text.empty()) {
        return false;
    }
    unsigned long number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<unsigned long>(c - '0');
        if (number > limit) {
            return false;
        }
    }
    value = static_cast<uint16_t>(number);
    return true;
}

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (int i = 0; i + 1 < kManifestFields; ++i) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string::npos) {
            break;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));  // the path keeps any further tab
    return fields;
}

// One manifest line into the writer; false (with the reason printed) when it cannot be.
bool AddManifestLine(BankWriter& writer, const char* manifest, int lineNumber, const std::string& line) {
    const std::vector<std::string> fields = SplitFields(line);
    uint16_t kind = 0;
    uint16_t type = 0;
    if (fields.size() != kManifestFields || !ParseNumber(fields[0], kMaxKindOrType, kind) ||
        !ParseNumber(fields[1], kMaxKindOrType, type) || fields[2].empty() || fields[3].empty()) {
        fprintf(stderr, "bnk: %s:%d: expected <kind>\\t<type>\\t<name>\\t<path> (kind and type 0 to %lu)\n", manifest,
                lineNumber, kMaxKindOrType);
        return false;
    }
    fs::path source = fields[3];
    if (source.is_relative()) {
        source = fs::path(manifest).parent_path() / source;
    }
    ByteBuffer data;
    std::string why;
    if (!ReadFileBytes(source.string(), data, &why)) {
        fprintf(stderr, "bnk: %s: %s (%s:%d)\n", source.c_str(), why.c_str(), manifest, lineNumber);
        return false;
    }
    writer.Add(fields[2], data.data(), data.size(), kind, type);
    return true;
}

int Create(const char* out, const char* manifest) {
    ByteBuffer text;
    std::string why;
    if (!ReadFileBytes(manifest, text, &why, kToolTextMax)) {
        fprintf(stderr, "bnk: %s: %s\n", manifest, why.c_str());
        return kExitFailed;
    }
    BankWriter writer;
    const std::string all(text.begin(), text.end());
    int lineNumber = 0;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\n', start);
        end = end == std::string::npos ? all.size() : end;
        std::string line = all.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && !AddManifestLine(writer, manifest, lineNumber, line)) {
            return kExitFailed;
        }
    }
    ByteBuffer image;
    std::string error;
    if (!writer.Build(image, &error)) {
        fprintf(stderr, "bnk: %s: %s\n", out, error.c_str());
        return kExitFailed;
    }
    if (!WriteFileBytes(out, image)) {
        fprintf(stderr, "bnk: %s: cannot write the file\n", out);
        return kExitFailed;
    }
    return 0;
}


const ToolUsage kUsage = {
    "usage: bnk list FILE | bnk extract FILE DIR | bnk create OUT MANIFEST",
    "Lists, extracts and builds banks, the archives that hold the game's data files."};
}  // namespace

int main(int argc, char** argv) {
    if (ToolAnswerHelp(argc, argv, kUsage)) {
        return kToolExitHelp;
    }
    ToolExitWhenMemoryRunsOut("bnk");
    if (argc == 3 && strcmp(argv[1], "list") == 0) {
        return List(argv[2]);
    }
    if (argc == 4 && strcmp(argv[1], "extract") == 0) {
        return Extract(argv[2], argv[3]);
    }
    if (argc == 4 && strcmp(argv[1], "create") == 0) {
        return Create(argv[2], argv[3]);
    }
    return ToolUsageError(kUsage);
}

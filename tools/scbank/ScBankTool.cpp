// scbank dump FILE: a scenaric bank, fields separated by tabs. The header line
//   header <format version> <bank key, 16 hex digits> <archive entry count>
// then one line per object of the object table: objects <index> <type code> <name> <key, 16 hex digits>,
// then of the two extra object tables, named extraA and extraB. A checkpoint ('CHPT') adds its gate
// template's key (16 hex digits), its kind (the group key), its index and its width class (0 narrow,
// 1 wide: the taken word).
// A file that is not a bank (or fails its CRC), has an entry that cannot be read, no scenaric header,
// or an object table that runs past its entry prints one line with the reason and exits 1.

#include <cstdio>
#include <string>
#include <vector>

#include "frame/GGameLibrary.h"
#include "qvFile/qvBank.h"
#include "qvSys/qvSysBytes.h"
#include "scenaric/SCBank.h"
#include "scenaric/CheckPT.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCObjectFactory.h"
#include "scenaric/SCTypeCode.h"
#include "toolusage/ToolSourceBuild.h"
#include "toolusage/ToolUsage.h"

namespace {

const ToolUsage kUsage = {"usage: scbank dump FILE",
                          "Prints the header of a scenaric bank (version, key, entry count), then each object of "
                          "its object tables (objects, extraA, extraB): table, index, type code, name, key; a checkpoint "
                          "adds its gate key, kind, index and width class."};

constexpr uint32_t kKeyFromSize = 20;  // a header entry longer than this carries the bank's key
constexpr size_t kKeyAlignment = 8;
constexpr size_t kNameAlignment = 4;

struct Header {
    uint32_t version = 0;
    uint64_t key = 0;
};

struct Object {
    std::string name;
    uint32_t code = 0;
    std::string checkpoint;  // a checkpoint's gate key, kind, index and width class, tab-led; else empty
};

// A checkpoint's record as the game reads it: the element past its name and the type code.
std::string ReadCheckpoint(SCBankReader& element, const uint8_t* code) {
    const uint32_t headerSize =
        SCGetCurrentBankVersion() < kSCBankVersionLongHeader ? kSCObjectHeaderSizeOld : kSCObjectHeaderSize;
    if (!element.Take(headerSize - 4)) {
        return {};
    }
    Entity* object = SCObjectCreate(kSCTypeCheckpoint, nullptr);
    auto* checkpoint = dynamic_cast<CheckPT*>(object);
    std::string fields;
    if (checkpoint != nullptr) {
        checkpoint->header = code;
        if (checkpoint->Load(element) && checkpoint->record != nullptr) {
            char text[96];
            snprintf(text, sizeof text, "\t%016llX\t%d\t%d\t%u",
                     static_cast<unsigned long long>(qvSysReadLE64(checkpoint->record)), checkpoint->GetGroupKey(),
                     checkpoint->GetRecordIndex(), checkpoint->IsTaken() ? 1u : 0u);
            fields = text;
        }
    }
    SCObjectDestroy(object);
    return fields;
}


bool ReadHeader(const qvBankEntry& entry, const uint8_t* base, Header& out) {
    SCBankReader reader(base, entry.data, entry.data + entry.size);
    uint32_t magic = 0;
    if (!reader.OpenBlock(&magic) || magic != kSCBankHeaderMagic) {
        return false;
    }
    const uint8_t* version = reader.Take(4);
    uint32_t integer = 0;
    float value = 0.0f;
    if (!version || !reader.ReadU32(integer) || !reader.ReadFloat(value)) {
        return false;
    }
    out.version = static_cast<uint32_t>(version[0]) << 24 | static_cast<uint32_t>(version[1]) << 16 |
                  static_cast<uint32_t>(version[2]) << 8 | version[3];
    return entry.size <= kKeyFromSize || (reader.AlignTo(kKeyAlignment) && reader.ReadU64(out.key));
}

// A name, padding to 4, then the object header whose first word is the type code.
bool ReadObject(SCBankReader& element, std::vector<Object>& out) {
    const char* name = element.TakeText();
    const uint8_t* code = name && element.AlignTo(kNameAlignment) ? element.Take(4) : nullptr;
    if (!code) {
        return false;
    }
    const uint32_t type = qvSysReadLE32(code);
    out.push_back({name, type, type == kSCTypeCheckpoint ? ReadCheckpoint(element, code) : std::string()});
    return true;
}

// One object table as read: its objects and their keys.
struct Table {
    const char* name;
    std::vector<Object> objects;
    std::vector<uint64_t> keys;
};

bool ReadTable(SCBankReader& reader, Table& table) {
    return SCReadTypedTable(reader, table.keys,
                            [&table](uint32_t, SCBankReader& element) { return ReadObject(element, table.objects); });
}

std::string CodeText(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFFu);
        text += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return text;
}

int DumpBank(const char* path, const std::vector<uint8_t>& file) {
    qvBank archive;
    if (archive.Open(file.data(), static_cast<uint32_t>(file.size()), true) != QV_BANK_OK) {
        return ToolRefuse("scbank", path, "not a bank, or its CRC fails");
    }
    const uint32_t count = archive.GetEntryCount();
    bool hasHeader = false;
    Header header;
    Table tables[3] = {{"objects", {}, {}}, {"extraA", {}, {}}, {"extraB", {}, {}}};
    for (uint32_t i = 0; i < count; ++i) {
        qvBankEntry entry;
        entry.namesWanted = 0;
        if (archive.GetEntry(static_cast<int32_t>(i), entry) != QV_BANK_OK) {
            const std::string reason = "entry " + std::to_string(i) + " cannot be read";
            return ToolRefuse("scbank", path, reason.c_str());
        }
        if (entry.kind != kSCBankEntryKind) {
            continue;
        }
        if (entry.type == kSCBankEntryHeader && !hasHeader) {
            hasHeader = ReadHeader(entry, file.data(), header);
            if (hasHeader) {
                SCSetCurrentBankVersion(header.version);
            }
        } else if (entry.type == kSCBankEntryObjects) {
            SCBankReader reader(file.data(), entry.data, entry.data + entry.size);
            if (!ReadTable(reader, tables[0])) {
                return ToolRefuse("scbank", path, "its object table runs past its entry");
            }
        } else if (entry.type == kSCBankEntryExtraObjects) {
            SCBankReader reader(file.data(), entry.data, entry.data + entry.size);
            if (!ReadTable(reader, tables[1]) || !ReadTable(reader, tables[2])) {
                return ToolRefuse("scbank", path, "its extra object tables run past their entry");
            }
        }
    }
    if (!hasHeader) {
        return ToolRefuse("scbank", path, "no scenaric bank header");
    }
    printf("header\t%u\t%016llX\t%u\n", header.version, static_cast<unsigned long long>(header.key), count);
    for (const Table& table : tables) {
        for (size_t i = 0; i < table.objects.size(); ++i) {
            printf("%s\t%zu\t%s\t%s\t%016llX%s\n", table.name, i, CodeText(table.objects[i].code).c_str(),
                   table.objects[i].name.c_str(), static_cast<unsigned long long>(i < table.keys.size() ? table.keys[i] : 0),
                   table.objects[i].checkpoint.c_str());
        }
    }
    return 0;
}

int Dump(const char* path) {
    std::vector<uint8_t> file;
    if (!ToolReadFileOrRefuse("scbank", path, file)) {
        return kToolExitRefused;
    }
    ToolReasonChannel quiet;
    qvLogChannel* previous = g_gameLibrary.logChannel;
    g_gameLibrary.logChannel = &quiet;
    const int exitCode = DumpBank(path, file);
    g_gameLibrary.logChannel = previous;
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) { return ToolRunDumpCommand(argc, argv, kUsage, Dump); }

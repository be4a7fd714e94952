// Bank archives: open, then every lookup and entry read; an accepted bank whose entries the writer can
// hold is written again and must read back the same.

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "FuzzHarness.h"
#include "bankwriter/BankWriter.h"
#include "vmfbank/VMFBank.h"
#include "qvFile/qvFile.h"

namespace {

// Opens arbitrary bytes as a bank archive and holds the reader's answers against the rules its
// callers rely on. FuzzBank reads entries by index, by name, by the first/next walk and through
// the handler table, collecting copies as ReadEntry records. Once a bank has been read whole,
// CheckRoundTrip rebuilds it with BankWriter and compares the reopened image entry by entry. A
// bank with more than 2048 entries has only its first 2048 read and skips the handler table and
// the rewrite. SeedBank supplies images covering the optional tables and the wider encodings.
constexpr uint32_t kFuzzBankEntries = 2048;  // entries walked per input; counts far beyond are only fuzz noise

// The name and bytes are copies, but record.data still points into the fuzz input, so a ReadEntry
// must not outlive that input.
struct ReadEntry {
    std::string name;
    FuzzBytes data;
    qvBankEntry record;
};

// The range test relies on the refusal codes lying between QV_BANK_TRUNCATED and
// QV_BANK_BAD_FORMAT. Since the same qvBank was opened twice, this also shows that a failed Open
// leaves no pointers from the earlier one.
void CheckClosed(const qvBank& bank, int code) {
    FUZZ_CHECK(code >= QV_BANK_TRUNCATED && code <= QV_BANK_BAD_FORMAT, "Open answered %d", code);
    FUZZ_CHECK(!bank.IsOpen() && !bank.image && bank.imageSize == 0 && !bank.nameTree && !bank.entryTable &&
                   !bank.typeTable && !bank.indexA && !bank.indexB,
               "a refused bank keeps tables (code %d)", code);
    qvBankEntry e;
    FUZZ_CHECK(bank.GetEntry(0, e) == QV_BANK_NOT_OPEN && bank.GetEntryCount() == 0, "a refused bank answers lookups");
}

void CheckRecord(const qvBank& bank, const uint8_t* data, size_t size, const qvBankEntry& e, int32_t index) {
    FUZZ_CHECK(e.index == index, "entry %d read as index %d", index, e.index);
    // Termination is proved here before the name is used as a C string for the lookup by name and
    // for the copy into ReadEntry.
    FUZZ_CHECK(strnlen(e.name, kBankNameSize) < kBankNameSize, "entry %d: name not terminated", index);
    FUZZ_CHECK(strnlen(e.dateText, kBankDateTextSize) < kBankDateTextSize, "entry %d: date not terminated", index);
    FUZZ_CHECK(e.allocationSize <= e.size, "entry %d: allocation %u above size %u", index, e.allocationSize, e.size);
    if (bank.entryTable) {
        // The bounds on e.data come first, so the remaining length is not negative when it is cast
        // to size_t. In a 100-byte image, an entry starting at offset 90 may hold at most 10
        // bytes.
        FUZZ_CHECK(e.data >= data && e.data <= data + size && e.size <= static_cast<size_t>(data + size - e.data),
                   "entry %d: data outside the image", index);
    } else {
        FUZZ_CHECK(!e.data && e.size == 0, "entry %d: data without an entry table", index);
    }
}

// A failed lookup must clear the record, so that a caller reusing one qvBankEntry, as FuzzBank
// does, cannot take the previous entry for the answer.
void CheckReset(const qvBankEntry& e, const char* what) {
    FUZZ_CHECK(e.index == -1 && !e.data && e.size == 0 && e.name[0] == '\0', "%s leaves a half-filled record", what);
}

// The writer holds only names that read back as themselves, each once.
bool Writable(const std::vector<ReadEntry>& entries) {
    std::set<std::string> seen;
    for (const ReadEntry& e : entries) {
        char stored[kBankStoredNameSize];
        char restored[kBankNameSize];
        if (e.name.empty() || !qvBankRewriteName(e.name.c_str(), stored)) {
            return false;
        }
        qvBankRestoreName(stored, restored);
        // The stored form must restore to exactly the same text, or the name comparison after the
        // rewrite would fail. A repeated name is turned down because insert reports false the
        // second time.
        if (e.name != restored || !seen.insert(e.name).second) {
            return false;
        }
    }
    return true;
}

// False when the bank has a shape or names the writer cannot make.
bool CheckRoundTrip(const qvBank& bank, const std::vector<ReadEntry>& entries) {
    if (!bank.entryTable || !bank.typeTable || !Writable(entries)) {
        return false;
    }
    BankWriter writer;
    writer.headerValue = bank.GetHeaderValue();
    if (!entries.empty()) {
        // The base year is the earliest year among the entries, so no entry predates it: years
        // 2012, 2010 and 2015 give 2010. An empty bank keeps the writer's default.
        int lowest = entries[0].record.year;
        for (const ReadEntry& e : entries) {
            lowest = e.record.year < lowest ? e.record.year : lowest;
        }
        writer.baseYear = static_cast<uint32_t>(lowest);
    }
    for (const ReadEntry& e : entries) {
        const qvBankEntry& r = e.record;
        writer.Add(e.name, e.data.data(), e.data.size(), static_cast<uint16_t>(r.kind), static_cast<uint16_t>(r.type),
                   BankDate{r.year, r.month, r.day, r.hour, r.minute, r.second});
    }
    ByteBuffer image;
    if (!writer.Build(image)) {
        return false;  // dates the writer's base year cannot span, names the tree cannot hold
    }
    qvBank again;
    // The rewritten image is opened with CRC checking on, so the writer's checksums are tested
    // along with its layout.
    FUZZ_CHECK(again.Open(image.data(), static_cast<uint32_t>(image.size()), true) == QV_BANK_OK,
               "a rewritten bank is refused");
    FUZZ_CHECK(again.GetEntryCount() == entries.size() && again.GetHeaderValue() == bank.GetHeaderValue(),
               "a rewritten bank has other header values");
    // Entries were added in reading order, so index i of the new bank must be entries[i].
    for (uint32_t i = 0; i < entries.size(); ++i) {
        qvBankEntry e;
        const qvBankEntry& r = entries[i].record;
        FUZZ_CHECK(again.GetEntry(static_cast<int32_t>(i), e) == QV_BANK_OK, "rewritten entry %u unreadable", i);
        FUZZ_CHECK(entries[i].name == e.name, "rewritten entry %u: name '%s' read back as '%s'", i,
                   entries[i].name.c_str(), e.name);
        FUZZ_CHECK(e.size == entries[i].data.size() && (e.size == 0 || memcmp(e.data, entries[i].data.data(), e.size) == 0),
                   "rewritten entry %u: other data", i);
        // The writer was given the date as numbers, so comparing the text checks the whole way
        // through packing and formatting.
        FUZZ_CHECK(e.kind == r.kind && e.type == r.type && strcmp(e.dateText, r.dateText) == 0,
                   "rewritten entry %u: other kind, type or date", i);
        qvBankEntry byName;
        FUZZ_CHECK(again.GetEntryByName(entries[i].name.c_str(), byName) == QV_BANK_OK,
                   "rewritten entry %u not found by its name '%s'", i, entries[i].name.c_str());
    }
    return true;
}

}  // namespace

// Returns true only when the bank was read whole and survived the rewrite; a bank that opens but
// cannot be rewritten gives false.
bool FuzzBank(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) {
        return false;
    }
    const uint32_t length = static_cast<uint32_t>(size);
    qvBank bank;
    const int checked = bank.Open(data, length, true);
    // The second Open decides what is walked below, so an altered image with a stale checksum
    // still reaches the lookups. The check that follows goes one way: passing with CRCs implies
    // passing without them, not the reverse.
    const int code = bank.Open(data, length, false);
    FUZZ_CHECK(checked == QV_BANK_OK ? code == QV_BANK_OK : true, "accepted with CRCs, refused without");
    if (code != QV_BANK_OK) {
        CheckClosed(bank, code);
        return false;
    }
    const uint32_t count = bank.GetEntryCount();
    qvBankEntry e;
    FUZZ_CHECK(bank.GetEntry(-1, e) == QV_BANK_NO_ENTRY, "entry -1 answered");
    CheckReset(e, "entry -1");
    // Indices are signed, so a count above INT32_MAX would turn negative in the cast and no longer
    // test the position past the end.
    if (count <= INT32_MAX) {
        FUZZ_CHECK(bank.GetEntry(static_cast<int32_t>(count), e) == QV_BANK_NO_ENTRY, "entry past the count answered");
        CheckReset(e, "entry past the count");
    }

    std::vector<ReadEntry> entries;
    bool whole = count <= kFuzzBankEntries;
    const uint32_t walked = whole ? count : kFuzzBankEntries;
    for (uint32_t i = 0; i < walked; ++i) {
        const int32_t index = static_cast<int32_t>(i);
        const int got = bank.GetEntry(index, e);
        if (got != QV_BANK_OK) {
            // For an index below the count, truncation is the one refusal allowed. It clears
            // whole, which rules out the handler table and the rewrite.
            FUZZ_CHECK(got == QV_BANK_TRUNCATED, "entry %u answered %d", i, got);
            CheckReset(e, "a refused entry");
            whole = false;
            continue;
        }
        CheckRecord(bank, data, size, e, index);
        if (e.name[0]) {
            qvBankEntry byName;
            if (bank.GetEntryByName(e.name, byName) == QV_BANK_OK) {
                // Another entry may carry the same name, so the record is checked against its own
                // index and not against the one being walked.
                CheckRecord(bank, data, size, byName, byName.index);
            } else {
                CheckReset(byName, "a name not found");
            }
        }
        entries.push_back({e.name, FuzzBytes(e.data, e.data + e.size), e});
    }

    // The first/next walk and the handler table see the same entries as reads by index.
    uint32_t steps = 0;
    // The limit on steps ends the walk even if GetNextEntry were to keep returning entries.
    for (bank.GetFirstEntry(e); e.index >= 0 && steps < walked; bank.GetNextEntry(e), ++steps) {
        FUZZ_CHECK(e.index == static_cast<int32_t>(steps), "the walk gave %d at step %u", e.index, steps);
    }
    if (whole) {
        FUZZ_CHECK(steps == count, "the walk stopped after %u of %u entries", steps, count);
        struct Visit {
            static int Count(qvBank*, int32_t, qvBankEntry*, void* user) {
                ++*static_cast<uint32_t*>(user);
                return 2;
            }
        };
        // No length is passed, so the row with the null handler ends the table. The -1, -1 row has
        // to be called for every entry, whatever its kind and type, for visited to reach count.
        const qvBank::HandlerRow table[] = {{&Visit::Count, -1, -1}, {nullptr, 0, 0}};
        uint32_t visited = 0;
        FUZZ_CHECK(bank.ForEachEntry(table, &visited) && visited == count, "the handler table saw %u of %u entries",
                   visited, count);
        return CheckRoundTrip(bank, entries);
    }
    return false;
}

void SeedBank(FuzzSeeds& out) {
    // Banks without a type table, names or data are read but not written back.
    auto add = [&out](const std::string& name, const BankWriter& w) {
        ByteBuffer image;
        if (w.Build(image)) {
            // The flag matches what FuzzBank returns: CheckRoundTrip needs the type and entry
            // tables, and without a name tree the entries have no names that Writable accepts.
            out.push_back({name, image, w.withTypeTable && w.withNameTree && w.withEntryTable});
        }
    };
    BankWriter empty;
    add("empty.bnk", empty);

    // A movie bank: image, resource image and a font page texture.
    ByteBuffer movie;
    if (VMFBuildMovieBank("movie", "stage 64 64\nfont 1 2 \"DejaVu Sans\" 8 \"AB\"\ntext 3 1 8 0 0 0 255 1,9 \"AB\"\nplace 1 3\nframe\n",
                          "", movie, nullptr)) {
        out.push_back({"movie.bnk", movie, true});
    }
    // The sample's lobby movie, as the sample builder makes its bank.
    const std::string flash = std::string(MRV_SOURCE_DIR) + "/sample/flash";
    std::ifstream lobbyText(flash + "/CHALLENG.vms", std::ios::binary);
    const std::string lobbySource((std::istreambuf_iterator<char>(lobbyText)), std::istreambuf_iterator<char>());
    ByteBuffer lobby;
    // A missing sample file reads as empty text, and the seed is then skipped.
    if (!lobbySource.empty() && VMFBuildMovieBank("CHALLENG", lobbySource, flash, lobby, nullptr)) {
        out.push_back({"CHALLENG.bnk", lobby, true});
    }

    BankWriter one;
    one.Add("a.txt", "abc", 3, 6, 5);
    add("one.bnk", one);

    // This bank mixes nested folders, a top-level name and an explicit date. The bare, nameless
    // and dataless seeds are copies of it with parts switched off.
    BankWriter folders;
    folders.Add("Cars\\Forge.bnk", "FORGE", 5, 1, 2);
    folders.Add("Cars\\Mule.bnk", "MULE", 4, 1, 3);
    folders.Add("Boot\\GamePC.ini", "ini", 3, 2, 7, BankDate{2010, 12, 31, 23, 59, 58});
    folders.Add("readme", "r", 1, 1, 2);
    folders.Add("Cars\\Parts\\Wheels\\front.tex", "wheel", 5, 3, 9);
    add("folders.bnk", folders);

    BankWriter bare = folders;
    bare.withTypeTable = false;
    bare.withIndexB = false;
    bare.defaultKind = 4;
    bare.defaultType = 8;
    bare.dataAlignment = 1;
    add("bare.bnk", bare);

    BankWriter nameless = folders;
    nameless.withNameTree = false;
    add("nameless.bnk", nameless);

    BankWriter dataless = folders;
    dataless.withEntryTable = false;
    add("dataless.bnk", dataless);

    // Past 255 entries the index tables take two bytes a number.
    BankWriter wide;
    wide.dataAlignment = 1;
    // The remainders spread 260 entries over 7 folders, 3 kinds and 5 types. Entry 9, for example,
    // is F2\e9.d with kind 0 and type 4.
    for (int i = 0; i < 260; ++i) {
        const std::string name = "F" + std::to_string(i % 7) + "\\e" + std::to_string(i) + ".d";
        wide.Add(name, name.data(), 1, static_cast<uint16_t>(i % 3), static_cast<uint16_t>(i % 5));
    }
    add("wide.bnk", wide);

    // Names whose segments need the long length forms of the tree.
    BankWriter longNames;
    // The folder name has 130 characters and the file name 202, next to a one-letter name in the
    // same tree.
    longNames.Add(std::string(130, 'f') + "\\" + std::string(200, 'n') + ".x", "L", 1);
    longNames.Add("s", "S", 1);
    add("longnames.bnk", longNames);
}

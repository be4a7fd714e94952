// Bank maps and ".big" packs. The input is a map and a pack joined by the part marker. The map is
// searched on its own, then loaded by the file service over the pack, and the files it names are
// loaded; what loads is packed again by the writers and must load back the same.

#include <cstring>
#include <string>
#include <vector>

#include "FuzzFileService.h"
#include "FuzzHarness.h"
#include "bankwriter/BankWriter.h"
#include "data/GSFile.h"
#include "qvFile/qvFile.h"
#include "qvMemMaster/qvMemHeap.h"

namespace {

// The names looked up; the seeds' packs hold files of these names.
const char* const kNames[] = {"a.txt", "b.txt", "Cars/Forge.txt", "Cars\\Mule.txt", "readme", "data/c.bin"};

// Inputs are a few kilobytes: no file of theirs needs this much, even inflated at zlib's best ratio.
constexpr size_t kFuzzLoadCap = size_t{64} << 20;

// The heap the loads allocate from: a request sized beyond any file of the input is a finding even
// where the system would grant it.
class CappedHeap : public qvMemHeap {
public:
    void* Alloc(size_t size, size_t alignment, uint32_t a, uint32_t b) override {
        FUZZ_CHECK(size <= kFuzzLoadCap, "a load allocates %zu bytes", size);
        return size <= kFuzzLoadCap ? qvMemHeap::Alloc(size, alignment, a, b) : nullptr;
    }
};

struct LoadedFile {
    std::string name;
    FuzzBytes bytes;
    qvFileMapEntry entry;
};

// A map searched on its own: what it answers has the name's key, and a scanned map misses no key.
void CheckMapSearch(const FuzzBytes& bytes) {
    uint8_t* copy = static_cast<uint8_t*>(qvMemAlloc(bytes.size() + 1));
    if (!bytes.empty()) {
        memcpy(copy, bytes.data(), bytes.size());
    }
    qvFileMap map;
    if (!map.Attach(copy, static_cast<uint32_t>(bytes.size()))) {
        FUZZ_CHECK(map.IsFree() && !map.file && !map.entries, "a refused map keeps its file");
        return;
    }
    FUZZ_CHECK(map.GetEntryCount() == (bytes.size() - kFileMapHeaderSize) / kFileMapEntrySize, "%u entries in %zu bytes",
               map.GetEntryCount(), bytes.size());
    for (const char* name : kNames) {
        char text[kFileMapTextSize];
        const uint32_t key = qvFileMapKey(name, "", text);
        const qvFileMapEntry* hit = map.Search(name);
        if (hit) {
            FUZZ_CHECK(hit->key == key, "'%s' answered by key %08X", name, hit->key);
            continue;
        }
        for (uint32_t i = 0; map.unsorted && i < map.GetEntryCount(); ++i) {
            const uint8_t* p = map.entries + i * kFileMapEntrySize;
            const uint32_t stored = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
            FUZZ_CHECK(stored != key, "a scanned map misses '%s' at entry %u", name, i);
        }
    }
}

// Loads every name through the file service with the map in slot 0 over the pack.
std::vector<LoadedFile> LoadAll(const std::string& mapPath, const std::string& packPath, const FuzzBytes& pack) {
    GSFile& files = FuzzFileService();
    static CappedHeap heap;
    std::vector<LoadedFile> loaded;
    if (files.LoadMap(0, 0, nullptr, mapPath.c_str(), packPath.c_str(), "", false) != 0) {
        return loaded;
    }
    for (const char* name : kNames) {
        qvFileMapEntry entry;
        qvFileMap* map = nullptr;
        const bool listed = files.SearchAllMaps(name, entry, map);
        uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
        uint32_t size = 0xDEADBEEF;
        if (!files.LoadFile(name, &buffer, &size, &heap)) {
            FUZZ_CHECK(buffer == nullptr, "a refused load of '%s' hands out a buffer", name);
            continue;
        }
        if (!listed || entry.size == 0) {
            qvMemFree(buffer);  // not in the map: a file of that name in the working folder
            continue;
        }
        FUZZ_CHECK(entry.size == size && buffer[size] == 0, "'%s' loaded as %u bytes, the map says %u",
                   name, size, entry.size);
        if (!entry.compressed) {
            FUZZ_CHECK(uint64_t{entry.offset} + size <= pack.size() &&
                           memcmp(buffer, pack.data() + entry.offset, size) == 0,
                       "'%s' is not the pack's bytes at %u", name, entry.offset);
        }
        loaded.push_back({name, FuzzBytes(buffer, buffer + size), entry});
        qvMemFree(buffer);
    }
    files.GetMap(0).Empty();
    return loaded;
}

}  // namespace

bool FuzzMap(const uint8_t* data, size_t size) {
    const std::vector<FuzzBytes> parts = FuzzSplit(data, size, 2);
    CheckMapSearch(parts[0]);
    const std::string mapPath = FuzzWriteScratch("map/input.map", parts[0]);
    const std::string packPath = FuzzWriteScratch("map/input.big", parts[1]);
    const std::vector<LoadedFile> loaded = LoadAll(mapPath, packPath, parts[1]);
    if (loaded.empty()) {
        return false;
    }

    BigWriter big;
    for (const LoadedFile& f : loaded) {
        FUZZ_CHECK(big.Add(f.name, f.bytes.data(), f.bytes.size(), f.entry.revision, f.entry.compressed != 0),
                   "the pack writer refused '%s'", f.name.c_str());
    }
    const std::string againMap = FuzzWriteScratch("map/again.map", BuildMap(big.GetEntries()));
    const std::string againPack = FuzzWriteScratch("map/again.big", big.GetPack());
    const std::vector<LoadedFile> back = LoadAll(againMap, againPack, big.GetPack());
    FUZZ_CHECK(back.size() == loaded.size(), "%zu files packed again, %zu load back", loaded.size(), back.size());
    for (size_t i = 0; i < back.size() && i < loaded.size(); ++i) {
        FUZZ_CHECK(back[i].name == loaded[i].name && back[i].bytes == loaded[i].bytes &&
                       back[i].entry.revision == loaded[i].entry.revision,
                   "'%s' packed again loads back otherwise", loaded[i].name.c_str());
    }
    return true;
}

void SeedMap(FuzzSeeds& out) {
    const std::string text = "A compressed file: " + std::string(300, 'z') + " and its end.";
    struct Case {
        const char* name;
        bool sorted;
        bool compress;
    } cases[] = {{"sorted.bin", true, false}, {"scanned.bin", false, false}, {"compressed.bin", true, true}};
    for (const Case& c : cases) {
        BigWriter big;
        big.Add("a.txt", "plain bytes", 11, 1, false);
        big.Add("b.txt", text.data(), text.size(), 2, c.compress);
        big.Add("Cars/Forge.txt", "forge", 5, 3, c.compress);
        big.Add("cars/mule.txt", "mule", 4, 0, false);
        big.Add("data/c.bin", "\0\1\2\3", 4, 7, c.compress);
        out.push_back({c.name, FuzzJoin({BuildMap(big.GetEntries(), c.sorted), big.GetPack()})});
    }
    out.push_back({"empty.bin", FuzzJoin({BuildMap({}), {}}), false});  // nothing to load
}

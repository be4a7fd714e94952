/*
 * Turns the bytes of a sound configuration into the sample names, pair records and settings that
 * the config object keeps. Read opens the root chunk and its lists, takes the names through
 * ReadSamples, then sends each pair record down a fixed chain from ReadPair to ReadRange,
 * ReadLayer and ReadEntry, so the code and not the data sets the nesting depth. One ChunkReader
 * serves the whole Read, and its two budgets shrink as chunks and entries are taken. A failed step
 * travels up as false and Read drops what was gathered; a pair record outside the table is merely
 * skipped.
 */
#include "audio/PhysicsSoundConfig.h"

#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kEntrySize = 128;
constexpr uint32_t kPairPayload = 12;
constexpr uint32_t kRangePayload = 16;
constexpr uint32_t kSettingsPayload = 16;
constexpr uint32_t kLayerCountPayload = 4;
constexpr int32_t kRootSampleList = 0;
constexpr int32_t kRootPairList = 1;
constexpr int32_t kRootSettings = 2;

// One chunk of the file: where it starts and how many bytes its payload may take.
struct Chunk {
    uint32_t at = 0;
    uint32_t payloadSize = 0;
    int32_t childCount = 0;
    uint32_t firstChild = 0;  // absolute
    uint32_t nextSibling = 0;  // absolute; 0 for none or not valid
};

class ChunkReader {
public:
    ChunkReader(const uint8_t* data, uint32_t size)
        : data(data), size(size), chunkBudget(size / kHeaderSize), entryBudget(size / kEntrySize) {}

    // Copies instead of casting, because `at` need not be aligned for T. The caller must already
    // have shown that the value lies inside the file, as Open, HasPayload and the room count in
    // ReadLayer do.
    template <typename T>
    T Get(uint32_t at) const {
        T value;
        std::memcpy(&value, data + at, sizeof value);
        return value;
    }

    // The chunk whose header starts at `at`; false when the header or its child list leaves the file.
    bool Open(uint32_t at, Chunk& out) const {
        // Testing `at > size` first keeps the unsigned `size - at` from wrapping. In a file of 100
        // bytes a header at 84 just fits, while one at 85 is refused.
        if (at > size || size - at < kHeaderSize) {
            QV_LOG_ERR(g_gameLibrary, "SFXConfig: a chunk at %u runs past the file's %u bytes", at, size);
            return false;
        }
        // Every chunk of a sound file takes bytes of its own: chunks reached through shared bytes more
        // often than the file could hold them are a file that loops its lists into each other.
        if (chunkBudget == 0) {
            QV_LOG_ERR(g_gameLibrary, "SFXConfig: more chunks than %u bytes can hold", size);
            return false;
        }
        // Nothing gives this back, so the limit spans the whole Read: a file of 160 bytes allows
        // ten opens in total, however its lists are linked.
        --chunkBudget;
        out.at = at;
        out.payloadSize = size - at - kHeaderSize;
        out.childCount = Get<int16_t>(at + 12);
        // Both offsets count from this chunk's own start. A sibling offset that is out of range is
        // not an error here; it becomes 0, and Children refuses it only when another child is
        // still due.
        const int32_t sibling = Get<int32_t>(at + 8);
        const int32_t child = Get<int16_t>(at + 14);
        // Lists only run forwards, past the header: no chunk can be reached twice.
        out.nextSibling = sibling >= static_cast<int32_t>(kHeaderSize) && static_cast<uint32_t>(sibling) <= size - at
                              ? at + static_cast<uint32_t>(sibling)
                              : 0;
        // A chunk's payload ends where its sibling begins, or at the file's end without one.
        if (out.nextSibling != 0) {
            // A sibling offset of 48 leaves 48 - 16 = 32 payload bytes. The range test above
            // guarantees at least 16, so this cannot wrap.
            out.payloadSize = static_cast<uint32_t>(sibling) - kHeaderSize;
        }
        if (out.childCount < 0) {
            QV_LOG_ERR(g_gameLibrary, "SFXConfig: the chunk at %u has %d children", at, out.childCount);
            return false;
        }
        // The child offset matters only when there are children; a childless chunk may carry any
        // value there and keeps firstChild at 0.
        if (out.childCount > 0) {
            if (child < static_cast<int32_t>(kHeaderSize) || static_cast<uint32_t>(child) > size - at) {
                QV_LOG_ERR(g_gameLibrary, "SFXConfig: the chunk at %u has its children at %d", at, child);
                return false;
            }
            out.firstChild = at + static_cast<uint32_t>(child);
        }
        return true;
    }

    // The children of a chunk, each opened; false when one of them or the way to it is not in the file.
    bool Children(const Chunk& parent, std::vector<Chunk>& out) const {
        out.clear();
        uint32_t at = parent.firstChild;
        for (int32_t i = 0; i < parent.childCount; ++i) {
            Chunk child;
            if (!Open(at, child)) {
                return false;
            }
            out.push_back(child);
            if (i + 1 < parent.childCount) {
                // Only a child that must be followed by another needs a sibling; the last one's
                // link is not followed.
                if (child.nextSibling == 0) {
                    QV_LOG_ERR(g_gameLibrary, "SFXConfig: the chunk at %u has no valid next sibling (%d of %d)", at,
                               i + 1, parent.childCount);
                    return false;
                }
                at = child.nextSibling;
            }
        }
        return true;
    }

    // Must pass before a fixed payload is read with Get; `what` only names the record in the log.
    bool HasPayload(const Chunk& chunk, uint32_t bytes, const char* what) const {
        if (chunk.payloadSize < bytes) {
            QV_LOG_ERR(g_gameLibrary, "SFXConfig: the %s at %u is cut short", what, chunk.at);
            return false;
        }
        return true;
    }

    uint32_t Payload(const Chunk& chunk) const { return chunk.at + kHeaderSize; }

    // Entries likewise: no more than the file has room for.
    bool TakeEntries(uint32_t count) const {
        if (count > entryBudget) {
            QV_LOG_ERR(g_gameLibrary, "SFXConfig: more sound entries than %u bytes can hold", size);
            return false;
        }
        // The budget is shared by all layers of the file, so layers that overlap the same bytes
        // still cannot multiply into more entries than size / 128.
        entryBudget -= count;
        return true;
    }

    const uint8_t* data;
    uint32_t size;
    mutable uint32_t chunkBudget;
    mutable uint32_t entryBudget;
};

// The last byte is always overwritten with the terminator, so a name that fills all 32 bytes loses
// its final character instead of running on.
void ReadName(const uint8_t* bytes, char* out) {
    std::memcpy(out, bytes, kSfxFamilyNameSize);
    out[kSfxFamilyNameSize - 1] = '\0';
}

// Reads one 128-byte entry that the caller has already bounds-checked. Bytes 20 to 27 and 124 to
// 127 are not read. The effect values are stored as three arrays of two floats, so emission[1]
// comes from offset 104 and size[0] from 108.
SfxSoundEntry ReadEntry(const ChunkReader& file, uint32_t at) {
    SfxSoundEntry e;
    e.sample = file.Get<int32_t>(at);
    e.volumeLow = file.Get<float>(at + 4);
    e.volumeHigh = file.Get<float>(at + 8);
    e.pitchLow = file.Get<float>(at + 12);
    e.pitchHigh = file.Get<float>(at + 16);
    e.speedLow = file.Get<float>(at + 28);
    e.speedHigh = file.Get<float>(at + 32);
    ReadName(file.data + at + 36, e.families[0]);
    ReadName(file.data + at + 68, e.families[1]);
    for (int32_t i = 0; i < kSfxEffectsPerEntry; ++i) {
        e.emission[i] = file.Get<float>(at + 100 + 4 * i);
        e.size[i] = file.Get<float>(at + 108 + 4 * i);
        e.speed[i] = file.Get<float>(at + 116 + 4 * i);
    }
    return e;
}

bool ReadLayer(const ChunkReader& file, const Chunk& chunk, std::vector<SfxSoundEntry>& out) {
    if (!file.HasPayload(chunk, kLayerCountPayload, "layer")) {
        return false;
    }
    const int32_t count = file.Get<int32_t>(file.Payload(chunk));
    // The payload check above keeps this subtraction from wrapping. A payload of 300 bytes has
    // room for (300 - 4) / 128 = 2 entries. Checking the count against it comes before the
    // reserve, so a wild count cannot ask for a huge allocation.
    const uint32_t room = (chunk.payloadSize - kLayerCountPayload) / kEntrySize;
    if (count < 0 || static_cast<uint32_t>(count) > room) {
        QV_LOG_ERR(g_gameLibrary, "SFXConfig: the layer at %u holds %d entries, room for %u", chunk.at, count, room);
        return false;
    }
    if (!file.TakeEntries(static_cast<uint32_t>(count))) {
        return false;
    }
    out.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        out.push_back(ReadEntry(file, file.Payload(chunk) + kLayerCountPayload + static_cast<uint32_t>(i) * kEntrySize));
    }
    return true;
}

bool ReadRange(const ChunkReader& file, const Chunk& chunk, SfxMassRange& out) {
    if (!file.HasPayload(chunk, kRangePayload, "mass range")) {
        return false;
    }
    const uint32_t p = file.Payload(chunk);
    out.firstMin = file.Get<float>(p);
    out.firstMax = file.Get<float>(p + 4);
    out.secondMin = file.Get<float>(p + 8);
    out.secondMax = file.Get<float>(p + 12);
    std::vector<Chunk> layers;
    if (!file.Children(chunk, layers)) {
        return false;
    }
    // Layers past the second are opened by Children, and so must be well formed, but their entries
    // are not read. A range with fewer layers leaves the remaining ones empty.
    for (size_t i = 0; i < layers.size() && i < kSfxLayersPerRange; ++i) {
        if (!ReadLayer(file, layers[i], out.layers[i])) {
            return false;
        }
    }
    return true;
}

// False when the record is not readable; `kept` false when it is readable but names no table cell.
bool ReadPair(const ChunkReader& file, const Chunk& chunk, SfxPairRecord& out, bool& kept) {
    if (!file.HasPayload(chunk, kPairPayload, "pair record")) {
        return false;
    }
    const uint32_t p = file.Payload(chunk);
    out.firstClass = file.Get<int32_t>(p);
    out.secondClass = file.Get<int32_t>(p + 4);
    out.kind = file.Get<int32_t>(p + 8);
    kept = out.firstClass >= 0 && out.firstClass < kSoundClassCount && out.secondClass >= 0 &&
           out.secondClass < kSoundClassCount && out.kind >= 0 && out.kind < kContactKindsInTable;
    if (!kept) {
        QV_LOG_ERR(g_gameLibrary, "SFXConfig: the pair record at %u (%d, %d, kind %d) is outside the table: left out",
                   chunk.at, out.firstClass, out.secondClass, out.kind);
        // Returning before Children means the ranges of a skipped record are neither checked nor
        // charged to the chunk budget.
        return true;
    }
    std::vector<Chunk> ranges;
    if (!file.Children(chunk, ranges)) {
        return false;
    }
    // Sized up front so that ReadRange fills each range in place, in file order.
    out.ranges.resize(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (!ReadRange(file, ranges[i], out.ranges[i])) {
            return false;
        }
    }
    return true;
}

bool ReadSamples(const ChunkReader& file, const Chunk& list, std::vector<std::string>& out) {
    std::vector<Chunk> samples;
    if (!file.Children(list, samples)) {
        return false;
    }
    for (const Chunk& sample : samples) {
        const char* name = reinterpret_cast<const char*>(file.data + file.Payload(sample));
        // The search stops at the payload's end, so a missing terminator cannot lead into the next
        // chunk. An empty name is still added, which keeps later samples at the indexes that the
        // entries refer to.
        const void* end = std::memchr(name, 0, sample.payloadSize);
        if (!end) {
            QV_LOG_ERR(g_gameLibrary, "SFXConfig: the sample name at %u has no end", sample.at);
            return false;
        }
        out.emplace_back(name, static_cast<const char*>(end));
    }
    return true;
}

}  // namespace

void PhysicsSoundConfig::Clear() {
    samples.clear();
    pairs.clear();
    hasPairList = false;
    clipNear = clipFar = refraction = 0.0f;
}

bool PhysicsSoundConfig::Read(const uint8_t* data, uint32_t size) {
    // Clearing comes before the data is looked at, so even a null pointer leaves the object empty
    // rather than holding the previous configuration.
    Clear();
    QV_GUARD_RET(g_gameLibrary, data != nullptr, false, "SFXConfig: no data");
    const ChunkReader file(data, size);
    Chunk root;
    std::vector<Chunk> lists;
    if (!file.Open(0, root) || !file.Children(root, lists)) {
        return false;
    }
    if (lists.empty()) {
        QV_LOG_ERR(g_gameLibrary, "SFXConfig: the root holds no sample list");
        return false;
    }
    bool ok = ReadSamples(file, lists[kRootSampleList], samples);
    // A root with just the sample list is valid and leaves hasPairList false. Two lists are
    // refused, because a pair list needs the settings in third place. From here on `ok`
    // short-circuits the remaining steps after a failure.
    if (ok && lists.size() > kRootPairList) {
        if (lists.size() <= kRootSettings) {
            QV_LOG_ERR(g_gameLibrary, "SFXConfig: a pair list without settings");
            ok = false;
        }
        ok = ok && file.HasPayload(lists[kRootSettings], kSettingsPayload, "settings");
        std::vector<Chunk> records;
        ok = ok && file.Children(lists[kRootPairList], records);
        for (size_t i = 0; ok && i < records.size(); ++i) {
            SfxPairRecord record;
            bool kept = false;
            ok = ReadPair(file, records[i], record, kept);
            if (ok && kept) {
                pairs.push_back(std::move(record));
            }
        }
        if (ok) {
            // The first four bytes of the settings are not read. The flag is set last, once every
            // record has been read, and it is true even when the pair list is empty.
            const uint32_t p = file.Payload(lists[kRootSettings]);
            clipNear = file.Get<float>(p + 4);
            clipFar = file.Get<float>(p + 8);
            refraction = file.Get<float>(p + 12);
            hasPairList = true;
        }
    }
    if (!ok) {
        QV_LOG_ERR(g_gameLibrary, "SFXConfig: the file (%u bytes) is refused", size);
        Clear();
    }
    return ok;
}

// Speeds are half-open, so with entries for 0 to 5 and 5 to 10 a speed of 5 picks the second.
// Where entries overlap the earlier one wins, and one with equal bounds never matches. The pointer
// refers into `layer` and lasts only while that vector is unchanged.
const SfxSoundEntry* PhysicsSoundConfig::FindEntry(const std::vector<SfxSoundEntry>& layer, float speed) {
    for (const SfxSoundEntry& entry : layer) {
        if (entry.speedLow <= speed && speed < entry.speedHigh) {
            return &entry;
        }
    }
    return nullptr;
}

/*
 * Turns a description of collision sounds into a tree of chunks and flattens that tree into bytes.
 * The building step fills payloads and nests children, and the writing step alone computes
 * headers, sizes and offsets. A failure while flattening travels up as false and ends as an empty
 * vector.
 */
#include "soundwriter/SfxConfigWriter.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kEntrySize = 128;
constexpr size_t kNameSize = 32;

// Stores the value's bytes in the machine's own byte order, growing the buffer with zeros when it
// is too short. Writing at the current size therefore appends, which is how Floats uses it.
template <typename T>
void Put(std::vector<uint8_t>& out, size_t at, T value) {
    if (out.size() < at + sizeof value) {
        out.resize(at + sizeof value);
    }
    std::memcpy(out.data() + at, &value, sizeof value);
}

// Unlike Put this never grows the buffer, so the whole field must already exist and be zero. At
// most 31 characters are copied, which leaves a zero to end the name: a 40-character name keeps
// its first 31.
void PutName(std::vector<uint8_t>& out, size_t at, const std::string& name) {
    const size_t length = std::min(name.size(), kNameSize - 1);
    std::memcpy(out.data() + at, name.data(), length);
}

// The offsets are the record's layout. Bytes 20 to 27 and 124 to 127 have no source field and stay
// 0 from the initial fill.
std::vector<uint8_t> EntryBytes(const SfxEntryDesc& e) {
    std::vector<uint8_t> bytes(kEntrySize, 0);
    Put(bytes, 0, e.sample);
    Put(bytes, 4, e.volume[0]);
    Put(bytes, 8, e.volume[1]);
    Put(bytes, 12, e.pitch[0]);
    Put(bytes, 16, e.pitch[1]);
    Put(bytes, 28, e.speed[0]);
    Put(bytes, 32, e.speed[1]);
    PutName(bytes, 36, e.effects[0]);
    PutName(bytes, 68, e.effects[1]);
    for (int i = 0; i < 2; ++i) {
        Put(bytes, 100 + 4 * i, e.emission[i]);
        Put(bytes, 108 + 4 * i, e.size[i]);
        Put(bytes, 116 + 4 * i, e.effectSpeed[i]);
    }
    return bytes;
}

SfxChunk Floats(std::initializer_list<float> values) {
    SfxChunk chunk;
    for (float v : values) {
        Put(chunk.payload, chunk.payload.size(), v);
    }
    return chunk;
}

// Counts the header, the payload and all descendants, which is also the distance from a chunk to
// its next sibling.
size_t TreeSize(const SfxChunk& chunk) {
    size_t size = kHeaderSize + chunk.payload.size();
    for (const SfxChunk& child : chunk.children) {
        size += TreeSize(child);
    }
    return size;
}

// Writes a chunk before its children, depth first. With a 4-byte payload and one empty child, the
// size is 16 + 4 + 16 = 36 and the first child lies at 20, both counted from this chunk's own
// header. On false, out keeps what was written so far, and the caller discards it.
bool WriteTree(const SfxChunk& chunk, std::vector<uint8_t>& out) {
    const size_t at = out.size();
    const size_t firstChild = kHeaderSize + chunk.payload.size();
    // The offset is a signed 16-bit field. A chunk without children stores 0 there, so its payload
    // may be longer.
    if (!chunk.children.empty() && firstChild > 0x7FFF) {
        return false;
    }
    out.resize(at + kHeaderSize, 0);
    Put(out, at + 8, static_cast<int32_t>(TreeSize(chunk)));
    Put(out, at + 12, static_cast<int16_t>(chunk.children.size()));
    Put(out, at + 14, static_cast<int16_t>(chunk.children.empty() ? 0 : firstChild));
    out.insert(out.end(), chunk.payload.begin(), chunk.payload.end());
    for (const SfxChunk& child : chunk.children) {
        if (!WriteTree(child, out)) {
            return false;
        }
    }
    return true;
}

}  // namespace

SfxChunk SfxBuildConfigTree(const SfxConfigDesc& desc) {
    SfxChunk root;
    SfxChunk samples;
    for (const std::string& name : desc.samples) {
        SfxChunk sample;
        sample.payload.assign(name.begin(), name.end());
        sample.payload.push_back(0);
        samples.children.push_back(sample);
    }
    SfxChunk pairs;
    for (const SfxPairDesc& p : desc.pairs) {
        SfxChunk pair;
        Put(pair.payload, 0, p.first);
        Put(pair.payload, 4, p.second);
        Put(pair.payload, 8, p.kind);
        for (const SfxRangeDesc& r : p.ranges) {
            SfxChunk range = Floats({r.firstMass[0], r.firstMass[1], r.secondMass[0], r.secondMass[1]});
            for (const SfxLayerDesc& l : r.layers) {
                SfxChunk layer;
                // Entries are not chunks of their own: they follow the count back to back in the
                // layer's payload, so two entries make 4 + 2 * 128 = 260 bytes.
                Put(layer.payload, 0, static_cast<int32_t>(l.entries.size()));
                for (const SfxEntryDesc& e : l.entries) {
                    const std::vector<uint8_t> bytes = EntryBytes(e);
                    layer.payload.insert(layer.payload.end(), bytes.begin(), bytes.end());
                }
                range.children.push_back(layer);
            }
            pair.children.push_back(range);
        }
        pairs.children.push_back(pair);
    }
    // The chunks carry no type tag, so a reader can tell these three apart only by position; keep
    // their order.
    root.children = {samples, pairs, Floats({0.0f, desc.clipNear, desc.clipFar, desc.refraction})};
    return root;
}

std::vector<uint8_t> SfxWriteChunkTree(const SfxChunk& root) {
    std::vector<uint8_t> out;
    if (!WriteTree(root, out)) {
        out.clear();
    }
    return out;
}

std::vector<uint8_t> SfxWriteConfig(const SfxConfigDesc& desc) { return SfxWriteChunkTree(SfxBuildConfigTree(desc)); }

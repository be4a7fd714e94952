/*
 * Lays out the two kinds of spot table as byte images. Both builders first have SortedIds settle
 * the ids and the record order, then take a zeroed image from Header and fill fixed-size records
 * at set offsets. The caller's buffer is replaced only at the end, so a failed build leaves it as
 * it was.
 */
#include "worldbankwriter/SpotTableWriter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kHeaderSize = 32;
constexpr size_t kChunkHeaderSize = 16;
constexpr size_t kTableRecordSize = 64;
constexpr size_t kDataRecordSize = 240;
constexpr uint32_t kTableKind = 6;
constexpr uint32_t kDataKind = 7;

// Shifting out the low byte first gives little-endian fields whatever the host's byte order.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

void PutFloat(uint8_t* p, float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    Put32(p, bits);
}

void Put64(uint8_t* p, uint64_t v) {
    Put32(p, static_cast<uint32_t>(v));
    Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The chunk size counts from offset 16, the chunk's own header included: two 64-byte records give
// an image of 160 bytes and a chunk size of 144. With no records the image is the bare 32 bytes.
ByteBuffer Header(uint32_t kind, size_t records, size_t recordSize) {
    ByteBuffer b(kHeaderSize + records * recordSize, 0);
    std::memcpy(b.data(), ".SPT", 4);
    Put32(b.data() + 4, 1);
    Put32(b.data() + 8, kind);
    std::memcpy(b.data() + 16, "SPTA", 4);
    Put32(b.data() + 20, static_cast<uint32_t>(kChunkHeaderSize + records * recordSize));
    return b;
}

// Fills order with pairs of id and index into specs, so the specs themselves stay unmoved. A
// nonzero id is taken as given, and the name's length is then not checked.
template <typename Spec>
bool SortedIds(const std::vector<Spec>& specs, std::vector<std::pair<uint64_t, size_t>>& order, std::string* error) {
    order.clear();
    for (size_t i = 0; i < specs.size(); ++i) {
        uint64_t id = specs[i].id;
        if (id == 0 && !SpotIdOf(specs[i].name, &id)) {
            if (error != nullptr) {
                *error = "spot name over 8 characters: " + specs[i].name;
            }
            return false;
        }
        order.emplace_back(id, i);
    }
    // Sorting puts equal ids side by side, so comparing neighbours finds every duplicate.
    std::sort(order.begin(), order.end());
    for (size_t i = 1; i < order.size(); ++i) {
        if (order[i].first == order[i - 1].first) {
            if (error != nullptr) {
                *error = "two spots of one id: " + specs[order[i - 1].second].name + " and " + specs[order[i].second].name;
            }
            return false;
        }
    }
    return true;
}

}  // namespace

// The first character lands in the lowest byte: "AB" gives 0x4241 and "BA" gives 0x4142, so order
// by id is not alphabetical. An empty name gives 0.
bool SpotIdOf(const std::string& name, uint64_t* id) {
    if (name.size() > 8) {
        return false;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        v |= static_cast<uint64_t>(static_cast<uint8_t>(name[i])) << (8 * i);
    }
    *id = v;
    return true;
}

bool BuildSpotTable(const std::vector<SpotSpec>& spots, ByteBuffer& out, std::string* error) {
    std::vector<std::pair<uint64_t, size_t>> order;
    if (!SortedIds(spots, order, error)) {
        return false;
    }
    ByteBuffer b = Header(kTableKind, spots.size(), kTableRecordSize);
    for (size_t i = 0; i < order.size(); ++i) {
        const SpotSpec& s = spots[order[i].second];
        if (s.bankName.size() > 8) {
            if (error != nullptr) {
                *error = "bank name over 8 characters: " + s.bankName;
            }
            return false;
        }
        uint8_t* r = b.data() + kHeaderSize + i * kTableRecordSize;
        Put64(r, order[i].first);
        // The image is already zeroed, which pads a shorter name; one of 8 characters fills the
        // field and has no terminator.
        std::memcpy(r + 8, s.bankName.data(), s.bankName.size());
        PutFloat(r + 16, s.x);
        PutFloat(r + 20, s.y);
        PutFloat(r + 24, s.z);
        r[28] = s.type;
        r[29] = s.subType;
        r[30] = s.level;
        r[35] = s.vehicles;
        for (int k = 0; k < 3; ++k) {
            Put32(r + 36 + 4 * k, s.vehicleIds[k]);
        }
        r[48] = s.restriction;
        r[49] = s.vehicleClass;
        r[50] = s.highestClass;
        r[51] = s.lowestClass;
    }
    out = std::move(b);
    return true;
}

bool BuildSpotData(const std::vector<SpotDataSpec>& records, ByteBuffer& out, std::string* error) {
    std::vector<std::pair<uint64_t, size_t>> order;
    if (!SortedIds(records, order, error)) {
        return false;
    }
    ByteBuffer b = Header(kDataKind, records.size(), kDataRecordSize);
    for (size_t i = 0; i < order.size(); ++i) {
        const SpotDataSpec& s = records[order[i].second];
        uint8_t* r = b.data() + kHeaderSize + i * kDataRecordSize;
        // Bytes 8-15, 28-31, 48-111 and 176-239 of the record are not written and stay zero.
        Put64(r, order[i].first);
        for (int k = 0; k < 3; ++k) {
            PutFloat(r + 16 + 4 * k, s.angles[k]);
            PutFloat(r + 32 + 4 * k, s.marker[k]);
        }
        PutFloat(r + 44, s.rotation);
        for (int k = 0; k < 16; ++k) {
            PutFloat(r + 112 + 4 * k, s.place[k]);
        }
    }
    out = std::move(b);
    return true;
}

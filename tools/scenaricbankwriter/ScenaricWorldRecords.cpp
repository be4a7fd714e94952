#include "scenaricbankwriter/ScenaricWorldRecords.h"

namespace {
void AppendKeys(ByteBuffer& out, const std::vector<uint64_t>& keys) {
    AppendU32(out, static_cast<uint32_t>(keys.size()));
    for (uint64_t key : keys) {
        AppendU64(out, key);
    }
}
}  // namespace

ByteBuffer EncodeVolume(const float (&local)[16], uint32_t shape, uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    for (float value : local) {
        AppendFloat(out, value);
    }
    AppendU32(out, shape);
    return out;
}

ByteBuffer EncodeZone(const std::vector<uint64_t>& include, const std::vector<uint64_t>& exclude, uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    AppendKeys(out, include);
    AppendKeys(out, exclude);
    return out;
}

ByteBuffer EncodeCountdownData(uint32_t value, const std::vector<uint64_t>& ids, uint64_t refA, uint64_t refB,
                               uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    AppendU32(out, value);
    AppendKeys(out, ids);
    AppendU64(out, refA);
    AppendU64(out, refB);
    return out;
}

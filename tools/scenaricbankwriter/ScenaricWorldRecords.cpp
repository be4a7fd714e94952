#include "scenaricbankwriter/ScenaricWorldRecords.h"

#include "scenaricbankwriter/ScenaricRecords.h"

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

ByteBuffer EncodeCheckpoint(const CheckpointSpec& checkpoint, uint32_t version) {
    ByteBuffer out = EncodeActorFields(version);
    AppendU64(out, checkpoint.gateKey);
    AppendU32(out, static_cast<uint32_t>(checkpoint.groupKey));
    AppendU32(out, static_cast<uint32_t>(checkpoint.index));
    AppendU32(out, 0);
    AppendU32(out, checkpoint.taken);
    if (version >= 24) {
        AppendU64(out, checkpoint.postKeys[0]);
        AppendU64(out, checkpoint.postKeys[1]);
    }
    if (version >= 15) {
        for (uint64_t ref : {checkpoint.refA, checkpoint.refB}) {
            AppendU32(out, ref != 0 ? 1 : 0);
            if (ref != 0) {
                AppendU64(out, ref);
            }
        }
    }
    return out;
}

ByteBuffer EncodeAnimationSet(const std::vector<AnimationSetEntrySpec>& entries, uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    AppendU32(out, static_cast<uint32_t>(entries.size()));
    for (const AnimationSetEntrySpec& entry : entries) {
        AppendU32(out, entry.id);
        if (version >= 16) {
            AppendU64(out, entry.keys.empty() ? 0 : entry.keys.front());
            AppendU64(out, 0);
        } else {
            AppendKeys(out, entry.keys);
        }
    }
    return out;
}

/*
 * Serialises world records into byte buffers whose layout depends on the bank version. Each
 * encoder starts from the entity's or actor's common fields and appends its own in a fixed order,
 * so the order of the append calls is the file format. The named forms turn names into keys and
 * then call the keyed form, which keeps each layout in one place.
 */
#include "scenaricbankwriter/ScenaricWorldRecords.h"

#include "scenaricbankwriter/ScenaricRecords.h"

namespace {
// Keeps order and duplicates: key i belongs to name i, so the resulting count equals the number of
// names.
std::vector<uint64_t> NameKeys(const std::vector<std::string>& names) {
    std::vector<uint64_t> keys;
    keys.reserve(names.size());
    for (const std::string& name : names) {
        keys.push_back(ScenaricNameKey(name));
    }
    return keys;
}

// Writes a 32-bit count and then 8 bytes per key, so three keys take 28 bytes and an empty list is
// just the count 0. A reader needs the count to find whatever follows the list.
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
    // The casts keep the bit pattern of negative values: -1 is stored as 0xFFFFFFFF.
    AppendU32(out, static_cast<uint32_t>(checkpoint.groupKey));
    AppendU32(out, static_cast<uint32_t>(checkpoint.index));
    AppendU32(out, 0);
    AppendU32(out, checkpoint.taken);
    // The posts come before refA and refB although they need a later version, so these two blocks
    // must not be reordered by version number. Version 20 writes the references alone; version 24
    // writes the posts first.
    if (version >= 24) {
        AppendU64(out, checkpoint.postKeys[0]);
        AppendU64(out, checkpoint.postKeys[1]);
    }
    if (version >= 15) {
        for (uint64_t ref : {checkpoint.refA, checkpoint.refB}) {
            // The length varies with what is present: an absent reference takes 4 bytes, a present
            // one 12. With refA 0 and refB set, this block is 16 bytes.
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
        // From version 16 an entry has a fixed size of 20 bytes (id, one key, 8 zero bytes) and
        // keys after the first are not written. Below it an entry with three keys takes 4 + 4 + 24
        // = 32 bytes.
        if (version >= 16) {
            AppendU64(out, entry.keys.empty() ? 0 : entry.keys.front());
            AppendU64(out, 0);
        } else {
            AppendKeys(out, entry.keys);
        }
    }
    return out;
}

ByteBuffer EncodeNamedZone(const std::vector<std::string>& include, const std::vector<std::string>& exclude,
                           uint32_t version) {
    return EncodeZone(NameKeys(include), NameKeys(exclude), version);
}

ByteBuffer EncodeNamedCountdownData(uint32_t value, const std::vector<uint64_t>& ids, const std::string& objectA,
                                    const std::string& objectB, uint32_t version) {
    return EncodeCountdownData(value, ids, ScenaricNameKey(objectA), ScenaricNameKey(objectB), version);
}

ByteBuffer EncodeNamedCheckpoint(const NamedCheckpointSpec& checkpoint, uint32_t version) {
    // Only the four kinds of name are converted; the numbers pass through unchanged. Version
    // checks and present words are left to EncodeCheckpoint, which judges presence by the key and
    // not by the name.
    CheckpointSpec keyed;
    keyed.gateKey = ScenaricNameKey(checkpoint.gate);
    keyed.groupKey = checkpoint.groupKey;
    keyed.index = checkpoint.index;
    keyed.taken = checkpoint.taken;
    keyed.postKeys[0] = ScenaricNameKey(checkpoint.posts[0]);
    keyed.postKeys[1] = ScenaricNameKey(checkpoint.posts[1]);
    keyed.refA = ScenaricNameKey(checkpoint.refA);
    keyed.refB = ScenaricNameKey(checkpoint.refB);
    return EncodeCheckpoint(keyed, version);
}

ByteBuffer EncodeNamedAnimationSet(const std::vector<NamedAnimationSetEntrySpec>& entries, uint32_t version) {
    std::vector<AnimationSetEntrySpec> keyed;
    keyed.reserve(entries.size());
    for (const NamedAnimationSetEntrySpec& entry : entries) {
        keyed.push_back({entry.id, NameKeys(entry.animations)});
    }
    return EncodeAnimationSet(keyed, version);
}

#pragma once
// Encoders of the scenario's world records, each after the entity's own fields (EncodeEntityFields):
// volumes 'VELU', zones 'ZONE' made of volumes, countdown data '321G', checkpoints 'CHPT' and animation
// sets 'ANMS'. The named forms refer to the objects they name by their names' keys (ScenaricNameKey;
// an empty name: none).

#include <cstdint>
#include <string>
#include <vector>

#include "scenaricbankwriter/ScenaricBankWriter.h"

constexpr uint32_t kVolumeShapeGate = 0;
constexpr uint32_t kVolumeShapeBox = 2;

// A volume: its local transform (16 floats by rows, the translation in the last row) and its shape.
ByteBuffer EncodeVolume(const float (&local)[16], uint32_t shape, uint32_t version);
// A zone: the keys of the volumes that hold it, then of those cut out of it.
ByteBuffer EncodeZone(const std::vector<uint64_t>& include, const std::vector<uint64_t>& exclude, uint32_t version);
ByteBuffer EncodeNamedZone(const std::vector<std::string>& include, const std::vector<std::string>& exclude,
                           uint32_t version);
// Countdown data: a value, a list of identifiers and the keys of two objects (0: none).
ByteBuffer EncodeCountdownData(uint32_t value, const std::vector<uint64_t>& ids, uint64_t refA, uint64_t refB,
                               uint32_t version);
ByteBuffer EncodeNamedCountdownData(uint32_t value, const std::vector<uint64_t>& ids, const std::string& objectA,
                                    const std::string& objectB, uint32_t version);

// A checkpoint 'CHPT' (the actor's fields first): its 24-byte record (the gate template's key, the
// group key, the index, a word 0, the taken word), from version 24 the keys of its two side posts,
// from version 15 refA and refB (each a present word, then its key when present; 0: absent). Gate
// templates carry the checkpoint kind (1 start, 2 finish, 3 checkpoint, 4 radar) as group key and the
// width class (0 narrow, 1 wide) as taken word.
struct CheckpointSpec {
    uint64_t gateKey = 0;
    int32_t groupKey = 0;
    int32_t index = 0;
    uint32_t taken = 0;
    uint64_t postKeys[2] = {0, 0};
    uint64_t refA = 0;
    uint64_t refB = 0;
};
ByteBuffer EncodeCheckpoint(const CheckpointSpec& checkpoint, uint32_t version);
// The same naming the gate template, the side post templates and refA and refB.
struct NamedCheckpointSpec {
    std::string gate;
    int32_t groupKey = 0;
    int32_t index = 0;
    uint32_t taken = 0;
    std::string posts[2];
    std::string refA;
    std::string refB;
};
ByteBuffer EncodeNamedCheckpoint(const NamedCheckpointSpec& checkpoint, uint32_t version);

// An animation set 'ANMS': entries of an action identifier and its animation keys. Below version 16
// each entry lists its keys; from version 16 an entry holds one key (0: none) and 8 bytes of 0.
struct AnimationSetEntrySpec {
    uint32_t id = 0;
    std::vector<uint64_t> keys;
};
ByteBuffer EncodeAnimationSet(const std::vector<AnimationSetEntrySpec>& entries, uint32_t version);
// The same naming each entry's animations.
struct NamedAnimationSetEntrySpec {
    uint32_t id = 0;
    std::vector<std::string> animations;
};
ByteBuffer EncodeNamedAnimationSet(const std::vector<NamedAnimationSetEntrySpec>& entries, uint32_t version);

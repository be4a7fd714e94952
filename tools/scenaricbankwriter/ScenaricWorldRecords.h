#pragma once
// Encoders of the scenario's world records, each after the entity's own fields (EncodeEntityFields):
// volumes 'VELU', zones 'ZONE' made of volumes, and countdown data '321G'.

#include <cstdint>
#include <vector>

#include "scenaricbankwriter/ScenaricBankWriter.h"

constexpr uint32_t kVolumeShapeGate = 0;
constexpr uint32_t kVolumeShapeBox = 2;

// A volume: its local transform (16 floats by rows, the translation in the last row) and its shape.
ByteBuffer EncodeVolume(const float (&local)[16], uint32_t shape, uint32_t version);
// A zone: the keys of the volumes that hold it, then of those cut out of it.
ByteBuffer EncodeZone(const std::vector<uint64_t>& include, const std::vector<uint64_t>& exclude, uint32_t version);
// Countdown data: a value, a list of identifiers and the keys of two objects (0: none).
ByteBuffer EncodeCountdownData(uint32_t value, const std::vector<uint64_t>& ids, uint64_t refA, uint64_t refB,
                               uint32_t version);

#pragma once
// Encoders of the vehicle resources' scenaric actors, each after the entity's own fields
// (EncodeEntityFields): the parked-car position 'CARP' (an 8-byte record: vehicle id, kind; kind 5 is a
// car position), the road barrier 'ASLB' (its road group), the traffic light 'TRLI' (its light id) and
// the lit actor 'INAC' (two flag words, the second only from bank version 35 on).

#include <cstdint>

#include "scenaricbankwriter/ScenaricBankWriter.h"

constexpr uint32_t kCarPositionRecordKind = 5;
constexpr uint32_t kLitActorSecondWordVersion = 35;

ByteBuffer EncodeCarPosition(int32_t vehicleId, uint32_t kind, uint32_t version);
ByteBuffer EncodeRoadBarrier(int32_t roadGroup, uint32_t version);
ByteBuffer EncodeTrafficLight(int32_t lightId, uint32_t version);
ByteBuffer EncodeLitActor(bool first, bool second, uint32_t version);

/*
 * Builds the actor records by appending 32-bit words to the entity's common fields, with signed
 * ids stored by their bit pattern (-1 becomes 0xFFFFFFFF).
 */
#include "scenaricbankwriter/VehicleActorRecords.h"

ByteBuffer EncodeCarPosition(int32_t vehicleId, uint32_t kind, uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    AppendU32(out, static_cast<uint32_t>(vehicleId));
    AppendU32(out, kind);
    return out;
}

ByteBuffer EncodeRoadBarrier(int32_t roadGroup, uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    AppendU32(out, static_cast<uint32_t>(roadGroup));
    return out;
}

ByteBuffer EncodeTrafficLight(int32_t lightId, uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    AppendU32(out, static_cast<uint32_t>(lightId));
    return out;
}

ByteBuffer EncodeLitActor(bool first, bool second, uint32_t version) {
    ByteBuffer out = EncodeEntityFields(version);
    AppendU32(out, first ? 1u : 0u);
    // Older banks have no room for this word, so below version 35 the value of second is dropped
    // and the record is 4 bytes shorter.
    if (version >= kLitActorSecondWordVersion) {
        AppendU32(out, second ? 1u : 0u);
    }
    return out;
}

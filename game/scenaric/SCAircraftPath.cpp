/*
 * Reads an aircraft path from either of two stored layouts into one fixed array, then resolves its
 * keys to objects. Load picks the layout from the current bank version; ResolveReferences relies
 * on the count and keys it leaves, so it must run afterwards.
 */
#include "scenaric/SCAircraftPath.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysStoredFloat.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankReader.h"

namespace {

// A presence word, then a hashcode only when the word is not 0.
bool ReadOptionalKey(SCBankReader& reader, uint64_t& key) {
    uint32_t present = 0;
    if (!reader.ReadU32(present)) {
        return false;
    }
    key = 0;
    return present == 0 || reader.ReadU64(key);
}

}  // namespace

bool SCAircraftPath::Load(SCBankReader& reader) {
    uint32_t stored = 0;
    if (!Entity::Load(reader) || !reader.ReadU32(stored)) {
        return false;
    }
    const bool keyed = SCGetCurrentBankVersion() >= kAircraftPathVersionKeyed;
    const uint32_t pointSize = keyed ? kAircraftPathPointSize : kAircraftPathOldPointSize;
    // Dividing the bytes left bounds the count before it is used: with 100 bytes left and 12-byte
    // points, 8 pass and 9 fail. No read has failed at this point, so the reader is marked by
    // hand.
    if (stored > reader.Remaining() / pointSize) {
        reader.failed = true;
        return false;
    }
    // Takes the points beyond the limit too, so that the next read lands on aircraftKind: 30 keyed
    // points advance 360 bytes, though only 25 are kept.
    const uint8_t* data = reader.Take(static_cast<size_t>(stored) * pointSize);
    if (stored > static_cast<uint32_t>(kAircraftPathMaxPoints)) {
        QV_LOG_WARN(g_gameLibrary, "SCAircraftPath: %u points, kAircraftPathMaxPoints=%d kept", stored,
                    kAircraftPathMaxPoints);
    }
    count = stored > static_cast<uint32_t>(kAircraftPathMaxPoints) ? kAircraftPathMaxPoints
                                                                   : static_cast<int32_t>(stored);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* point = data + static_cast<size_t>(i) * pointSize;
        // The old layout gives no key, so those points keep 0 and only their kind is meaningful.
        points[i].key = keyed ? qvSysReadLE64(point) : 0;
        points[i].kind = qvSysReadLE32(point, keyed ? 8 : kAircraftPathOldKindOffset);
    }
    if (!reader.ReadU32(aircraftKind) || !reader.ReadFloat(spacingMin) || !reader.ReadFloat(spacingMax) ||
        !reader.ReadFloat(speedMin) || !reader.ReadFloat(speedMax)) {
        return false;
    }
    const float numbers[] = {spacingMin, spacingMax, speedMin, speedMax};
    return qvSysStoredFloatsOk(g_gameLibrary, "SCAircraftPath", "spacing and speed", numbers, 4) &&
           ReadOptionalKey(reader, optionalKeys[0]) && ReadOptionalKey(reader, optionalKeys[1]) &&
           reader.ReadU64(cinematicKey);
}

void SCAircraftPath::ResolveReferences(SCBank* bank) {
    Entity::ResolveReferences(bank);
    for (int32_t i = 0; i < count; ++i) {
        points[i].object = SCResolveObject(points[i].key, bank);
    }
    optional[0] = SCResolveObject(optionalKeys[0], bank);
    optional[1] = SCResolveObject(optionalKeys[1], bank);
    cinematic = SCResolveObject(cinematicKey, bank);
}

/*
 * Loads a boat path in two phases: Load decodes the points and the sailing values, and
 * ResolveReferences later turns the stored point keys into object pointers. Until then the points'
 * objects are not set by this code.
 */
#include "scenaric/SCBoatPath.h"

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysStoredFloat.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankReader.h"

bool SCBoatPath::Load(SCBankReader& reader) {
    uint32_t stored = 0;
    if (!Entity::Load(reader) || !reader.ReadU32(stored)) {
        return false;
    }
    // Dividing keeps the later product within the entry whatever count is stored.
    if (stored > reader.Remaining() / kBoatPathPointSize) {
        reader.failed = true;
        return false;
    }
    // All stored points are taken, even those that will be dropped, so the cursor lands on the
    // boat kind: 25 points move it 400 bytes, though 20 are kept.
    const uint8_t* data = reader.Take(static_cast<size_t>(stored) * kBoatPathPointSize);
    if (stored > static_cast<uint32_t>(kBoatPathMaxPoints)) {
        QV_LOG_WARN(g_gameLibrary, "SCBoatPath: %u points, kBoatPathMaxPoints=%d kept", stored, kBoatPathMaxPoints);
    }
    count = stored > static_cast<uint32_t>(kBoatPathMaxPoints) ? kBoatPathMaxPoints : static_cast<int32_t>(stored);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* point = data + static_cast<size_t>(i) * kBoatPathPointSize;
        points[i].key = qvSysReadLE64(point);
        points[i].kind = qvSysReadLE32(point, 8);
        points[i].value = qvSysReadLEFloat(point, 12);
    }
    uint32_t loopWord = 0;
    if (!reader.ReadU32(boatKind) || !reader.ReadFloat(spacingMin) || !reader.ReadFloat(spacingMax) ||
        !reader.ReadFloat(cruiseSpeed) || !reader.ReadU32(loopWord)) {
        return false;
    }
    // The stored floats are checked after the whole record is read; one bad number rejects the
    // path. Points beyond the kept ones are not checked.
    for (int32_t i = 0; i < count; ++i) {
        if (!qvSysStoredFloatOk(g_gameLibrary, "SCBoatPath", "point value", points[i].value)) {
            return false;
        }
    }
    const float numbers[] = {spacingMin, spacingMax, cruiseSpeed};
    if (!qvSysStoredFloatsOk(g_gameLibrary, "SCBoatPath", "spacing and speed", numbers, 3)) {
        return false;
    }
    loop = loopWord != 0;
    return true;
}

void SCBoatPath::ResolveReferences(SCBank* bank) {
    Entity::ResolveReferences(bank);
    for (int32_t i = 0; i < count; ++i) {
        points[i].object = SCResolveObject(points[i].key, bank);
    }
}

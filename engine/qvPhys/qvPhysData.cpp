/*
 * Finds one shape record by key directly in the raw bytes of a data set, and checks the count and
 * the extents before filling the result.
 */
#include "qvPhys/qvPhysData.h"

#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysStoredFloat.h"

bool qvPhysData::FindShape(const uint8_t* data, size_t size, uint64_t key, qvPhysShapeRecord& out) {
    if (!data || size < kPhysDataHeaderBytes) {
        return false;
    }
    const uint32_t count = qvSysReadLE32(data);
    // Dividing the remaining room avoids an overflowing product: 100 bytes hold (100 - 4) / 32 = 3
    // records.
    QV_GUARD_RET(g_qvPhys, count <= (size - kPhysDataHeaderBytes) / kPhysDataShapeBytes, false,
                 "qvPhysData::FindShape: %u shapes in a set of %zu bytes", count, size);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = data + kPhysDataHeaderBytes + kPhysDataShapeBytes * i;
        if (qvSysReadLE64(record) != key) {
            continue;
        }
        const float half[3] = {qvSysReadLEFloat(record + 12), qvSysReadLEFloat(record + 16), qvSysReadLEFloat(record + 20)};
        // The first record with the key decides; a later duplicate is not tried. On failure the
        // output stays untouched.
        if (!qvSysStoredFloatsOk(g_qvPhys, "qvPhysData::FindShape", "half extent", half, 3)) {
            return false;  // a box of no size the body could be built from
        }
        out.key = key;
        out.kind = qvSysReadLE32(record + 8);
        out.halfExtents = {half[0], half[1], half[2], 0.0f};
        return true;
    }
    return false;
}

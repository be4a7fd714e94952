#include "qvPhys/qvPhysData.h"

#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

bool qvPhysData::FindShape(const uint8_t* data, size_t size, uint64_t key, qvPhysShapeRecord& out) {
    if (!data || size < kPhysDataHeaderBytes) {
        return false;
    }
    const uint32_t count = qvSysReadLE32(data);
    QV_GUARD_RET(g_qvPhys, count <= (size - kPhysDataHeaderBytes) / kPhysDataShapeBytes, false,
                 "qvPhysData::FindShape: %u shapes in a set of %zu bytes", count, size);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = data + kPhysDataHeaderBytes + kPhysDataShapeBytes * i;
        if (qvSysReadLE64(record) != key) {
            continue;
        }
        out.key = key;
        out.kind = qvSysReadLE32(record + 8);
        out.halfExtents = {qvSysReadLEFloat(record + 12), qvSysReadLEFloat(record + 16), qvSysReadLEFloat(record + 20), 0.0f};
        return true;
    }
    return false;
}

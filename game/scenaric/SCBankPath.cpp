/*
 * Decodes one path element into two key vectors and points an SCPath record at them. Read takes
 * the three header words, then claims both key tables from the reader before decoding either, so
 * the vectors are filled only when both tables fit. The record holds raw pointers into the
 * vectors, which ties their lifetimes together. The two getters share one clamped lookup.
 */
#include "scenaric/SCBankPath.h"

#include <algorithm>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "scenaric/SCBankReader.h"

namespace {

// A count and that many keys in place; null (logged) when they run past the element.
const uint8_t* TakeKeys(SCBankReader& reader, uint32_t& count, const char* what) {
    // Dividing the remaining bytes avoids a product that could wrap on a huge count: with 100
    // bytes left, 3 keys pass and 4 are refused.
    if (!reader.ReadU32(count) || count > reader.Remaining() / kSCPathKeySize) {
        QV_LOG_ERR(g_gameLibrary, "SCBankPath: %u %s keys run past the path", count, what);
        reader.failed = true;
        count = 0;
        return nullptr;
    }
    return reader.Take(static_cast<size_t>(count) * kSCPathKeySize);
}

float FloatAt(const uint8_t* key, int32_t index) { return qvSysReadLEFloat(key + 4 * index); }

template <typename T>
bool KeyAt(const std::vector<T>& keys, int32_t index, T& key) {
    if (keys.empty()) {
        return false;
    }
    // The clamp runs in 64 bits, so a negative index and the vector's size compare correctly: with
    // 5 keys, index -3 gives key 0 and index 9 gives key 4.
    key = keys[static_cast<size_t>(std::clamp<int64_t>(index, 0, static_cast<int64_t>(keys.size()) - 1))];
    return true;
}

}  // namespace

bool SCBankPath::Read(SCBankReader& reader) {
    // Reset first, so that an early return leaves no pointers to the keys of a previous read.
    path = SCPath{};
    positions.clear();
    rotations.clear();
    if (!reader.ReadU32(value) || !reader.ReadFloat(values[0]) || !reader.ReadFloat(values[1])) {
        return false;
    }
    uint32_t n = 0;
    const uint8_t* p = TakeKeys(reader, n, "position");
    uint32_t m = 0;
    const uint8_t* r = reader.Failed() ? nullptr : TakeKeys(reader, m, "rotation");
    if (reader.Failed()) {
        return false;
    }
    positions.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* at = p + static_cast<size_t>(i) * kSCPathKeySize;
        SCPathPositionKey& key = positions[i];
        key.time = FloatAt(at, 0);
        key.position = qvVec3{FloatAt(at, 1), FloatAt(at, 2), FloatAt(at, 3)};
        // Float 4, the position's w, is passed over; the tangent starts at byte 20 of the key.
        key.tangent = qvVec3{FloatAt(at, 5), FloatAt(at, 6), FloatAt(at, 7)};
    }
    rotations.resize(m);
    for (uint32_t i = 0; i < m; ++i) {
        const uint8_t* at = r + static_cast<size_t>(i) * kSCPathKeySize;
        rotations[i].time = FloatAt(at, 0);
        rotations[i].rotation = qvMathQuat(FloatAt(at, 1), FloatAt(at, 2), FloatAt(at, 3), FloatAt(at, 4));
    }
    path.duration = values[0];
    path.positionKeyCount = static_cast<int32_t>(n);
    // The pointers are taken after both resizes, since a resize may move a vector's storage.
    path.positionKeys = positions.empty() ? nullptr : positions.data();
    path.rotationKeyCount = static_cast<int32_t>(m);
    path.rotationKeys = rotations.empty() ? nullptr : rotations.data();
    return true;
}

bool SCBankPath::GetPositionKey(int32_t index, SCPathPositionKey& key) const { return KeyAt(positions, index, key); }

bool SCBankPath::GetRotationKey(int32_t index, SCPathRotationKey& key) const { return KeyAt(rotations, index, key); }

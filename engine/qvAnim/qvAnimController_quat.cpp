// qvAnimQuatController: evaluating a rotation track and reducing its keys.

#include <cstring>

#include "qvAnim/qvAnimController.h"
#include "qvAnim/qvAnimLibrary.h"
#include "qvMath/qvMathQuat.h"

namespace {

// A scratch rotation track in the animation allocator's memory.
struct QuatTrack {
    qvDynArray times;
    qvDynArray values;

    ~QuatTrack() {
        qvDynArrayClear(times, qvAnimGetAllocator());
        qvDynArrayClear(values, qvAnimGetAllocator());
    }
    const float* Times() const { return static_cast<const float*>(times.data); }
    const qvMathQuat* Values() const { return static_cast<const qvMathQuat*>(values.data); }

    // Inserts a key at its place in time; false when out of memory.
    bool Insert(float time, const qvMathQuat& value) {
        // Both arrays are reserved before either is written, so a failure leaves the counts equal
        // and the keys as they were. The pointers are fetched afterwards, since growing may move
        // the storage.
        if (!qvDynArrayReserve(sizeof(float), times, times.count + 1, qvAnimGetAllocator()) ||
            !qvDynArrayReserve(sizeof(qvMathQuat), values, values.count + 1, qvAnimGetAllocator())) {
            return false;
        }
        float* t = static_cast<float*>(times.data);
        qvMathQuat* v = static_cast<qvMathQuat*>(values.data);
        int at = times.count;
        // Later keys move up one slot, from the end: with times 0 and 2, inserting 1 shifts 2 to
        // slot 2 and lands in slot 1. An equal time goes after the key already there.
        while (at > 0 && t[at - 1] > time) {
            t[at] = t[at - 1];
            v[at] = v[at - 1];
            --at;
        }
        t[at] = time;
        v[at] = value;
        ++times.count;
        ++values.count;
        return true;
    }
};

qvMathQuat Evaluate(const float* times, const qvMathQuat* values, int count, float t) {
    if (count <= 0) {
        return qvMathQuat{};
    }
    if (count == 1 || t <= times[0]) {
        return values[0];
    }
    if (t >= times[count - 1]) {
        return values[count - 1];
    }
    const int i = qvAnimFindKey(times, count, t);
    // With keys at 2 and 4 and t at 2.5, f is 0.5 / 2 = 0.25. Keys that share one time give a zero
    // span, which must not be divided by.
    const float span = times[i + 1] - times[i];
    const float f = span > 0.0f ? (t - times[i]) / span : 0.0f;
    qvMathQuat result;
    qvMathQuatSlerp(result, values[i], values[i + 1], f);
    return result;
}

}  // namespace

// q and -q are the same rotation, so b is negated when the dot product is negative. For (0, 0, 0,
// 1) and (0, 0, 0, -1) the dot is -1, dw is 1 - 1 = 0 and the distance is 0.
float qvAnimQuatDistanceSq(const qvMathQuat& a, const qvMathQuat& b) {
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const float s = dot < 0.0f ? -1.0f : 1.0f;
    const float dx = a.x - s * b.x;
    const float dy = a.y - s * b.y;
    const float dz = a.z - s * b.z;
    const float dw = a.w - s * b.w;
    return dx * dx + dy * dy + dz * dz + dw * dw;
}

qvMathQuat qvAnimQuatController::EvaluateQuat(float t) const {
    return Evaluate(GetTimes(), static_cast<const qvMathQuat*>(values.data), times.count < values.count ? times.count : values.count, t);
}

// Starts from the two end keys and keeps adding the source key that the reduced track misses by
// most, until the largest miss is under the tolerance. The tolerance is compared with a squared
// distance: 0.01 allows a quaternion difference of just under 0.1.
int qvAnimQuatController::ReduceQuatKeys(float tolerance) {
    const int n = times.count < values.count ? times.count : values.count;
    if (n <= 1 || !(tolerance > 0.0f)) {
        return times.count;
    }
    const float* sourceTimes = GetTimes();
    const qvMathQuat* sourceValues = static_cast<const qvMathQuat*>(values.data);
    QuatTrack reduced;
    if (!reduced.Insert(sourceTimes[0], sourceValues[0]) || !reduced.Insert(sourceTimes[n - 1], sourceValues[n - 1])) {
        return times.count;  // out of memory: the track stays whole
    }
    while (reduced.times.count < n) {
        int worst = 0;
        float worstDistance = 0.0f;
        for (int j = 0; j < n; ++j) {
            const qvMathQuat q = Evaluate(reduced.Times(), reduced.Values(), reduced.times.count, sourceTimes[j]);
            const float distance = qvAnimQuatDistanceSq(q, sourceValues[j]);
            if (distance > worstDistance) {
                worstDistance = distance;
                worst = j;
            }
        }
        if (tolerance > worstDistance) {
            break;
        }
        if (!reduced.Insert(sourceTimes[worst], sourceValues[worst])) {
            return times.count;
        }
    }
    if (reduced.times.count < n) {
        // End keys this close count as one rotation, and one key is enough for that, as Evaluate
        // returns a single key for all times.
        if (reduced.times.count == 2 && tolerance > qvAnimQuatDistanceSq(reduced.Values()[0], reduced.Values()[1])) {
            reduced.times.count = 1;
            reduced.values.count = 1;
        }
        ClearKeys();
        // The arrays change owner by plain copy; blanking the scratch ones keeps its destructor
        // from freeing memory the controller now uses.
        times = reduced.times;
        values = reduced.values;
        reduced.times = qvDynArray{};
        reduced.values = qvDynArray{};
    }
    return times.count;
}

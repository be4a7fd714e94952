/*
 * Inserts keys into a small table in order of t and reads values back by linear interpolation.
 * Evaluate stops at the first key not below t, which relies on AddKey's sorting.
 */
#include "cars/ValueCurve.h"

bool ValueCurve::AddKey(float t, float value) {
    if (count >= kValueCurveMaxKeys) {
        return false;
    }
    int32_t at = 0;
    while (at < count && times[at] < t) {
        ++at;
    }
    if (at < count && times[at] == t) {
        return false;
    }
    for (int32_t i = count; i > at; --i) {
        times[i] = times[i - 1];
        values[i] = values[i - 1];
    }
    times[at] = t;
    values[at] = value;
    ++count;
    return true;
}

float ValueCurve::Evaluate(float t) const {
    if (count == 0) {
        return 0.0f;
    }
    if (t <= times[0]) {
        return values[0];
    }
    for (int32_t i = 1; i < count; ++i) {
        if (t <= times[i]) {
            const float span = times[i] - times[i - 1];
            // Keys (0, 10) and (4, 30) at t = 1 give f = 0.25 and 15.
            const float f = span > 0.0f ? (t - times[i - 1]) / span : 1.0f;
            return values[i - 1] + (values[i] - values[i - 1]) * f;
        }
    }
    return values[count - 1];
}

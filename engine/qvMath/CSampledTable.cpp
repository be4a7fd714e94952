/*
 * Holds a curve as evenly spaced samples and reads it in both directions. Init marks the slots
 * unset, SetSample stores values, and FillGaps must run before Lookup or InverseLookup if any slot
 * is still unset, since they would take the marker for a sample.
 */
#include "qvMath/CSampledTable.h"

#include <cmath>

void CSampledTable::Init(int n, float x0_, float dx_) {
    count = n < 0 ? 0 : (n > kSampledTableMaxCount ? kSampledTableMaxCount : n);
    x0 = x0_;
    dx = dx_;
    for (int i = 0; i < count; ++i) {
        slots[i] = kSampledTableUnset;
    }
}

void CSampledTable::Clear() {
    count = 0;
    dx = 0.0f;
}

void CSampledTable::SetSample(float x, float value) {
    // The half picks the nearest slot: with x0 = 0 and dx = 0.5, x = 0.8 gives 2.1 and slot 2. A
    // zero dx yields infinity or NaN, which fails the range test.
    const float f = (x - x0) / dx + 0.5f;
    // Truncation toward zero: anything above -1 lands in slot 0 or later.
    if (f > -1.0f && f < static_cast<float>(count + 1)) {
        slots[static_cast<int>(f)] = value;
    }
}

void CSampledTable::FillGaps() {
    int prev = -1;  // the last slot that held a sample before the fill
    for (int i = 0; i < count; ++i) {
        if (slots[i] != kSampledTableUnset) {
            prev = i;
            continue;
        }
        int next = i + 1;
        while (next < count && slots[next] == kSampledTableUnset) {
            ++next;
        }
        const bool hasNext = next < count;
        // prev stays on a real sample while gaps are filled, so 10, unset, unset, 40 becomes 10,
        // 20, 30, 40.
        if (prev >= 0 && hasNext) {
            const float f = static_cast<float>(i - prev) / static_cast<float>(next - prev);
            slots[i] = slots[prev] * (1.0f - f) + slots[next] * f;
        } else if (prev >= 0) {
            slots[i] = slots[prev];
        } else {
            slots[i] = hasNext ? slots[next] : 0.0f;
        }
    }
}

float CSampledTable::Lookup(float x) const {
    if (dx == 0.0f || count <= 0) {
        return 0.0f;
    }
    if (x < 0.0f) {
        x = 0.0f;
    }
    const float f = (x - x0) / dx;
    const int last = count - 1;
    if (!(f < static_cast<float>(last))) {
        return slots[last];
    }
    if (f <= -1.0f) {
        return slots[0];
    }
    const int i = static_cast<int>(f);
    if (i >= last) {
        return slots[last];
    }
    const float frac = f - static_cast<float>(i);
    return slots[i] * (1.0f - frac) + slots[i + 1] * frac;
}

float CSampledTable::InverseLookup(float y) const {
    if (dx == 0.0f) {
        return 0.0f;
    }
    // The first bracketing pair wins when the curve passes y more than once. With x0 = 0, dx = 0.5
    // and slots 0, 10, 20, y = 15 gives 0.75.
    for (int i = 0; i + 1 < count; ++i) {
        const float a = slots[i];
        const float b = slots[i + 1];
        if ((a <= y && y <= b) || (b <= y && y <= a)) {
            const float t = (a == b) ? 0.0f : (y - a) / (b - a);
            return x0 + dx * (static_cast<float>(i) + t);
        }
    }
    if (count <= 1) {
        return x0;
    }
    const int last = count - 1;
    const bool nearerFirst = std::fabs(y - slots[0]) <= std::fabs(y - slots[last]);
    return nearerFirst ? x0 : x0 + dx * static_cast<float>(last);
}

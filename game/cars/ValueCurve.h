#pragma once
// A value along a path: up to 10 keys (t, value) kept sorted by t; a key whose t is already present is
// ignored, and so is an eleventh. Before the first key the first value, after the last the last
// value, linear between the two keys around t.

#include <cstdint>

constexpr int32_t kValueCurveMaxKeys = 10;

class ValueCurve {
public:
    bool AddKey(float t, float value);  // false when ignored
    float Evaluate(float t) const;      // 0 without keys
    void Clear() { count = 0; }
    int32_t GetCount() const { return count; }

private:
    float times[kValueCurveMaxKeys] = {};
    float values[kValueCurveMaxKeys] = {};
    int32_t count = 0;
};

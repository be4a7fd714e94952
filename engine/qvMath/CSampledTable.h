#pragma once
// A small table of samples at a fixed step from x0, looked up by linear interpolation and inverted
// by searching a bracketing pair.

constexpr int kSampledTableSlots = 32;
constexpr int kSampledTableMaxCount = 31;          // SetSample may also write the slot at the count
constexpr float kSampledTableUnset = 2147483648.0f;  // 2^31 marks a slot with no sample

class CSampledTable {
public:
    void Init(int n, float x0, float dx);  // n limited to 0..31; slots 0..n-1 unset
    void Clear();
    // Stores the value at slot trunc((x - x0) / dx + 0.5) when that lies in 0..count.
    void SetSample(float x, float value);
    // Every unset slot below the count takes the linear interpolation of its nearest set
    // neighbours, the one neighbour's value when it has one, or 0.
    void FillGaps();
    float Lookup(float x) const;
    // The x at which the table reaches y; when no pair of slots brackets y, the end of the table
    // whose value lies nearer to y.
    float InverseLookup(float y) const;

    int count = 0;
    float slots[kSampledTableSlots] = {};
    float x0 = 0.0f;
    float dx = 0.0f;
};

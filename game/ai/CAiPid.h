#pragma once
// A discrete PID controller whose integral covers a window of time (a ring of samples). The AI's
// locomotions run it on the physics step; the main thread only reloads its gains, which are atomics.

#include <atomic>
#include <cstdint>

// The response of one term: scale x f(x) + offset.
struct AiPidCurve {
    enum Type : int32_t { kLinear = 0, kSquare, kSignedSquare, kCube, kCos, kSignedCos, kSin };
    int32_t type = kLinear;
    float scale = 1.0f;
    float offset = 0.0f;
    float Evaluate(float x) const;
};

struct AiPidSample {
    float error = 0.0f;
    float dt = 0.0f;
};

constexpr float kAiPidMinStep = 1e-5f;
constexpr int32_t kAiPidRingSize = 100;

class CAiPid {
public:
    CAiPid() = default;
    ~CAiPid();
    CAiPid(const CAiPid&) = delete;
    CAiPid& operator=(const CAiPid&) = delete;

    // A ring of capacity samples from the default heap (the previous one is freed); false when it
    // cannot be had (the controller then keeps no history).
    bool AllocateRing(int32_t capacity);
    void FreeRing();
    // Inputs, integral, window time, terms and output 0, the ring emptied; gains, limits and ring stay.
    void Clear();
    // One step with the measured value x and the target y; nothing when disabled or dt below 1e-5.
    void Update(float x, float y, float dt);
    void SetGains(float p, float i, float d) {
        kp.store(p, std::memory_order_relaxed);
        ki.store(i, std::memory_order_relaxed);
        kd.store(d, std::memory_order_relaxed);
    }
    int32_t GetCount() const { return count; }
    float GetOutput() const { return output.load(std::memory_order_relaxed); }

    int32_t mode = 0;
    float minimum = 0.0f;
    float maximum = 1.0f;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t oldest = -1;  // the index before the oldest sample
    int32_t next = 0;
    AiPidSample* ring = nullptr;
    AiPidSample emptySample;
    int32_t graphScale = 0;
    float windowLength = 1.0f;
    float integral = 0.0f;
    float windowTime = 0.0f;
    float error = 0.0f;
    float integralTerm = 0.0f;
    float derivativeTerm = 0.0f;
    AiPidCurve pCurve, iCurve, dCurve;
    std::atomic<float> kp{0.0f};
    std::atomic<float> ki{0.0f};
    std::atomic<float> kd{0.0f};
    float lastFirst = 0.0f;
    float lastSecond = 0.0f;
    std::atomic<float> output{0.0f};
    uint8_t enabled = 0;
    uint8_t normalise = 0;  // mode 0: the proportional input becomes error / dt x 0.04

private:
    void PushSample(float dt);
    const AiPidSample& Newest() const;
    float Combine() const;
};

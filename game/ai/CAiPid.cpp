/*
 * Turns a pair of input values into one clamped control output. Each accepted step derives the
 * error and its slope, then pushes the raw error into a ring whose running sums give the windowed
 * integral without a pass over the samples. The three terms go through their curves, are weighted
 * by the gains and summed. Without a ring the integral rests on the latest step alone.
 */
#include "ai/CAiPid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
constexpr float kWindowSlack = 1e-4f;
}  // namespace

float AiPidCurve::Evaluate(float x) const {
    switch (type) {
        case kLinear: return scale * x + offset;
        case kSquare: return scale * x * x + offset;
        // Below zero only the square changes sign, not the offset: scale 2, offset 1 and x = -3
        // give 1 - 18 = -17. The signed cosine negates its offset too.
        case kSignedSquare: return x >= 0.0f ? scale * x * x + offset : offset - scale * x * x;
        case kCube: return scale * x * x * x + offset;
        case kCos: return scale * std::cos(x) + offset;
        case kSignedCos: return x >= 0.0f ? scale * std::cos(x) + offset : -(scale * std::cos(x) + offset);
        case kSin: return scale * std::sin(x) + offset;
        default: return x;
    }
}

CAiPid::~CAiPid() { FreeRing(); }

bool CAiPid::AllocateRing(int32_t size) {
    FreeRing();
    if (size <= 0) {
        return false;
    }
    ring = static_cast<AiPidSample*>(std::calloc(static_cast<size_t>(size), sizeof(AiPidSample)));
    if (!ring) {
        return false;
    }
    capacity = size;
    Clear();
    return true;
}

void CAiPid::FreeRing() {
    std::free(ring);
    ring = nullptr;
    capacity = 0;
    count = 0;
    oldest = -1;
    next = 0;
}

void CAiPid::Clear() {
    lastFirst = lastSecond = 0.0f;
    integral = windowTime = 0.0f;
    error = integralTerm = derivativeTerm = 0.0f;
    output.store(0.0f, std::memory_order_relaxed);
    count = 0;
    oldest = capacity > 0 ? capacity - 1 : -1;
    next = 0;
}

const AiPidSample& CAiPid::Newest() const {
    if (count == 0 || !ring) {
        return emptySample;
    }
    return ring[(next + capacity - 1) % capacity];
}

void CAiPid::PushSample(float dt) {
    const float e = lastFirst - lastSecond;
    // The sums of many steps carry rounding: a window filled to its length is not over it.
    while (count >= capacity || windowTime + dt > windowLength + kWindowSlack) {
        // Reached without a ring, or when one step outlasts the window. The break comes before the
        // modulo, which a capacity of 0 would turn into a division by zero.
        if (count == 0) {
            windowTime = 0.0f;
            integral = 0.0f;
            break;
        }
        oldest = (oldest + 1) % capacity;
        const AiPidSample& drop = ring[oldest];
        windowTime -= drop.dt;
        integral -= drop.error * drop.dt;
        --count;
    }
    if (ring && count < capacity) {
        ring[next] = AiPidSample{e, dt};
        next = (next + 1) % capacity;
        ++count;
    }
    windowTime += dt;
    integral += e * dt;
    // Scales a partly filled window up to its full length: 0.25 s of error 2 in a 1 s window gives
    // 1 / 0.25 x 0.5 = 2.
    integralTerm = windowTime > 0.0f ? windowLength / windowTime * integral : 0.0f;
}

float CAiPid::Combine() const {
    return ki.load(std::memory_order_relaxed) * iCurve.Evaluate(integralTerm) +
           kd.load(std::memory_order_relaxed) * dCurve.Evaluate(derivativeTerm) +
           kp.load(std::memory_order_relaxed) * pCurve.Evaluate(error);
}

void CAiPid::Update(float x, float y, float dt) {
    if (!enabled || dt < kAiPidMinStep) {
        return;
    }
    if (mode == 0) {
        lastFirst = x;
        lastSecond = y;
        error = x - y;
        if (std::fabs(error) < 0.0001f) {
            error = 0.0f;
        }
        // Must precede PushSample, which makes this step's own error the newest.
        derivativeTerm = count > 0 ? (error - Newest().error) / dt : 0.0f;
        PushSample(dt);
        if (normalise) {
            // Scaled after the push, so the stored error and the integral stay raw. An error of 1
            // over 0.02 s becomes 2.
            error = error / dt * 0.04f;
        }
    } else {
        const bool any = count > 0;
        const float previous = lastFirst;
        error = mode == 1 ? x - y : x;
        derivativeTerm = mode == 2 || any ? (x - previous) / dt : 0.0f;
        lastFirst = x;
        lastSecond = y;
        PushSample(dt);
        // Cancels the window length PushSample multiplied in, which leaves the mean error over the
        // time covered.
        integralTerm = integralTerm / windowLength;
    }
    output.store(std::clamp(Combine(), minimum, maximum), std::memory_order_relaxed);
}

#pragma once
// The force-feedback pass at the end of each physics step: the player's car turned into a steering
// force, a second-axis force, a vibration strength and the number of force axes for the player's
// wheel or pad. The step publishes the four values as one set; the device update on the main thread
// reads them whole.

#include <atomic>
#include <cstdint>

class GServicePhysics;

struct ForceFeedbackOutputs {
    float steerForce = 0.0f;       // first axis
    float secondAxisForce = 0.0f;  // pads
    float vibration = 0.0f;        // wheels' periodic effect
    int32_t axisCount = 0;         // 1 a wheel, 2 a pad with two force axes; kept when no device is bound
};

// What the main thread tells the pass about the player's steering device and options (one word, so
// the physics thread reads it whole).
enum ForceFeedbackDeviceBits : uint32_t {
    kFfbDeviceBound = 1u << 0,     // the player's controls for the vehicle's kind hold a device
    kFfbDeviceWheel = 1u << 1,     // that device is a wheel
    kFfbDeviceFeedback = 1u << 2,  // it has force feedback
    kFfbFirstEffect = 1u << 3,     // it offers the first (constant) effect
    kFfbSecondEffect = 1u << 4,    // and the second
    kFfbInvertForce = 1u << 5,     // the player's invert-force option
    kFfbControlsBlocked = 1u << 6, // the player's input state blocks the controls
};

// The pass's published values and its clock (physics thread writes, main thread reads).
class ForceFeedbackChannel {
public:
    void Publish(const ForceFeedbackOutputs& values);
    // One whole set, never a mix of two passes; setOut (may be null) gets the set's number, which
    // changes with every publication.
    ForceFeedbackOutputs Read(uint32_t* setOut = nullptr) const;
    void Reset();

    std::atomic<uint32_t> deviceBits{0};
    float clock = 0.0f;  // seconds of passes (physics thread only)

private:
    std::atomic<uint32_t> sequence{0};
    std::atomic<float> steerForce{0.0f};
    std::atomic<float> secondAxisForce{0.0f};
    std::atomic<float> vibration{0.0f};
    std::atomic<int32_t> axisCount{0};
};

ForceFeedbackChannel& GetForceFeedbackChannel();

// The three-point curve of the pass: (x0, y0), (x1, y1), (x2, y2); the first segment below x1, the
// second from x1 on; each segment clamped to its two values.
float ForceFeedbackCurve(const float x[3], const float y[3], float at);
// lerp(x; x0, x1, y0, y1) clamped between y0 and y1; y0 when x1 = x0.
float ForceFeedbackLerp(float x, float x0, float x1, float y0, float y1);

// The pass: the outputs computed for the player's car and published (after the step's last sub-step,
// under "PhysicsLock").
void RunForceFeedbackPass(GServicePhysics& service, float dt);
// The debug graph's samples of a pass, while the page's force-feedback graph bit (0x400) is on and the
// graph is not frozen: the clamped front slip on the first curve, then, as far as the graph has
// curves, the slip shape on the second and the torque on the third, each times 10.
constexpr uint32_t kPhysicsFlagForceFeedbackGraph = 0x400;
constexpr float kForceFeedbackGraphScale = 10.0f;
void FeedForceFeedbackGraph(GServicePhysics& service, float clock, float clampedSlip, float shape, float torque);
// The same computation on given inputs, for the pass and its tests.
ForceFeedbackOutputs ComputeForceFeedback(GServicePhysics& service, uint32_t deviceBits, int32_t previousAxisCount);

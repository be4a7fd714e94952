// The drivetrain snapshot: little-endian and packed, the state words as they are, then the engine,
// the gearbox, each wheel and each axle. Fractions are stored in u8 or u16 and saturate at their
// ranges rather than wrap.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qvPhysVehicle/qvPhysDrivetrain.h"
#include "qvSys/qvSysBytes.h"

namespace {

constexpr float kU8Scale = 255.0f;
constexpr float kU8Inverse = 0.00392156886f;  // 1/255
constexpr float kU16Scale = 65535.0f;
constexpr float kAxleInertiaScale = 600.0f;

// A bare cursor with no bounds check: the buffer must hold SnapshotSize() bytes. Each call writes
// at p and moves it on by the width written, so the order of calls is the layout.
class Writer {
public:
    explicit Writer(uint8_t* at) : p(at) {}
    void U8(uint32_t v) { *p++ = static_cast<uint8_t>(v); }
    void U16(uint32_t v) {
        qvSysWriteLE16(p, static_cast<uint16_t>(v));
        p += 2;
    }
    void Word(uint32_t v) {
        qvSysWriteLE32(p, v);
        p += 4;
    }
    void I32(int32_t v) { Word(static_cast<uint32_t>(v)); }
    void F32(float v) {
        uint32_t bits;
        // Copying the bits keeps the exact float, NaN included, without breaking the aliasing
        // rules.
        memcpy(&bits, &v, sizeof bits);
        Word(bits);
    }
    void Vec(const qvMathVec& v) {
        for (int i = 0; i < 4; ++i) F32(v[i]);
    }
    uint8_t* p;
};

// The counterpart of Writer, equally unchecked: it must be called with the same widths in the same
// order.
class Reader {
public:
    explicit Reader(const uint8_t* at) : p(at) {}
    uint32_t U8() { return *p++; }
    uint32_t U16() {
        const uint32_t v = qvSysReadLE16(p);
        p += 2;
        return v;
    }
    int32_t I32() {
        const uint32_t v = qvSysReadLE32(p);
        p += 4;
        return static_cast<int32_t>(v);
    }
    float F32() {
        const float v = qvSysReadLEFloat(p);
        p += 4;
        return v;
    }
    qvMathVec Vec() {
        qvMathVec v;
        for (int i = 0; i < 4; ++i) v[i] = F32();
        return v;
    }
    const uint8_t* p;
};

// value x scale, truncated and held within 0..limit.
uint32_t Saturate(float value, float scale, uint32_t limit) {
    const float scaled = value * scale;
    // Written as a negated test so that NaN also gives 0; converting NaN or a negative float of -1
    // or less to unsigned would be undefined.
    if (!(scaled > 0.0f)) {
        return 0;
    }
    // The limit is tested before the conversion, so a huge value never reaches the cast. The
    // fraction is cut, not rounded: 0.5 * 255 = 127.5 becomes 127.
    return scaled >= static_cast<float>(limit) ? limit : static_cast<uint32_t>(scaled);
}

}  // namespace

// The size depends on the wheel and axle counts alone, with negative counts taken as 0.
// WriteSnapshot also skips an array whose pointer is null, so the pointer it returns is the real
// end of the data.
size_t qvPhysDrivetrain::SnapshotSize() const {
    return kDrivetrainSnapshotStateSize + kDrivetrainSnapshotEngineSize + kDrivetrainSnapshotGearboxSize +
           kDrivetrainSnapshotWheelSize * static_cast<size_t>(std::max(wheelCount, 0)) +
           kDrivetrainSnapshotAxleSize * static_cast<size_t>(std::max(axleCount, 0));
}

// The data carries no tags or counts, so a field added, removed or resized here needs the same
// change in ReadSnapshot and in the size constants.
uint8_t* qvPhysDrivetrain::WriteSnapshot(uint8_t* buffer) const {
    Writer w(buffer);
    w.I32(stateWord);
    for (int i = 0; i < 3; ++i) w.I32(0);  // the alignment words before the velocity
    w.Vec(previousLinearVelocity);
    w.Vec(localVelocity);
    w.I32(wasAirborne);
    for (float v : axleAbsSlipScale) w.F32(v);
    for (float v : axleTractionSlipScale) w.F32(v);
    w.F32(assistWord);
    w.I32(gearboxState);
    w.I32(gearDelta);
    for (float v : {shiftTimer, shiftDuration, shiftStartEngineSpeed, shiftUrgency, shiftThrottle, savedThrottle}) {
        w.F32(v);
    }
    w.F32(shiftWords[0]);
    w.F32(shiftWords[1]);

    // Without an engine the defaults are written, which keeps the later fields at the same
    // offsets.
    const qvPhysEngine empty;
    const qvPhysEngine& e = engine ? *engine : empty;
    w.U8(static_cast<uint32_t>(e.state));
    // The factor is reduced to a flag: whatever was not 0 comes back as 1.
    w.U8(e.unitFactor != 0.0f ? 1 : 0);
    // Inertias of 1 and above are all stored as 65535 and come back as 1. A value of 0.25 is
    // stored as 16383 and returns as about 0.24999.
    w.U16(Saturate(e.effectiveInertia, kU16Scale, 0xFFFF));
    w.F32(e.angularAcceleration);
    w.F32(e.previousSpeed);
    w.F32(e.stateTimer);

    // Only the low byte is kept and it is read back unsigned, so the gear has to lie within 0..255
    // to survive.
    w.U8(static_cast<uint32_t>(gear));
    w.U8(unitFactor != 0.0f ? 1 : 0);
    w.U16(Saturate(drivelineInertia, kU16Scale, 0xFFFF));
    w.U8(static_cast<uint32_t>(clutchState));
    w.U8(Saturate(clutchEngagement, kU8Scale, 0xFF));
    w.U16(Saturate(clutchCommand, kU16Scale, 0xFFFF));
    w.F32(launchTimer);

    for (int32_t i = 0; wheels && i < wheelCount; ++i) {
        const qvPhysWheel& wheel = wheels[i];
        for (float v : {wheel.previousSuspensionPosition, wheel.suspensionSpeed, wheel.spinSpeed, wheel.rotationAngle,
                        wheel.effectiveInertia, wheel.temperature, wheel.wearGrip}) {
            w.F32(v);
        }
    }
    for (int32_t i = 0; axles && i < axleCount; ++i) {
        const qvPhysAxle& axle = axles[i];
        w.U8(static_cast<uint32_t>(axle.lockState));
        w.U8(axle.unitFactor != 0.0f ? 1 : 0);
        // The scale of 600 trades precision for range: 2.5 is stored as 1500, and values saturate
        // just above 109.
        w.U16(Saturate(axle.effectiveInertia, kAxleInertiaScale, 0xFFFF));
    }
    return w.p;
}

// The drivetrain must already have the wheel and axle counts, and the arrays, it had when the
// snapshot was written, because these decide how many bytes are read. State numbers are taken over
// without a range check.
const uint8_t* qvPhysDrivetrain::ReadSnapshot(const uint8_t* buffer) {
    Reader r(buffer);
    stateWord = r.I32();
    // The three alignment words are read and dropped to bring the cursor to the velocity.
    for (int i = 0; i < 3; ++i) r.I32();
    previousLinearVelocity = r.Vec();
    localVelocity = r.Vec();
    wasAirborne = r.I32();
    for (float& v : axleAbsSlipScale) v = r.F32();
    for (float& v : axleTractionSlipScale) v = r.F32();
    assistWord = r.F32();
    gearboxState = r.I32();
    gearDelta = r.I32();
    for (float* v : {&shiftTimer, &shiftDuration, &shiftStartEngineSpeed, &shiftUrgency, &shiftThrottle, &savedThrottle}) {
        *v = r.F32();
    }
    shiftWords[0] = r.F32();
    shiftWords[1] = r.F32();

    // Without an engine its fields go into a throwaway object, so the cursor still moves past
    // them.
    qvPhysEngine scratch;
    qvPhysEngine& e = engine ? *engine : scratch;
    e.state = static_cast<int32_t>(r.U8());
    e.unitFactor = r.U8() ? 1.0f : 0.0f;
    e.effectiveInertia = static_cast<float>(r.U16()) / kU16Scale;
    e.angularAcceleration = r.F32();
    e.previousSpeed = r.F32();
    e.stateTimer = r.F32();

    gear = static_cast<int32_t>(r.U8());
    unitFactor = r.U8() ? 1.0f : 0.0f;
    drivelineInertia = static_cast<float>(r.U16()) / kU16Scale;
    clutchState = static_cast<int32_t>(r.U8());
    clutchEngagement = static_cast<float>(r.U8()) * kU8Inverse;
    clutchCommand = static_cast<float>(r.U16()) / kU16Scale;
    launchTimer = r.F32();

    for (int32_t i = 0; wheels && i < wheelCount; ++i) {
        qvPhysWheel& wheel = wheels[i];
        for (float* v : {&wheel.previousSuspensionPosition, &wheel.suspensionSpeed, &wheel.spinSpeed,
                         &wheel.rotationAngle, &wheel.effectiveInertia, &wheel.temperature, &wheel.wearGrip}) {
            *v = r.F32();
        }
    }
    for (int32_t i = 0; axles && i < axleCount; ++i) {
        qvPhysAxle& axle = axles[i];
        axle.lockState = static_cast<int32_t>(r.U8());
        axle.unitFactor = r.U8() ? 1.0f : 0.0f;
        axle.effectiveInertia = static_cast<float>(r.U16()) / kAxleInertiaScale;
    }
    return r.p;
}

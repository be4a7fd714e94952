// The vehicle's full-state record of the instant replay, little-endian and packed: the drivetrain
// snapshot, a 25-byte record a wheel, the 192-byte motion block, the chassis world matrix, its linear
// and angular velocity and the chassis inertia tensor.

#include <cstring>

#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysVehicleLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {

// Saves and restores a vehicle as one flat run of bytes with no tags or lengths between the parts.
// SaveReplayState and LoadReplayState walk it with the Out and In cursors in the same order, and
// GetStateSize gives the room both check before they start. A field added, dropped or moved
// therefore has to change in the writer, the reader and the size together, or everything behind it
// is read from the wrong place. Both return the position just past the record, or null when the
// buffer is missing or too small.
constexpr size_t kMatrixBytes = 64;
constexpr size_t kVectorBytes = 16;
constexpr size_t kInertiaBytes = 48;
// Six words make 24 bytes, and the contact record's single last byte brings it to 25.
constexpr size_t kWheelRecordWords = 6;  // plane normal (4), distance, contact kind

// A write cursor into a buffer it does not own. It checks no bounds, so the caller must have made
// sure of the room. The position is public because the wheel records are written straight to it
// and then stepped over by hand.
class Out {
public:
    explicit Out(uint8_t* at) : p(at) {}
    void Word(uint32_t v) {
        qvSysWriteLE32(p, v);
        p += 4;
    }
    void F32(float v) {
        uint32_t bits;
        // Copies the bit pattern, so that a float comes back exactly, including negative zero.
        std::memcpy(&bits, &v, sizeof bits);
        Word(bits);
    }
    void I32(int32_t v) { Word(static_cast<uint32_t>(v)); }
    void Vec(const qvMathVec& v) {
        for (int i = 0; i < 4; ++i) F32(v[i]);
    }
    void Matrix(const qvMathMatrix& m) {
        for (const auto& row : m.row) Vec(row);
    }
    uint8_t* p;
};

// The reading twin of Out, equally without bounds checks; each read must match the type and order
// of the write.
class In {
public:
    explicit In(const uint8_t* at) : p(at) {}
    uint32_t Word() {
        const uint32_t v = qvSysReadLE32(p);
        p += 4;
        return v;
    }
    float F32() {
        const uint32_t bits = Word();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(Word()); }
    qvMathVec Vec() {
        qvMathVec v;
        for (int i = 0; i < 4; ++i) v[i] = F32();
        return v;
    }
    qvMathMatrix Matrix() {
        qvMathMatrix m;
        for (auto& row : m.row) row = Vec();
        return m;
    }
    const uint8_t* p;
};

// The motion block: read-back accelerations and velocities, the presented matrix, the anchors and the
// odometer; 192 bytes.
void WriteMotion(Out& o, const qvPhysVehicle& v) {
    // The parts add up to 32 + 12 + 4 + 32 + 64 + 32 + 16 = 192 bytes. GetStateSize takes this
    // size from a constant, which has to follow any change here.
    o.Vec(v.accelWorld);
    o.Vec(v.accelLocal);
    for (float g : v.accelG) o.F32(g);
    o.F32(v.forwardSpeed);
    o.Vec(v.previousLinearVelocity);
    o.Vec(v.readBackVelocity);
    o.Matrix(v.lastPlacedMatrix);
    o.Vec(v.keyframeAnchor);
    o.Vec(v.parkPosition);
    o.F32(v.odometerMetres);
    o.I32(v.odometerKm);
    o.I32(v.odometerHectometres);
    o.F32(v.setSpeed);
}

// Restoring readBackVelocity matters to ReadBack: its next acceleration is measured from the
// recorded velocity and not from the one before the load.
void ReadMotion(In& in, qvPhysVehicle& v) {
    v.accelWorld = in.Vec();
    v.accelLocal = in.Vec();
    for (float& g : v.accelG) g = in.F32();
    v.forwardSpeed = in.F32();
    v.previousLinearVelocity = in.Vec();
    v.readBackVelocity = in.Vec();
    v.lastPlacedMatrix = in.Matrix();
    v.keyframeAnchor = in.Vec();
    v.parkPosition = in.Vec();
    v.odometerMetres = in.F32();
    v.odometerKm = in.I32();
    v.odometerHectometres = in.I32();
    v.setSpeed = in.F32();
}

}  // namespace

// Copies the wheel state's bytes word by word, so the stream is little-endian on any machine. The
// memcpy avoids relying on the alignment of the byte array.
void qvPhysVehicle::WriteWheelRecord(const qvPhysWheelState& state, uint8_t* buffer) {
    const uint8_t* from = state.bytes + kWheelStateRecordOffset;
    for (size_t i = 0; i < kWheelRecordWords; ++i) {
        uint32_t word;
        std::memcpy(&word, from + i * 4, sizeof word);
        qvSysWriteLE32(buffer + i * 4, word);
    }
    // A lone byte has no byte order, so it is copied as it is from index 24, right behind the
    // words.
    buffer[kWheelRecordSize - 1] = from[kWheelRecordSize - 1];
}

// Overwrites only the recorded bytes; the rest of the wheel state keeps its values.
void qvPhysVehicle::ReadWheelRecord(qvPhysWheelState& state, const uint8_t* buffer) {
    uint8_t* to = state.bytes + kWheelStateRecordOffset;
    for (size_t i = 0; i < kWheelRecordWords; ++i) {
        const uint32_t word = qvSysReadLE32(buffer + i * 4);
        std::memcpy(to + i * 4, &word, sizeof word);
    }
    to[kWheelRecordSize - 1] = buffer[kWheelRecordSize - 1];
}

// Puts the contact at full extension. Unless the wheel is keyframed or just reset,
// UpdateRoadContact then raises it by at most 20 units per s, so 0.2 in a 0.01 s step.
void qvPhysVehicle::ResetWheelHeight(qvPhysWheelState& state) {
    auto& record = reinterpret_cast<qvPhysWheelStateRecord&>(state);
    record.contactHeight = record.contactLow;
}

size_t qvPhysVehicle::GetStateSize() const {
    // A negative count must become 0 before the cast, which would otherwise turn it into a huge
    // size. Four wheels give 100 + 192 + 64 + 32 + 48 = 436 bytes on top of the drivetrain
    // snapshot.
    const size_t wheels = drivetrain.wheelCount > 0 ? static_cast<size_t>(drivetrain.wheelCount) : 0;
    return drivetrain.SnapshotSize() + kWheelRecordSize * wheels + kMotionBlockSize + kMatrixBytes + 2 * kVectorBytes +
           kInertiaBytes;
}

uint8_t* qvPhysVehicle::SaveReplayState(uint8_t* buffer, size_t capacity) const {
    const size_t size = GetStateSize();
    QV_GUARD_RET(g_qvPhysVehicle, buffer != nullptr && capacity >= size, nullptr,
                 "qvPhysVehicle::SaveReplayState: %zu bytes of room for a %zu-byte state", capacity, size);
    RbVec3 linear, angular;
    float inertia[3][4] = {};
    if (chassisObject) {
        linear = chassisObject->GetLinearVelocity();
        angular = chassisObject->GetAngularVelocity();
    }
    if (bodyObject) {
        bodyObject->GetInertia(inertia);
    }
    qvMathMatrix world = chassisMatrix;
    qvMathVec origin;
    // Only the saved copy is shifted: with an origin of x 1000, a chassis at x 5 is stored at 1005
    // while chassisMatrix stays at 5.
    if (originSource && originSource(origin)) {
        world.row[3].x += origin.x;
        world.row[3].y += origin.y;
        world.row[3].z += origin.z;
    }

    Out o(drivetrain.WriteSnapshot(buffer));
    for (int32_t i = 0; i < drivetrain.wheelCount; ++i) {
        if (wheelStates) {
            WriteWheelRecord(wheelStates[i], o.p);
        } else {
            // Zeros hold the place of a wheel without state, so the parts behind it stay where the
            // reader expects them.
            std::memset(o.p, 0, kWheelRecordSize);
        }
        o.p += kWheelRecordSize;
    }
    WriteMotion(o, *this);
    o.Matrix(world);
    o.Vec(qvMathVec{linear.x, linear.y, linear.z, 0.0f});
    o.Vec(qvMathVec{angular.x, angular.y, angular.z, 0.0f});
    for (const auto& row : inertia) {
        for (float f : row) o.F32(f);
    }
    return o.p;
}

const uint8_t* qvPhysVehicle::LoadReplayState(const uint8_t* stream, size_t size) {
    // Measured with this vehicle's own drivetrain, so the recording must come from one with the
    // same layout.
    const size_t need = GetStateSize();
    QV_GUARD_RET(g_qvPhysVehicle, stream != nullptr && size >= need, nullptr,
                 "qvPhysVehicle::LoadReplayState: %zu bytes for a %zu-byte state", size, need);
    In in(drivetrain.ReadSnapshot(stream));
    for (int32_t i = 0; i < drivetrain.wheelCount; ++i) {
        if (wheelStates) {
            ReadWheelRecord(wheelStates[i], in.p);
        }
        // Steps on even when there is no wheel state to fill, or the motion block would be read
        // from wheel bytes.
        in.p += kWheelRecordSize;
    }
    ReadMotion(in, *this);
    const qvMathMatrix world = in.Matrix();
    const qvMathVec linear = in.Vec();
    const qvMathVec angular = in.Vec();
    in.p += kInertiaBytes;  // kept by the record, not restored: the body keeps its own tensor
    // Comes before the velocities are set, so the recorded ones stand whatever placing the vehicle
    // does to its motion.
    ApplyTransform(world, 0, 0, 0);
    // A vehicle that is not live gets the pose but no velocities; they were already read above, so
    // the returned position is the same.
    if (IsLive() && chassisObject) {
        chassisObject->SetLinearVelocity(RbVec3{linear.x, linear.y, linear.z});
    }
    if (IsLive() && bodyObject) {
        bodyObject->SetAngularVelocity(RbVec3{angular.x, angular.y, angular.z});
    }
    return in.p;
}

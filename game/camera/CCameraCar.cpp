// The car camera's record, construction, activation, transitions, editor input and the order of its
// update. The motion pieces are in CCameraCar_motion.cpp.

#include "camera/CCameraCar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera/CameraRecordIO.h"
#include "camera/GSCamera.h"
#include "frame/PostFXControls.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"

namespace {

// Turns the whole-degree angles kept in bytes, such as fovByte, into the radians that SetFov, fov
// and previousFov use.
constexpr float kDegToRad = 0.017453292f;
constexpr float kPi = 3.14159265f;

// One instance serves every car camera, which is how a transition, the smoothed speed and the jolt
// carry over when the view changes. A change made through one camera is therefore seen by the
// others.
CameraCarShared g_shared;

// Reads into or writes from the camera's fields through one list, so both directions keep one layout.
struct ReadIO {
    // Read checks the reader's position and failed flag once after the whole list has run, so the
    // helpers here report nothing themselves.
    CameraByteReader r;
    void F(float& v) { v = r.F32(); }
    void U8(uint8_t& v) { v = r.U8(); }
    void I16(int16_t& v) { v = r.I16(); }
    void I32(int32_t& v) { v = r.I32(); }
    void U32(uint32_t& v) { v = r.U32(); }
    void Raw(void* p, uint32_t n) { r.Bytes(p, n); }
    void Vec(qvMathVec& v) {
        F(v.x);
        F(v.y);
        F(v.z);
        F(v.w);
    }
};
struct WriteIO {
    CameraByteWriter w;
    // Takes a non-const reference although it only writes, because TransferBody must compile
    // unchanged against ReadIO, which assigns to the same arguments.
    void F(float& v) { w.F32(v); }
    void U8(uint8_t& v) { w.U8(v); }
    void I16(int16_t& v) { w.I16(v); }
    void I32(int32_t& v) { w.I32(v); }
    void U32(uint32_t& v) { w.U32(v); }
    void Raw(void* p, uint32_t n) { w.Bytes(p, n); }
    void Vec(qvMathVec& v) {
        F(v.x);
        F(v.y);
        F(v.z);
        F(v.w);
    }
};

template <typename IO>
void Matrix(IO& io, qvMathMatrix& m) {
    for (qvMathVec& row : m.row) {
        io.Vec(row);
    }
}

// The body after the base part, laid out for `version`.
template <typename IO>
void TransferBody(IO& io, CCameraCar& c, int32_t version) {
    // The order and width of these calls are the stored format. Moving, adding or widening one
    // changes the layout for both directions and must be matched in RecordSize, or Read rejects
    // the record on its final position check.
    io.U32(c.modeFlags);
    io.U8(c.reserved0);
    io.U8(c.lookYawRange);
    io.U8(c.lookDownRange);
    io.U8(c.lookUpRange);
    io.U8(c.lookFollow);
    io.U8(c.fovByte);
    io.U8(c.backViewType);
    io.U8(c.wheelOffset);
    io.F(c.lookYaw);
    io.F(c.lookPitch);
    io.F(c.NearPlane);
    io.F(c.FarPlane);
    for (float& v : c.slow.v) {
        io.F(v);
    }
    for (float& v : c.fast.v) {
        io.F(v);
    }
    io.Vec(c.mount.eye);
    io.Vec(c.mount.target);
    io.F(c.mount.tilt);
    // Each channel takes 12 bytes: three 16-bit values, then six single bytes. Position and
    // velocity are running state, yet they travel with the tuning.
    for (CameraSpring& s : c.mount.channels) {
        io.I16(s.position);
        io.I16(s.velocity);
        io.I16(s.forceScale);
        io.U8(s.minimum);
        io.U8(s.maximum);
        io.U8(s.spring);
        io.U8(s.damper);
        io.U8(s.forceClamp);
        io.U8(s.timeScale);
    }
    io.U8(c.blendSpeedLow);
    io.U8(c.blendSpeedHigh);
    io.U8(c.fovLow);
    io.U8(c.fovHigh);
    io.U8(c.shakeSpeedSlow);
    io.U8(c.shakeSpeedFast);
    io.U8(c.shakeEnginePercent);
    io.U8(c.shakeSpeedFloor);
    // Both values of a pair are stored side by side, so the order is x slow, x fast, y slow, y
    // fast and so on, not all slow values first.
    for (float* pair : {c.shakeX, c.shakeY, c.shakeRate, c.reserved1}) {
        io.F(pair[0]);
        io.F(pair[1]);
    }
    // Nine floats, 36 bytes: the step from 564 to 600 in RecordSize. For an older record this is
    // skipped on reading, and the fields keep the defaults of the fresh camera that Read fills.
    if (version >= kCameraCarBumpVersion) {
        for (float& v : c.bumps) {
            io.F(v);
        }
        io.F(c.minSlipAngle);
        io.F(c.slipAngleCoef);
        io.F(c.slipAngleRate);
    }
    io.U8(c.leanMin);
    io.U8(c.leanMax);
    io.U8(c.rollMax);
    io.U8(c.shakeSpeedCeiling);
    io.U8(c.attenuationType);
    io.U8(c.reserved2[0]);
    io.U8(c.reserved2[1]);
    io.U8(c.lookInstantRange);
    io.U8(c.blurSpeedSlow);
    io.U8(c.blurSpeedFast);
    io.U8(c.blurIntensitySlow);
    io.U8(c.blurIntensityFast);
    io.F(c.hAngleMaxPos);
    io.F(c.hAngleMaxMove);
    io.F(c.hAngleFade);
    io.F(c.vAngleMaxPos);
    io.F(c.vAngleMaxMove);
    io.F(c.vAngleFade);
    // Seven floats, 28 bytes, taking the record from 600 to 628. The inertia below came one
    // version later and adds the last 4 bytes, for 632.
    if (version >= kCameraCarBrakeVersion) {
        io.F(c.brakeEyeHeight);
        io.F(c.brakeEyeForward);
        io.F(c.brakeTargetHeight);
        io.F(c.brakeTargetForward);
        io.F(c.brakeMax);
        io.F(c.brakeMin);
        io.F(c.brakeValue);
    }
    if (version >= kCameraVersion) {
        io.F(c.brakeInertia);
    }
}

// Heading about the vertical axis, from the frame's third row: 0 when it points along +z, a
// quarter turn (about 1.57) when it points along +x. The loops keep the result within half a turn
// either way.
float HeadingOf(const qvMathMatrix& frame) {
    float h = std::atan2(frame.row[2].x, frame.row[2].z);
    while (h > kPi) {
        h -= 2.0f * kPi;
    }
    while (h < -kPi) {
        h += 2.0f * kPi;
    }
    return h;
}

}  // namespace

CameraCarShared& GetCameraCarShared() { return g_shared; }
void ResetCameraCarShared() { g_shared = CameraCarShared{}; }

// The clamp also serves a reversed span, since both signs flip: value 1, low 4, high 0 gives -3 /
// -4 = 0.75.
float CameraSpanFraction(float value, float low, float high) {
    const float span = high - low;
    if (span == 0.0f) {
        return value > low ? 1.0f : 0.0f;
    }
    return std::clamp((value - low) / span, 0.0f, 1.0f);
}

// Constructing a car camera also touches shared state: lockMode goes back to true for all of them.
// That includes the temporary that Read builds.
CCameraCar::CCameraCar() {
    Flags &= ~IS_STATIC;
    SetKey = kCameraSetFallback;
    NearPlane = 0.5f;
    FarPlane = 40000.0f;
    g_shared.lockMode = true;
}

// Returns 0 for a version outside the supported range, which Read and Write both take as a
// refusal. The sizes must equal what the field lists transfer for that version.
uint32_t CCameraCar::RecordSize(int32_t version) {
    if (version < kCameraCarOldestVersion || version > kCameraVersion) {
        return 0;
    }
    if (version < kCameraCarBumpVersion) {
        return 564;
    }
    if (version < kCameraCarBrakeVersion) {
        return 600;
    }
    return version < kCameraVersion ? 628 : kCameraCarRecordSize;
}

uint32_t CCameraCar::Read(const uint8_t* data, uint32_t size) {
    ReadIO io{CameraByteReader{data, size, 0, false}};
    // The version decides the layout: look at it before reading anything.
    CameraByteReader peek{data, size, 0xB8, false};
    // The version sits at byte 0xB8, after 24 bytes of header and projection values, two 64-byte
    // matrices, four floats and one vector. A buffer too short to hold it counts as version 0,
    // which RecordSize refuses.
    const int32_t version = size >= 0xBC ? peek.I32() : 0;
    const uint32_t need = RecordSize(version);
    QV_GUARD_RET(g_gameLibrary, need != 0, 0u, "CCameraCar::Read: unknown record version %d", version);
    QV_GUARD_RET(g_gameLibrary, size >= need, 0u, "CCameraCar::Read: record of version %d needs %u bytes, %u left",
                 version, need, size);
    // Everything is read into a temporary, so a record that fails part way leaves this camera
    // untouched.
    CCameraCar c;  // defaults for the blocks an older record lacks
    uint32_t zero = 0;
    io.U32(zero);
    io.F(c.fov);
    io.F(c.aspect);
    c.RefreshProjection();
    // These slots hold the cosHalf, sinHalf and tanHalf that Write stores. They are read only to
    // move past them, as the projection is refreshed from fov and aspect instead.
    float ignored[3];
    io.F(ignored[0]);
    io.F(ignored[1]);
    io.F(ignored[2]);
    Matrix(io, c.view);
    Matrix(io, c.frame);
    io.F(c.Focale);
    io.F(c.PreFocaleRamp);
    io.F(c.PostFocaleRamp);
    io.F(c.inverseAspect);
    io.Vec(c.Extra);
    io.I32(c.Version);
    io.I32(c.SetKey);
    io.I32(c.Type);
    io.Raw(c.Name, kCameraNameSize);
    // The name arrives as raw bytes, so the terminator is forced in case the record filled the
    // whole field.
    c.Name[kCameraNameSize - 1] = '\0';
    io.U32(c.Flags);
    io.Vec(c.Eye);
    io.Vec(c.Target);
    io.Vec(c.EyeLocal);
    io.Vec(c.TargetLocal);
    io.Vec(c.Up);
    io.Vec(c.Velocity);
    TransferBody(io, c, version);
    // Besides a failed read, this catches a field list that has drifted from RecordSize: the
    // reader must stop exactly at the expected end.
    if (io.r.failed || io.r.at != need) {
        return 0;
    }
    c.brakeTargetHeight = std::min(c.brakeTargetHeight, kCameraBrakeTargetHeightMax);
    // Blocks an older record lacked now hold defaults, so the camera counts as current and a later
    // Write with the default version stores the full layout. The assignment that follows also
    // resets fields outside the record, such as bumpTimers.
    c.Version = kCameraVersion;
    *this = c;
    return need;
}

// Checks the capacity before writing anything, so a buffer that is too small is left as it was. An
// older version drops the newer blocks from the output.
uint32_t CCameraCar::Write(uint8_t* out, uint32_t capacity, bool swap, int32_t version) const {
    const uint32_t need = RecordSize(version);
    if (need == 0 || !out || capacity < need) {
        return 0;
    }
    CCameraCar c = *this;  // the writer's fields are taken by reference
    WriteIO io{CameraByteWriter{out, capacity, 0, swap, false}};
    uint32_t zero = 0;
    io.U32(zero);
    io.F(c.fov);
    io.F(c.aspect);
    io.F(c.cosHalf);
    io.F(c.sinHalf);
    io.F(c.tanHalf);
    Matrix(io, c.view);
    Matrix(io, c.frame);
    io.F(c.Focale);
    io.F(c.PreFocaleRamp);
    io.F(c.PostFocaleRamp);
    io.F(c.inverseAspect);
    io.Vec(c.Extra);
    // The version asked for is stored, not the camera's own, because Read picks the layout from
    // this number.
    int32_t storedVersion = version;
    io.I32(storedVersion);
    io.I32(c.SetKey);
    io.I32(c.Type);
    io.Raw(c.Name, kCameraNameSize);
    io.U32(c.Flags);
    io.Vec(c.Eye);
    io.Vec(c.Target);
    io.Vec(c.EyeLocal);
    io.Vec(c.TargetLocal);
    io.Vec(c.Up);
    io.Vec(c.Velocity);
    TransferBody(io, c, version);
    return io.w.failed ? 0 : io.w.at;
}

// ---- activation, look and transitions ----

void CCameraCar::Activate() {
    CCameraBase::Activate();
    GSCamera& service = GetCameraService();
    qvMathMatrix frame;
    qvMathMat44Identity(frame);
    if (service.hasVehicle) {
        frame = service.vehicle.bodyFrame;
    }
    // Seeds the lagging heading with the vehicle's present one, so the chase view does not start
    // by swinging round from an old angle. Without a vehicle the identity frame gives 0.
    slow.v[5] = HeadingOf(frame);
    for (float& t : bumpTimers) {
        t = 0.0f;
    }
    CameraJoltSpring& jolt = g_shared.jolt;
    // The spring is shared, so displacement and velocity left by the previously active camera
    // would otherwise carry on in this one.
    jolt = CameraJoltSpring{};
    g_shared.joltTrigger = 100.0f;
    g_shared.joltImpulse = 10.0f;
    g_shared.joltOffsetScale = 1.5f;
}

void CCameraCar::Deactivate() {
    GSCamera& service = GetCameraService();
    // The blur lives in the post effects and would outlast this camera, so it is switched off here
    // unless the service is forcing it on.
    if (!service.ForceRadialBlur) {
        EditPostFXRadialBlur([](PostFXRadialBlur& blur) { blur.enabled = false; });
    }
}

void CCameraCar::ResetLook() {
    lookYaw = 0.0f;
    // Only the yaw is cleared in every case; with lockMode off the pitch the player chose is kept.
    if (g_shared.lockMode) {
        lookPitch = 0.0f;
    }
    // Makes the next full Update take the vehicle's speed unsmoothed and bring a running
    // transition to its end. Update clears it when done.
    g_shared.snap = true;
    GSCamera& service = GetCameraService();
    qvMathMatrix frame;
    qvMathMat44Identity(frame);
    if (service.hasVehicle) {
        frame = service.vehicle.bodyFrame;
    }
    slow.v[5] = HeadingOf(frame);
}

// Fixed cameras flip speedMode and chase cameras flip lockMode. The return value is the state
// before the flip, and a chase camera records its yaw whichever way the mode goes.
bool CCameraCar::ToggleGlobalMode() {
    bool& mode = (modeFlags & kCarCamFixed) ? g_shared.speedMode : g_shared.lockMode;
    const bool old = mode;
    mode = !mode;
    if (!(modeFlags & kCarCamFixed)) {
        g_shared.unlockedYaw = lookYaw;
    }
    return old;
}

// Call this on the camera being left, before StartTransition on the one being entered. It keeps
// the last follow values and the field of view in radians as the start of the blend; a fixed
// camera saves nothing and leaves the state as it was.
void CCameraCar::SaveForTransition() {
    if (modeFlags & kCarCamFixed) {
        return;
    }
    g_shared.previous = g_shared.blended;
    g_shared.previousFov = fov;
    g_shared.transitionState = 1;
    g_shared.transitionTime = 0.0f;
}

void CCameraCar::StartTransition() {
    // Blending starts only from a saved state and on a chase camera. Any other case gives 0, so a
    // second call during a blend cancels it.
    g_shared.transitionState = (!(modeFlags & kCarCamFixed) && g_shared.transitionState == 1) ? 2 : 0;
}

void CCameraCar::CopyGroups(CCameraCar& d, uint32_t groups, const CCameraCar& s) {
    // Flags are merged with OR, so copying a group can switch its bits on in the destination but
    // does not clear bits already set there.
    auto copyFlags = [&](uint32_t mask) { d.modeFlags |= s.modeFlags & mask; };
    if (groups & kCarCamRadialBlur) {
        d.attenuationType = s.attenuationType;
        std::memcpy(d.reserved2, s.reserved2, sizeof d.reserved2);
        // This field is shared with the stick group below, so copying either group overwrites it.
        d.lookInstantRange = s.lookInstantRange;
        d.blurSpeedSlow = s.blurSpeedSlow;
        d.blurSpeedFast = s.blurSpeedFast;
        d.blurIntensitySlow = s.blurIntensitySlow;
        d.blurIntensityFast = s.blurIntensityFast;
        d.hAngleMaxPos = s.hAngleMaxPos;
        d.hAngleMaxMove = s.hAngleMaxMove;
        d.hAngleFade = s.hAngleFade;
        d.vAngleMaxPos = s.vAngleMaxPos;
        d.vAngleMaxMove = s.vAngleMaxMove;
        d.vAngleFade = s.vAngleFade;
        copyFlags(kCarCamRadialBlur);
    }
    if (groups & kCarCamShakeToSpeed) {
        d.shakeSpeedSlow = s.shakeSpeedSlow;
        d.shakeSpeedFast = s.shakeSpeedFast;
        d.shakeEnginePercent = s.shakeEnginePercent;
        d.shakeSpeedFloor = s.shakeSpeedFloor;
        std::memcpy(d.shakeX, s.shakeX, sizeof d.shakeX);
        std::memcpy(d.shakeY, s.shakeY, sizeof d.shakeY);
        std::memcpy(d.shakeRate, s.shakeRate, sizeof d.shakeRate);
        std::memcpy(d.reserved1, s.reserved1, sizeof d.reserved1);
        d.shakeSpeedCeiling = s.shakeSpeedCeiling;
        std::memcpy(d.bumps, s.bumps, sizeof d.bumps);
        d.minSlipAngle = s.minSlipAngle;
        d.slipAngleCoef = s.slipAngleCoef;
        d.slipAngleRate = s.slipAngleRate;
        copyFlags(kCarCamShakeToSpeed);
    }
    if (groups & kCarCamStickHeadMove) {
        copyFlags(kCarCamStickHeadMove | kCarCamStickHeadLR | kCarCamStickHeadUD | kCarCamStickInvertUD);
        d.lookYawRange = s.lookYawRange;
        d.lookDownRange = s.lookDownRange;
        d.lookUpRange = s.lookUpRange;
        d.lookFollow = s.lookFollow;
        d.lookYaw = s.lookYaw;
        d.lookPitch = s.lookPitch;
        d.lookInstantRange = s.lookInstantRange;
    }
    if (groups & kCarCamHeadMoveToAccel) {
        copyFlags(kCarCamHeadMoveToAccel | kCarCamAccelVert | kCarCamAccelForw | kCarCamLeanUpDown |
                  kCarCamLeanLeftRight);
        // Copies the channels whole, including current position and velocity, so the destination
        // takes over the source's spring motion along with its tuning.
        std::memcpy(d.mount.channels, s.mount.channels, sizeof d.mount.channels);
    }
}

// ---- the editor's live adjustment ----

namespace {

uint8_t AddByte(uint8_t v, float delta) {
    // The delta is cut to a whole number before adding, so a push below 1 changes nothing. Results
    // stop at the ends: 250 with 7.5 gives 257, stored as 255.
    return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(v) + static_cast<int32_t>(delta), 0, 255));
}
float Pair(const CameraPadState& pad, int32_t i) { return static_cast<float>(pad.pairs[i]); }

}  // namespace

// Each bit of the debug word opens one group of parameters, and several can be edited in the same
// call. Steps are per call and not scaled by time.
void CCameraCar::PadInput(const CameraPadState& pad) {
    const uint32_t word = g_shared.debugWord;
    // Speeds up editing: 1 with the trigger released, 3 with it at 1.
    const float e = 2.0f * pad.trigger + 1.0f;
    const float* a = pad.axes;
    const bool fixed = (modeFlags & kCarCamFixed) != 0;
    if (word & 0x40000000u) {
        NearPlane += a[1] * e * 0.01f;
        FarPlane += a[3] * e * 100.0f;
    }
    if (word & 0x20u) {
        lookYawRange = AddByte(lookYawRange, e * a[0]);
        lookInstantRange = AddByte(lookInstantRange, e * a[2]);
        lookUpRange = AddByte(lookUpRange, e * a[1]);
        lookDownRange = AddByte(lookDownRange, e * a[3]);
    }
    if (word & 0x40u) {
        const int k = pad.shift ? 1 : 0;
        uint8_t& speed = pad.shift ? shakeSpeedFast : shakeSpeedSlow;
        speed = AddByte(speed, e * a[0]);
        uint8_t& bound = pad.shift ? shakeSpeedCeiling : shakeSpeedFloor;
        bound = AddByte(bound, e * a[2]);
        shakeEnginePercent = AddByte(shakeEnginePercent, e * a[1]);
        shakeX[k] = std::max(0.0f, shakeX[k] + Pair(pad, 0) * 0.1f * e);
        shakeY[k] = std::max(0.0f, shakeY[k] + Pair(pad, 1) * 0.1f * e);
        shakeRate[k] = std::max(0.0f, shakeRate[k] + Pair(pad, 2) * 0.1f * e);
        // Applied after either edit, so raising the slow speed pushes the fast one up with it, and
        // the fast one cannot be lowered past the slow.
        shakeSpeedFast = std::max(shakeSpeedFast, shakeSpeedSlow);
    }
    if (word & 0x800000u) {
        const int k = pad.shift ? 1 : 0;
        for (int b = 0; b < 3; ++b) {
            // Bumps are stored as rate and magnitude pairs, so shift moves from rate to magnitude:
            // for the third bump, index 4 without shift and 5 with it.
            float& v = bumps[2 * b + k];
            v = std::clamp(v + Pair(pad, b) * 0.1f * e, 0.0f, 100.0f);
        }
        minSlipAngle = std::clamp(minSlipAngle + a[0] * 0.1f * e, 0.0f, 5.0f);
        slipAngleCoef = std::clamp(slipAngleCoef + a[1] * 0.1f * e, 0.0f, 100.0f);
        slipAngleRate = std::clamp(slipAngleRate + a[2] * 0.1f * e, 0.0f, 100.0f);
    }
    if (word & 0x10000u) {
        attenuationType = AddByte(attenuationType, e * a[0]);
        uint8_t& speed = pad.shift ? blurSpeedFast : blurSpeedSlow;
        speed = AddByte(speed, e * a[2]);
        uint8_t& intensity = pad.shift ? blurIntensityFast : blurIntensitySlow;
        intensity = AddByte(intensity, e * a[3]);
        float& position = pad.shift ? vAngleMaxPos : hAngleMaxPos;
        float& move = pad.shift ? vAngleMaxMove : hAngleMaxMove;
        position = std::max(0.0f, position + Pair(pad, 0) * 0.01f * e);
        move = std::max(0.0f, move + Pair(pad, 1) * 0.01f * e);
        // Runs after the move limit has been edited, so the fade angle is held at or above the new
        // value.
        hAngleFade = std::max(hAngleFade + Pair(pad, 2) * 0.01f * e, hAngleMaxMove);
        blurSpeedFast = std::max(blurSpeedFast, blurSpeedSlow);
    }
    if (word & 0x20000000u) {
        // With this flag Update either overwrites fovByte or bypasses it, so an edit to it would
        // not show; the speed and angle bounds are edited instead.
        if (modeFlags & kCarCamFovInterpol) {
            blendSpeedLow = AddByte(blendSpeedLow, e * a[0]);
            blendSpeedHigh = std::max(AddByte(blendSpeedHigh, e * a[2]), blendSpeedLow);
            fovLow = AddByte(fovLow, e * a[1]);
            fovHigh = std::max(AddByte(fovHigh, e * a[3]), fovLow);
        } else {
            fovByte = AddByte(fovByte, e * a[1]);
        }
    }
    if (word & 0x8000u) {
        leanMin = AddByte(leanMin, e * a[0]);
        leanMax = AddByte(leanMax, e * a[1]);
        rollMax = AddByte(rollMax, e * a[2]);
    }
    if (word & 0x10000000u) {
        if (fixed) {
            qvMathVec& p = pad.shift ? mount.target : mount.eye;
            p.x += a[0] * 0.025f * e;
            p.y += a[1] * 0.025f * e;
            p.z += a[3] * 0.025f * e;
        } else {
            CameraFollowSet& set = (word & kCarCamEditFastValues) ? fast : slow;
            // Picks the pair in the follow set: 1 and 2 are the eye's forward distance and height,
            // 3 and 4 the target's.
            const int base = pad.shift ? 3 : 1;
            set.v[base] += a[1] * e * 0.1f;
            set.v[base + 1] += a[3] * e * 0.05f;
        }
    }
    for (int ch = 0; ch < 4; ++ch) {
        // The four channels use neighbouring bits downwards, 0x8000000 for channel 0 to 0x1000000
        // for channel 3, and exist only for fixed cameras.
        if (!fixed || !(word & (0x8000000u >> ch))) {
            continue;
        }
        CameraSpring& s = mount.channels[ch];
        s.minimum = AddByte(s.minimum, 2.0f * a[0]);
        s.maximum = AddByte(s.maximum, 2.0f * a[1]);
        s.spring = std::max<uint8_t>(1, AddByte(s.spring, 2.0f * a[2]));
        s.damper = std::max<uint8_t>(1, AddByte(s.damper, 2.0f * a[3]));
        s.forceScale = static_cast<int16_t>(s.forceScale + pad.pairs[0]);
        s.forceClamp = AddByte(s.forceClamp, Pair(pad, 1));
    }
    if (word & 0x8u) {
        float& tilt = fixed ? mount.tilt : slow.v[7];
        tilt += a[0] * e * 0.025f;
    }
    if ((word & 0x2u) && !fixed) {
        slow.v[6] = std::max(0.0f, slow.v[6] + a[0] * e * 0.05f);
    }
    if ((word & 0x400000u) && !fixed) {
        float& height = pad.shift ? brakeTargetHeight : brakeEyeHeight;
        float& forward = pad.shift ? brakeTargetForward : brakeEyeForward;
        height += a[1] * e * 0.05f;
        forward += a[3] * e * 0.05f;
        brakeMax += Pair(pad, 0) * 0.05f;
        brakeMin += Pair(pad, 1) * 0.05f;
        brakeInertia = std::min(brakeInertia + a[0] * 0.001f, 0.9999f);
    }
}

// ---- the update ----

bool CCameraCar::Update(bool, float dt, int32_t arg) {
    GSCamera& service = GetCameraService();
    CameraCarShared& sh = g_shared;
    const CameraVehicle& v = service.vehicle;
    // With no usable vehicle the service's default view is shown, looking against its third row.
    // This path leaves the shared state alone, so a pending snap waits for the first full update.
    if (!service.hasVehicle || v.slotIndex == -1 || !v.active) {
        const qvMathMatrix& d = service.DefaultView;
        const qvMathVec o = CameraWorldOrigin();
        SetEye(d.row[3]);
        const qvMathVec ahead = qvMathVec3Sub(d.row[3], d.row[2]);
        SetTarget(qvMathVec{ahead.x + o.x, ahead.y + o.y, ahead.z + o.z, 1.0f});
        Up = d.row[1];
        LookAtTarget();
        return false;
    }
    qvMathVec& drift = sh.drift;
    // Eye and target move by the same amount, so the viewing direction holds while the camera
    // coasts. The 0.95 is applied per update, not per second: about half the drift is left after
    // 14 updates.
    if (v.kind == 1 && v.detached) {
        const qvMathVec move = qvMathVec3Scale(drift, dt);
        SetEye(qvMathVec3Add(Eye, move));
        SetTarget(qvMathVec3Add(Target, move));
        drift = qvMathVec3Scale(drift, 0.95f);
        return false;
    }
    // Refreshed on every full update, so coasting begins with the last velocity seen before the
    // rider came off.
    drift = v.linearVelocity;
    const float savedNear = NearPlane;
    const float savedFar = FarPlane;

    // Closes 2.5 * dt of the gap: from 20 towards 30 with dt 0.02 the factor is 0.05, giving 20.5.
    sh.smoothedSpeed = sh.snap ? v.speed : sh.smoothedSpeed + (v.speed - sh.smoothedSpeed) * (1.0f - 0.975f) * dt * 100.0f;
    const bool editFast = (sh.debugWord & kCarCamEditFastValues) != 0;
    float fovDegrees = fovByte;
    if (editFast && (modeFlags & kCarCamFovInterpol)) {
        fovDegrees = fovHigh;
    } else if (modeFlags & kCarCamFovInterpol) {
        fovDegrees = FovForSpeed(std::max(0.0f, sh.smoothedSpeed));
        // The byte keeps only a rounded copy; this frame uses the unrounded angle, so the zoom
        // does not move in whole-degree steps.
        fovByte = static_cast<uint8_t>(std::lround(std::clamp(fovDegrees, 0.0f, 255.0f)));
    }
    float fovRadians = fovDegrees * kDegToRad;

    const qvMathMatrix& frame = v.wheelCount <= 2 ? v.displayFrame : v.bodyFrame;
    qvMathVec eye;
    qvMathVec target;
    qvMathMatrix viewFrame = frame;
    if (modeFlags & kCarCamFixed) {
        PlaceFixed(v, dt, &eye, &target);
        viewFrame = v.bodyFrame;
    } else {
        float g = 0.0f;
        if (modeFlags & kCarCamFollowLerp) {
            // The bounds are stored in km/h and the speed is in m/s. With the defaults 50 and 150
            // they become 13.9 and 41.7, so 27.8 m/s gives 0.5. Without the flag g stays 0 and the
            // slow set is used.
            g = editFast ? 1.0f
                         : CameraSpanFraction(sh.smoothedSpeed, blendSpeedLow / 3.6f, blendSpeedHigh / 3.6f);
        }
        CameraFollowSet set;
        for (int i = 0; i < 8; ++i) {
            // Entry 5 is the running heading, not a tuned value, so outside a snap it is carried
            // over rather than mixed by speed.
            if (i == 5 && !sh.snap) {
                set.v[5] = slow.v[5];
                continue;
            }
            // The fast value may be the smaller one, as with a longer negative eye distance, and
            // std::clamp needs its bounds in order.
            const float lo = std::min(slow.v[i], fast.v[i]);
            const float hi = std::max(slow.v[i], fast.v[i]);
            set.v[i] = std::clamp(slow.v[i] + (fast.v[i] - slow.v[i]) * g, lo, hi);
        }
        if (sh.transitionState == 2) {
            float t = sh.transitionTime;
            // Starts gently and ends at full rate: 0 at time 0, about 0.29 at 0.5 and 1 at time 1.
            float blend = 1.0f - std::cos(t * kPi * 0.5f);
            if (sh.snap) {
                sh.transitionTime = 0.999f;
                blend = 1.0f;
            }
            for (int i = 0; i < 8; ++i) {
                // The heading is left out, because mixing in the previous camera's angle would
                // pull the view away from the vehicle's current direction.
                if (i != 5) {
                    set.v[i] = sh.previous.v[i] + (set.v[i] - sh.previous.v[i]) * blend;
                }
            }
            fovRadians = sh.previousFov + (fovRadians - sh.previousFov) * blend;
            sh.transitionTime += 1.0f * dt;
            if (sh.transitionTime >= 1.0f) {
                sh.transitionState = 0;
                sh.transitionTime = 0.0f;
            }
        }
        PlaceChase(v, set, frame, dt, service.queries, &eye, &target);
        slow.v[5] = set.v[5];
        fast.v[5] = set.v[5];
        // Stored after the transition mix, so a change of camera in the middle of a blend starts
        // from what is on screen.
        sh.blended = set;
    }
    // Equal bounds would divide by zero below. The lean bounds are hundredths and rollMax tenths
    // of a degree: with 10, 50 and 200, a lean of 0.3 gives 0.2 * 20 / 0.4 = 10 degrees, signed
    // like the lean.
    if ((modeFlags & kCarCamAngleOnLean) && leanMax != leanMin) {
        const float c = v.lean;
        const float lo = leanMin / 100.0f;
        if (std::fabs(c) > lo) {
            const float rollMaxDeg = rollMax / 10.0f;
            float roll = (std::fabs(c) - lo) * rollMaxDeg / (leanMax / 100.0f - lo);
            roll = std::clamp(roll, 0.0f, rollMaxDeg) * (c < 0.0f ? -1.0f : 1.0f) * kDegToRad;
            const qvMathVec fwd = qvMathVecNormalize(qvMathVec3Sub(target, eye));
            // Roll the up vector about the view's forward axis.
            const qvMathVec up = Up;
            const qvMathVec side = qvMathVec3Cross(fwd, up);
            // Rotation about fwd without the term along fwd itself, which is exact when the up
            // vector is at right angles to the view.
            Up = qvMathVecNormalize(qvMathVec3Add(qvMathVec3Scale(up, std::cos(roll)), qvMathVec3Scale(side, std::sin(roll))));
        }
    }
    if (modeFlags & kCarCamFollowLerp) {
        ApplyJolt(v, dt, &eye, &target);
    }
    // The jolt works on the local pair, so it must come before this. The look, obstacle and shake
    // steps get no such pair and follow once the camera holds its new position.
    SetEyeLocal(eye);
    SetTargetLocal(target);
    // Kept in radians, as SaveForTransition copies it for the next camera's blend.
    fov = fovRadians;
    SetFov(16.0f / 9.0f, fovRadians);
    if (modeFlags & kCarCamStickHeadMove) {
        ApplyLook(v, dt);
    }
    // Cleared even when the look step did not run, so the flag covers one update at a time.
    sh.lookInputSeen = false;
    if (!(modeFlags & kCarCamFixed) && service.queries && service.queries->ObstacleAvoidanceOn()) {
        sh.eyeLowered = false;
        AvoidObstacles(v, *service.queries, arg);
    }
    if (modeFlags & kCarCamShakeToSpeed) {
        ApplyShake(v, dt);
    }
    UpdateSpeedBlur(v);
    // Comes after every step that can move the eye, the target or the up vector, so the view is
    // built from their final values.
    LookAtTarget();
    if (Flags & (IS_COCKPIT | IS_HOOD)) {
        // Inside views also set a second, much closer pair of planes, 0.05 to 3. All of them must
        // be set before PublishPlanes.
        NearPlane = 0.8f;
        FarPlane = savedFar;
        NearPlane2 = 0.05f;
        FarPlane2 = 3.0f;
    } else {
        NearPlane = savedNear;
        FarPlane = savedFar;
    }
    PublishPlanes();
    // Cleared last, so every step of this update saw the same value.
    sh.snap = false;
    return false;
}

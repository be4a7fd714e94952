/*
 * Records the marked vehicles into three ring areas of one memory block, then plays them back.
 * Init allocates the block and Configure divides it among the cars; nothing is recorded before
 * both have succeeded. Record writes at the cursor and moves it on, PreStep plays a frame through
 * PlayFrame, and MembershipStep and PoseStep decide how each car is placed between recorded poses.
 * Menu commands change the state and queue view requests, which UpdateDisplay works off one at a
 * time with fades. Recording and playback share the cursor, so the state decides which of them may
 * move it.
 */
#include "physics/ReplayRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "physics/GServicePhysics.h"
#include "physics/ReplayRecordConfig.h"
#include "qvMath/qvMathVec.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr float kPackScale = 32767.0f;
constexpr float kUnpackScale = 0.00003051851f;  // 1/32767
constexpr float kControlPointSteps = 300.0f;    // a third of one 10 ms step, per frame
constexpr float kKmhPerMs = 3.6f;
constexpr float kMphPerMs = 2.2374146f;
constexpr int32_t kMissionModeId = 5;
constexpr size_t kBlockAlignment = 16;
// Layout of a pose record: bytes 0 to 17 hold three rotation rows of 16-bit values, 18 and 19 are
// zero, 20 to 31 the position, 32 to 47 the linear and 48 to 63 the angular velocity, and byte 64
// the membership. PackPose and UnpackPose must change together.
constexpr int32_t kPoseMatrixBytes = 18;
constexpr int32_t kPosePositionOffset = 20;
constexpr int32_t kPoseLinearOffset = 32;
constexpr int32_t kPoseAngularOffset = 48;
constexpr int32_t kPoseMembershipOffset = 64;

// The float's bits are stored in little-endian order, so a record reads the same on a machine of
// either byte order.
void WriteFloat(uint8_t* at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    qvSysWriteLE32(at, bits);
}

float ReadFloat(const uint8_t* at) {
    const uint32_t bits = qvSysReadLE32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The clamp matters because a rotation component slightly above 1 would overflow 16 bits. The cast
// truncates: 0.5 becomes 16383 and reads back as about 0.49998.
int16_t Packed(float component) { return static_cast<int16_t>(std::clamp(component, -1.0f, 1.0f) * kPackScale); }

qvMathVec LinearVelocity(const qvPhysVehicle& v) {
    if (!v.chassisObject) {
        return qvMathVec{};
    }
    const RbVec3 l = v.chassisObject->GetLinearVelocity();
    return qvMathVec{l.x, l.y, l.z, 0.0f};
}

qvMathVec AngularVelocity(const qvPhysVehicle& v) {
    if (!v.chassisObject) {
        return qvMathVec{};
    }
    const RbVec3 a = v.chassisObject->GetAngularVelocity();
    return qvMathVec{a.x, a.y, a.z, 0.0f};
}

// Counts w as well, which PoseStep relies on to recognise a position that came from a record.
float Length4(const qvMathVec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w); }

}  // namespace

// ---- the neighbours' seams ----

void ReplayPeers::Note(std::string call) {
    calls.push_back(std::move(call));
    // Drops the oldest entries, so the log stays bounded however long the session runs.
    while (calls.size() > kCallLog) {
        calls.pop_front();
    }
}
void ReplayPeers::SetHudVariable(const char* path, const char* text) { Note(std::string(path) + "=" + text); }
void ReplayPeers::GotoHudLabel(const char* label, const char* target) {
    Note(std::string("goto ") + target + " " + label);
}
void ReplayPeers::SelectAudioMix(const char* name) { Note(std::string("mix ") + name); }
void ReplayPeers::NextReplayCamera() { Note("next replay camera"); }
void ReplayPeers::SetReplayCamera(bool on) { Note(on ? "replay camera on" : "replay camera off"); }
void ReplayPeers::ResetTyreSkids() { Note("tyre skids reset"); }
void ReplayPeers::MissionPlaybackStarts() { Note("mission playback starts"); }
void ReplayPeers::StopCinematic() { Note("cinematic stopped"); }
void ReplayPeers::FollowPlayerCar() { Note("camera follows the player's car"); }
void ReplayPeers::ResetCameraReplayFields() { Note("camera replay fields reset"); }
void ReplayPeers::UpdateFade() {
    if (fadeFlags & kFadeRunning) {
        fadeFlags &= ~kFadeRunning;  // no fade manager: a fade ends at the next frame
        Note("fade ended");
    }
}

// ---- set-up ----

void ReplayRecorder::Construct() {
    slowReload = slowDivisor = subSteps = 1;
    // ResetState does not touch the two limits, so they are given their values here.
    slowLimit = kReplaySlowLimit;
    subStepLimit = kReplaySubStepLimit;
}

// All three periods are used as divisors, so a zero among them must keep the recorder from
// running.
bool ReplayRecorder::ValidPeriods() const { return controlPeriod > 0 && posePeriod > 0 && fullStatePeriod > 0; }

bool ReplayRecorder::Init(GServicePhysics* owner, uint32_t bytes) {
    // Frees a block from an earlier Init, so calling Init again does not leak. It also leaves the
    // recorder disabled if one of the checks below fails.
    Term();
    const ReplayRecordConfig& config = g_replayRecordConfig;
    // Each period is a multiple of the one before. Strides of 10, 2 and 1 give a control record
    // every frame, a pose every 2 and a full state every 20, so a full-state frame is also a pose
    // and control frame.
    controlPeriod = config.strides[2];
    posePeriod = controlPeriod * config.strides[1];
    fullStatePeriod = posePeriod * config.strides[0];
    poseSize = kReplayPoseSize;
    controlSize = kReplayControlSize;
    fullStateSize = kReplayFullStateSize;
    if (!ValidPeriods() || bytes == 0) {
        QV_LOG_ERR(g_qvPhys, "ReplayRecorder::Init: periods %d/%d/%d and %u bytes cannot record", controlPeriod,
                   posePeriod, fullStatePeriod, bytes);
        return false;
    }
    // Zeroed as it comes: the pages of a block the game never records into are never touched.
    static_assert(alignof(std::max_align_t) >= kBlockAlignment);
    buffer = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (!buffer) {
        QV_LOG_ERR(g_qvPhys, "ReplayRecorder::Init: no memory for a %u-byte replay block", bytes);
        return false;
    }
    bufferBytes = bytes;
    service = owner;
    // ResetState and not Reset, whose memset would touch every page of the block.
    ResetState();
    enabled = 1;
    return true;
}

void ReplayRecorder::Term() {
    if (!enabled && !buffer) {
        return;
    }
    ResetState();
    std::free(buffer);
    buffer = nullptr;
    bufferBytes = 0;
    enabled = 0;
}

void ReplayRecorder::Reset() {
    ResetState();
    if (buffer) {
        std::memset(buffer, 0, bufferBytes);
    }
}

void ReplayRecorder::ResetState() {
    slowReload = slowDivisor = subSteps = 1;
    slowCountdown = 0;
    cursor = 0;
    framesRecorded = 0;
    oldest = next = 0;
    carCount = 0;
    capacity = 0;
    state = kReplayStateOff;
    lastPoseFrame = lastFullStateFrame = lastControlFrame = 0;
    playing = stopAtEnd = paused = stopRequest = replayRequested = startPending = exitPending = 0;
    cameraResetPending = cameraReplayLatch = 0;
    afterReplay = 0;
    // Negative means not yet read: LoadPoses then fetches the percentage from the configuration at
    // its first use.
    blendPercent = -1.0f;
    requestTop = -1;
    requestActive = 0;
}

// Divides the block for at most this many cars and discards what was recorded. With no cars,
// invalid periods or no block, the capacity stays 0, which keeps Record and PreStep from touching
// records.
void ReplayRecorder::Configure(int32_t cars) {
    Reset();
    carCount = cars > 0 ? cars : 0;
    controlCount = poseCount = fullStateCount = 0;
    controlAreaBytes = poseAreaBytes = fullStateAreaBytes = 0;
    controlRecords = poseRecords = fullStateRecords = buffer;
    if (carCount == 0 || !ValidPeriods() || !buffer) {
        capacity = 0;
        return;
    }
    // With periods 1, 2 and 20, 40 frames cost each car 40 control records, 20 poses and 2 full
    // states. The sum is 64-bit because the search tries frame counts far beyond what fits.
    auto bytesFor = [&](int64_t f) {
        return static_cast<int64_t>(carCount) * ((f / controlPeriod) * controlSize + (f / posePeriod) * poseSize +
                                                  (f / fullStatePeriod) * fullStateSize);
    };
    // The largest frame count whose records fit: the byte count grows with the frames.
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(bufferBytes) * controlPeriod + 1;
    // A binary search: low is a frame count that fits, high one that does not, and the loop stops
    // when they are neighbours.
    while (high - low > 1) {
        const int64_t mid = low + (high - low) / 2;
        (bytesFor(mid) <= static_cast<int64_t>(bufferBytes) ? low : high) = mid;
    }
    controlCount = static_cast<int32_t>(low / controlPeriod);
    poseCount = static_cast<int32_t>(low / posePeriod);
    fullStateCount = static_cast<int32_t>(low / fullStatePeriod);
    // Rounds down to whole periods: 47 fitting frames with periods 1, 2 and 20 give 47, 46 and 40,
    // so the capacity is 40. The ring therefore wraps on a full-state frame. A block too small for
    // one full state per car gives capacity 0.
    capacity = std::min({controlCount * controlPeriod, poseCount * posePeriod, fullStateCount * fullStatePeriod});
    controlAreaBytes = static_cast<uint32_t>(carCount * controlCount * controlSize);
    poseAreaBytes = static_cast<uint32_t>(carCount * poseCount * poseSize);
    fullStateAreaBytes = static_cast<uint32_t>(carCount * fullStateCount * fullStateSize);
    controlRecords = buffer;
    poseRecords = controlRecords + controlAreaBytes;
    fullStateRecords = poseRecords + poseAreaBytes;
}

// ---- records ----

namespace {
// Cars lie side by side within a slot: frame 10 with period 5 is slot 2, and with 3 cars car 1 has
// record 2 x 3 + 1 = 7. Frames between two records map to the earlier one, so callers test the
// period themselves. A frame or car outside the area gives null.
uint8_t* RecordAt(uint8_t* area, int32_t frame, int32_t k, int32_t period, int32_t count, int32_t cars, int32_t size) {
    if (!area || period <= 0 || frame < 0 || k < 0 || k >= cars) {
        return nullptr;
    }
    const int32_t slot = frame / period;
    if (slot >= count) {
        return nullptr;
    }
    return area + (static_cast<size_t>(slot) * static_cast<size_t>(cars) + static_cast<size_t>(k)) *
                      static_cast<size_t>(size);
}
}  // namespace

uint8_t* ReplayRecorder::ControlRecord(int32_t frame, int32_t k) const {
    return RecordAt(controlRecords, frame, k, controlPeriod, controlCount, carCount, controlSize);
}
uint8_t* ReplayRecorder::PoseRecord(int32_t frame, int32_t k) const {
    return RecordAt(poseRecords, frame, k, posePeriod, poseCount, carCount, poseSize);
}
uint8_t* ReplayRecorder::FullStateRecord(int32_t frame, int32_t k) const {
    return RecordAt(fullStateRecords, frame, k, fullStatePeriod, fullStateCount, carCount, fullStateSize);
}

void ReplayRecorder::PackVector(const qvMathVec& v, uint8_t out[6]) {
    for (int i = 0; i < 3; ++i) {
        qvSysWriteLE16(out + 2 * i, static_cast<uint16_t>(Packed(v[i])));
    }
}

qvMathVec ReplayRecorder::UnpackVector(const uint8_t in[6]) {
    qvMathVec v;
    for (int i = 0; i < 3; ++i) {
        v[i] = static_cast<float>(static_cast<int16_t>(qvSysReadLE16(in + 2 * i))) * kUnpackScale;
    }
    v.w = 0.0f;
    return v;
}

void ReplayRecorder::PackPose(uint8_t out[kReplayPoseSize], const qvMathMatrix& world, const qvMathVec& linear,
                              const qvMathVec& angular, uint8_t membership) {
    for (int r = 0; r < 3; ++r) {
        PackVector(world.row[r], out + 6 * r);
    }
    // Bytes 18 and 19 carry no data and are cleared, so equal poses give equal records.
    out[kPoseMatrixBytes] = out[kPoseMatrixBytes + 1] = 0;
    for (int i = 0; i < 3; ++i) {
        WriteFloat(out + kPosePositionOffset + 4 * i, world.row[3][i]);
    }
    for (int i = 0; i < 4; ++i) {
        WriteFloat(out + kPoseLinearOffset + 4 * i, linear[i]);
        WriteFloat(out + kPoseAngularOffset + 4 * i, angular[i]);
    }
    out[kPoseMembershipOffset] = membership;
}

void ReplayRecorder::UnpackPose(const uint8_t in[kReplayPoseSize], qvMathMatrix& world, qvMathVec& linear,
                                qvMathVec& angular, uint8_t& membership) {
    for (int r = 0; r < 3; ++r) {
        world.row[r] = UnpackVector(in + 6 * r);
    }
    // The position is kept as full floats, as 16-bit packing holds only -1 to 1; w is set to 1
    // because it is not stored.
    world.row[3] = qvMathVec{ReadFloat(in + kPosePositionOffset), ReadFloat(in + kPosePositionOffset + 4),
                             ReadFloat(in + kPosePositionOffset + 8), 1.0f};
    for (int i = 0; i < 4; ++i) {
        linear[i] = ReadFloat(in + kPoseLinearOffset + 4 * i);
        angular[i] = ReadFloat(in + kPoseAngularOffset + 4 * i);
    }
    membership = in[kPoseMembershipOffset];
}

// k counts the installed, recorded vehicles and not their place in the array. The same vehicles
// must qualify in the same order while recording and while playing, or a car would read another
// car's records. Vehicles beyond carCount are passed over.
template <typename Fn>
void ReplayRecorder::ForEachRecorded(Fn fn) {
    if (!service || !service->vehicles) {
        return;
    }
    int32_t k = 0;
    for (int32_t i = 0; i < service->vehicleCount && k < carCount; ++i) {
        qvPhysVehicle& v = service->vehicles[i];
        if (v.isInstalled && v.replayRecorded) {
            fn(v, k++);
        }
    }
}

// The mark stays until Record clears it after a pose, so a pause or special contact between two
// poses still reaches the next one. The contact test comes second, so 2 wins over 1.
void ReplayRecorder::MarkMembership() {
    ForEachRecorded([](qvPhysVehicle& v, int32_t) {
        if ((v.isPaused || v.pauseRequest == 1) && v.pauseRequest != 2) {
            v.replayMembership = 1;
        }
        if (v.specialContact) {
            v.replayMembership = 2;
        }
    });
}

// ---- view requests ----

void ReplayRecorder::PushRequest(int32_t value) {
    // Only a repeat of the newest entry is dropped; the same value may still stand further down
    // the queue.
    if (requestTop >= 0 && requests[requestTop] == value) {
        return;
    }
    // The replay view is already shown or being faded in, so asking for it again would only repeat
    // the fade.
    if (value == kReplayViewReplay && peers->fadeReplayView) {
        return;
    }
    if (requestTop + 1 >= kReplayRequestCapacity) {
        return;  // full: dropped
    }
    requests[++requestTop] = value;
}

int32_t ReplayRecorder::GetOldestRequest() const { return requestTop >= 0 ? requests[0] : kReplayViewNone; }

bool ReplayRecorder::HasRequest(int32_t value) const {
    const int32_t* end = requests + (requestTop + 1);  // requestTop is -1 when none is queued
    return std::find(requests, end, value) != end;
}

int32_t ReplayRecorder::PopRequest() {
    if (requestTop < 0) {
        return kReplayViewNone;
    }
    // Moves the rest down one place, so requests are served in the order they came. The return
    // value is the newest entry still queued, not the one removed.
    for (int32_t i = 0; i < requestTop; ++i) {
        requests[i] = requests[i + 1];
    }
    --requestTop;
    return requestTop >= 0 ? requests[requestTop] : kReplayViewNone;
}

// ---- slow motion ----

void ReplayRecorder::Slower() {
    // Speed runs on one scale: sub-steps above 1 are fast, a reload above 1 is slow. From 3
    // sub-steps, repeated calls go to 2, then 1, and only then raise the reload to 2.
    if (subSteps == 1) {
        slowReload = std::min(slowReload + 1, slowLimit);
    } else {
        subSteps = std::max(subSteps - 1, 1);
        slowReload = 1;
    }
}

void ReplayRecorder::Faster() {
    // The mirror of Slower, but it tests the divisor in use, which follows the reload only when
    // StepSlowMotion takes it over.
    if (slowDivisor == 1) {
        subSteps = std::min(subSteps + 1, subStepLimit);
        slowReload = 1;
    } else {
        slowDivisor = std::max(slowDivisor - 1, 1);
        subSteps = 1;
    }
}

bool ReplayRecorder::MayAdvance() const { return slowDivisor != 0 ? slowCountdown == 0 : subSteps == 0; }

// With a reload of 4 the countdown runs 3, 2, 1, 0, and MayAdvance lets one call in four through.
// A new reload takes effect when the running countdown ends, not in the middle of it.
void ReplayRecorder::StepSlowMotion() {
    if (slowDivisor == 0) {
        slowDivisor = slowReload;
    } else if (slowCountdown > 0) {
        --slowCountdown;
    } else {
        slowDivisor = slowReload;
        slowCountdown = slowReload - 1;
    }
}

bool ReplayRecorder::InRecordedRange() const {
    // With oldest 80 and the last pose at 20, frames 90 and 10 are inside and 50 is outside.
    if (oldest <= lastPoseFrame) {
        return cursor >= oldest && cursor <= lastPoseFrame;
    }
    return cursor >= oldest || cursor <= lastPoseFrame;  // the range wraps at the end of the ring
}

// ---- recording ----

void ReplayRecorder::BeginPlayback() {
    PushRequest(kReplayViewReplay);
    // Kept so that StartRequest can give the camera its earlier mode back when the replay has been
    // left.
    savedCameraMode = peers->cameraMode;
    cameraReplayLatch = 1;
}

void ReplayRecorder::Restart() {
    if (IsRecording()) {
        return;  // the cursor writes the recording: the playback restarts when it begins
    }
    // While leaving, the playback goes on from the last pose to the end, where the cars go back to live
    // physics: starting again from the oldest frame would play the whole recording once more and give
    // the cars back wherever the display's next view change found them.
    cursor = stopAtEnd ? lastPoseFrame : oldest;
    // PlayFrame picks this up at the first frame it plays, and only then asks for the played view
    // and a camera reset.
    startPending = 1;
    PushRequest(kReplayViewReplay);
}

// The order matters: requests change the state first, then the step is recorded, then the state
// moves on. A recording told to stop can still write the current step, as the stop state counts as
// recording until the end of the call.
void ReplayRecorder::Record(bool doStep) {
    if (!enabled) {
        return;
    }
    if (stopRequest) {
        state = kReplayStateStop;
        stopRequest = 0;
    }
    if (state == kReplayStateStartPlayback) {
        BeginPlayback();
    }
    const bool recording = state == kReplayStateRecording || state == kReplayStateStartPlayback ||
                           state == kReplayStateStop;
    bool endsOnPose = true;  // a step that records nothing does not hold the playback back
    if (recording && doStep && capacity > 0) {
        // Taken before the cursor moves, as the end of the call asks about the frame just
        // recorded.
        endsOnPose = cursor % posePeriod == 0;
        MarkMembership();
        if (cursor % fullStatePeriod == 0) {
            ForEachRecorded([&](qvPhysVehicle& v, int32_t k) {
                if (uint8_t* at = FullStateRecord(cursor, k)) {
                    v.SaveReplayState(at, static_cast<size_t>(fullStateSize));
                }
            });
            lastFullStateFrame = cursor;
        }
        if (cursor % posePeriod == 0) {
            ForEachRecorded([&](qvPhysVehicle& v, int32_t k) {
                if (uint8_t* at = PoseRecord(cursor, k)) {
                    qvMathMatrix world = v.chassisMatrix;
                    qvPhysVehicle::GetWorldMatrix(&v, world);
                    PackPose(at, world, LinearVelocity(v), AngularVelocity(v), v.replayMembership);
                }
                // Starts the collection of pause and contact marks for the next pose period.
                v.replayMembership = 0;
            });
            lastPoseFrame = cursor;
        }
        if (cursor % controlPeriod == 0) {
            ForEachRecorded([&](qvPhysVehicle& v, int32_t k) {
                if (uint8_t* at = ControlRecord(cursor, k)) {
                    qvPhysVehicle::PackControls(at, v.controls);
                }
            });
            lastControlFrame = cursor;
        }
        ++framesRecorded;
        next = next + 1 >= capacity ? 0 : next + 1;
        // When the ring is full, the oldest frame jumps ahead by whole full-state periods, so
        // playback starts where a full state exists. Two cars with period 20 and capacity 100 go
        // from 0 to 40, 80 and back to 0.
        if (next == oldest) {
            oldest += carCount * fullStatePeriod;
            if (oldest >= capacity) {
                oldest = 0;
            }
        }
        cursor = next;
    }
    if (state == kReplayStateWaitingForWorld) {
        // Recording waits for the ground under the first vehicle. This check follows the recording
        // block, so the first frame is written by the next call.
        qvPhysVehicle* first = service && service->vehicles && service->vehicleCount > 0 ? &service->vehicles[0] : nullptr;
        if (first && first->IsGroundLoaded()) {
            state = kReplayStateRecording;
        }
        cameraReplayLatch = 0;
    }
    // The recording ends on a pose record (within a pose period, while the view fades to the replay):
    // leaving the replay gives the cars back there, where they were when it began.
    if (state == kReplayStateStartPlayback && endsOnPose) {
        // The state must change before Restart, which does nothing while a recording is running.
        state = kReplayStatePlayingBack;
        Restart();
        playing = 1;
    }
    if (state == kReplayStateStop) {
        state = kReplayStateOff;
    }
}

// ---- playback ----

qvPhysVehicle* ReplayRecorder::PlayerVehicle() const { return service ? service->playerVehicle : nullptr; }

bool ReplayRecorder::PlayerGroundLoaded() const {
    const qvPhysVehicle* player = PlayerVehicle();
    // With no player vehicle, or one that is not live, there is no ground to wait for, so playback
    // is not held up.
    return !player || !player->IsLive() || player->IsGroundLoaded();
}

// Places the car at the pose under the cursor and sets up the pair of keys that PoseStep moves it
// between. The older key is this pose, the newer one the pose a period later.
void ReplayRecorder::LoadPoses(qvPhysVehicle& v, int32_t k) {
    const uint8_t* at = PoseRecord(cursor, k);
    if (!at) {
        return;
    }
    qvPhysVehicle::ReplayKey older;
    UnpackPose(at, older.matrix, older.linear, older.angular, older.membership);
    v.ApplyTransform(older.matrix, 0, 0, 0);
    if (v.chassisObject) {
        v.chassisObject->SetLinearVelocity(RbVec3{older.linear.x, older.linear.y, older.linear.z});
        v.chassisObject->SetAngularVelocity(RbVec3{older.angular.x, older.angular.y, older.angular.z});
        v.chassisObject->Activate();
    }
    v.replayRole = older.membership;
    // A third of the time between two poses, in seconds. Poses 3 frames apart give 0.01, so at 30
    // m/s the control point lies 0.3 m ahead, a third of the 0.9 m covered.
    const float steps = static_cast<float>(posePeriod) / kControlPointSteps;
    older.control = qvMathVec3Add(older.matrix.row[3], qvMathVec3Scale(older.linear, steps));
    older.control.w = 1.0f;
    v.replayKeyOlder = older;
    v.replayKeyPhase = 0.0f;
    // Until a newer key is found, the car keeps its own membership and is never drawn toward the last
    // interval's keys.
    v.replayKeyInterval = 0.0f;
    v.replaySource = older.membership;
    // The last pose has no successor; the following slot would hold the start of the recording or
    // older data.
    if (cursor == lastPoseFrame) {
        return;
    }
    // Wraps with the ring: with capacity 40 and period 2, the pose after frame 38 is frame 0.
    const int32_t following = (cursor + posePeriod) % capacity;
    const uint8_t* nextAt = PoseRecord(following, k);
    if (!nextAt) {
        return;
    }
    qvPhysVehicle::ReplayKey newer;
    UnpackPose(nextAt, newer.matrix, newer.linear, newer.angular, newer.membership);
    // Subtracted, so this point lies before the newer pose. With the older key's point ahead of
    // its pose, the two can serve as the inner points of a cubic curve that keeps both velocities.
    newer.control = qvMathVec3Sub(newer.matrix.row[3], qvMathVec3Scale(newer.linear, steps));
    newer.control.w = 1.0f;
    if (blendPercent < 0.0f) {
        blendPercent = static_cast<float>(g_replayRecordConfig.worldValue);
    }
    v.replayKeyInterval = static_cast<float>(posePeriod);
    // Converts the percentage into frames: 50 percent of a 4-frame period starts the blend at
    // phase 2.
    v.replayBlendStart = blendPercent * static_cast<float>(posePeriod) * 0.01f;
    v.replayKeyNewer = newer;
    v.replaySource = newer.membership;
}

void ReplayRecorder::PlayFrame() {
    // Runs at each pass through the recording, so a repeated playback starts without the skid
    // marks and bike falls of the last one.
    if (cursor == oldest) {
        ForEachRecorded([](qvPhysVehicle& v, int32_t) { v.ResetBikeFall(); });
        peers->ResetTyreSkids();
        if (peers->GameModeId() == kMissionModeId) {
            peers->MissionPlaybackStarts();
        }
    }
    // next is the frame after the newest recorded one. The answer is kept because the cursor
    // changes before it is used.
    const bool atEnd = cursor == next;
    MarkMembership();
    // The jump of leaving takes the cars' last full state first (engine, gearbox, wheels as they were
    // when the recording ended), not the one of the frame where the playback was left.
    const bool leavingJump = stopAtEnd && cursor == lastPoseFrame;
    if (leavingJump || cursor % fullStatePeriod == 0) {
        const int32_t stateFrame = leavingJump ? lastFullStateFrame : cursor;
        ForEachRecorded([&](qvPhysVehicle& v, int32_t k) {
            if (const uint8_t* at = FullStateRecord(stateFrame, k)) {
                v.LoadReplayState(at, static_cast<size_t>(fullStateSize));
            }
        });
    }
    // Poses load after the full state, so the placement and velocity of the pose record are the
    // ones that stay.
    if (cursor % posePeriod == 0) {
        ForEachRecorded([&](qvPhysVehicle& v, int32_t k) { LoadPoses(v, k); });
    }
    if (leavingJump) {
        // Leaving has jumped to the last pose, where the recording ended: the cars drive on from there
        // at the pose's velocity, their wheels turning at that speed (they still turned at the speed of
        // the frame where the playback was left). The gearbox keeps its gear and finds its own way.
        ForEachRecorded([](qvPhysVehicle& v, int32_t) {
            // A car whose last pose was marked as paused stays paused and is given no speed.
            if (v.replayRole != 1) {
                v.SetVelocity(v.replayKeyOlder.linear, &v.replayKeyOlder.angular, 0, -1);
                v.RequestResume(0);
            }
        });
    }
    const bool controlFrame = cursor % controlPeriod == 0;
    ForEachRecorded([&](qvPhysVehicle& v, int32_t k) {
        const uint8_t* at = controlFrame ? ControlRecord(cursor, k) : nullptr;
        if (at) {
            qvPhysVehicle::UnpackControls(at, v.controls);
            std::memcpy(v.savedControls, v.controls, sizeof v.controls);
        } else {
            // Between control records the last ones read stay in force.
            std::memcpy(v.controls, v.savedControls, sizeof v.controls);
        }
        if (at) {
            std::memcpy(v.controlForm.bytes, at, kReplayControlSize);  // what the vehicle's update unpacks
        }
    });
    if (startPending) {
        startPending = 0;
        cameraResetPending = 1;
        // Takes the view on from the faded-in replay: StartRequest answers this with the camera
        // reset and then queues the game view.
        PushRequest(kReplayViewPlayed);
    }
    if (atEnd && stopAtEnd) {
        // The end of leaving: no restart (it would ask for the replay view again).
        cursor = oldest;
        state = kReplayStateOff;
        subSteps = 1;
        slowReload = 1;
        PushRequest(kReplayViewPlayed);
        stopAtEnd = 0;
        afterReplay = 1;
    } else if (atEnd) {
        // Without a request to leave, the playback loops.
        Restart();
    } else {
        ++cursor;
    }
    if (cursor >= capacity) {
        cursor = 0;
    }
}

// Plays one frame when nothing holds it back. False means the ground under the player is not
// loaded; playing is then 0, so the next call keeps the cursor where it is and only tests the
// ground again.
bool ReplayRecorder::PreStep(bool hold) {
    if (!enabled || state != kReplayStatePlayingBack || hold) {
        return true;
    }
    const int32_t request = GetOldestRequest();
    // While leaving, the jump to the last pose waits for the view change "rpou" asked for: done after the
    // end, it would take the view back to the replay once the cars are live again.
    const bool requestAllows =
        (request == kReplayViewPlayed || request == kReplayViewGame || request == kReplayViewNone) &&
        !(stopAtEnd && HasRequest(kReplayViewReplay));
    if (playing && MayAdvance() && requestAllows && !paused && capacity > 0) {
        PlayFrame();
    } else {
        ForEachRecorded([](qvPhysVehicle& v, int32_t) {
            std::memcpy(v.controls, v.savedControls, sizeof v.controls);
            // The held controls repeat at each waiting step, so a recorded shift must be cleared
            // or it would count again each time.
            v.controls[kControlShiftUp] = 0;
            v.controls[kControlShiftDown] = 0;
        });
    }
    playing = PlayerGroundLoaded() ? 1 : 0;
    return playing != 0;
}

bool ReplayRecorder::TakesPart(const qvPhysVehicle& v) const { return v.replayRecorded != 0; }

bool ReplayRecorder::MembershipStep(qvPhysVehicle& v) {
    if (!TakesPart(v)) {
        return true;
    }
    // Membership 1, paused, gives mode 3; 2, special contact, gives mode 1; anything else gives
    // mode 2.
    v.replayPoseMode = v.replaySource == 1 ? 3 : v.replaySource == 2 ? 1 : 2;
    if (v.replayPoseMode == 3) {
        // False is returned only for a car that is to be paused and already is.
        if (v.isPaused) {
            return false;
        }
        v.RequestPause(1);
        return true;
    }
    // While leaving, the cars that Leave has paused must stay so until the jump to the last pose
    // resumes them.
    if (!stopAtEnd && v.isPaused) {
        v.RequestResume(1);
    }
    v.driveAtSpeedActive = 0;
    return true;
}

// Chooses how the car is shown this step. Mode 1 shows the physics placement, mode 2 blends from
// it toward the recorded curve, and mode 3 takes the recorded curve alone and writes it back to
// the chassis.
void ReplayRecorder::PoseStep(qvPhysVehicle& v) {
    v.replayPoseMode = v.replaySource == 1 ? 3 : 2;
    const bool noNewer = cursor == lastPoseFrame || v.replayKeyInterval <= 0.0f;
    // A position read from a record has w equal to 1, so its four-part length is at least 1. A
    // shorter one did not come from a record and must not be blended toward.
    if (v.replayRole == 2 || v.replaySource == 2 || noNewer || Length4(v.replayKeyOlder.matrix.row[3]) < 1.0f ||
        Length4(v.replayKeyNewer.matrix.row[3]) < 1.0f) {
        v.replayPoseMode = 1;
    }
    // Applied last, so it beats the choice above, even when no newer key was found.
    if (poseModeOverride >= 1 && poseModeOverride <= 3) {
        v.replayPoseMode = static_cast<uint8_t>(poseModeOverride);
    }
    const float alpha = v.replayKeyInterval > 0.0f ? std::clamp(v.replayKeyPhase / v.replayKeyInterval, 0.0f, 1.0f)
                                                   : 1.0f;
    switch (v.replayPoseMode) {
        case 2:
            if (v.replayKeyPhase >= v.replayBlendStart && v.replayKeyInterval > 0.99f) {
                // The share of a frame covered per step: a divisor of 4 gives 0.25, 2 sub-steps
                // give 2.
                const float s = slowDivisor > 1 ? 1.0f / static_cast<float>(slowDivisor)
                                                : subSteps > 1 ? static_cast<float>(subSteps) : 1.0f;
                // Taking off one step makes the blend complete just before the next key. With
                // interval 4, blend start 2 and s 1, beta is 0 at phase 2 and 1 at phase 3.
                const float span = v.replayKeyInterval - s - v.replayBlendStart;
                const float beta =
                    span > 0.0f ? std::clamp((v.replayKeyPhase - v.replayBlendStart) / span, 0.0f, 1.0f) : 1.0f;
                v.InterpolateReplayPose(alpha, beta);
            } else {
                v.lastPlacedMatrix = v.chassisMatrix;
            }
            break;
        case 3:
            v.InterpolateReplayPose(alpha, 0.0f);
            // The chassis matrix, its inverse and the body's transform must change together, or
            // later physics would work from a stale placement.
            v.chassisMatrix = v.lastPlacedMatrix;
            v.chassisMatrixInverse = qvPhysVehicleRigidInverse(v.chassisMatrix);
            if (v.bodyObject) {
                v.bodyObject->SetTransform(qvPhysToRbMatrix(v.chassisMatrix));
            }
            break;
        default:
            v.lastPlacedMatrix = v.chassisMatrix;
            break;
    }
}

// ---- the menu and the display (main thread) ----

void ReplayRecorder::RestoreSoundLevel() { peers->soundLevel = peers->savedSoundLevel; }

void ReplayRecorder::Leave() {
    if (!IsRecording()) {
        cursor = lastPoseFrame;  // else the playback begins there (Restart)
    }
    stopAtEnd = 1;
    exitPending = 1;
    ForEachRecorded([](qvPhysVehicle& v, int32_t) {
        // pauseRequest 2 counts as not staying paused, as in MarkMembership, so such a car is
        // paused again.
        if (!v.isPaused || v.pauseRequest == 2) {
            v.RequestPause(1);
        }
    });
    peers->FollowPlayerCar();
}

void ReplayRecorder::SendCameraIcon() { peers->GotoHudLabel(peers->ReplayCameraFrame(), "/remote/cam_ic"); }

bool ReplayRecorder::HandleMenuCommand(uint32_t command) {
    // Without a service there is no lock to take, and the commands still work.
    qvSysOptionalLock hold(service ? &service->lock : nullptr);
    if (command == CommandCode("quit")) {
        if (framesRecorded > 0) {
            peers->SelectAudioMix("MixMenu");
            RestoreSoundLevel();
        }
    } else if (command == CommandCode("play")) {
        paused = paused ? 0 : 1;
        if (paused) {
            peers->SelectAudioMix("MixReplayPause");
            // The level is saved only when it is not 0, so pausing while already muted keeps the
            // level that resuming should bring back.
            if (peers->soundLevel != peers->savedSoundLevel && peers->soundLevel != 0.0f) {
                peers->savedSoundLevel = peers->soundLevel;
            }
            peers->soundLevel = 0.0f;
        } else {
            RestoreSoundLevel();
        }
    } else if (command == CommandCode("rpin")) {
        PushRequest(kReplayViewReplay);
        // A running recording must first reach a pose frame, so Record makes the switch. The stop
        // request is cleared because Record would otherwise turn this state into a stop.
        if (IsRecording()) {
            state = kReplayStateStartPlayback;
            stopRequest = 0;
            BeginPlayback();
        } else {
            state = kReplayStatePlayingBack;
            BeginPlayback();
            playing = 1;
        }
    } else if (command == CommandCode("rpou")) {
        peers->SelectAudioMix("MixMenu");
        RestoreSoundLevel();
        PushRequest(kReplayViewReplay);
        // A paused playback never advances, and leaving depends on PlayFrame reaching the last
        // pose.
        paused = 0;
        Leave();
    } else if (command == CommandCode("rqre")) {
        peers->SetHudVariable("/:IsRequestReplay", replayRequested ? "0" : "1");
    } else if (command == CommandCode("slow")) {
        subSteps = 1;
        // The button cycles 1, 2, 4 and back to 1. The divisor is tested too, because it can still
        // be 4 after the reload has changed.
        if (slowDivisor == 4 || slowReload == 4) {
            slowReload = 1;
        } else if (slowReload == 2) {
            slowReload = 4;
        } else {
            slowReload = 2;
        }
        char text[16];
        std::snprintf(text, sizeof text, "/%d", slowReload);
        peers->SetHudVariable("/:SlowValue", text);
    } else if (command == CommandCode("strt")) {
        Restart();
        RestoreSoundLevel();
        paused = 0;
    } else if (command == CommandCode("swca")) {
        peers->NextReplayCamera();
    } else {
        // An unknown command is left for the caller, and the camera icon is not refreshed.
        return false;
    }
    SendCameraIcon();
    return true;
}

void ReplayRecorder::FinishRequest(int32_t request) {
    if (request == kReplayViewReplay) {
        peers->SetReplayCamera(true);
        peers->StopCinematic();
        Restart();
    } else if (request == kReplayViewGame) {
        replayRequested = 0;
    }
}

void ReplayRecorder::StartRequest(int32_t request) {
    peers->fadeDuration = kReplayFadeDuration;
    peers->fadeTime = 0.0f;
    if (request == kReplayViewPlayed) {
        if (!peers->CameraAreaLoaded()) {
            // The request stays in the queue, so UpdateDisplay tries it again on its next call.
            return;
        }
        // Leaving ends once the playback has reached the end of the recording, where the cars stand at
        // their last recorded poses: a request 1 of the playback's first frame comes before that.
        if (exitPending && !IsPlayingBack()) {
            peers->ResetCameraReplayFields();
            peers->SetReplayCamera(false);
            peers->cameraMode = savedCameraMode;
            qvPhysVehicle* player = PlayerVehicle();
            if (player && player->IsLive() && player->replayRecorded && !player->IsKeyframedRequested()) {
                player->RequestResume(1);
            }
            exitPending = 0;
        }
        peers->cameraResetRequest = 1;
        // Removed before the game view is queued, so that request becomes the next to start unless
        // others are already waiting.
        PopRequest();
        PushRequest(kReplayViewGame);
        return;
    }
    // Marks the request as in progress; it stays at the front of the queue until its fade has
    // ended.
    requestActive = 1;
    peers->fadeFlags |= kFadeRunning;
    if (request == kReplayViewGame) {
        peers->fadeFlags |= kFadeToReplay;
        peers->fadeFlags &= ~kFadeReplayEntered;
        peers->fadeReplayView = 0;
    } else if (request == kReplayViewReplay) {
        peers->fadeFlags &= ~(kFadeToReplay | kFadeReplayEntered);
        // From here until a game-view request clears it, PushRequest ignores further requests for
        // the replay view.
        peers->fadeReplayView = 1;
        replayRequested = 1;
    }
}

void ReplayRecorder::ShowHud() {
    qvPhysVehicle* car = followed ? followed : PlayerVehicle();
    if (!car || !car->IsLive()) {
        return;
    }
    const int32_t gear = car->drivetrain.gear;
    char text[16];
    if (gear == kGearNeutral) {
        std::snprintf(text, sizeof text, "N");
    } else if (gear == kGearReverse) {
        std::snprintf(text, sizeof text, "R");
    } else {
        // Forward gears are stored one higher than the number shown, so gear 4 appears as 3.
        std::snprintf(text, sizeof text, "%d", gear - 1);
    }
    peers->SetHudVariable("/:Gear", text);
    const bool mph = peers->SpeedInMph();
    peers->SetHudVariable("/:SpeedUnit", mph ? "Mph" : "Kmh");
    // The clamp keeps the value to three digits, one for each HUD field. 20 m/s in miles per hour
    // is 44.7, which is cut to 44 and shown as 0, 4, 4.
    const int32_t speed = std::clamp(static_cast<int32_t>(car->speed * (mph ? kMphPerMs : kKmhPerMs)), 0, 999);
    const char* paths[3] = {"/:Speed_c", "/:Speed_d", "/:Speed_u"};
    const int32_t digits[3] = {speed / 100, speed / 10 % 10, speed % 10};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(text, sizeof text, "%d", digits[i]);
        peers->SetHudVariable(paths[i], text);
    }
}

void ReplayRecorder::UpdateDisplay() {
    if (!enabled) {
        return;
    }
    // The fade is updated first, so a request whose fade ends in this call is finished here and
    // the next one can start at once.
    peers->UpdateFade();
    if (requestActive && !(peers->fadeFlags & kFadeRunning)) {
        requestActive = 0;
        // Read before the pop, whose return value is not the entry removed. The pop precedes
        // FinishRequest, which may queue a request of its own through Restart.
        const int32_t done = GetOldestRequest();
        PopRequest();
        FinishRequest(done);
        if (done == kReplayViewReplay) {
            peers->fadeFlags |= kFadeReplayEntered;
        }
    }
    if (cameraResetPending) {
        cameraResetPending = 0;
        peers->cameraResetRequest = 1;
    }
    // Nothing starts during a fade, so two view changes cannot overlap.
    if (!requestActive && !(peers->fadeFlags & kFadeRunning) && requestTop >= 0) {
        StartRequest(GetOldestRequest());
    }
    if (state == kReplayStatePlayingBack && hudMovie) {
        ShowHud();
    }
}

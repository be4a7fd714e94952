/*
 * Moves the camera along two splines, one of positions and one of rotations, both read at a time
 * from 0 to 1. PlayPath fills them from a keyed path and PlayBetween from two matrices; Update
 * then advances the time, samples both splines, places the result in the start matrix and sets
 * eye, target and up from it. These three hold the mutex while they work. When no splines could be
 * built, Update just publishes the planes.
 */
#include "camera/CCameraPath.h"

#include <algorithm>

#include "data/SCPath.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathQuat.h"
#include "qvMath/qvMathVec.h"

namespace {

qvMathVec Point(const qvVec3& v) { return qvMathVec{v.x, v.y, v.z, 1.0f}; }

}  // namespace

CCameraPath::CCameraPath() {
    mutex.Init("CameraPath");
    positions.Create(kPathSplineKeys);
    rotations.Create(kPathSplineKeys);
    qvMathMat44Identity(startMatrix);
    qvMathMat44Identity(startMatrixCopy);
    ResetFov();
}

CCameraPath::~CCameraPath() { mutex.Term(); }

void CCameraPath::ResetFov() {
    fov = kPathFov;
    aspect = kPathAspect;
    RefreshProjection();
}

bool CCameraPath::Reserve(int32_t positionCount, int32_t rotationCount) {
    // Both results are worked out before they are combined, so a failure for the positions doesn't
    // skip the rotations.
    const bool a = positions.GetCapacity() >= positionCount || positions.Create(positionCount);
    const bool b = rotations.GetCapacity() >= rotationCount || rotations.Create(rotationCount);
    return a && b;
}

void CCameraPath::PlayPath(const SCPath* newPath, bool reverse, float durationOverride, const qvMathMatrix* start,
                           bool startAtEnd) {
    qvSysMutexLock hold(mutex);
    if (newPath && newPath == path && reverse != reversed) {
        // Time counts from the end at which playback starts, so mirroring it keeps the place: 0.3
        // forwards becomes 0.7 reversed, which Update reads at 1 - 0.7 = 0.3.
        time = 1.0f - time;  // the camera turns round where it stands
    } else {
        time = 0.0f;
    }
    if (startAtEnd) {
        time = 1.0f;
    }
    path = newPath;
    reversed = reverse;
    built = false;
    playing = false;
    KeepStartMatrix(start);
    if (!newPath) {
        return;
    }
    duration = durationOverride > 0.0f ? durationOverride : newPath->duration;
    const int32_t np = newPath->positionKeys ? newPath->positionKeyCount : 0;
    const int32_t nr = newPath->rotationKeys ? newPath->rotationKeyCount : 0;
    // A path needs two keys or more of both kinds. Reserve comes last in the test so that no room
    // is made for a path already turned down.
    if (np < 2 || nr < 2 || duration <= 0.0f || !Reserve(np, nr)) {
        // Nothing to fly along: the camera stays on the path's first key.
        if (np > 0 && nr > 0) {
            const qvMathVec p = Point(newPath->positionKeys[0].position);
            SetFromTransform(p, newPath->rotationKeys[0].rotation, false, 1.0f);
        }
        return;
    }
    const float inverse = 1.0f / duration;
    positions.SetCount(np);
    for (int32_t i = 0; i < np; ++i) {
        const SCPathPositionKey& k = newPath->positionKeys[i];
        // Key times are scaled to the range that Update samples: with a duration of 4, a key at 1
        // lands at 0.25.
        positions.SetPoint(i, k.time * inverse, Point(k.position), 0.0f, 0.0f, 0.0f);
    }
    rotations.SetCount(nr);
    for (int32_t i = 0; i < nr; ++i) {
        const SCPathRotationKey& k = newPath->rotationKeys[i];
        rotations.SetPoint(i, k.time * inverse, k.rotation, 0.0f, 0.0f, 0.0f);
    }
    built = positions.Build() && rotations.Build();
    playing = built;
    flipForward = true;
    paused = false;
}

void CCameraPath::KeepStartMatrix(const qvMathMatrix* start) {
    if (start) {
        startMatrix = *start;
    } else {
        qvMathMat44Identity(startMatrix);
    }
    startMatrixCopy = startMatrix;
    hasStart = start != nullptr;
}

void CCameraPath::PlayBetween(const qvMathMatrix& from, const qvMathMatrix& to, float newDuration,
                              const qvMathMatrix* start) {
    qvSysMutexLock hold(mutex);
    // Forgetting the path makes a later PlayPath start afresh instead of mirroring the time of
    // this move.
    path = nullptr;
    time = 0.0f;
    reversed = false;
    paused = false;
    flipForward = false;
    duration = newDuration;
    KeepStartMatrix(start);
    built = false;
    if (Reserve(2, 2)) {
        positions.SetCount(2);
        positions.SetPoint(0, 0.0f, from.row[3], 0.0f, 0.0f, 0.0f);
        positions.SetPoint(1, 1.0f, to.row[3], 0.0f, 0.0f, 0.0f);
        rotations.SetCount(2);
        rotations.SetPoint(0, 0.0f, qvMathMatrixToQuat(from), 0.0f, 0.0f, 0.0f);
        rotations.SetPoint(1, 1.0f, qvMathMatrixToQuat(to), 0.0f, 0.0f, 0.0f);
        built = positions.Build() && rotations.Build();
    }
    playing = built;
}

void CCameraPath::SetTime(float t) { time = std::clamp(t, 0.0f, 1.0f); }

void CCameraPath::SetStartMatrix(const qvMathMatrix& m) {
    startMatrix = m;
    startMatrixCopy = m;
    hasStart = true;
}

bool CCameraPath::Update(bool, float dt, int32_t) {
    qvSysMutexLock hold(mutex);
    if (playing && built) {
        // Pausing stops only the time: the pose is still sampled below, so a time changed through
        // SetTime or CompletionItem shows while paused. At 1 the camera holds its final pose.
        if (!paused && duration > 0.0f) {
            time = std::min(time + dt / duration, 1.0f);
        }
        // Played backwards the path runs from its end.
        const float at = reversed ? 1.0f - time : time;
        const qvMathVec position = positions.GetPosition(at);
        const qvMathQuat rotation = rotations.Evaluate(at);
        qvMathMatrix m;
        qvMathQuatToMatrix(rotation, m);
        // Negating both rows is a half turn about the up row and keeps the matrix a proper
        // rotation; negating one alone would mirror it. PlayBetween uses the axes of its matrices
        // as given.
        if (flipForward) {
            m.row[2] = qvMathVec3Negate(m.row[2]);
            m.row[0] = qvMathVec3Negate(m.row[0]);
        }
        m.row[3] = qvMathVec{position.x, position.y, position.z, 1.0f};
        if (hasStart) {
            qvMathMatrix placed;
            qvMathMatrixMultiply(placed, m, startMatrix);
            m = placed;
        }
        frame = m;
        qvMathMatrixInverseOrthonormal(frame, view);
        SetEye(m.row[3]);
        // The camera looks along minus row 2, so the target is put one unit that way from the eye.
        SetTarget(qvMathVec3Sub(m.row[3], m.row[2]));
        Up = qvMathVec{m.row[1].x, m.row[1].y, m.row[1].z, 0.0f};
        LookAtTarget();
    }
    PublishPlanes();
    return true;
}

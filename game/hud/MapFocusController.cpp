/*
 * Carries the map's focus point from one frame to the next. Update first advances an animated
 * move, and while one runs there is no input, pan or clamping. Otherwise it takes the drag or its
 * remaining inertia, or failing both the stick and screen edges, adds the pending pan, scales the
 * sum for the view and clamps the point to the bounds. All of this writes through the focus
 * pointer, which must never be null.
 */
#include "hud/MapFocusController.h"

#include <algorithm>
#include <cmath>

namespace {

MapFocusController* g_controller = nullptr;

float FocusClamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float FocusLerp(float a, float b, float t) { return a + (b - a) * t; }

MapBounds BlendBounds(const MapBounds& a, const MapBounds& b, float t) {
    return MapBounds{FocusLerp(a.xMin, b.xMin, t), FocusLerp(a.zMin, b.zMin, t), FocusLerp(a.xMax, b.xMax, t),
                     FocusLerp(a.zMax, b.zMax, t)};
}

void SetMapQuitFlag(qvFlashHandle movie, int32_t value) {
    if (movie) {
        qvFlashSetVariableInt(movie, "/:IsMapQuit", value);
    }
}

qvMathVec FocusNormalised(const qvMathVec& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero vector is returned unchanged, which avoids a division by zero.
    return length > 0.0f ? qvMathVec{v.x / length, v.y / length, v.z / length, 0.0f} : v;
}

qvMathVec FocusCross(const qvMathVec& a, const qvMathVec& b) {
    return qvMathVec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

}  // namespace

MapFocusController* MapFocusControllerInstance() { return g_controller; }

MapFocusController::MapFocusController() {
    // Starts on the object's own point; since the pointer is public, it can be aimed at another
    // one that outlives its use here.
    focus = &ownFocus;
    g_controller = this;
}

MapFocusController::~MapFocusController() {
    // A newer controller may have taken the global over, and it must stay published when an older
    // one goes.
    if (g_controller == this) {
        g_controller = nullptr;
    }
}

// A grid of 2 by 3 gives x 768 to 16128 and z 1152 to 19584. Until this is called the general
// bounds are all zero, and views that use them hold the focus at x 0, z 0.
void MapFocusController::SetWorldGrid(int32_t columns, int32_t rows) {
    generalBounds = MapBounds{static_cast<float>(columns) * kMapGridUnit, static_cast<float>(rows) * kMapGridUnit,
                              static_cast<float>(columns) * kMapGridExtentX,
                              static_cast<float>(rows) * kMapGridExtentZ};
}

float MapFocusController::PanScale(int32_t view) {
    switch (view) {
    case kGpsViewIsland: return 1.0f;
    case kGpsViewFar: return 2.0f;
    case kGpsViewMedium: return 1.0f;
    case kGpsViewClose: return 0.1f;
    default: return 0.0f;  // the fixed view and Space
    }
}

// Height is kept. Each minimum must not exceed its maximum, as std::clamp requires.
qvMathVec MapFocusController::Clamp(const qvMathVec& point, const MapBounds& bounds) {
    qvMathVec out = point;
    out.x = std::clamp(point.x, bounds.xMin, bounds.xMax);
    out.z = std::clamp(point.z, bounds.zMin, bounds.zMax);
    return out;
}

void MapFocusController::MoveTo(const qvMathVec& target, float seconds) {
    moveStart = *focus;
    moveEnd = target;
    duration = seconds;
    // Zero or more means a move is running, -1 none. Starting again during a move simply replaces
    // it, from wherever the focus is now.
    elapsed = 0.0f;
    // Without a positive time the velocity is 0, and the next RunMove jumps straight to the
    // target.
    const float inverse = seconds > 0.0f ? 1.0f / seconds : 0.0f;
    moveVelocity = qvMathVec{(target.x - moveStart.x) * inverse, (target.y - moveStart.y) * inverse,
                             (target.z - moveStart.z) * inverse, 0.0f};
    SetMapQuitFlag(movie, 0);
}

bool MapFocusController::RunMove(float dt, const MapFocusFrame& frame) {
    if (elapsed < 0.0f) {
        return false;
    }
    elapsed += dt;
    float p = duration > 0.0f ? FocusClamp01(elapsed / duration) : 1.0f;
    if (frame.smoothMoves) {
        // Eases both ends: p = 0.25 becomes 0.156, while 0.5 stays 0.5.
        p = 3.0f * p * p - 2.0f * p * p * p;
        focus->x = FocusLerp(moveStart.x, moveEnd.x, p);
        focus->y = FocusLerp(moveStart.y, moveEnd.y, p);
        focus->z = FocusLerp(moveStart.z, moveEnd.z, p);
    } else {
        focus->x += moveVelocity.x * dt;
        focus->y += moveVelocity.y * dt;
        focus->z += moveVelocity.z * dt;
    }
    // Landing exactly on moveEnd removes the overshoot and rounding of the constant-velocity
    // steps.
    if (duration <= 0.0f || elapsed >= duration) {
        elapsed = -1.0f;
        *focus = moveEnd;
        const int32_t step = tutorialStep ? tutorialStep() : 0;
        // In the other tutorial steps the flag stays at the 0 that MoveTo gave it.
        if (step == 0 || step == 13) {
            SetMapQuitFlag(movie, 1);
        }
    }
    movedThisFrame = 1;
    // Also true on the frame that finishes the move, so input counts again from the next frame.
    return true;
}

bool MapFocusController::PickGround(const GpsPose& pose, float cursorX, float cursorY, qvMathVec* out) {
    const qvMathVec forward = FocusNormalised(qvMathVec{pose.target.x - pose.eye.x, pose.target.y - pose.eye.y,
                                                   pose.target.z - pose.eye.z, 0.0f});
    const qvMathVec right = FocusNormalised(FocusCross(forward, pose.up));
    // Recomputed from the other two axes, so it is at right angles to the view even when pose.up
    // is not.
    const qvMathVec up = FocusCross(right, forward);
    // The field of view is the vertical one, in radians; the width follows from the aspect.
    const float halfHeight = std::tan(pose.fov * 0.5f);
    const float dx = (cursorX - 0.5f) * 2.0f * halfHeight * pose.aspect;
    // Reversed against dx because cursorY grows downwards. A pointer at 0.5, 0.5 gives the ray
    // straight ahead.
    const float dy = (0.5f - cursorY) * 2.0f * halfHeight;
    const qvMathVec ray{forward.x + right.x * dx + up.x * dy, forward.y + right.y * dx + up.y * dy,
                        forward.z + right.z * dx + up.z * dy, 0.0f};
    // A nearly level ray would meet the ground immensely far away or not at all.
    if (std::fabs(ray.y) < 1e-6f) {
        return false;
    }
    // From height 100 with ray.y = -0.5 this is 200 ray lengths; a negative result means the
    // ground lies behind the camera.
    const float along = -pose.eye.y / ray.y;
    if (along < 0.0f) {
        return false;
    }
    *out = qvMathVec{pose.eye.x + ray.x * along, 0.0f, pose.eye.z + ray.z * along, 1.0f};
    return true;
}

float MapFocusController::StickSpeed(float value) const {
    if (value < kMapPanDeadZone) {
        return 0.0f;
    }
    // With the default speeds 0.3 gives 500, 0.65 about 1250 and 1 gives 2000; the pan sets in at
    // the slow speed, not at zero.
    return slowSpeed + (fastSpeed - slowSpeed) * (std::min(value, 1.0f) - kMapPanDeadZone) * kMapPanInputScale;
}

// A coordinate within the margin of an edge: the speed towards that edge, deeper is faster.
float MapFocusController::EdgeSpeed(float c) const {
    if (c < kMapEdgeMargin) {
        // At 0.025, half way into the margin, depth is 0.5 and the default speed -1250. The clamp
        // covers a pointer beyond the screen.
        const float depth = FocusClamp01((kMapEdgeMargin - c) / kMapEdgeMargin);
        return -(slowSpeed + (fastSpeed - slowSpeed) * depth);
    }
    if (c > 1.0f - kMapEdgeMargin) {
        const float depth = FocusClamp01((c - (1.0f - kMapEdgeMargin)) / kMapEdgeMargin);
        return slowSpeed + (fastSpeed - slowSpeed) * depth;
    }
    return 0.0f;
}

void MapFocusController::ReadPanInput(const MapFocusFrame& frame, float* x, float* z) {
    *x = StickSpeed(frame.panRight) - StickSpeed(frame.panLeft);
    *z = StickSpeed(frame.panDown) - StickSpeed(frame.panUp);
    if (frame.textEditing) {
        return;
    }
    const bool inside = frame.cursorX >= kMapEdgeMargin && frame.cursorX <= 1.0f - kMapEdgeMargin &&
                        frame.cursorY >= kMapEdgeMargin && frame.cursorY <= 1.0f - kMapEdgeMargin;
    // Without this, a pointer resting at an edge when the map opens would scroll it at once.
    if (inside) {
        edgeArmed = 1;  // the pointer has visited the middle: the edges scroll from now on
    }
    if (edgeArmed) {
        *x += EdgeSpeed(frame.cursorX);
        *z += EdgeSpeed(frame.cursorY);
    }
}

void MapFocusController::Drag(const MapFocusFrame& frame, float dt, bool* dragged) {
    const float scale = PanScale(frame.view);
    if (frame.buttonHeld) {
        qvMathVec now;
        if (PickGround(frame.pose, frame.cursorX, frame.cursorY, &now)) {
            // Only half the gap is closed here; Update adds the same distance again through
            // inertia in the same frame. For a gap of 40 that is 20 here and 20 there.
            const float moveX = (grab.x - now.x) * 0.5f;
            const float moveZ = (grab.z - now.z) * 0.5f;
            focus->x += moveX;
            focus->z += moveZ;
            // Update multiplies by scale and dt, so both are divided out: 20 units at scale 1 and
            // dt 0.02 store 1000. With a zero divisor only the half step above is made.
            const float divisor = scale * dt;
            inertia[0] = divisor > 0.0f ? moveX / divisor : 0.0f;
            inertia[1] = divisor > 0.0f ? moveZ / divisor : 0.0f;
            *dragged = true;
        }
        return;
    }
    // Applied once per call, whatever dt is: 1000 comes to rest after about 110 calls.
    inertia[0] *= kMapInertiaDecay;
    inertia[1] *= kMapInertiaDecay;
    // Exact zeros matter, because Update ignores the stick and edges while either component is not
    // zero.
    if (std::fabs(inertia[0]) < kMapInertiaRest && std::fabs(inertia[1]) < kMapInertiaRest) {
        inertia[0] = inertia[1] = 0.0f;
    }
}

void MapFocusController::ClampToView(const MapFocusFrame& frame) {
    if (!frame.inTransition) {
        const MapBounds& bounds = frame.view == kGpsViewMedium  ? mediumBounds
                                  : frame.view == kGpsViewClose ? closeBounds
                                                                : generalBounds;
        *focus = Clamp(*focus, bounds);
        return;
    }
    MapBounds bounds;
    if (frame.view == kGpsViewClose) {
        bounds = closeBounds;
    } else if (frame.view == kGpsViewMedium) {
        // The limits widen along with the zoom, so the focus is not released all at once: half
        // way, xMin is -116, between 384 and -616.
        bounds = frame.previousView == kGpsViewClose ? BlendBounds(closeBounds, mediumBounds, frame.progress)
                                                     : mediumBounds;
    } else {
        return;  // other view changes fly freely
    }
    const qvMathVec clamped = Clamp(*focus, bounds);
    if (clamped.x != focus->x || clamped.z != focus->z) {
        *focus = clamped;
        // This clamp can move the focus without any input, so the move is flagged here too.
        movedThisFrame = 1;
    }
}

void MapFocusController::Update(float dt, const MapFocusFrame& frame) {
    movedThisFrame = 0;
    if (RunMove(dt, frame)) {
        return;
    }
    float velocity[2] = {};
    bool dragged = false;
    if (enabled && frame.inputAccepted && !frame.textEditing) {
        if (frame.buttonPressed) {
            qvMathVec point;
            if (PickGround(frame.pose, frame.cursorX, frame.cursorY, &point)) {
                grab = point;
            }
            // A new press stops the glide left by the last drag.
            inertia[0] = inertia[1] = 0.0f;
        }
        const bool draggable = frame.view != kGpsViewIsland && frame.view != kGpsViewSpace;
        if (draggable) {
            Drag(frame, dt, &dragged);
        }
        if (inertia[0] != 0.0f || inertia[1] != 0.0f) {
            velocity[0] = inertia[0];
            velocity[1] = inertia[1];
        } else if (!dragged) {
            ReadPanInput(frame, &velocity[0], &velocity[1]);
        }
    }
    // pendingPan is in stick units, so it gets the stick's factor, about 2143 at the default
    // speeds. It is added even when input is refused, and cleared so that it counts once.
    const float pendingScale = (fastSpeed - slowSpeed) * kMapPanInputScale;
    velocity[0] += pendingPan[0] * pendingScale;
    velocity[1] += pendingPan[1] * pendingScale;
    pendingPan[0] = pendingPan[1] = 0.0f;
    // dragged is tested as well because Drag may have moved the focus while the velocity is zero.
    if (velocity[0] != 0.0f || velocity[1] != 0.0f || dragged) {
        const float scale = PanScale(frame.view);
        focus->x += scale * velocity[0] * dt;
        focus->z += scale * velocity[1] * dt;
        movedThisFrame = 1;
    }
    // Runs without movement too, since a change of view alone can put the focus out of bounds.
    ClampToView(frame);
}

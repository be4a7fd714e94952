/*
 * Draws the two debug pages of one vehicle as coloured shapes in a 0 to 1 screen space, with
 * figures printed on the text layer afterwards. A page checks for wheels, opens one triangle
 * sub-batch, lets the shape helpers append vertices to it, closes it and then prints. The helpers
 * neither open nor close a sub-batch, so they must run between Begin and End. The trackers and
 * smoothed g values move a fixed amount per draw call, so their speed follows how often a page is
 * drawn, not elapsed time.
 */
#include "physics/PhysicsVehicleOverlays.h"

#include <algorithm>
#include <cmath>

#include "qvDebug/CDebugGraph.h"
#include "qvDebug/qvDebug.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderDeviceSettings.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kGravity = 9.81f;
constexpr float kPanelOffset = 0.25f;  // the four wheel panels sit a quarter screen off the centre
constexpr float kPanelSpan = 0.2f;     // the height of a full bar
constexpr float kPedalBarWidth = 0.02f;
constexpr float kPedalBarScale = 0.1f;
constexpr float kMarkerWidth = 0.01f;
constexpr float kMarkerTop = 0.9f;
constexpr float kMarkerBottom = 0.95f;
// A steering input of 1 moves the marker's centre from 0.5 to 0.15.
constexpr float kMarkerSteerScale = 0.35f;
constexpr float kSquareTop = 0.8f;
constexpr float kSquareBottom = 0.85f;
constexpr float kSquareWidth = 0.015f;
// Both g bars start at 0.6667 on x and y; at 0.06667 per g, a lateral value of 5 g reaches the
// right edge of the screen.
constexpr float kGOrigin = 0.6667f;
constexpr float kGLength = 0.06667f;  // per g
constexpr float kGBarWidth = 0.01f;
constexpr float kTyreBarX[3] = {0.15f, 0.35f, 0.55f};
constexpr float kTyreBarBase = 0.5f;
constexpr float kTyreBarWheelStep = 0.03f;
constexpr float kTyreBarWidth = 0.02f;
constexpr float kTyreBarScale = -0.05f;
constexpr float kDiscSideStep = 0.08f;
constexpr float kDiscAxleStep = 0.16f;
constexpr float kDiscOffset = 0.04f;
constexpr float kDiscMaxRadius = 0.04f;
constexpr float kDiscLoadScale = 5.0f;  // a disc is full at five times the static load
constexpr float kContactLineLength = 0.25f;
constexpr int32_t kSpecialContactKind = 7;
constexpr int32_t kSuspensionTextColour = QV_DEBUG_CYAN;
constexpr int32_t kGTextColour = QV_DEBUG_YELLOW;

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kYellow = 0xFFFFFF00;
constexpr uint32_t kCyan = 0xFF00FFFF;

struct Screen {
    int32_t width;
    int32_t height;
};

// A size that is not positive is replaced by the debug graph's default, because the suspension
// page divides by both values.
Screen ScreenSize() {
    const qvRenderDeviceSettings& display = qvRenderGetDeviceSettings();
    return {display.width > 0 ? display.width : kDebugGraphDefaultWidth,
            display.height > 0 ? display.height : kDebugGraphDefaultHeight};
}

void Vertex(qvRenderBatch& batch, float x, float y) { batch.AddVertex(x, y, 0.0f); }

// Opens the page's triangle sub-batch with the identity placement.
bool BeginPage(qvRenderBatch& batch) {
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    // Vertices are given directly in screen fractions, so a transform left by earlier drawing
    // would move the whole page.
    batch.SetTransform(identity);
    // The fullest case, the dynamics page with four wheels, adds 516 vertices: 22 quads of 6 and 8
    // disc calls of at most 48. Raise the constant if a page grows beyond it.
    return batch.Begin(kGfxTriangleList, kOverlayVertices);
}

// A state outside 0 to 5 gives colour 0, which StatusSquare takes as "draw nothing".
uint32_t DrivetrainStateColour(int32_t state) {
    constexpr uint32_t kColours[6] = {kRed, kGreen, 0xFF4040FF, kBlue, 0xFF40FFFF, kCyan};
    return state >= 0 && state < 6 ? kColours[state] : 0;
}

uint32_t GearboxStateColour(int32_t state) {
    constexpr uint32_t kColours[4] = {kRed, kBlue, kYellow, kGreen};
    return state >= 0 && state < 4 ? kColours[state] : 0;
}

// States 2 and 3 share blue; any state outside 1 to 4, including 0, leaves the square out.
uint32_t ShiftStateColour(int32_t state) {
    switch (state) {
    case 1: return kRed;
    case 2:
    case 3: return kBlue;
    case 4: return kYellow;
    default: return 0;
    }
}

// Falls back to white and not to 0, because the steering marker is drawn for every state and does
// not go through StatusSquare.
uint32_t SteeringColour(int32_t state) {
    constexpr uint32_t kColours[4] = {kWhite, kGreen, kBlue, kRed};
    return state >= 0 && state < 4 ? kColours[state] : kWhite;
}

uint32_t GripColour(int32_t state) {
    switch (state) {
    case 1: return kWhite;
    case 2: return kYellow;
    case 3: return kRed;
    default: return kBlue;
    }
}

// A bar 0.02 wide rising from the bottom of the screen by 0.1 x its value.
void PedalBar(qvRenderBatch& batch, float x, float value, uint32_t colour) {
    // The y axis points down, so the top edge is 1 minus the scaled value: 0.5 gives a bar from
    // 0.95 to 1. The value is not clamped here.
    DebugQuad(batch, colour, x - 0.5f * kPedalBarWidth, 1.0f - kPedalBarScale * value, x + 0.5f * kPedalBarWidth, 1.0f);
}

void StatusSquare(qvRenderBatch& batch, float x, uint32_t colour) {
    if (colour != 0) {
        DebugQuad(batch, colour, x - 0.5f * kSquareWidth, kSquareTop, x + 0.5f * kSquareWidth, kSquareBottom);
    }
}

// (b - a) x -0.05 / (|a| + |b|): how far the actual value is off its target, 0 when both are 0.
float TyreBarValue(float target, float actual) {
    const float sum = std::fabs(target) + std::fabs(actual);
    return sum > 0.0f ? (actual - target) * kTyreBarScale / sum : 0.0f;
}

// The load a wheel carries standing still: its axle's share of the weight.
float StaticWheelLoad(const qvPhysVehicle& vehicle, int32_t axle) {
    const qvPhysDrivetrain& d = vehicle.drivetrain;
    const float share = vehicle.frontWeightShare > 0.0f ? vehicle.frontWeightShare : 0.5f;
    // Bikes and vehicles with fewer than four wheels are treated as having one wheel per axle, so
    // only the other case halves the axle's share.
    const float axleShare = d.isBike || d.wheelCount < 4 ? (axle == 0 ? share : 1.0f - share)
                                                         : (axle == 0 ? share : 1.0f - share) * 0.5f;
    return d.mass * kGravity * axleShare;
}

// Positive longitudinal g grows upward in green, anything else downward in red; positive lateral g
// grows to the right. The min and max pairs keep left before right and top before bottom for
// either sign.
void DrawGBars(qvRenderBatch& batch, const VehicleOverlayState& state) {
    const float along = kGLength * state.gLong;
    DebugQuad(batch, state.gLong > 0.0f ? kGreen : kRed, kGOrigin - 0.5f * kGBarWidth, std::min(kGOrigin, kGOrigin - along),
              kGOrigin + 0.5f * kGBarWidth, std::max(kGOrigin, kGOrigin - along));
    const float side = kGLength * state.gLat;
    DebugQuad(batch, kBlue, std::min(kGOrigin, kGOrigin + side), kGOrigin - 0.5f * kGBarWidth,
              std::max(kGOrigin, kGOrigin + side), kGOrigin + 0.5f * kGBarWidth);
}

// Three groups compare spin, slip ratio and slip angle with their targets, one bar per wheel. Bars
// are 0.02 wide at a step of 0.03, so the fourth wheel of the first group ends at 0.26, clear of
// the next group at 0.35. A positive value rises above the 0.5 line, a negative one hangs below
// it.
void DrawTyreBars(qvRenderBatch& batch, const qvPhysDrivetrain& d) {
    for (int32_t i = 0; i < d.wheelCount && i < kOverlayWheels; ++i) {
        const qvPhysWheel& w = d.wheels[i];
        const float values[3] = {TyreBarValue(w.tractionTargetSpin, w.spinSpeed),
                                 TyreBarValue(w.clampedSlipRatio, w.slipRatioNorm),
                                 TyreBarValue(w.clampedSlipAngle, w.slipAngleNorm)};
        const uint32_t colour = GripColour(w.tractionState);
        for (int32_t k = 0; k < 3; ++k) {
            const float x = kTyreBarX[k] + kTyreBarWheelStep * static_cast<float>(i);
            const float top = kTyreBarBase - values[k];
            DebugQuad(batch, colour, x, std::min(top, kTyreBarBase), x + kTyreBarWidth, std::max(top, kTyreBarBase));
        }
    }
}

// Each wheel's disc grows with its load: the static load gives a radius of 0.008, and five times
// that load or more gives the full 0.04. Neighbouring discs are 0.08 apart across the car, so two
// full ones just touch.
void DrawSlipDiscs(qvRenderBatch& batch, const qvPhysVehicle& vehicle, bool compact) {
    const qvPhysDrivetrain& d = vehicle.drivetrain;
    const float left = compact ? 0.54f : 0.7f;
    const float top = compact ? 0.8f : 0.0f;
    for (int32_t i = 0; i < d.wheelCount && i < kOverlayWheels; ++i) {
        const qvPhysWheel& w = d.wheels[i];
        const int32_t axle = d.WheelAxle(i);
        const float x = kDiscSideStep * static_cast<float>(d.WheelSide(i)) + left;
        const float y = kDiscAxleStep * static_cast<float>(axle) + top + kDiscOffset;
        const float rest = StaticWheelLoad(vehicle, axle);
        // Without a positive static load there is nothing to scale by, and the disc shrinks to a
        // point; the clamp does the same for a negative load.
        const float r = rest > 0.0f ? std::clamp(w.load * kDiscMaxRadius / (kDiscLoadScale * rest), 0.0f, kDiscMaxRadius)
                                    : 0.0f;
        PhysicsDebugSetColourWord(batch, DebugRampColour(w.clampedSlipRatio));
        DebugCircle(batch, x, y, r, kOverlayDiscSegments, 0.0f, 2.0f * kPi);
        PhysicsDebugSetColourWord(batch, DebugRampColour(w.clampedSlipAngle));
        // Angles 0 to pi cover the upper half, as y is subtracted. This half must follow the full
        // disc to paint over it: the lower half then shows slip ratio and the upper half slip
        // angle.
        DebugCircle(batch, x, y, r, kOverlayDiscSegments, 0.0f, kPi);
    }
}

// Shows the normal from above, x to the right and z upward. Height is dropped, so a normal
// pointing straight up collapses to a point at the screen centre.
void DrawSpecialContact(qvRenderBatch& batch, const qvPhysVehicle& vehicle) {
    qvMathVec normal;
    if (!FindSpecialContact(vehicle, &normal)) {
        return;
    }
    PhysicsDebugSetColourWord(batch, kWhite);
    // Lines need a sub-batch of their own, so the caller must already have closed the triangle
    // one. If this Begin fails, only the line is missing from the page.
    if (!batch.Begin(kGfxLineList, 2)) {
        return;
    }
    Vertex(batch, 0.5f, 0.5f);
    Vertex(batch, 0.5f + kContactLineLength * normal.x, 0.5f - kContactLineLength * normal.z);
    batch.End();
}

}  // namespace

VehicleOverlayState& GetVehicleOverlayState() {
    static VehicleOverlayState state;
    return state;
}

// This also puts the smoothing factor back to its default, so a value set by hand is lost.
void ResetVehicleOverlayState() { GetVehicleOverlayState() = VehicleOverlayState{}; }

// 0.5 gives equal green and blue, 0xFF007F7F, and 1.5 gives equal red and green, 0xFF7F7F00. A NaN
// fails both comparisons and comes out red.
uint32_t DebugRampColour(float x) {
    const float a = std::fabs(x);
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    if (a < 1.0f) {
        green = a;
        blue = 1.0f - a;
    } else if (a < 2.0f) {
        red = a - 1.0f;
        green = 2.0f - a;
    } else {
        red = 1.0f;
    }
    const auto channel = [](float weight) { return static_cast<uint32_t>(weight * 255.0f) & 0xFFu; };
    return 0xFF000000u | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

void DebugArc(qvRenderBatch& batch, float x, float y, float radius, int32_t segments, float start, float end) {
    if (segments < 1) {
        return;
    }
    const float step = (end - start) / static_cast<float>(segments);
    for (int32_t k = 0; k <= segments; ++k) {
        // The last point uses the end angle itself, so rounding in the step cannot leave the arc
        // short.
        const float t = k == segments ? end : start + step * static_cast<float>(k);
        Vertex(batch, x + radius * std::cos(t), y - radius * std::sin(t));
    }
}

void DebugCircle(qvRenderBatch& batch, float x, float y, float radius, int32_t segments, float start, float end) {
    if (segments < 1) {
        return;
    }
    const float step = (end - start) / static_cast<float>(segments);
    for (int32_t k = 0; k < segments; ++k) {
        const float t0 = start + step * static_cast<float>(k);
        // The last triangle ends exactly on the end angle, which closes a full circle without a
        // gap from rounding.
        const float t1 = k + 1 == segments ? end : t0 + step;
        Vertex(batch, x, y);
        Vertex(batch, x + radius * std::cos(t0), y - radius * std::sin(t0));
        Vertex(batch, x + radius * std::cos(t1), y - radius * std::sin(t1));
    }
}

void DebugRect(qvRenderBatch& batch, bool centreX, bool centreY, float x, float y, float width, float height) {
    const float left = centreX ? x - 0.5f * width : x;
    const float top = centreY ? y - 0.5f * height : y;
    const float right = left + width;
    const float bottom = top + height;
    Vertex(batch, left, top);
    Vertex(batch, right, top);
    Vertex(batch, right, bottom);
    Vertex(batch, left, top);
    Vertex(batch, right, bottom);
    Vertex(batch, left, bottom);
}

void DebugQuad(qvRenderBatch& batch, uint32_t argb, float left, float top, float right, float bottom) {
    // The colour stays set on the batch, so vertices added later without a colour of their own
    // take it too.
    PhysicsDebugSetColourWord(batch, argb);
    DebugRect(batch, false, false, left, top, right - left, bottom - top);
}

// Wheels are tried in index order and those without a state record are skipped. A null normalOut
// makes this a plain test, and on false the caller's vector is left untouched.
bool FindSpecialContact(const qvPhysVehicle& vehicle, qvMathVec* normalOut) {
    for (int32_t i = 0; i < vehicle.drivetrain.wheelCount; ++i) {
        const qvPhysWheelStateRecord* state = vehicle.WheelState(i);
        if (state && state->contactKind == kSpecialContactKind) {
            if (normalOut) {
                *normalOut = state->planeNormal;
            }
            return true;
        }
    }
    return false;
}

bool DrawSuspensionPage(const qvPhysVehicle& vehicle, qvRenderBatch& batch) {
    const qvPhysDrivetrain& d = vehicle.drivetrain;
    // BeginPage is tested last, so a vehicle without wheels returns before a sub-batch has been
    // opened.
    if (!d.wheels || d.wheelCount <= 0 || !BeginPage(batch)) {
        return false;
    }
    qvDebug& text = qvDebugGetLibrary();
    const Screen screen = ScreenSize();
    // One text character, as a fraction of the screen, is the unit for the bars and offsets, so
    // the shapes line up with the text at any resolution.
    const float cx = static_cast<float>(kDebugGdiCharWidth) / static_cast<float>(screen.width);
    const float cy = static_cast<float>(std::max(text.lineHeight, 1)) / static_cast<float>(screen.height);
    VehicleOverlayState& state = GetVehicleOverlayState();
    const int32_t count = std::min(d.wheelCount, kOverlayWheels);
    // The panel centres are kept from the drawing pass for the printing pass, which runs after the
    // batch has ended.
    float u[kOverlayWheels] = {};
    float v[kOverlayWheels] = {};
    for (int32_t i = 0; i < count; ++i) {
        const qvPhysWheel& w = d.wheels[i];
        // Side 0 lands at 0.25 and side 1 at 0.75; axles are placed the same way from top to
        // bottom.
        u[i] = static_cast<float>(2 * d.WheelSide(i) - 1) * kPanelOffset + 0.5f;
        v[i] = static_cast<float>(2 * d.WheelAxle(i) - 1) * kPanelOffset + 0.5f;
        // Heights in the chassis' axes: the rest hub is the top of the travel, the extension limit
        // lies one travel length below it.
        const float length = w.suspensionTravel;
        const float top = w.restHubPosition.y;
        const float travel = top - w.hubPosition.y;  // room left to compress
        const float extension = length;
        float& tracked = state.travelMin[i];
        // A new low is taken at once, then the tracker climbs 0.002 per call until it meets the
        // current room again. The cap at the travel length below keeps the peak bar from going
        // negative.
        tracked = std::min(tracked, travel) + kOverlayTrackerRise;
        tracked = std::min(tracked, extension);
        // Room left and compression add up to the travel: with travel 0.2 and a hub 0.05 below its
        // rest position, the room is 0.05 and the compression 0.15. This maximum falls only when
        // the state is reset.
        state.compressionMax[i] = std::max(state.compressionMax[i], w.hubPosition.y - (top - length));

        DebugQuad(batch, kBlue, u[i] - 0.5f * cx, v[i] - 0.5f * cy, u[i] + 0.5f * cx, v[i] + 0.5f * cy);
        // A wheel without travel gets no bars, as both fractions divide by the length. The left
        // bar shows the recent peak, the right one the present compression, yellow while the wheel
        // has contact.
        if (length > 0.0f) {
            const float bottom = v[i] + 0.5f * kPanelSpan;
            const float peak = std::clamp(1.0f - tracked / length, 0.0f, 1.0f);
            const float now = std::clamp(1.0f - travel / length, 0.0f, 1.0f);
            DebugQuad(batch, kRed, u[i] - cx, bottom - peak * kPanelSpan, u[i], bottom);
            DebugQuad(batch, w.hasContact ? kYellow : kGreen, u[i], bottom - now * kPanelSpan, u[i] + cx, bottom);
        }
    }
    batch.End();
    qvDebugSetColourIndex(text, kSuspensionTextColour);
    for (int32_t i = 0; i < count; ++i) {
        const qvPhysWheel& w = d.wheels[i];
        const float length = w.suspensionTravel;
        const float compression = w.hubPosition.y - (w.restHubPosition.y - length);
        const float most = state.compressionMax[i];
        // This factor turns metres into percent of the travel; 0 for a wheel without travel makes
        // both percentages print as 0.
        const float percent = length > 0.0f ? 100.0f / length : 0.0f;
        // The text cursor is in pixels, so the fractions are scaled back up; 1.1 characters clears
        // the right bar, which ends one character from the centre.
        text.cursorX = static_cast<int32_t>((u[i] + 1.1f * cx) * static_cast<float>(screen.width));
        text.cursorY = static_cast<int32_t>((v[i] - 0.5f * cy) * static_cast<float>(screen.height));
        qvDebugPrintLine(text, "Spring    %4.0f", static_cast<double>(w.springRate));
        qvDebugPrintLine(text, "Damper    %4.0f", static_cast<double>(w.bumpDamping));
        qvDebugPrintLine(text, "Length    %4.0fcm", static_cast<double>(length * 100.0f));
        qvDebugPrintLine(text, "Comp. Len %4.0fcm (%4.0fcm)", static_cast<double>(compression * 100.0f),
                         static_cast<double>(most * 100.0f));
        qvDebugPrintLine(text, "Comp. Len %3.0f (%3.0f)", static_cast<double>(compression * percent),
                         static_cast<double>(most * percent));
    }
    return true;
}

bool DrawDynamicsPage(const qvPhysVehicle& vehicle, qvRenderBatch& batch, bool compact) {
    const qvPhysDrivetrain& d = vehicle.drivetrain;
    if (!d.wheels || d.wheelCount <= 0 || !BeginPage(batch)) {
        return false;
    }
    // A vehicle without an engine shows an empty throttle bar.
    const float throttle = d.engine ? d.engine->throttle : 0.0f;
    PedalBar(batch, 0.98f, throttle, vehicle.fullThrottle ? 0xFFFFC800 : 0xFF40FF40);
    PedalBar(batch, 0.96f, d.brakeInput, vehicle.fullBrake ? 0xFFFF0080 : 0xFFFF4040);
    PedalBar(batch, 0.94f, d.clutchEngagement, 0xFF4040FF);
    PedalBar(batch, 0.92f, d.handbrakeInput, 0xFF808080);
    const float marker = 0.5f - kMarkerSteerScale * d.steeringInput;
    DebugQuad(batch, SteeringColour(vehicle.steerHelpMode), marker - 0.5f * kMarkerWidth, kMarkerTop,
              marker + 0.5f * kMarkerWidth, kMarkerBottom);
    StatusSquare(batch, 0.49f, DrivetrainStateColour(vehicle.driveDirectionState));
    StatusSquare(batch, 0.51f, GearboxStateColour(d.gearboxState));
    StatusSquare(batch, 0.53f, ShiftStateColour(vehicle.shiftState));
    VehicleOverlayState& state = GetVehicleOverlayState();
    if (!compact) {
        // With the default smoothing of 0.9 each call closes a tenth of the gap: a steady 1 g
        // reads 0.1, 0.19, 0.271. The compact page skips this step, so its printed g values stay
        // at those of the last full page.
        const float rate = 1.0f - state.smoothing;
        state.gLong += (vehicle.accelG[2] - state.gLong) * rate;
        state.gLat += (vehicle.accelG[0] - state.gLat) * rate;
        DrawGBars(batch, state);
        DrawTyreBars(batch, d);
    }
    DrawSlipDiscs(batch, vehicle, compact);
    batch.End();
    DrawSpecialContact(batch, vehicle);

    qvDebug& text = qvDebugGetLibrary();
    qvDebugPrintAt(text, 50, 50, " Time no Col= %4.4f", static_cast<double>(vehicle.timeSinceCollision));
    qvDebugSetColourIndex(text, kGTextColour);
    text.cursorX = 600;
    text.cursorY = 600;
    qvDebugPrintLine(text, " G_ Long         = %4.4f", static_cast<double>(state.gLong));
    qvDebugPrintLine(text, " G_ Lat          = %4.4f", static_cast<double>(state.gLat));
    return true;
}

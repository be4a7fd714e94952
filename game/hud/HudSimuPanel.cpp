/*
 * Turns one frame of vehicle telemetry into frame numbers, scales and rotations for the panel's
 * clips. The static converters are plain arithmetic and touch no movie; Update takes the Flash
 * lock, picks the root path and sends their results to the clips. Clips that the movie lacks are
 * skipped one by one, so the rest of the panel still updates.
 */
#include "hud/HudSimuPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "flash/GServiceFlash.h"
#include "qvSys/qvSysMutex.h"

namespace {

constexpr float kSimuDegreesPerRadian = 57.2957763671875f;
// The index is the same as in HudSimuFrame::wheels, so the order ties each wheel's data to its
// clip.
const char* const kWheelNames[kHudSimuWheels] = {"f_left", "f_right", "r_left", "r_right"};
constexpr int32_t kPathSize = 64;

// The clip path parent + child + tail in `path`; null when it does not fit (a path cut short would
// name another clip).
const char* ClipPath(char (&path)[kPathSize], const char* parent, const char* child, const char* tail = "") {
    const int written = snprintf(path, sizeof path, "%s%s%s", parent, child, tail);
    // snprintf returns the length the whole text would need, so 64 or more means it was cut.
    return written >= 0 && written < kPathSize ? path : nullptr;
}

// Frames are numbered from 1 here; the clip call takes indexes. Nothing for a null path.
void GotoFrame(qvFlashHandle movie, const char* path, int32_t frame) {
    qvFlashClipHandle clip;
    if (path && qvFlashGetTarget(&clip, movie, path)) {
        qvFlashClipGotoFrame(clip, frame - 1, false);
    }
}

int32_t Clamped(float value, int32_t lo, int32_t hi) {
    // The inner clamp comes before the cast because converting a float beyond the int range is
    // undefined. The cast drops the fraction.
    return std::clamp(static_cast<int32_t>(std::clamp(value, -1.0e6f, 1.0e6f)), lo, hi);
}

}  // namespace

// 0.5 gives frame 150; -1 gives 0, which is raised to 1.
int32_t HudSimuPanel::GMeterFrame(float a) { return Clamped(a * 100.0f + 100.0f, 1, 200); }

// A half-pressed pedal gives 50.5, cut to frame 50.
int32_t HudSimuPanel::PedalFrame(float pedal) { return Clamped(std::clamp(pedal, 0.0f, 1.0f) * 99.0f + 1.0f, 1, 100); }

float HudSimuPanel::WheelScale(float load, float referenceLoad) {
    // Written as a negation so that a NaN reference also ends here.
    if (!(referenceLoad > 0.0f)) {
        return 0.0f;
    }
    // A load equal to the reference gives 40, and five times the reference reaches the top of 200.
    const float x = load * 200.0f / (referenceLoad * 5.0f);
    return x > 0.0f ? std::min(x, 200.0f) : 0.0f;
}

// The sign is dropped: -0.25 and 0.25 both give frame 25.
int32_t HudSimuPanel::SlideFrame(float slide) { return Clamped(std::fabs(slide) * 100.0f, 1, 200); }

int32_t HudSimuPanel::SuspensionFrame(const HudSimuWheel& w) {
    const float span = w.limitA - w.limitB;
    if (span == 0.0f) {
        return 1;
    }
    // With limitA 4, limitB 0 and suspension 3 this is (1 - 1/4) * 100 = 75. limitA gives 100 and
    // limitB 1, whichever of the two is larger.
    return Clamped((1.0f - (w.limitA - w.suspension) / span) * 100.0f, 1, 100);
}

void HudSimuPanel::Update(qvFlashHandle movie, const HudSimuFrame& frame) {
    if (!movie || !frame.simulation) {
        return;
    }
    qvSysMutexLock hold(GetFlashService().flashLock);
    const char* root = frame.remoteRoot ? "remote/simu" : "/hud/simu";
    qvFlashClipHandle rootClip;
    if (qvFlashGetTarget(&rootClip, movie, root)) {
        if (!frame.telemetry) {
            qvFlashClipSetFlag(rootClip, kFlashPropVisible, false);
        }
        if (frame.hasVehicle && frame.telemetry) {
            qvFlashClipSetFlag(rootClip, kFlashPropVisible, true);
            char path[kPathSize];
            // Every call writes the same buffer, so a returned path holds only until the next
            // call.
            const auto at = [&](const char* child) { return ClipPath(path, root, child); };
            GotoFrame(movie, at("/gmeter/long"), GMeterFrame(frame.longitudinal));
            GotoFrame(movie, at("/gmeter/side"), GMeterFrame(frame.lateral));
            GotoFrame(movie, at("/accel/pedal"), PedalFrame(frame.throttle));
            GotoFrame(movie, at("/brake/pedal"), PedalFrame(frame.brake));
            // The count is capped because wheels and kWheelNames hold four entries.
            for (int32_t i = 0; i < std::min(frame.wheelCount, kHudSimuWheels); ++i) {
                const HudSimuWheel& w = frame.wheels[i];
                // Needs its own buffer: it is the parent text for paths built in path, and
                // snprintf must not read from the buffer it writes.
                char wheel[kPathSize];
                if (!ClipPath(wheel, root, "/w_", kWheelNames[i])) {
                    continue;
                }
                qvFlashClipHandle clip;
                if (qvFlashGetTarget(&clip, movie, wheel)) {
                    const float x = WheelScale(w.load, frame.referenceLoad);
                    qvFlashClipSetProperty(clip, kFlashPropXScale, x);
                    // The height varies less than the width: a width scale of 0 to 200 becomes 50
                    // to 150, so 40 gives 70.
                    qvFlashClipSetProperty(clip, kFlashPropYScale, x * 0.5f + 50.0f);
                    qvFlashClipSetProperty(clip, kFlashPropRotation, -w.steering * kSimuDegreesPerRadian);
                }
                GotoFrame(movie, ClipPath(path, wheel, "/up"), SlideFrame(w.slide[0]));
                GotoFrame(movie, ClipPath(path, wheel, "/down"), SlideFrame(w.slide[1]));
                GotoFrame(movie, ClipPath(path, root, "/s_", kWheelNames[i]), SuspensionFrame(w));
            }
        }
    }
    qvFlashClipHandle icon;
    if (qvFlashGetTarget(&icon, movie, "/simu_icon")) {
        qvFlashClipSetFlag(icon, kFlashPropVisible, true);
    }
}

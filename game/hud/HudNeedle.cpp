/*
 * Maps a value onto one or two straight segments that meet at the knee and turns the clip to the
 * resulting angle. Set stores value and angle before it looks at the movie, so both stay current
 * while nothing is bound.
 */
#include "hud/HudNeedle.h"

#include <algorithm>
#include <cstdio>

#include "flash/GServiceFlash.h"
#include "qvSys/qvSysMutex.h"

void HudNeedle::Bind(qvFlashHandle player, const char* base, const char* clip) {
    movie = player;
    snprintf(path, sizeof path, "%s/%s", base ? base : "", clip ? clip : "");
}

void HudNeedle::Set(float x) {
    const HudNeedleCalibration& c = calibration;
    if (c.highValue == c.lowValue || c.highAngle == c.lowAngle) {
        return;
    }
    float lo = c.lowValue, hi = c.highValue, angleLo = c.lowAngle, angleHi = c.highAngle;
    if (c.kneeValue >= 0.0f) {
        if (x < c.kneeValue) {
            hi = c.kneeValue;
            angleHi = c.kneeAngle;
        } else {
            lo = c.kneeValue;
            angleLo = c.kneeAngle;
        }
    }
    // A segment may run downwards, and std::clamp needs its bounds in ascending order.
    value = std::clamp(x, std::min(lo, hi), std::max(lo, hi));
    // With ends 0 and 100 at 0 and 180 degrees and a knee of 50 at 120, x = 75 gives g = 0.5 and
    // 150 degrees. An empty segment gives g = 0, its low angle.
    const float g = hi != lo ? (value - lo) / (hi - lo) : 0.0f;
    angle = (1.0f - g) * angleLo + g * angleHi;
    if (!movie) {
        return;
    }
    qvSysMutexLock hold(GetFlashService().flashLock);
    qvFlashClipHandle clip;
    if (qvFlashGetTarget(&clip, movie, path)) {
        qvFlashClipSetProperty(clip, kFlashPropRotation, angle);
    }
}

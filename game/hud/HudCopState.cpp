/*
 * Turns the player car's infringement level and the police positions into what the HUD movie's
 * police panel shows. TakePolice fills the frame's offsets; Update then reads that frame, sets the
 * shields through Shields and, once the first shield is no longer off, picks the nearest police
 * car for GaugeFrame and Arrow. Update compares with the shield states kept from earlier calls, so
 * one object has to follow one movie from frame to frame. ShowPursuitResult stands apart and fills
 * the pursuit's result page. Both write to the movie under the flash lock.
 */
#include "hud/HudCopState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ai/AiCopMng.h"
#include "flash/FlashFormatters.h"
#include "flash/GServiceFlash.h"
#include "qvSys/qvSysMutex.h"

namespace {

constexpr float kRearBearing = 2.3561945f;  // 3 pi / 4
constexpr float kSideBearing = 0.7853982f;  // pi / 4
// The panel, the gauge, four arrows and three shields; Update does nothing unless all nine are
// found, so this must change along with the path arrays.
constexpr int32_t kClipCount = 9;

const char* const kPanel = "/HUD/cop";
const char* const kGauge = "/HUD/cop/distance/gauge";
const char* const kArrows[kHudArrowCount] = {"/HUD/cop/distance/d_front", "/HUD/cop/distance/d_right",
                                             "/HUD/cop/distance/d_left", "/HUD/cop/distance/d_rear"};
const char* const kShields[3] = {"/HUD/cop/shield_01", "/HUD/cop/shield_02", "/HUD/cop/shield_03"};
const char* const kShieldLabels[3] = {"off", "twinkle", "on"};

}  // namespace

// A shield twinkles from halfway between the threshold before it (0 for the first) and its own.
// With thresholds 100, 200 and 300, a level of 160 gives on, twinkle (from 150) and off (until
// 250).
void HudCopState::Shields(float l, const HudCopParameters& p, int32_t (&s)[3]) {
    const float half = p.t1 * 0.5f;
    const float mid12 = p.t1 + (p.t2 - p.t1) * 0.5f;
    const float mid23 = p.t2 + (p.t3 - p.t2) * 0.5f;
    s[0] = l >= p.t1 ? kHudShieldOn : l >= half ? kHudShieldTwinkle : kHudShieldOff;
    s[1] = l >= p.t2 ? kHudShieldOn : l >= mid12 ? kHudShieldTwinkle : kHudShieldOff;
    s[2] = l >= p.t3 ? kHudShieldOn : l >= mid23 ? kHudShieldTwinkle : kHudShieldOff;
    // With ascending thresholds these shields are off already; the test matters when they are not
    // ascending, so that no later shield lights before an earlier threshold is reached.
    if (l < p.t1) {
        s[1] = s[2] = kHudShieldOff;
    } else if (l < p.t2) {
        s[2] = kHudShieldOff;
    }
}

// With N at 10 and F at 110, a distance of 35 is 25 percent of the way, which gives frame 75.
int32_t HudCopState::GaugeFrame(float distance, const HudCopParameters& p) {
    if (distance <= p.nearDistance) {
        return kHudCopGaugeFrames;
    }
    const float span = p.farDistance - p.nearDistance;
    if (!(span > 0.0f)) {
        return 1;  // no room between the near and far distances: beyond N is as far as it goes
    }
    // The cap at 1000 comes before the cast, since converting a float too large for int32_t is
    // undefined.
    const float share = (distance - p.nearDistance) / span * 100.0f;
    return kHudCopGaugeFrames - std::clamp(static_cast<int32_t>(std::min(share, 1000.0f)), 0, kHudCopGaugeFrames - 1);
}

// The limits are exclusive: exactly pi / 4 is still front, and exactly 3 pi / 4 is still left or
// right.
HudCopArrow HudCopState::Arrow(float bearing) {
    const float a = std::fabs(bearing);
    if (a > kRearBearing) {
        return kHudArrowRear;
    }
    if (a > kSideBearing) {
        return bearing > 0.0f ? kHudArrowRight : kHudArrowLeft;
    }
    return kHudArrowFront;
}

// Row 3 is the position and rows 0 and 2 are the right and heading axes, so each dot product is an
// offset along one axis. The part along row 1 is dropped. Null vehicles take no slot, so the
// offsets stay packed from index 0.
void HudCopState::TakePolice(const qvMathMatrix& car, const AiCopMng& cops, HudCopFrame& frame) {
    frame.copCount = 0;
    for (int32_t i = 0; i < cops.VehicleCount() && frame.copCount < kHudCopSlots; ++i) {
        const qvMathMatrix* cop = cops.Vehicle(i);
        if (!cop) {
            continue;
        }
        const qvMathVec& at = car.row[3];
        const float d[3] = {cop->row[3].x - at.x, cop->row[3].y - at.y, cop->row[3].z - at.z};
        const auto along = [&d](const qvMathVec& axis) { return d[0] * axis.x + d[1] * axis.y + d[2] * axis.z; };
        frame.copRight[frame.copCount] = along(car.row[0]);
        frame.copForward[frame.copCount] = along(car.row[2]);
        ++frame.copCount;
    }
}

void HudCopState::ShowPursuitResult(qvFlashHandle movie, const AiPursuitResult& result) {
    if (!movie) {
        return;
    }
    char total[3][kFormatNumberSize];
    FormatNumber(total[0], result.carTotal);
    FormatNumber(total[1], result.signTotal);
    FormatNumber(total[2], result.total);
    char factor[kFormatNumberSize];
    snprintf(factor, sizeof factor, "x %d", result.levelFactor);
    // The texts are formatted before the lock is taken, and the label comes last so that the page
    // starts with its values in place.
    qvSysMutexLock hold(GetFlashService().flashLock);
    qvFlashSetVariableInt(movie, "/:car_crashed", result.crashedCars);
    qvFlashSetVariableString(movie, "/:car_total", total[0]);
    qvFlashSetVariableInt(movie, "/:sign_pulled_up", result.signsPulledUp);
    qvFlashSetVariableString(movie, "/:sign_total", total[1]);
    qvFlashSetVariableString(movie, "/:level_factor", factor);
    qvFlashSetVariableString(movie, "/:Total", total[2]);
    qvFlashSetVariableInt(movie, "/:IsPolice", 1);
    qvFlashGotoLabel(movie, "cinematik", "/", true);
}

// Changes only what is remembered, not the movie; labelsSent keeps counting.
void HudCopState::Reset() {
    shown[0] = shown[1] = shown[2] = kHudShieldOff;
    onlineLook = false;
}

void HudCopState::Update(qvFlashHandle movie, const HudCopParameters& p, const HudCopFrame& frame) {
    if (!movie) {
        return;
    }
    qvSysMutexLock hold(GetFlashService().flashLock);
    qvFlashClipHandle panel, gauge, arrows[kHudArrowCount], shields[3];
    int32_t found = qvFlashGetTarget(&panel, movie, kPanel) + qvFlashGetTarget(&gauge, movie, kGauge);
    for (int32_t i = 0; i < kHudArrowCount; ++i) {
        found += qvFlashGetTarget(&arrows[i], movie, kArrows[i]);
    }
    for (int32_t i = 0; i < 3; ++i) {
        found += qvFlashGetTarget(&shields[i], movie, kShields[i]);
    }
    if (found != kClipCount || !frame.hasCar) {
        return;
    }
    // Each call flips the look while the AI runs, so a frame that also reaches the second call
    // ends on the look it began with.
    const auto applyLook = [&] {
        if (!frame.aiRunning) {
            return;
        }
        qvFlashClipGotoLabel(panel, onlineLook ? "default" : "online", false);
        onlineLook = !onlineLook;
    };
    applyLook();
    const bool visible = qvFlashClipGetFlag(panel, kFlashPropVisible);
    if (visible && !frame.panelAllowed) {
        qvFlashClipSetFlag(panel, kFlashPropVisible, false);
        qvFlashClipGotoLabel(panel, "default", false);
        Reset();
        return;
    }
    qvFlashSetVariableInt(movie, "/:IsUnderArrest", frame.level >= p.t1 ? 1 : 0);
    int32_t states[3];
    Shields(frame.level, p, states);
    for (int32_t i = 0; i < 3; ++i) {
        if (states[i] != shown[i]) {
            shown[i] = states[i];
            qvFlashClipGotoLabel(shields[i], kShieldLabels[states[i]], true);
            ++labelsSent;
        }
    }
    // Off here means the level is under T1, so Shields turned all three off and the remembered
    // states already agree without a Reset.
    if (states[0] == kHudShieldOff) {
        if (visible) {
            qvFlashClipSetFlag(panel, kFlashPropVisible, false);
        }
        return;
    }
    applyLook();
    if (frame.panelAllowed) {
        qvFlashClipSetFlag(panel, kFlashPropVisible, true);
    }
    int32_t nearest = -1;
    float nearestDistance = 0.0f;
    for (int32_t i = 0; i < std::min(frame.copCount, kHudCopSlots); ++i) {
        const float d = std::sqrt(frame.copRight[i] * frame.copRight[i] + frame.copForward[i] * frame.copForward[i]);
        // Both comparisons are strict: a radius of 0 counts no car, and of two equally near cars
        // the first is kept.
        if (d < 2.0f * p.detectionRadius && (nearest < 0 || d < nearestDistance)) {
            nearest = i;
            nearestDistance = d;
        }
    }
    if (nearest < 0) {
        qvFlashClipGotoFrame(gauge, 0, false);
        for (const qvFlashClipHandle& arrow : arrows) {
            qvFlashClipGotoLabel(arrow, "off", false);
        }
        return;
    }
    // GaugeFrame counts from 1, the clip's frames from 0.
    qvFlashClipGotoFrame(gauge, GaugeFrame(nearestDistance, p) - 1, false);
    // The right offset goes first, so straight ahead is 0 and the right side is positive: right 5,
    // forward 0 gives pi / 2, the right arrow.
    const HudCopArrow chosen = Arrow(std::atan2(frame.copRight[nearest], frame.copForward[nearest]));
    for (int32_t i = 0; i < kHudArrowCount; ++i) {
        qvFlashClipGotoLabel(arrows[i], i == chosen ? "on" : "off", false);
    }
}

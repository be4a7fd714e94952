#pragma once
// The police panel of the HUD movie ("HUD/cop"): three shields lit by the player car's infringement
// level against the police thresholds T1 < T2 < T3 (off, twinkling or on; only a changed shield is sent
// to its label), "/:IsUnderArrest" from T1 on, and, once the first shield shows, a distance gauge and
// four arrows pointing at the nearest police car closer than twice the detection radius.

#include <cstdint>

#include "qvFlash/qvFlash.h"
#include "qvMath/qvMathTypes.h"

class AiCopMng;
struct AiPursuitResult;

enum HudShieldState : int32_t { kHudShieldOff = 0, kHudShieldTwinkle = 1, kHudShieldOn = 2 };
enum HudCopArrow : int32_t { kHudArrowFront, kHudArrowRight, kHudArrowLeft, kHudArrowRear, kHudArrowCount };

constexpr int32_t kHudCopSlots = 16;
constexpr int32_t kHudCopGaugeFrames = 100;

// The police record's thresholds and distances (all 0 until the AI configuration fills them).
struct HudCopParameters {
    float t1 = 0.0f, t2 = 0.0f, t3 = 0.0f;
    float detectionRadius = 0.0f;  // R: police cars closer than 2 R count
    float farDistance = 0.0f;      // F
    float nearDistance = 0.0f;     // N
};

// What the panel reads of the game this frame: police cars as (right, forward) offsets in the player
// car's frame.
struct HudCopFrame {
    bool hasCar = false;
    bool panelAllowed = false;  // FREE RIDE, the test drive, or a mission whose police control is on
    bool aiRunning = false;
    float level = 0.0f;
    int32_t copCount = 0;
    float copRight[kHudCopSlots] = {};
    float copForward[kHudCopSlots] = {};
};

class HudCopState {
public:
    // The three shields at a level.
    static void Shields(float level, const HudCopParameters& p, int32_t (&states)[3]);
    // The gauge's frame (1 to 100) at a distance: 100 within N, then down to 1 at F; with F not beyond N,
    // 100 within N and 1 beyond.
    static int32_t GaugeFrame(float distance, const HudCopParameters& p);
    // The arrow of a bearing (radians, positive to the right of the heading).
    static HudCopArrow Arrow(float bearing);
    // The police manager's cars (its first 16 slots) into the frame, in the player car's frame: across
    // to the right and along the heading.
    static void TakePolice(const qvMathMatrix& car, const AiCopMng& cops, HudCopFrame& frame);
    // The pursuit's result page: the six values ("/:car_total", "/:sign_total" and "/:Total" with
    // thousands separators, "/:level_factor" as "x N"), "/:IsPolice" 1, and the root played from
    // "cinematik".
    static void ShowPursuitResult(qvFlashHandle movie, const AiPursuitResult& result);

    // One frame of the panel in the HUD movie; nothing without the movie or any of its clips.
    void Update(qvFlashHandle movie, const HudCopParameters& p, const HudCopFrame& frame);
    // Forgets what was shown (the panel was hidden).
    void Reset();

    int32_t shown[3] = {kHudShieldOff, kHudShieldOff, kHudShieldOff};
    bool onlineLook = false;
    int32_t labelsSent = 0;  // shield labels sent since construction
};

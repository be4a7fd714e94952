/*
 * Carries a slot's controls into its installed particle system and moves the slot between idle,
 * running and finishing. Begin resets the controls and calls the virtual Start, Stop calls the
 * virtual StopEmitting, and Apply writes the controls into the system each frame. Adopt must have
 * installed a system before Apply, while Start and StopEmitting tolerate an empty slot.
 */
#include "effects/PrtEmitterSlot.h"

#include <algorithm>

#include "qvMath/qvCRand.h"
#include "qvMath/qvMathMatrix.h"

namespace {

// Clamped before the cast, since converting an out-of-range float to a byte is undefined. The
// fraction is dropped: 0.5 gives 127.
uint8_t Channel(float value) { return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f); }

void ToStored(const qvMathMatrix& from, qvPrtMatrix& to) {
    for (int r = 0; r < 4; ++r) {
        to.m[r][0] = from[r].x;
        to.m[r][1] = from[r].y;
        to.m[r][2] = from[r].z;
        to.m[r][3] = from[r].w;
    }
}

}  // namespace

PrtEmitterSlot::PrtEmitterSlot() {
    qvMathMat44Identity(matrix);
    shape[0] = shape[1] = 1.0f;
}

void PrtEmitterSlot::Begin(bool restart) {
    for (float& s : scale) {
        s = 1.0f;
    }
    shape[0] = shape[1] = 1.0f;
    for (float& c : colour) {
        c = 1.0f;
    }
    Start(restart ? 1 : 0);
    state = kPrtSlotRunning;
}

void PrtEmitterSlot::Stop(int32_t code) {
    stopCode = code;
    StopEmitting();
    // A finishing slot keeps its live particles; the family's Update counts this time up and turns
    // the slot idle.
    finishingTime = 0.0f;
    state = code == kEffectStopNow ? kPrtSlotIdle : kPrtSlotFinishing;
}

void PrtFileSlot::Adopt(uint8_t* image, uint32_t size, uint8_t alphaThreshold, int32_t budget) {
    // A refused image leaves the system not installed, which is what the family's Load tests
    // afterwards.
    if (!system.Install(image, size)) {
        return;
    }
    const qvPrtHeader& h = *system.Header();
    windAffector = -1;
    // The loop ends at the first drag affector, so later ones keep their authored settings.
    for (int32_t i = 0; i < h.affectorCount && windAffector < 0; ++i) {
        qvPrtAffector& a = *system.Affector(i);
        if (a.effects & kPrtEffectDrag) {
            a.rawPositions = 1;
            a.dragStrength = kPrtWindDrag;
            windAffector = i;
        }
    }
    for (int32_t i = 0; i < h.rendererCount; ++i) {
        qvPrtRenderer& r = *system.Renderer(i);
        r.alphaThreshold = alphaThreshold;
        if (budget >= 0) {
            r.flags |= kPrtBudgetOn;
            r.budget = static_cast<uint8_t>(budget);
        }
    }
    state = kPrtSlotIdle;
    system.Restart(static_cast<uint32_t>(qvCRand()));
}

void PrtFileSlot::Start(int32_t arg) {
    startArg = arg;
    opacity = 1.0f;
    if (!system.Installed()) {
        return;
    }
    if (windAffector >= 0) {
        system.Affector(windAffector)->customHook = 0;
    }
    // Undoes StopEmitting, so a slot stopped earlier emits again even when it is not restarted.
    for (int32_t i = 0; i < system.Header()->groupCount; ++i) {
        system.Group(i)->flags &= static_cast<uint8_t>(~kPrtGroupStopped);
    }
    if (arg) {
        system.Restart(static_cast<uint32_t>(qvCRand()));
    }
}

void PrtFileSlot::StopEmitting() {
    if (!system.Installed()) {
        return;
    }
    for (int32_t i = 0; i < system.Header()->groupCount; ++i) {
        system.Group(i)->flags |= kPrtGroupStopped;
    }
}

void PrtFileSlot::Apply(const float wind[3], const qvMathVec& origin) {
    qvPrtHeader& h = *system.Header();
    if (windAffector >= 0) {
        float* w = system.Affector(windAffector)->wind;
        w[0] = wind[0];
        w[1] = wind[1];
        w[2] = wind[2];
    }
    system.SetTint(Channel(colour[0]), Channel(colour[1]), Channel(colour[2]), 0.0f);
    h.colour[0] = h.colour[1] = h.colour[2] = 255;
    h.colour[3] = Channel(opacity);
    h.sizeMultiplier = SizeMultiplier();
    // A negative emission control leaves the header's previous multiplier in place.
    if (EmissionMultiplier() >= 0.0f) {
        h.emissionMultiplier = EmissionMultiplier();
    }
    h.speedMultiplier = SpeedMultiplier();
    for (int32_t i = 0; i < h.emitterCount; ++i) {
        qvPrtEmitter& e = *system.Emitter(i);
        qvMathMatrix authored;
        qvPrtToMatrix(e.authored, authored);
        qvMathMatrix placed;
        // Placement is recomputed from the authored matrix each frame, so the slot's movement
        // never accumulates. The origin is then taken off the translation row.
        qvMathMatrixMultiply(placed, authored, matrix);
        placed[3].x -= origin.x;
        placed[3].y -= origin.y;
        placed[3].z -= origin.z;
        ToStored(placed, e.placement);
    }
}

void PrtFileSlot::Unload() {
    // The header is reached through the system, so its state must be cleared before the system is
    // replaced.
    if (system.Installed()) {
        system.Header()->state = 0;
    }
    system = qvPrtSystem{};
    windAffector = -1;
    state = kPrtSlotIdle;
}

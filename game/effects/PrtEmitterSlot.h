#pragma once
// One running copy of a particle effect: what game code writes after starting it (its placement, colour
// and three controls) and what the particles service keeps of it. A slot is an effect instance of the
// display models (frame/EffectManager.h): its state is the instance's (idle, running, finishing), its
// matrix the placement, its colour the tint of new particles, its scale's first value the size
// multiplier and its two shape values the emission and speed multipliers.

#include <cstdint>

#include "frame/EffectManager.h"
#include "qvParticles/qvPrtSystem.h"

enum PrtSlotState : int32_t {
    kPrtSlotIdle = kEffectFree,
    kPrtSlotRunning = kEffectRunning,
    kPrtSlotFinishing = kEffectFinished,
};

constexpr float kPrtWindDrag = 0.15f;

class PrtEmitterSlot : public EffectInstance {
public:
    PrtEmitterSlot();
    // Started by the service: the controls and the colour at 1, running.
    void Begin(bool restart);
    // Stopped by its owner (EffectManager::ReleaseEffect): finishing, or idle at once for kEffectStopNow.
    void Stop(int32_t code) override;

    float& SizeMultiplier() { return scale[0]; }
    float& EmissionMultiplier() { return shape[0]; }
    float& SpeedMultiplier() { return shape[1]; }

    float opacity = 1.0f;
    float finishingTime = 0.0f;

protected:
    virtual void StopEmitting() {}
};

// A slot of a .PRT family: its own installed copy of the family's system.
class PrtFileSlot : public PrtEmitterSlot {
public:
    // The installed system (the slot keeps it) with the family's renderer settings; the wind affector is
    // the first with the drag effect, switched to system-space positions with a drag of kPrtWindDrag.
    // `budget` below 0 sets none.
    void Adopt(uint8_t* image, uint32_t size, uint8_t alphaThreshold, int32_t budget);
    // Opacity 1, the wind affector's hook cleared, every group running again; restarted with a seed
    // from the C runtime's generator when `arg` is non-zero.
    void Start(int32_t arg) override;
    // One frame: the controls into the system, the emitters placed by the slot's matrix less the world
    // origin, then the update. The system must be current.
    void Apply(const float wind[3], const qvMathVec& origin);
    void Unload();

    qvPrtSystem system;
    int32_t windAffector = -1;  // its index, -1 for none

protected:
    void StopEmitting() override;
};

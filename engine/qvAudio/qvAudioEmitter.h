#pragma once
// qvAudioEmitter: a source placed in 3-D. The game's setters write the game block of parameters; at
// each pass its pipeline commits them: the block is copied into the mix block, then the emitter derives
// its volume from the distance law and the cone and its pitch from the Doppler shift, all relative to
// the listener of the pass. The relative position of that pass is kept for the spatial grouping.

#include <atomic>

#include "qvAudio/qvAudioListener.h"
#include "qvAudio/qvAudioSource.h"
#include "qvMath/qvMathVec.h"

constexpr float kAudioEmitterNear = 10.0f;
constexpr float kAudioEmitterFar = 500.0f;
constexpr float kAudioMaxCurveFactor = 0.999f;
constexpr float kAudioSpeedOfSound = 340.0f;
constexpr float kAudioMaxDopplerSpeed = 339.0f;
constexpr float kAudioMaxDopplerFactor = 16.0f;
constexpr float kAudioSilentLevel = 0.001f;  // below it in volume or pitch the emitter is muted
constexpr float kAudioAtListener = 1e-6f;    // closer than this the emitter sits at the listener

// The parameters of an emitter: the game block (written by the setters) or the mix block (a pass's copy).
struct qvAudioEmitterParams {
    float volume = 1.0f;
    float pitch = 1.0f;
    qvAudioListener listener;  // the frame of the pass that commits the block
    qvMathVec position{0.0f, 0.0f, 0.0f, 0.0f};
    bool relative = false;  // the position is already relative to the listener
    qvMathVec velocity{0.0f, 0.0f, 0.0f, 0.0f};
    float nearDistance = kAudioEmitterNear;
    float farDistance = kAudioEmitterFar;
    float currentFar = kAudioEmitterFar;
    float farGain = 0.0f;
    qvMathVec coneDirection{0.0f, 0.0f, -1.0f, 0.0f};
    float coneInner = 360.0f;  // degrees
    float coneOuter = 360.0f;
    float coneOuterGain = 0.0f;
    float dopplerFactor = 1.0f;
    float curveFactor = 0.0f;  // 0 inverse distance, towards 1 linear
};

// The gains an emitter's mix block gives at a relative position (what a pass applies).
struct qvAudioEmitterGains {
    float distance = 1.0f;  // g
    float inner = 1.0f;     // f: 1 beyond the near distance
    float cone = 1.0f;      // m
    float attenuation = 1.0f;
    float doppler = 1.0f;
};
qvAudioEmitterGains qvAudioComputeEmitterGains(const qvAudioEmitterParams& block, const qvMathVec& relative,
                                               const qvMathVec& relativeVelocity);
// A world position (or velocity, with isPoint false) in the listener's frame: x right, y up, z front.
qvMathVec qvAudioToListener(const qvAudioListener& listener, const qvMathVec& value, bool isPoint);

class qvAudioEmitter : public qvAudioSource {
public:
    void SetVolume(float value);
    void SetPitch(float value);
    void SetPosition(const qvMathVec& position, bool relative);
    void SetVelocity(const qvMathVec& velocity);
    void SetClipDistances(float nearDistance, float farDistance);  // the far gain becomes 0
    void SetDistances(float nearDistance, float farDistance, float currentFar, float farGain);
    void SetCone(const qvMathVec& direction, float innerDegrees, float outerDegrees, float outerGain);
    void SetDopplerFactor(float factor);
    void SetRefractionFactor(float factor);  // the curve factor, held in [0, 0.999]
    // The listener frame the next commit works from (the pipeline copies its pass's).
    void SetListenerFrame(const qvAudioListener& listener);
    qvAudioEmitterParams GetGameBlock() const;

    // Inside a pass: the game block becomes the mix block and is applied. False when the emitter is
    // stopped or paused; otherwise its node volume, pitch and muted flag are set for the pass.
    virtual bool Commit();
    const qvAudioEmitterParams& GetMixBlock() const { return mix; }
    const qvMathVec& GetRelativePosition() const { return relativePosition; }

private:
    bool Apply();
    class BlockLock;

    mutable std::atomic<bool> blockBusy{false};  // guards the game block between the game and the pass
    qvAudioEmitterParams game;
    qvAudioEmitterParams mix;
    qvMathVec relativePosition{0.0f, 0.0f, 0.0f, 0.0f};
};

/*
 * Derives the volume and pitch of a 3-D source from its distance, cone and relative speed. Setters
 * change the game block under a small lock; Commit copies that block under the same lock, then
 * works on the copy alone, so the arithmetic never holds up a setter. Apply brings position,
 * velocity and cone into the listener's frame and multiplies in the computed gains. The listener
 * travels inside the game block, so SetListenerFrame has to precede the Commit that should use it.
 */
#include "qvAudio/qvAudioEmitter.h"

#include <cmath>
#include <thread>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kInverseSpeedOfSound = 0.0029411765f;  // 1 / 340

// Falls from 1 at the near distance to farGain at currentFar, without a jump at either end when
// far exceeds near. inner reports how far out of the near region the listener is, from 0 at the
// source to 1 at its edge.
float DistanceGain(const qvAudioEmitterParams& block, float d, float* inner) {
    const float nearDistance = block.nearDistance > 0.0f ? block.nearDistance : 0.0f;
    const float farDistance = block.currentFar;
    *inner = 1.0f;
    if (d <= nearDistance) {
        *inner = nearDistance > 0.0f ? d / nearDistance : 1.0f;  // no near distance: no inner region
        return 1.0f;
    }
    if (d >= farDistance) {
        return block.farGain;
    }
    // h bends the curve. At factor 0 it is 0: near 10, far 500 and d 20 give 10/20 minus 0.0004,
    // about 0.4996. At 0.999 it is about 9990, and the midpoint d 255 gives about 0.499, almost a
    // straight line. A factor of 1 would divide by zero.
    const float h = (1.0f / (1.0f - block.curveFactor) - 1.0f) * nearDistance;
    // The second term removes what the inverse law has left at the far distance, so the gain
    // reaches exactly 0 there before farGain is mixed in. The earlier returns guarantee far > near
    // here.
    const float gain = (nearDistance + h) / (h + d) -
                       (nearDistance + h) / (farDistance + h) / (farDistance - nearDistance) * (d - nearDistance);
    return gain * (1.0f - block.farGain) + block.farGain;
}

// unit points from listener to emitter, so the negated dot product is the cosine of the angle
// between the cone's axis and the listener; coneDirection must have unit length for that.
float ConeGain(const qvAudioEmitterParams& block, const qvMathVec& unit) {
    const float c = -qvMathVec3DotScalar(block.coneDirection, unit);
    const float ci = std::cos(block.coneInner * 0.5f * kDegreesToRadians);
    const float co = std::cos(block.coneOuter * 0.5f * kDegreesToRadians);
    if (c >= ci) {
        return 1.0f;
    }
    // Interpolates on cosines, not on angles. Inner 60, outer 120 and outer gain 0.2, heard 45
    // degrees off axis, give (0.707 - 0.5) * 0.8 / 0.366 + 0.2, about 0.65.
    if (c > co) {
        return (c - co) * (1.0f - block.coneOuterGain) / (ci - co) + block.coneOuterGain;
    }
    return block.coneOuterGain;
}

float DopplerFactor(const qvAudioEmitterParams& block, const qvMathVec& unit, const qvMathVec& relativeVelocity) {
    // Positive when the emitter recedes, which lowers the pitch: at 34 units a second and factor 1
    // the result is 1 / 1.1, about 0.91.
    float v = qvMathVec3DotScalar(relativeVelocity, unit);
    // Held below the speed of sound so that, at factor 1, the divisor stays above zero: -339 gives
    // 1/340, and the resulting 340 is then cut to 16.
    v = v > kAudioMaxDopplerSpeed ? kAudioMaxDopplerSpeed : (v < -kAudioMaxDopplerSpeed ? -kAudioMaxDopplerSpeed : v);
    float factor = 1.0f / (block.dopplerFactor * v * kInverseSpeedOfSound + 1.0f);
    if (factor > kAudioMaxDopplerFactor) {
        factor = kAudioMaxDopplerFactor;
    }
    return factor < 0.0f ? 0.0f : factor;
}

}  // namespace

qvMathVec qvAudioToListener(const qvAudioListener& listener, const qvMathVec& value, bool isPoint) {
    const qvMathVec d = isPoint ? qvMathVec3Sub(value, listener.position) : value;
    return {qvMathVec3DotScalar(d, listener.right), qvMathVec3DotScalar(d, listener.up),
            qvMathVec3DotScalar(d, listener.front), 0.0f};
}

qvAudioEmitterGains qvAudioComputeEmitterGains(const qvAudioEmitterParams& block, const qvMathVec& relative,
                                               const qvMathVec& relativeVelocity) {
    qvAudioEmitterGains gains;
    const float d = std::sqrt(qvMathVec3DotScalar(relative, relative));
    gains.distance = DistanceGain(block, d, &gains.inner);
    if (d >= kAudioAtListener) {  // at the listener there is no direction: no cone, no Doppler shift
        const qvMathVec unit = qvMathVec3Scale(relative, 1.0f / d);
        gains.cone = ConeGain(block, unit);
        gains.doppler = DopplerFactor(block, unit, relativeVelocity);
    }
    // The cone fades out towards the source. With near 10, d 5 and cone 0.2, inner is 0.5 and the
    // attenuation is (-0.8 * 0.5 + 1) * 1 = 0.6.
    gains.attenuation = ((gains.cone - 1.0f) * gains.inner + 1.0f) * gains.distance;
    return gains;
}

// The game block is guarded by a flag of its own: a setter on the game thread and a commit inside a
// pass each hold it for a copy of a few words. A waiter yields, so that the mixing thread's higher
// priority cannot keep a preempted holder from finishing.
class qvAudioEmitter::BlockLock {
public:
    // Not reentrant: a method that holds the lock must not call another that takes it, or it spins
    // forever.
    explicit BlockLock(const qvAudioEmitter& emitter) : busy(emitter.blockBusy) {
        while (busy.exchange(true, std::memory_order_acquire)) {
            std::this_thread::yield();
        }
    }
    ~BlockLock() { busy.store(false, std::memory_order_release); }
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;

private:
    std::atomic<bool>& busy;
};

void qvAudioEmitter::SetVolume(float value) {
    BlockLock hold(*this);
    game.volume = value;
}

void qvAudioEmitter::SetPitch(float value) {
    BlockLock hold(*this);
    game.pitch = value;
}

void qvAudioEmitter::SetPosition(const qvMathVec& position, bool relative) {
    // One hold covers both fields, so a commit cannot pair a new position with the old relative
    // flag.
    BlockLock hold(*this);
    game.position = position;
    game.relative = relative;
}

void qvAudioEmitter::SetVelocity(const qvMathVec& velocity) {
    BlockLock hold(*this);
    game.velocity = velocity;
}

void qvAudioEmitter::SetClipDistances(float nearDistance, float farDistance) {
    // Takes no lock here, because SetDistances takes it.
    SetDistances(nearDistance, farDistance, farDistance, 0.0f);
}

void qvAudioEmitter::SetDistances(float nearDistance, float farDistance, float currentFar, float farGain) {
    BlockLock hold(*this);
    game.nearDistance = nearDistance;
    game.farDistance = farDistance;
    game.currentFar = currentFar;
    game.farGain = farGain;
}

void qvAudioEmitter::SetCone(const qvMathVec& direction, float innerDegrees, float outerDegrees, float outerGain) {
    BlockLock hold(*this);
    game.coneDirection = direction;
    game.coneInner = innerDegrees;
    game.coneOuter = outerDegrees;
    game.coneOuterGain = outerGain;
}

void qvAudioEmitter::SetDopplerFactor(float factor) {
    BlockLock hold(*this);
    game.dopplerFactor = factor;
}

void qvAudioEmitter::SetRefractionFactor(float factor) {
    const float curve = factor >= 1.0f ? kAudioMaxCurveFactor : (factor > 0.0f ? factor : 0.0f);
    BlockLock hold(*this);
    // Catches factors between 0.999 and 1, such as 0.9995, which pass the first test unchanged.
    game.curveFactor = curve > kAudioMaxCurveFactor ? kAudioMaxCurveFactor : curve;
}

void qvAudioEmitter::SetListenerFrame(const qvAudioListener& listener) {
    BlockLock hold(*this);
    game.listener = listener;
}

qvAudioEmitterParams qvAudioEmitter::GetGameBlock() const {
    BlockLock hold(*this);
    return game;
}

bool qvAudioEmitter::Commit() {
    {
        BlockLock hold(*this);
        mix = game;
    }
    const bool heard = Apply();
    // Also runs when Apply returns false; volume and pitch then come from the game values without
    // attenuation or Doppler shift, and muted and relativePosition keep their earlier values.
    volume = qvAudioFiniteOrZero(mix.volume);
    pitch = qvAudioFiniteOrZero(mix.pitch);
    return heard;
}

bool qvAudioEmitter::Apply() {
    if (IsStopped() || IsPaused()) {
        return false;
    }
    const qvAudioListener& listener = mix.listener;
    qvMathVec velocity = mix.velocity;
    // A separate copy, so that turning the cone into the listener's frame leaves the mix block's
    // direction in world space.
    qvAudioEmitterParams block = mix;
    // Position, velocity and cone direction are all taken as being in the listener's frame
    // already, and the listener's own velocity is not subtracted.
    if (mix.relative) {
        relativePosition = {mix.position.x, mix.position.y, mix.position.z, 0.0f};
    } else {
        relativePosition = qvAudioToListener(listener, mix.position, true);
        velocity = qvAudioToListener(listener, qvMathVec3Sub(mix.velocity, listener.velocity), false);
        block.coneDirection = qvAudioToListener(listener, mix.coneDirection, false);
    }
    const qvAudioEmitterGains gains = qvAudioComputeEmitterGains(block, relativePosition, velocity);
    // Multiplying in place does not build up from pass to pass, because Commit refills mix from
    // the game block each time.
    mix.volume = qvAudioFiniteOrZero(mix.volume * gains.attenuation);
    mix.pitch = qvAudioFiniteOrZero(mix.pitch * gains.doppler);
    muted = mix.volume < kAudioSilentLevel || mix.pitch < kAudioSilentLevel;
    return true;
}

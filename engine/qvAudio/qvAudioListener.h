#pragma once
// Where the sound is heard from: the listener's position, its frame (front, up, and right = front x up),
// its velocity for the Doppler shift, and the two factors of the spatialiser.

#include "qvMath/qvMathVec.h"

constexpr float kAudioListenerSpatialFactor = 0.03f;
constexpr float kAudioListenerDopplerFactor = 1.0f;

struct qvAudioListener {
    qvMathVec position{0.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec front{0.0f, 0.0f, 1.0f, 0.0f};
    qvMathVec up{0.0f, 1.0f, 0.0f, 0.0f};
    qvMathVec right = qvMathVec3Cross(front, up);
    qvMathVec velocity{0.0f, 0.0f, 0.0f, 0.0f};
    float dopplerFactor = kAudioListenerDopplerFactor;
    float spatialFactor = kAudioListenerSpatialFactor;

    void Set(const qvMathVec& at, const qvMathVec& towards, const qvMathVec& upward, const qvMathVec& speed) {
        position = at;
        front = towards;
        up = upward;
        right = qvMathVec3Cross(front, up);
        velocity = speed;
    }
};

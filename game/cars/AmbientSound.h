#pragma once
// What the ambient boats and aircraft need of the sound: the listener's position (the game hands its
// source over at start) and an emitter record. The emitters play through the sound clients of the
// audio service; until the audio engine mixes them they keep what they were told to play.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class Entity;

using AmbientListenerSource = bool (*)(qvMathVec& position);
void SetAmbientListenerSource(AmbientListenerSource source);
bool GetAmbientListener(qvMathVec& position);  // false without a source
// The current camera's matrix, for the life drawn around it (birds).
using AmbientCameraSource = bool (*)(qvMathMatrix& camera);
void SetAmbientCameraSource(AmbientCameraSource source);
bool GetAmbientCamera(qvMathMatrix& camera);

struct AmbientEmitter {
    const Entity* source = nullptr;  // the entity whose sample it plays
    qvMathVec position;
    float volume = 1.0f;
    float pitch = 1.0f;
    float fadeIn = 0.0f;
    float clipNear = 0.0f;
    float clipFar = 0.0f;
    float refraction = 0.0f;
    bool looped = false;
    bool playing = false;

    void Play(float fade) {
        fadeIn = fade;
        playing = true;
    }
    void Stop() {
        playing = false;
        source = nullptr;
    }
};

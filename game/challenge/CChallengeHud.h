#pragma once
// What the mechanics of a challenge and their components write on the head-up display of the mode that
// runs them: the HUD movie's variables and clips and the HUD's chronometer counters ("/:Min", "/:Sec",
// "/:Cent" and the count-down's "/:MinCd", "/:SecCd", "/:CentCd"), and the minimap's objective slots.
// The driving modes answer it with their `Hud`. Main thread only.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class CChallengeHud {
public:
    virtual ~CChallengeHud() = default;
    // Whether the HUD movie is there; nothing reaches a missing movie.
    virtual bool HasMovie() = 0;
    virtual bool HasClip(const char* path) = 0;
    virtual void SetClipVisible(const char* path, bool visible) = 0;
    // Sends a clip (the root with "/") to a label, played or stopped, or to a frame.
    virtual void GotoClipLabel(const char* path, const char* label, bool play) = 0;
    virtual void GotoClipFrame(const char* path, int32_t frameIndex) = 0;
    // A clip's property (1: its vertical position); nothing for a HUD that places no clips.
    virtual void SetClipProperty(const char* path, int32_t property, float value) {}
    virtual void SetText(const char* path, const char* text) = 0;
    virtual void SetInt(const char* path, int32_t value) = 0;
    // A time in hundredths on the chronometer (minutes, seconds, hundredths) or on the count-down.
    virtual void SetChrono(uint32_t hundredths, bool countdown) = 0;
    // The minimap's objective slot (0 to 7): a position and a label; a null label clears it.
    virtual void SetObjective(int32_t slot, const qvMathVec& position, const char* label) = 0;
};

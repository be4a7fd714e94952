#pragma once
// The front-end sound player of the user interface: sounds named by a bank and a sample joined by a
// colon ("money_up:money") or by a sample alone, from "%sFrontEnd/sounds/fe_snd.bnk".
// Until the audio engine plays front-end sounds, the names asked for are recorded and nothing plays.

#include <cstdint>

constexpr int32_t kFrontEndSoundSlots = 10;   // sounds playing at once
constexpr int32_t kFrontEndSoundNameSize = 32;

class FlashSounds {
public:
    void LoadBank() { bankLoaded = true; }  // once; later calls keep the bank
    // False: nothing plays yet. The name is recorded.
    bool PlayFrontEndSound(const char* name, bool loop);
    bool StopFrontEndSound(const char* name, float fadeTime);
    void StopAll() { ++stopAllCount; }
    void Term();
    void Reset();

    bool bankLoaded = false;
    char lastPlayed[kFrontEndSoundNameSize] = {};
    char lastStopped[kFrontEndSoundNameSize] = {};
    bool lastLoop = false;
    int32_t playCount = 0;
    int32_t stopAllCount = 0;
};

FlashSounds& GetFlashSounds();

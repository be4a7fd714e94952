#pragma once
// The pause screen's blur: how it fades in and out and how strongly it blurs the bright parts.
// The effect scripts write it; the game-mode base reads it when it shows the pause screen.

struct PauseFxSettings {
    float fadeInDelay = 0.5f;
    float fadeOutDelay = 0.5f;
    float lumThreshold = 0.99f;
    float blurSize = 1.0f;
    float modCoeff0 = 1.0f;
    float modCoeff1 = 0.125f;
};

inline PauseFxSettings g_pauseFxSettings;

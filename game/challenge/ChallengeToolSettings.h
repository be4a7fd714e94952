#pragma once
// How the challenge tools start: a challenge file loaded at start, the designer's rights and the
// solo switches of the instant-challenge editor and of every challenge.

constexpr int kChallengeFileNameSize = 128;  // 127 characters and the terminator

struct ChallengeToolSettings {
    char fileToLoad[kChallengeFileNameSize] = {};
    bool designer = false;
    bool instantEditorSolo = false;
    bool allChallengesSolo = false;
};

inline ChallengeToolSettings g_challengeTools;
